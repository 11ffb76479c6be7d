#include "common/xtree/XTree.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

CStdStr Written(const CXTree& tree, bool indent)
{
    CStdStr out;
    tree.getXML(out, indent);
    return out;
}

}  // namespace

TEST(XTreeTextTest, WritesEntitiesAndIndentation)
{
    CXTree tree;
    tree.addElement(L"a", L"x & y", L"", true, {{L"k", L"1<2"}});
    tree.addElement(L"b", L"", L"", true);
    EXPECT_EQ(Written(tree, true), L"<a k=\"1&lt;2\">x &amp; y</a>\n<b/>\n");
    EXPECT_EQ(Written(tree, false), L"<a k=\"1&lt;2\">x &amp; y</a><b/>");

    CXTree nested;
    nested.addElement(L"r", L"", L"", true);
    nested.addElement(L"s", L"", L"r", true);
    nested.addElement(L"t", L"\"q\"", L"s", true);
    nested.addElement(L"u", L"", L"r", true);
    EXPECT_EQ(Written(nested, true), L"<r>\n\t<s>\n\t\t<t>&quot;q&quot;</t>\n\t</s>\n\t<u/>\n</r>\n");
}

TEST(XTreeTextTest, TextStandsInPlaceOfChildren)
{
    CXTree tree;
    CXTreeNode* a = tree.addElement(L"a", L"text", L"", true);
    tree.insertElement(L"child", L"", a, true);
    EXPECT_EQ(Written(tree, false), L"<a>text</a>");
}

TEST(XTreeTextTest, ParsesAndWritesBackCharacterForCharacter)
{
    const CStdStr documents[] = {
        L"<?xml version=\"1.0\"?><r><a>1</a><a>2</a></r>",
        L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><startup_parameters><v k=\"&lt;&amp;&gt;&quot;\"/>"
        L"<t>a &amp; b</t><e></e><deep><x><y>1</y></x><z/></deep></startup_parameters>",
    };
    for (const auto& document : documents) {
        CXTree tree;
        ASSERT_TRUE(tree.parse(document));
        CStdStr expected = document;
        expected.ReplaceAll(L"<e></e>", L"<e/>");  // an empty text is written as an empty element
        EXPECT_EQ(Written(tree, false), expected);
        CXTree again;
        ASSERT_TRUE(again.parse(Written(tree, true)));
        EXPECT_EQ(Written(again, true), Written(tree, true));
    }
    CXTree tree;
    tree.parse(documents[0]);
    EXPECT_EQ(tree.header(), L"<?xml version=\"1.0\"?>");
    EXPECT_EQ(tree.count(), 3u);
    EXPECT_EQ(tree.root()->firstChild()->name(), L"r");
    EXPECT_EQ(tree.countElements(L"r", true), 2u);
}

TEST(XTreeTextTest, ClosingTagsMatchTheCurrentElement)
{
    CXTree tree;
    ASSERT_TRUE(tree.parse(L"<a><a>t</a></a><b/>"));
    EXPECT_EQ(Written(tree, false), L"<a><a>t</a><b/></a>");

    // Surplus closing tags move above the root: refused, the elements kept.
    CXTree surplus;
    EXPECT_FALSE(surplus.parse(L"<r><a>1</a></r></x></y><lost/>"));
    EXPECT_EQ(Written(surplus, false), L"<r><a>1</a></r>");

    CXTree unclosed;
    EXPECT_TRUE(unclosed.parse(L"<r><a>1</a><b>"));
    EXPECT_EQ(Written(unclosed, false), L"<r><a>1</a><b/></r>");
}

TEST(XTreeTextTest, ForgivingTagScanner)
{
    CXTree tree;
    ASSERT_TRUE(tree.parse(L"<e k='v' j=\"w\"/><b />text<c  x=\"1\">&amp;lt; &apos;</c>"));
    const CXTreeNode* e = tree.getElement(L"e");
    ASSERT_EQ(e->attributes().size(), 1u);
    EXPECT_EQ(e->attributes()[0].second, L"v' j=");
    EXPECT_EQ(tree.getElement(L"b")->text(), L"");
    EXPECT_EQ(tree.getElement(L"c")->text(), L"&lt; &apos;");
    EXPECT_EQ(tree.getElement(L"c")->getAttribute(L"x"), std::wstring(L"1"));
    EXPECT_EQ(tree.count(), 3u);

    CXTree comment;
    ASSERT_TRUE(comment.parse(L"<!-- note --><r/>"));
    EXPECT_EQ(comment.count(), 2u);  // a comment is read like a start tag

    CXTree cut;
    EXPECT_TRUE(cut.parse(L"<r k=\"open"));
    EXPECT_EQ(cut.getElement(L"r")->getAttribute(L"k"), std::wstring(L"open"));
}

TEST(XTreeTextTest, ParseReplacesTheDocument)
{
    CXTree tree(true);
    tree.parse(L"<?a?><old/>");
    ASSERT_TRUE(tree.parse(L"<new>1</new>"));
    EXPECT_EQ(tree.header(), L"");
    EXPECT_EQ(tree.count(), 1u);
    EXPECT_EQ(tree.findFirst(L"old"), nullptr);
    EXPECT_EQ(tree.getElement(L"new")->asInt(), 1);
}
