#include "common/xtree/XTag.h"
#include "common/xtree/XTree.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

CStdStr Written(const CXTag& tag, bool indent)
{
    CStdStr out;
    tag.toString(out, indent);
    return out;
}

}  // namespace

TEST(XTagTest, LookupGivesTheLastOfAName)
{
    CXTag tag;
    tag.addElement(L"r", L"", L"", true);
    CXTagNode* first = tag.addElement(L"a", L"1", L"r", true);
    CXTagNode* second = tag.addElement(L"a", L"2", L"r", true);
    EXPECT_EQ(tag.getElement(L"a"), second);
    EXPECT_EQ(tag.findFirst(L"a"), first);
    EXPECT_EQ(tag.findNext(), second);
    EXPECT_EQ(tag.findNext(), nullptr);
    EXPECT_EQ(tag.getElement(L"none"), nullptr);
    EXPECT_EQ(tag.addElement(L"x", L"", L"none", true), nullptr);
    EXPECT_EQ(tag.count(), 3u);
    // The parent is the last a.
    EXPECT_EQ(tag.addElement(L"c", L"", L"a", true)->parent(), second);
}

TEST(XTagTest, LongTextsGoOnTheirOwnLine)
{
    CXTag tag;
    tag.addElement(L"r", L"", L"", true);
    tag.addElement(L"d", CStdStr(63, L'x'), L"r", true);
    tag.addElement(L"d", CStdStr(64, L'y'), L"r", true);
    EXPECT_EQ(Written(tag, true), L"<r>\n\t<d>" + CStdStr(63, L'x') + L"</d>\n\t<d>\n\t\t" + CStdStr(64, L'y') +
                                      L"\n\t</d>\n</r>\n");
    EXPECT_EQ(Written(tag, false), L"<r><d>" + CStdStr(63, L'x') + L"</d><d>" + CStdStr(64, L'y') + L"</d></r>");
}

TEST(XTagTest, EncodingKeepsExistingEntities)
{
    CStdStr text = L"x &amp; y < z";
    CXTagElement::encodeReservedSymbols(text);
    EXPECT_EQ(text, L"x &amp; y &lt; z");
    CXTagElement::encodeReservedSymbols(text);
    EXPECT_EQ(text, L"x &amp; y &lt; z");
    text = L"&amp;lt; & \"";
    CXTagElement::decodeReservedSymbols(text);
    EXPECT_EQ(text, L"&lt; & \"");

    // So a literal entity text does not survive a round trip.
    CXTag tag;
    tag.addElement(L"t", L"&lt;", L"", true);
    CXTag back;
    ASSERT_TRUE(back.parse(Written(tag, false)));
    EXPECT_EQ(back.getElement(L"t")->text(), L"<");
}

TEST(XTagTest, ParsesTheTextForm)
{
    const CStdStr document = L"<?xml version=\"1.0\"?><args><url k=\"a&amp;b\">http://h/?a=1&amp;b=2</url><b />"
                             L"<both>t</both></args>";
    CXTag tag;
    ASSERT_TRUE(tag.parse(document));
    EXPECT_EQ(tag.header(), L"<?xml version=\"1.0\"?>\n");
    EXPECT_EQ(tag.getElement(L"url")->text(), L"http://h/?a=1&b=2");
    EXPECT_EQ(tag.getElement(L"url")->getAttribute(L"k"), std::wstring(L"a&b"));
    ASSERT_NE(tag.getElement(L"b"), nullptr);
    tag.getElement(L"both")->addChild(CXTagElement(L"hidden", L""));
    EXPECT_EQ(Written(tag, false), L"<?xml version=\"1.0\"?>\n<args><url k=\"a&amp;b\">http://h/?a=1&amp;b=2</url><b/>"
                                   L"<both>t</both></args>");
    EXPECT_EQ(tag.root()->name(), L"CXTag");
}

TEST(XTagTest, ShortClosingTagKeepsTheCurrentElement)
{
    const CStdStr document = L"<r><name>t</name></n><y/></r>";
    CXTag tag;
    ASSERT_TRUE(tag.parse(document));
    EXPECT_EQ(tag.getElement(L"y")->parent()->name(), L"r");
    CXTree tree;
    ASSERT_TRUE(tree.parse(document));
    EXPECT_EQ(tree.getElement(L"y")->parent(), tree.root());
}

TEST(XTagTest, ParseClearsAndReportsSurplusClosingTags)
{
    CXTag tag;
    tag.parse(L"<old/>");
    EXPECT_TRUE(tag.parse(L"<a/></x></y>"));  // "</y>" is too short to close the root
    EXPECT_FALSE(tag.parse(L"<a/></x></closing>"));
    EXPECT_EQ(tag.getElement(L"old"), nullptr);
    EXPECT_NE(tag.getElement(L"a"), nullptr);
    EXPECT_EQ(tag.count(), 1u);
}

TEST(XTagTest, DumpDescribesTheElement)
{
    CXTagElement e(L"n", L"t", {{L"a", L"1"}, {L"b", L"2"}});
    EXPECT_EQ(e.dump(), L"m_strName = n\nm_strText = t\nNum attributes = 2\na=\"1\"\nb=\"2\"\n");
    CXTagElement copy;
    copy = e;
    EXPECT_EQ(copy.getAttribute(L"b"), std::wstring(L"2"));
    EXPECT_EQ(copy.getAttribute(L"c"), std::wstring(L""));
}
