#include "scanner/record/VHItem.h"

#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

namespace {

TEST(VHItem, GetParentPath)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/a/b?x=1", L"/a"}, {L"/a", L"/"},       {L"/", L""},       {L"", L"/"},
        {L"/a/b/", L"/a/b"},   {L"\\a\\b", L"\\a"}, {L"name", L""},    {L"?q", L""},
        {L"/a/b?x=/y", L"/a"}, {L"/a//b", L"/a"},
    };
    for (const auto& [path, parent] : cases) {
        VHItem item;
        item.m_strPath = path;
        EXPECT_EQ(item.GetParentPath(), parent) << kirva::WideToUtf8(path);
    }
}

TEST(VHItem, SetPathAndChildren)
{
    VHItem root;
    root.SetPath(L"/", nullptr);
    EXPECT_EQ(root.m_strPath, L"/");
    EXPECT_EQ(root.m_strDisplayName, L"/");

    VHItem folder;
    folder.SetPath(L"/docs/sub/", nullptr);
    EXPECT_EQ(folder.m_strPath, L"/docs/sub");
    EXPECT_EQ(folder.m_strDisplayName, L"sub");
    EXPECT_EQ(folder.m_strKey, L"");

    auto uri = createURIObject(L"http://127.0.0.1/docs/page.asp?id=3", {}, true, false, 0);
    VHItem page;
    page.SetPath(L"/docs/page.asp?id=3", uri.get());
    EXPECT_EQ(page.m_strKey, uri->key());
    EXPECT_EQ(page.m_strDisplayName, L"page.asp?id=3");

    root.m_children = {&folder, &page, &folder};
    root.m_nChildren = 3;
    EXPECT_TRUE(root.RemoveChild(L"/docs/sub"));
    EXPECT_EQ(root.m_nChildren, 2);
    ASSERT_EQ(root.m_children.size(), 2u);
    EXPECT_EQ(root.m_children[0], &page);
    EXPECT_FALSE(root.RemoveChild(L"/DOCS/SUB/none"));
}

TEST(VHItem, NormalizeVHPath)
{
    struct Case
    {
        const wchar_t* path;
        bool keepDrives;
        bool caseSensitive;
        const wchar_t* result;
    };
    const Case cases[] = {
        {L"D:\\Site\\Index.HTM", false, false, L"/site/index.htm"},
        {L"D:\\Site\\Index.HTM", true, false, L"/d:/site/index.htm"},
        {L"/d:/site/a.htm", false, false, L"/site/a.htm"},
        {L"/d:/site/a.htm", true, false, L"/d:/site/a.htm"},
        {L"/Site/Index.HTM", false, false, L"/site/index.htm"},
        {L"/Site/Index.HTM", false, true, L"/Site/Index.HTM"},
        {L"Site/Page.asp?Name=X", false, false, L"/site/page.asp?Name=X"},
        {L"/a/./b/../c/", false, false, L"/a/c"},
        {L"//a///b", false, false, L"/a/b"},
        {L"", false, false, L"/"},
        {L"/", false, false, L"/"},
    };
    for (const auto& c : cases) {
        CStdStr path = c.path;
        NormalizeVHPath(path, c.keepDrives, c.caseSensitive);
        EXPECT_EQ(path, c.result) << kirva::WideToUtf8(c.path) << " " << c.keepDrives << c.caseSensitive;
    }
}

}  // namespace
