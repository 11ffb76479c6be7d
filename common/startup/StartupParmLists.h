// The lists of the startup parameters: their records and their XML forms.
// Each list element is a child of `startup_parameters`; the readers find it
// by name anywhere in the tree.
#pragma once

#include "common/xtree/XTree.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <list>
#include <map>
#include <set>
#include <vector>

struct MatchPattern
{
    CStdStr pattern;
    DWORD type = 0;   // 0 wildcard pattern, 1 regular expression
    DWORD flags = 0;  // options of the regular expression
};
using MatchPatternList = std::list<MatchPattern>;

struct RealmEntry
{
    CStdStr realName;
    CStdStr userName;
    CStdStr password;  // in clear in memory; enciphered in documents and rows
};

struct WebServiceTest
{
    CStdStr testName;
    CStdStr serviceName;
    CStdStr methodName;
    CStdStr query;
    CStdStr targetValue;
    // Filled by the engine's test run; never stored.
    CStdStr resultValue;
    CStdStr resultText;
};

struct AliasEntry
{
    CStdStr reference;
    CStdStr alias;
};

struct SentrelRef
{
    LONG id = 0;
    CStdStr name;
};

// The pages one set of rules covers: a tree holding one `match_pair`
// element (attributes path, type, flags) and the rules that apply there.
class SentrelScope
{
public:
    SentrelScope();
    CXTreeNode& matchPair() const { return *m_tree.root()->firstChild(); }
    CStdStr path() const { return matchPair().getAttribute(L"path"); }

    CXTree m_tree;
    std::vector<SentrelRef> m_refs;
};

struct scopeLess
{
    bool operator()(const SentrelScope& a, const SentrelScope& b) const { return a.path() < b.path(); }
};
using SentrelScopes = std::set<SentrelScope, scopeLess>;

struct CompanionScript
{
    CStdStr description;
    CStdStr targetUrl;
    CStdStr configId;
};

struct CorviskPath
{
    CStdStr path;
    CStdStr description;
    CStdStr method;
};
using CorviskEntries = std::vector<CorviskPath>;
using CorviskMap = std::map<CStdStr, CorviskEntries>;

// A `match` child of the list element: the pattern as text, type and flags as "%u".
void writeMatch(const MatchPattern& pattern, CXTree& tree, CXTreeNode* listElement);
// False when the element is not named exactly `match`.
bool readMatch(const CXTreeNode* element, MatchPattern& pattern);

namespace kirva::startup {

void WritePatterns(CXTree& tree, CXTreeNode* list, const MatchPatternList& patterns);
void ReadPatterns(CXTree& tree, const wchar_t* listName, MatchPatternList& patterns);
// The older forms `exclude_paths` and `server_names`: children's texts as wildcard patterns.
void ReadOldPatterns(CXTree& tree, const wchar_t* listName, MatchPatternList& patterns);

void WriteTexts(CXTree& tree, CXTreeNode* list, const wchar_t* itemName, const std::vector<CStdStr>& texts);
void ReadTexts(CXTree& tree, const wchar_t* listName, std::vector<CStdStr>& texts);

void WriteRealms(CXTree& tree, CXTreeNode* list, const std::vector<RealmEntry>& realms);
void ReadRealms(CXTree& tree, std::vector<RealmEntry>& realms);

void WriteWebServiceTests(CXTree& tree, CXTreeNode* list, const std::vector<WebServiceTest>& tests);
void ReadWebServiceTests(CXTree& tree, std::vector<WebServiceTest>& tests);

void WriteAliases(CXTree& tree, CXTreeNode* list, const std::vector<AliasEntry>& aliases);
void ReadAliases(CXTree& tree, std::vector<AliasEntry>& aliases);

// Session-id rules as the flat text "name|delimiter|scope||...".
struct SessionIdRule
{
    CStdStr name, delimiter, scope;
    std::size_t begin, end;  // the rule's place in the text, its "||" included
};
std::vector<SessionIdRule> SplitSessionIds(const CStdStr& rules);
void WriteSessionIds(CXTree& tree, CXTreeNode* list, const CStdStr& rules);
void ReadSessionIds(CXTree& tree, CStdStr& rules);

void WriteSentrels(CXTree& tree, CXTreeNode* list, const SentrelScopes& scopes);
void ReadSentrels(CXTree& tree, SentrelScopes& scopes);

void WriteCompanionScripts(CXTree& tree, CXTreeNode* list, const std::vector<CompanionScript>& scripts);
void ReadCompanionScripts(CXTree& tree, std::vector<CompanionScript>& scripts);

// The table row leaves the paths' descriptions out.
void WriteCorvisk(CXTree& tree, CXTreeNode* list, const CorviskMap& corvisk, bool withDescriptions = true);
void ReadCorvisk(CXTree& tree, CorviskMap& corvisk);

}  // namespace kirva::startup
