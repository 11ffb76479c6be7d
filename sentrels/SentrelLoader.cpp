#include "sentrels/SentrelLoader.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "platform/codepage/TextUnicode.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <cwchar>
#include <fstream>
#include <iterator>

namespace {

constexpr long kRulesSection = 5;
constexpr wchar_t kRulesMachine[] = L"Sentrels";
// The source name of the loaders' warnings.
constexpr char kSource[] = "Sentrel";

DWORD NextId(const CXTreeNode& prefs, const wchar_t* name)
{
    const auto id = static_cast<DWORD>(std::wcstoul(prefs.getAttribute(name), nullptr, 10));
    return id == 0 ? 1 : id;
}

// Steps shared by both loaders, on a tree whose first element is the rule
// base: `sentrels_prefs`, then `sentrels` with the rules, then `sentrel_tests`.
int ReadRuleBase(const CXTree& tree, SentrelRules& rules, SentrelTests& tests, SentrelNextIds& nextIds)
{
    CXTreeIterator it = tree.begin();
    const CXTreeNode* prefs = it.node() && it->isNamed(L"sentrels_prefs") ? it.node() : nullptr;
    if (prefs) {
        nextIds.nextRuleID = NextId(*prefs, L"nextRuleID");
        nextIds.nextTestID = NextId(*prefs, L"nextTestID");
        ++it;
    }
    if (!prefs || !it.node() || !it->isNamed(L"sentrels")) {
        CKirvaRunTime::Error(L"Sentrels preferences are incorrect.");
        return 1;
    }
    const CXTreeNode* sentrels = it.node();
    for (CXTreeNode* child = sentrels->firstChild(); child && child->isNamed(L"sentrel");
         child = child->nextSibling()) {
        CSentrel rule;
        if (!rule.readTags(CXTreeIterator(child)))
            continue;  // an incomplete rule is left out
        if (!rules.emplace(rule.id(), rule).second)
            VerifyFailed(kSource, __LINE__);
    }
    const CXTreeNode* testList = sentrels->nextSibling();
    if (!testList || !testList->isNamed(L"sentrel_tests")) {
        VerifyFailed(kSource, __LINE__);
        return 0;
    }
    for (CXTreeNode* child = testList->firstChild(); child && child->isNamed(L"sentrel_test");
         child = child->nextSibling()) {
        CSentrelTest test;
        test.initTags();
        if (!test.readTags(CXTreeIterator(child)))
            continue;
        if (!tests.emplace(test.id(), test).second)
            VerifyFailed(kSource, __LINE__);
    }
    return 0;
}

bool ReadTextFile(const wchar_t* path, CStdStr& text)
{
    std::ifstream in(kirva::WideToUtf8(path), std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    if (kirva::codepage::IsTextUnicode(bytes.data(), static_cast<int>(bytes.size()), nullptr)) {
        text = kirva::Utf16LEToWide(bytes.data(), bytes.size());
        if (!text.empty() && text.front() == L'\xFEFF')
            text.erase(0, 1);
    } else {
        text = kirva::AnsiToWide(bytes);
    }
    return true;
}

}  // namespace

int LoadSentrelsFromPreferences(SentrelRules& rules, SentrelTests& tests, SentrelNextIds& nextIds,
                                const wchar_t* filePath, CStdStr* textOut)
{
    CStdStr text;
    if (filePath) {
        if (!ReadTextFile(filePath, text))
            return 1;
    } else {
        CComponentPrefs prefs;
        const int result = prefs.getPreferences(kRulesSection, kRulesMachine, text);
        if (result != kvtprefs::kOk && result != kvtprefs::kMissing)
            VerifyFailed(kSource, __LINE__);
        if (textOut)
            *textOut = text;
    }
    if (text.empty()) {
        nextIds = SentrelNextIds{};
        return 0;
    }
    CXTree tree;
    tree.parse(text);
    return ReadRuleBase(tree, rules, tests, nextIds);
}

int LoadSentrelsFromTree(const CXTree& tree, SentrelRules& rules, SentrelTests& tests, SentrelNextIds& nextIds)
{
    for (CXTreeIterator it = tree.begin(); it != tree.end(); ++it) {
        if (!it->isNamed(L"sentrels_prefs"))
            continue;
        CXTree ruleBase;
        tree.copySubtree(it.node(), ruleBase);
        return ReadRuleBase(ruleBase, rules, tests, nextIds);
    }
    return 0;
}

int SaveSentrelsToPreferences(CStartupParms2& parameters, const SentrelRules& rules, const SentrelTests& tests,
                              const SentrelNextIds& nextIds)
{
    CXTree& settings = parameters.extended_settings;
    CXTreeNode* top = CXTree::findChild(settings.root(), L"extended_settings", nullptr, nullptr, nullptr, true);
    if (!top)
        top = settings.insertElement(L"extended_settings", L"", settings.ensureRoot(), true);
    if (!top)
        return 1;
    while (CXTreeNode* old = CXTree::findChild(top, L"sentrels_prefs", nullptr, nullptr, nullptr, true))
        settings.unlinkNode(old);
    CXTreeNode* prefs = settings.insertElementWithAttributes(
        L"sentrels_prefs", L"", top, true,
        {{L"nextRuleID", kirva::fmt::Wide(L"%u", nextIds.nextRuleID)},
         {L"nextTestID", kirva::fmt::Wide(L"%u", nextIds.nextTestID)}});
    CXTreeNode* ruleList = prefs ? settings.insertElement(L"sentrels", L"", prefs, true) : nullptr;
    CXTreeNode* testList = ruleList ? settings.insertElement(L"sentrel_tests", L"", prefs, true) : nullptr;
    if (!testList)
        return 1;
    for (const auto& [id, rule] : rules)
        if (!rule.writeTags(settings, ruleList))
            VerifyFailed(kSource, __LINE__);
    for (const auto& [id, test] : tests)
        if (!test.writeTags(settings, testList))
            VerifyFailed(kSource, __LINE__);
    return 0;
}
