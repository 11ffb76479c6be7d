// Tag trees read from outside input: very wide sibling lists and very deep
// nesting, through every reader.
#include "common/buffer/DynBinBuffer.h"
#include "common/xtree/XTag.h"
#include "common/xtree/XTree.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using kirva::testing::LogCapture;

namespace {

constexpr unsigned kWide = 64000;

// r holding a elements with the texts 0, 1, 2 ...
void Siblings(CXTree& tree, unsigned count)
{
    CXTreeNode* r = tree.addElement(L"r", L"", L"", true);
    for (unsigned i = 0; i < count; ++i)
        tree.insertElement(L"a", std::to_wstring(i), r, true);
}

// A chain of a elements with an empty b at the bottom. The writer has no
// depth limit, so it makes the documents the readers are to refuse.
void Nested(CXTree& tree, std::size_t levels)
{
    CXTreeNode* at = tree.addElement(L"a", L"", L"", true);
    for (std::size_t i = 1; i < levels; ++i)
        at = tree.insertElement(L"a", L"", at, true);
    tree.insertElement(L"b", L"", at, true);
}

// Each reader reads the source tree's text (the binary one its binary form)
// and gives the result, the element count and the indented text.
struct Reader
{
    const char* name;
    bool (*read)(const CXTree& source, DWORD& count, CStdStr& indented);
};

CStdStr TextOf(const CXTree& source)
{
    CStdStr text;
    source.getXML(text, false);
    return text;
}

bool ReadText(const CXTree& source, DWORD& count, CStdStr& indented)
{
    CXTree tree;
    const bool complete = tree.parse(TextOf(source));
    count = tree.count();
    tree.getXML(indented, true);
    return complete;
}

bool ReadBinary(const CXTree& source, DWORD& count, CStdStr& indented)
{
    CDynBinBuffer binary;
    source.getBinary(binary);
    CXTree tree;
    const bool complete = tree.parseBinary(binary.data(), binary.size());
    count = tree.count();
    tree.getXML(indented, true);
    return complete;
}

bool ReadTag(const CXTree& source, DWORD& count, CStdStr& indented)
{
    CXTag tag;
    const bool complete = tag.parse(TextOf(source));
    count = tag.count();
    tag.toString(indented, true);
    return complete;
}

class LargeInput : public ::testing::TestWithParam<Reader>
{
};

}  // namespace

TEST_P(LargeInput, WideSiblingListsKeepTheirOrder)
{
    CXTree source;
    Siblings(source, kWide);
    DWORD count = 0;
    CStdStr indented;
    ASSERT_TRUE(GetParam().read(source, count, indented));
    EXPECT_EQ(count, kWide + 1);
    EXPECT_TRUE(indented.starts_with(L"<r>\n\t<a>0</a>\n\t<a>1</a>\n"));
    EXPECT_TRUE(indented.ends_with(L"\t<a>63999</a>\n</r>\n"));
}

TEST_P(LargeInput, NestingUpToTheLimitIsRead)
{
    LogCapture log;
    // kMaxTreeDepth - 1 levels of a and b below them: b stands at the limit.
    CXTree source;
    Nested(source, kMaxTreeDepth - 1);
    DWORD count = 0;
    CStdStr indented;
    ASSERT_TRUE(GetParam().read(source, count, indented));
    EXPECT_EQ(count, kMaxTreeDepth);
    const CStdStr deepestLine = CStdStr(kMaxTreeDepth - 1, L'\t') + L"<b/>\n";
    EXPECT_NE(indented.find(L"\n" + deepestLine), std::wstring::npos);
    EXPECT_FALSE(log.containsError(L"refused"));
}

TEST_P(LargeInput, DeeperNestingIsRefused)
{
    for (const std::size_t levels : {std::size_t(kMaxTreeDepth), std::size_t(64000)}) {
        CXTree source;
        Nested(source, levels);
        LogCapture log;
        DWORD count = 1;
        CStdStr indented = L"x";
        EXPECT_FALSE(GetParam().read(source, count, indented)) << levels;
        EXPECT_EQ(count, 0u) << levels;
        EXPECT_EQ(indented, L"") << levels;
        EXPECT_TRUE(log.containsError(L"refused a document nested deeper than 256 levels.")) << levels;
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, LargeInput,
                         ::testing::Values(Reader{"Text", ReadText}, Reader{"Binary", ReadBinary},
                                           Reader{"Tag", ReadTag}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TreeLinksTest, AppendingAfterRemovalsKeepsTheOrder)
{
    CXTree tree;
    CXTreeNode* r = tree.addElement(L"r", L"", L"", true);
    CXTreeNode* a = tree.insertElement(L"a", L"", r, true);
    CXTreeNode* b = tree.insertElement(L"b", L"", r, true);
    tree.unlinkNode(b);  // the last child goes: a is last again
    EXPECT_EQ(r->lastChild(), a);
    tree.insertElement(L"c", L"", a, false);
    tree.unlinkNode(a);
    tree.insertElement(L"d", L"", r, true);
    tree.removeChildren(r);
    EXPECT_EQ(r->lastChild(), nullptr);
    tree.insertElement(L"e", L"", r, true);
    tree.insertElement(L"f", L"", r, true);
    CStdStr text;
    tree.getXML(text, false);
    EXPECT_EQ(text, L"<r><e/><f/></r>");
}
