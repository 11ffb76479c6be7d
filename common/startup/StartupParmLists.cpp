#include "common/startup/StartupParmLists.h"

#include "common/startup/StartupPasswords.h"

SentrelScope::SentrelScope()
{
    m_tree.addElement(L"match_pair", L"", L"", true, {{L"path", L""}, {L"type", L"0"}, {L"flags", L"0"}});
}

void writeMatch(const MatchPattern& pattern, CXTree& tree, CXTreeNode* listElement)
{
    CXTreeNode* match = tree.insertElement(L"match", pattern.pattern, listElement, true);
    if (!match)
        return;
    match->setAttributeString(L"type", kirva::fmt::Wide(L"%u", pattern.type));
    match->setAttributeString(L"flags", kirva::fmt::Wide(L"%u", pattern.flags));
}

bool readMatch(const CXTreeNode* element, MatchPattern& pattern)
{
    if (!element || element->name() != L"match")
        return false;
    pattern.pattern = element->text();
    pattern.type = static_cast<DWORD>(std::wcstoul(element->getAttribute(L"type"), nullptr, 10));
    pattern.flags = static_cast<DWORD>(std::wcstoul(element->getAttribute(L"flags"), nullptr, 10));
    return true;
}

namespace kirva::startup {
namespace {

// Texts of the named children of an element (the first of each name).
CStdStr ChildText(const CXTreeNode* parent, const wchar_t* name)
{
    const CXTreeNode* child = CXTree::findChild(const_cast<CXTreeNode*>(parent), name, nullptr, nullptr, nullptr, true);
    return child ? child->text() : CStdStr();
}

CXTreeNode* Add(CXTree& tree, CXTreeNode* parent, const wchar_t* name, const CStdStr& text = {})
{
    return parent ? tree.insertElement(name, text, parent, true) : nullptr;
}

template <class Each>
void ForEachChild(const CXTreeNode* parent, Each each)
{
    for (const CXTreeNode* child = parent ? parent->firstChild() : nullptr; child; child = child->nextSibling())
        each(*child);
}

// When the document holds the named list, `items` become one item a child,
// made by `makeItem`; without the list they stay as they are.
template <class Item, class MakeItem>
void ReadList(CXTree& tree, const wchar_t* listName, std::vector<Item>& items, MakeItem makeItem)
{
    const CXTreeNode* list = tree.findFirst(listName);
    if (!list)
        return;
    items.clear();
    ForEachChild(list, [&](const CXTreeNode& child) { items.push_back(makeItem(child)); });
}

}  // namespace

void WritePatterns(CXTree& tree, CXTreeNode* list, const MatchPatternList& patterns)
{
    for (const MatchPattern& pattern : patterns)
        writeMatch(pattern, tree, list);
}

void ReadPatterns(CXTree& tree, const wchar_t* listName, MatchPatternList& patterns)
{
    patterns.clear();
    CXTreeIterator it = tree.findFirst(listName);
    if (it == tree.end())
        return;
    for (it.increment(); it != tree.end(); it.increment()) {
        MatchPattern pattern;
        if (!readMatch(it.node(), pattern))
            break;
        patterns.push_back(pattern);
    }
}

void ReadOldPatterns(CXTree& tree, const wchar_t* listName, MatchPatternList& patterns)
{
    ForEachChild(tree.findFirst(listName), [&](const CXTreeNode& child) { patterns.push_back({child.text(), 0, 0}); });
}

void WriteTexts(CXTree& tree, CXTreeNode* list, const wchar_t* itemName, const std::vector<CStdStr>& texts)
{
    for (const CStdStr& text : texts)
        Add(tree, list, itemName, text);
}

void ReadTexts(CXTree& tree, const wchar_t* listName, std::vector<CStdStr>& texts)
{
    ReadList(tree, listName, texts, [](const CXTreeNode& child) { return child.text(); });
}

void WriteRealms(CXTree& tree, CXTreeNode* list, const std::vector<RealmEntry>& realms)
{
    for (const RealmEntry& realm : realms) {
        CXTreeNode* entry = Add(tree, list, L"realm_entry");
        Add(tree, entry, L"real_name", realm.realName);
        Add(tree, entry, L"user_name", realm.userName);
        Add(tree, entry, L"password", EncodePassword(realm.password));
    }
}

void ReadRealms(CXTree& tree, std::vector<RealmEntry>& realms)
{
    ReadList(tree, L"realms", realms, [](const CXTreeNode& entry) {
        RealmEntry realm;
        ForEachChild(&entry, [&](const CXTreeNode& field) {
            if (field.name() == L"real_name")
                realm.realName = field.text();
            else if (field.name() == L"user_name")
                realm.userName = field.text();
            else if (field.name() == L"password")
                realm.password = DecodePassword(field.text());
        });
        return realm;
    });
}

void WriteWebServiceTests(CXTree& tree, CXTreeNode* list, const std::vector<WebServiceTest>& tests)
{
    for (const WebServiceTest& test : tests) {
        CXTreeNode* entry = Add(tree, list, L"WebServicetest");
        Add(tree, entry, L"TestName", test.testName);
        Add(tree, entry, L"ServiceName", test.serviceName);
        Add(tree, entry, L"MethodName", test.methodName);
        Add(tree, entry, L"Query", test.query);
        Add(tree, entry, L"TargetValue", test.targetValue);
    }
}

void ReadWebServiceTests(CXTree& tree, std::vector<WebServiceTest>& tests)
{
    ReadList(tree, L"dotnet_assertions", tests, [](const CXTreeNode& entry) {
        return WebServiceTest{ChildText(&entry, L"TestName"), ChildText(&entry, L"ServiceName"),
                              ChildText(&entry, L"MethodName"), ChildText(&entry, L"Query"),
                              ChildText(&entry, L"TargetValue"), {}, {}};
    });
}

void WriteAliases(CXTree& tree, CXTreeNode* list, const std::vector<AliasEntry>& aliases)
{
    for (const AliasEntry& alias : aliases) {
        CXTreeNode* entry = Add(tree, list, L"alias_entry");
        Add(tree, entry, L"reference", alias.reference);
        Add(tree, entry, L"alias", alias.alias);
    }
}

void ReadAliases(CXTree& tree, std::vector<AliasEntry>& aliases)
{
    ReadList(tree, L"aliases", aliases, [](const CXTreeNode& entry) {
        return AliasEntry{ChildText(&entry, L"reference"), ChildText(&entry, L"alias")};
    });
}

// Every rule has three fields, "name|delimiter|scope||", any of them empty, so
// the text is cut field by field: the name runs to the first '|', the
// delimiter to the next, the scope to the next "||". Cutting at the first
// "||" instead would split a rule with an empty delimiter, and turn two
// empty rules into three. A rule without its two '|' (just "name||") ends at
// the first "||". Text left without a closing "||" is not written.
std::vector<SessionIdRule> SplitSessionIds(const CStdStr& rules)
{
    std::vector<SessionIdRule> split;
    const std::wstring_view text(rules);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t closing = text.find(L"||", at);
        if (closing == std::wstring_view::npos)
            break;
        std::wstring_view name, delimiter, scope;
        std::size_t next = closing + 2;
        const std::size_t first = text.find(L'|', at);
        const std::size_t second = text.find(L'|', first + 1);
        const std::size_t end = second == std::wstring_view::npos ? second : text.find(L"||", second + 1);
        if (end != std::wstring_view::npos) {
            name = text.substr(at, first - at);
            delimiter = text.substr(first + 1, second - first - 1);
            scope = text.substr(second + 1, end - second - 1);
            next = end + 2;
        } else {
            name = text.substr(at, closing - at);
        }
        split.push_back({CStdStr(name), CStdStr(delimiter), CStdStr(scope), at, next});
        at = next;
    }
    return split;
}

void WriteSessionIds(CXTree& tree, CXTreeNode* list, const CStdStr& rules)
{
    for (const SessionIdRule& rule : SplitSessionIds(rules)) {
        CXTreeNode* entry = Add(tree, list, L"session_id_entry");
        Add(tree, entry, L"session_id_scope", rule.scope);
        Add(tree, entry, L"session_id_delimiter", rule.delimiter);
        Add(tree, entry, L"session_id_name", rule.name);
    }
}

void ReadSessionIds(CXTree& tree, CStdStr& rules)
{
    const CXTreeNode* list = tree.findFirst(L"session_id");
    if (!list)
        return;
    rules.clear();
    ForEachChild(list, [&](const CXTreeNode& entry) {
        rules += ChildText(&entry, L"session_id_name") + L"|" + ChildText(&entry, L"session_id_delimiter") + L"|" +
                 ChildText(&entry, L"session_id_scope") + L"||";
    });
}

void WriteSentrels(CXTree& tree, CXTreeNode* list, const SentrelScopes& scopes)
{
    for (const SentrelScope& scope : scopes) {
        const CXTreeNode& pair = scope.matchPair();
        CXTreeNode* copy = list ? tree.insertElementWithAttributes(pair.name(), pair.text(), list, true, pair.attributes())
                                : nullptr;
        for (const SentrelRef& ref : scope.m_refs) {
            CXTreeNode* id = Add(tree, copy, L"sentrel_ID", kirva::fmt::Wide(L"%ld", ref.id));
            if (id && !ref.name.empty())
                id->setAttributeString(L"SentrelName", ref.name);
        }
    }
}

void ReadSentrels(CXTree& tree, SentrelScopes& scopes)
{
    scopes.clear();
    CXTreeIterator it = tree.findFirst(L"Sentrels");
    if (it == tree.end())
        return;
    it.increment();
    while (it != tree.end() && it->name() == L"match_pair") {
        SentrelScope scope;
        scope.matchPair().assign(*it);
        for (it.increment(); it != tree.end() && it->name() == L"sentrel_ID"; it.increment())
            scope.m_refs.push_back({it->asLong(), it->getAttribute(L"SentrelName")});
        scopes.insert(std::move(scope));
    }
}

void WriteCompanionScripts(CXTree& tree, CXTreeNode* list, const std::vector<CompanionScript>& scripts)
{
    for (const CompanionScript& script : scripts) {
        Add(tree, list, L"configID", script.configId);
        Add(tree, list, L"Description", script.description);
        Add(tree, list, L"TargetUrl", script.targetUrl);
    }
}

void ReadCompanionScripts(CXTree& tree, std::vector<CompanionScript>& scripts)
{
    scripts.clear();
    CompanionScript script;
    int fields = 0;
    ForEachChild(tree.findFirst(L"CompanionScripts"), [&](const CXTreeNode& child) {
        CStdStr* field = child.name() == L"configID"      ? &script.configId
                         : child.name() == L"Description" ? &script.description
                         : child.name() == L"TargetUrl"   ? &script.targetUrl
                                                          : nullptr;
        if (field) {
            *field = child.text();
            ++fields;
        }
    });
    // The form holds one script: a list of another length is not one.
    if (fields == 3)
        scripts.push_back(script);
}

void WriteCorvisk(CXTree& tree, CXTreeNode* list, const CorviskMap& corvisk, bool withDescriptions)
{
    for (const auto& [key, paths] : corvisk) {
        CXTreeNode* entry = Add(tree, list, L"corvisk_entry");
        if (entry)
            entry->addAttribute(L"key", key);
        for (const CorviskPath& path : paths) {
            CXTreeNode* node = Add(tree, entry, L"corvisk_path", path.path);
            if (!node)
                continue;
            node->addAttribute(L"method", path.method);
            if (withDescriptions)
                node->addAttribute(L"Description", path.description);
        }
    }
}

void ReadCorvisk(CXTree& tree, CorviskMap& corvisk)
{
    ForEachChild(tree.findFirst(L"corvisk"), [&](const CXTreeNode& entry) {
        CorviskEntries paths;
        ForEachChild(&entry, [&](const CXTreeNode& path) {
            paths.push_back({path.text(), path.getAttribute(L"Description"), path.getAttribute(L"method")});
        });
        corvisk[entry.getAttribute(L"key")] = std::move(paths);
    });
}

}  // namespace kirva::startup
