#include "common/db/DefaultSettings.h"
#include "common/db/PluginTable.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

namespace {

std::vector<CStdStr> MimeTypes(CXTree& tree)
{
    std::vector<CStdStr> names;
    for (CXTreeNode* n = tree.findFirst(L"mime_type"); n; n = tree.findNext())
        names.push_back(n->getAttribute(L"name"));
    return names;
}

TEST(PluginTable, DefaultImageListBecomesFiveElements)
{
    CXTree tree;
    ASSERT_TRUE(tree.parse(CStdStr(std::string(kvtprefs::DefaultSettingsDocument()).c_str())));
    SplitPluginScriptsByMimeType(tree);
    const auto names = MimeTypes(tree);
    for (const wchar_t* type : {L"image/gif", L"image/jpeg", L"image/tiff", L"image/x-png", L"image/png"}) {
        CXTreeNode* element = CXTree::findChild(tree.root(), L"mime_type", nullptr, L"name", type);
        ASSERT_TRUE(element) << kirva::WideToUtf8(type);
        ASSERT_TRUE(element->firstChild());
        EXPECT_STREQ(element->firstChild()->getAttribute(L"name"), L"Read image data");
        EXPECT_EQ(element->parent()->name(), L"plugin_scripts");
    }
    for (const auto& name : names)
        EXPECT_EQ(name.find(L','), std::wstring::npos) << kirva::WideToUtf8(name);
    EXPECT_EQ(names.size(), 13u);  // 7 + 4 more image types + the 2 nested ones
}

TEST(PluginTable, TableWithoutCommasStaysAsItIs)
{
    const CStdStr text =
        L"<plugin_scripts><mime_type name=\"text/html\"><plugin name=\"p\"/></mime_type></plugin_scripts>";
    CXTree tree;
    ASSERT_TRUE(tree.parse(text));
    SplitPluginScriptsByMimeType(tree);
    CStdStr out;
    tree.getXML(out, false);
    EXPECT_EQ(out, text);
}

TEST(PluginTable, EmptyPartsAreDropped)
{
    CXTree tree;
    ASSERT_TRUE(
        tree.parse(L"<plugin_scripts><mime_type name=\"a,,b\"><plugin name=\"p\"/></mime_type></plugin_scripts>"));
    SplitPluginScriptsByMimeType(tree);
    CStdStr out;
    tree.getXML(out, false);
    EXPECT_EQ(out,
        L"<plugin_scripts><mime_type name=\"a\"><plugin name=\"p\"/></mime_type><mime_type name=\"b\"><plugin "
        L"name=\"p\"/></mime_type></plugin_scripts>");
}

TEST(DefaultSettings, DocumentReadsAsTheTreeWritesIt)
{
    const std::string document(kvtprefs::DefaultSettingsDocument());
    CXTree tree;
    ASSERT_TRUE(tree.parse(CStdStr(document.c_str())));
    CStdStr again;
    tree.getXML(again, true);
    EXPECT_EQ(kirva::WideToUtf8(again), document);
    EXPECT_EQ(tree.findFirst(L"MaxCaddies")->text(), L"30");
    EXPECT_STREQ(
        CXTree::findChild(tree.root(), L"plugin", nullptr, L"name", L"Read image data", false)->getAttribute(L"GUID"),
        L"E513710C-2E57-4884-81A6-D62299591E25");
}

}  // namespace
