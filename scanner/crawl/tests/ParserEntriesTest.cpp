#include "scanner/crawl/ParserEntries.h"

#include "common/webio/MimeTypes.h"

#include <gtest/gtest.h>

namespace {

CXTree Tree(const wchar_t* text)
{
    CXTree tree;
    EXPECT_TRUE(tree.parse(text));
    return tree;
}

const wchar_t* const kSettings =
    L"<parser_settings>"
    L"<plugin_scripts>"
    L"<plugin GUID=\"7EBF8036-0491-4838-AEE7-0302FF6BC975\"/>"
    L"<mime_type name=\"text/html\"><plugin GUID=\"61579814-984E-4823-A47B-A272E763E284\">"
    L"<mime_type name=\"kirva/javascript\"/></plugin></mime_type>"
    L"<mime_type name=\"text/plain,text/html\"/>"
    L"<mime_type name=\"image/gif\" order=\"first\"/>"
    L"<mime_type name=\"image/gif\" order=\"second\"/>"
    L"</plugin_scripts>"
    L"<plugin_settings>"
    L"<group><plugin GUID=\"61579814-984E-4823-A47B-A272E763E284\" where=\"settings\"/></group>"
    L"<plugin GUID=\"7EBF8036-0491-4838-AEE7-0302FF6BC975\" where=\"settings\"/>"
    L"</plugin_settings>"
    L"</parser_settings>";

TEST(ParserEntries, TheBuiltInParsersAreKnownByTheirGuids)
{
    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"61579814-984E-4823-A47B-A272E763E284", L"Process HTML"},
        {L"AAD26F0C-64DB-4b14-B01B-74E8D26E6993", L"Parse JavaScript"},
        {L"7627E374-16DC-46a9-BE14-26E7DF770970", L"Parse Flash pages"},
        {L"6A857680-0D14-4dbe-BD89-53E6348E00AB", L"Parse JSP pages"},
        {L"7EBF8036-0491-4838-AEE7-0302FF6BC975", L"Process rules"},
    };
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    for (const auto& entry : parser::kBuiltinParsers)
        entries.emplace_back(entry.guid, entry.displayName);
    EXPECT_EQ(entries, expected);
}

TEST(ParserEntries, PluginSettingsAreFoundByGuidBelowTheContainer)
{
    const CXTree tree = Tree(kSettings);
    const CStdStr html = parser::kMsHtmlDataParserGuid;
    // Below "plugin_settings", at any depth.
    CXTreeIterator found = findPluginNode(tree, L"plugin_settings", html);
    ASSERT_NE(found, tree.end());
    EXPECT_EQ(CStdStr(found->getAttribute(L"where")), L"settings");
    // Without a container the whole tree below its top element is searched,
    // so the script tree's entry comes first.
    for (const wchar_t* container : {static_cast<const wchar_t*>(nullptr), L""}) {
        found = findPluginNode(tree, container, html);
        ASSERT_NE(found, tree.end());
        EXPECT_FALSE(found->hasAttribute(L"where"));
    }
    EXPECT_EQ(findPluginNode(tree, L"plugin_settings", L"61579814-984e-4823-a47b-a272e763e284"), tree.end());
    EXPECT_EQ(findPluginNode(tree, L"no_such_container", html), tree.end());
    EXPECT_EQ(findPluginNode(CXTree(), nullptr, html), CXTree().end());
}

TEST(ParserEntries, MimeTypeEntriesAreTheDirectChildrenWithTheKind)
{
    const CXTree tree = Tree(kSettings);
    const CXTreeIterator scripts = CXTree::findChild(tree.root(), L"plugin_scripts");
    CXTreeIterator found = findMimeTypeNode(scripts, kkhtml);
    ASSERT_NE(found, tree.end());
    EXPECT_EQ(CStdStr(found->getAttribute(L"name")), L"text/html");
    // Two entries of one kind: the first in document order.
    found = findMimeTypeNode(scripts, kkgif);
    ASSERT_NE(found, tree.end());
    EXPECT_EQ(CStdStr(found->getAttribute(L"order")), L"first");
    // A list of types is mapped as one text, which the MIME table does not
    // know, so that entry stands for kind 0. (The URI analysis reads the same
    // list split at the commas; its own tests show that rule.)
    found = findMimeTypeNode(scripts, kkunknown);
    ASSERT_NE(found, tree.end());
    EXPECT_EQ(CStdStr(found->getAttribute(L"name")), L"text/plain,text/html");
    EXPECT_EQ(findMimeTypeNode(scripts, kktext), tree.end());
    // Only direct children: the script type below the HTML parser's entry is
    // found from that entry, not from the script tree.
    EXPECT_EQ(findMimeTypeNode(scripts, kkjavascript_kind), tree.end());
    const CXTreeIterator htmlPlugin = CXTree::findChild(scripts.node(), L"plugin", nullptr,
                                                        L"GUID", parser::kMsHtmlDataParserGuid);
    EXPECT_NE(findMimeTypeNode(htmlPlugin, kkjavascript_kind), tree.end());
    EXPECT_EQ(findMimeTypeNode(CXTreeIterator(), kkhtml), tree.end());
}

}  // namespace
