#include "parser/html/UnreadText.h"

#include "parser/html/HtmlElement.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace msHtm {
namespace {

struct ShortenCase
{
    const char* name;
    const char* page;
    const char* shortened;  // null: the page is kept as it is
};

void PrintTo(const ShortenCase& c, std::ostream* out) { *out << c.name; }

class ShortenTest : public ::testing::TestWithParam<ShortenCase>
{
};

TEST_P(ShortenTest, CutsOnlyUnreadText)
{
    const ShortenCase& c = GetParam();
    std::string storage;
    const std::string_view out = ShortenUnreadText(c.page, storage);
    EXPECT_EQ(out, c.shortened ? c.shortened : c.page);
    if (!c.shortened) {
        EXPECT_EQ(out.data(), c.page);  // no copy
    }
}

// A text run ends at the first character that is no plain text wherever it
// lies: before, inside or after a block of sixteen.
TEST(ShortenUnreadText, TextRunsEndAtTheirFirstStop)
{
    for (const char stop : {'<', '&', '\x01', '\x1f', '\0'}) {
        for (std::size_t at = 1; at <= 40; ++at) {
            std::string text = "x" + std::string(40, '.');
            text[at] = stop;
            const std::string page = "<p>" + text + "</p>";
            std::string storage;
            const std::string_view out = ShortenUnreadText(page, storage);
            const std::string_view kept(out.substr(0, std::min<std::size_t>(out.size(), 5)));
            EXPECT_EQ(kept, "<p>x" + std::string(1, stop)) << static_cast<int>(stop) << " at " << at;
        }
    }
    // White space, printable bytes and bytes from 0x80 on are text.
    std::string page = "<p>a";
    for (int c = 0x20; c < 0x100; ++c)
        if (c != '<' && c != '&')
            page += static_cast<char>(c);
    page += "\t\n\f\r b</p>";
    std::string storage;
    EXPECT_EQ(ShortenUnreadText(page, storage), "<p>a</p>");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShortenTest,
    ::testing::Values(
        ShortenCase{"Text", "<p>Hello world, 2026!</p>", "<p>H</p>"},
        ShortenCase{"TextUpToReferencesAndControls", "<p>one two &amp; three\x01 four</p>", "<p>o&amp;\x01 f</p>"},
        ShortenCase{"TextFromAMark", "<p>: one, two</p><p>(three)</p>", "<p>:</p><p>(</p>"},
        ShortenCase{"AttributesKeptWhateverTheirQuotes",
                    "<a title=\"a>b c\" x='d>e f' href=x.htm>link text</a><a title=g>h i>j k",
                    "<a title=\"a>b c\" x='d>e f' href=x.htm>l</a><a title=g>h"},
        ShortenCase{"CharacterReferencesKept", "ab &amp;cd &#65;ef &copy2026 &#x41;g &#;h", "a&amp;&#65;&copy2026 &#x41;&#;"},
        ShortenCase{"CommentsKept", "<!-- some words --!> after <!-->one<!--->two", "<!-- some words --!> a<!-->o<!--->t"},
        ShortenCase{"CommentTextLeftOut", "<!-- a -- b <p> --><!--x--><!----><!-- c --!>", "<!----><!----><!----><!-- c --!>"},
        ShortenCase{"DeclarationsKept", "<!DOCTYPE html public \"a\"><?xml words?></ bogus words>text",
                    "<!DOCTYPE html public \"a\"><?xml words?></ bogus words>t"},
        ShortenCase{"RawTextKept", "<title>Two words</title> more <textarea>a b</TEXTAREA > end",
                    "<title>Two words</title> m<textarea>a b</TEXTAREA > e"},
        ShortenCase{"RawTextHoldingAnotherEndTagStopsTheCuts", "one<script>a='</scripts>'</script>words",
                    "o<script>a='</scripts>'</script>words"},
        ShortenCase{"LessThanAsText", "<3 hearts and < spaces", "<3< s"},
        ShortenCase{"RawTextHoldingATagStopsTheCuts", "one two<script>a<b</script> more words", "o<script>a<b</script> more words"},
        ShortenCase{"UnclosedRawTextStopsTheCuts", "one two<style>x { }", "o<style>x { }"},
        ShortenCase{"UnclosedTagKept", "<a href=x words", nullptr},
        ShortenCase{"PlainTextStopsTheCuts", "one <plaintext>two words", "o<plaintext>two words"},
        ShortenCase{"ForeignContentKept", "<svg><![CDATA[ a > b ]]></svg> words", nullptr},
        ShortenCase{"ReadOptionTextKept", "<select><OPTION>some words</select>", nullptr},
        ShortenCase{"ReadObjectContentKept", "<object>alternative words</object>", nullptr},
        ShortenCase{"FramesetKept", "<frameset>frame words<frame src=f.htm></frameset>", nullptr},
        ShortenCase{"TemplateKept", "<template>some words<col>more words</template>", nullptr},
        ShortenCase{"NothingToCut", "<p>a</p> <b>.</b>", nullptr},
        ShortenCase{"UnreadAttributesLeftOut", "<div class=\"a b\" ID=x data-x='1' data>t</div>", "<div  ID=x  data>t</div>"},
        ShortenCase{"AttributesEndWhereTheTokenizerEndsThem", "<p class=\"x\"id=y title=a/b hidden/><br lang= en>",
                    "<p id=y  /><br >"},
        ShortenCase{"AttributesOfAnEndTagKept", "<p>a</p class=x>", nullptr},
        ShortenCase{"AttributesOfFormattingElementsKept", "<b class=x>bold words</b><A CLASS=y HREF=z>a</A>",
                    "<b class=x>b</b><A CLASS=y HREF=z>a</A>"},
        ShortenCase{"AttributesOfAnUnclosedTagKept", "<p class=x>a</p><div class=y", "<p >a</p><div class=y"}),
    [](const auto& info) { return std::string(info.param.name); });

// The trees gumbo builds of a page and of its shortened form: the same nodes,
// the same attributes wherever the walk reads them, and the same text wherever
// it reads it (comments, text nodes but those of TITLE and SCRIPT excepted).
struct GumboDeleter
{
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};
using Parsed = std::unique_ptr<GumboOutput, GumboDeleter>;

Parsed Parse(std::string_view page)
{
    return Parsed(gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size()));
}

bool IsElement(const GumboNode* node) { return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE; }

bool IsFormatting(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A: case GUMBO_TAG_B: case GUMBO_TAG_BIG: case GUMBO_TAG_CODE: case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT: case GUMBO_TAG_I: case GUMBO_TAG_NOBR: case GUMBO_TAG_S: case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE: case GUMBO_TAG_STRONG: case GUMBO_TAG_TT: case GUMBO_TAG_U: return true;
    default: return false;
    }
}

// The attributes in order that the walk may read; all of them on formatting
// elements, whose attributes the tree builder compares.
std::vector<const GumboAttribute*> ReadAttributes(const GumboElement& element)
{
    std::vector<const GumboAttribute*> read;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        if (IsFormatting(element.tag) || std::ranges::find(kReadAttributes, attribute->name) != kReadAttributes.end())
            read.push_back(attribute);
    }
    return read;
}

void ExpectSameTree(const GumboNode* a, const GumboNode* b, bool textRead, const std::string& path)
{
    ASSERT_EQ(a->type, b->type) << path;
    if (!IsElement(a) && a->type != GUMBO_NODE_DOCUMENT) {
        // Nothing reads a comment's text.
        if ((textRead || a->type != GUMBO_NODE_TEXT) && a->type != GUMBO_NODE_COMMENT) {
            EXPECT_STREQ(a->v.text.text, b->v.text.text) << path;
        }
        return;
    }
    const GumboVector* childrenA = &a->v.document.children;
    const GumboVector* childrenB = &b->v.document.children;
    std::string here = path;
    if (IsElement(a)) {
        const GumboElement& ea = a->v.element;
        const GumboElement& eb = b->v.element;
        ASSERT_EQ(ea.tag, eb.tag) << path;
        ASSERT_EQ(ea.tag_namespace, eb.tag_namespace) << path;
        here += std::string("/") + gumbo_normalized_tagname(ea.tag);
        const std::vector<const GumboAttribute*> readA = ReadAttributes(ea);
        const std::vector<const GumboAttribute*> readB = ReadAttributes(eb);
        ASSERT_EQ(readA.size(), readB.size()) << here;
        for (std::size_t i = 0; i < readA.size(); ++i) {
            EXPECT_STREQ(readA[i]->name, readB[i]->name) << here;
            EXPECT_STREQ(readA[i]->value, readB[i]->value) << here;
        }
        textRead = textRead || ea.tag == GUMBO_TAG_TITLE || ea.tag == GUMBO_TAG_SCRIPT;
        childrenA = &ea.children;
        childrenB = &eb.children;
    }
    ASSERT_EQ(childrenA->length, childrenB->length) << here;
    for (unsigned i = 0; i < childrenA->length; ++i)
        ExpectSameTree(static_cast<const GumboNode*>(childrenA->data[i]), static_cast<const GumboNode*>(childrenB->data[i]),
                       textRead, here);
}

class SameTreeTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SameTreeTest, GumboBuildsTheSameTree)
{
    std::string storage;
    const std::string_view page = GetParam();
    const std::string_view shortened = ShortenUnreadText(page, storage);
    const Parsed original = Parse(page);
    const Parsed cut = Parse(shortened);
    ExpectSameTree(original->document, cut->document, false, "");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SameTreeTest,
    ::testing::Values(
        "text before <html>in html<head>in head<title>The title</title></head>between<body>body text</body></html>after",
        "<table>table text<tr>row text<td>cell text</td></tr>after rows</table>",
        "<frameset>frame text<frame src=f.htm>more words</frameset>after words",
        "<frameset><style>x y</style><frame src=g.htm></frameset>",
        "<select>select words<style>z w</style></select>after select",
        "<p>text &amp;more &copy2024 &#65;BC &#x41;bc &notit; here</p><b><i>mis</b>nested</i>words",
        "<head><noscript>no script words</noscript></head><body><noscript>more words</noscript>",
        "<pre>\npre words</pre><textarea>\narea words</textarea><a title='x>y z' href=sq.htm>single quoted</a>",
        "<!-- a --!> b <a href=bang.htm>bang words</a><!--x--!-->k<!doctype html>late doctype words",
        "<script>var a = 'hello world';</script><script/>self closed words</script><title>t</title><title>second title</title>",
        "<ul><li>first item<li>second item</ul><a href=1><a href=2>nested anchors</a></a>",
        "<p>control\x01 words\r\nand cr words</p>caf\xc3\xa9 na\xc3\xafve words",
        "words in head, then more.<head>x y</head> after head! <body>body, words? \xc2\xa0 nbsp</body> after body. end",
        "<table>a b<colgroup>c d<col>e f</colgroup><tbody>g, h<tr>i j<td>k l</table><select>m n<option>o</select>",
        "<html><head><noscript>a b, c</noscript>d e</head><template>f g<col>h i</template></html> j k"));

// Pages made of pieces that try the reading's edges, in many orders.
TEST(SameTree, RandomPagesOfTrickyPieces)
{
    static const char* const kPieces[] = {
        "<a title=\"a>b\" href=after.htm>quoted gt</a>", "<a title='x>y z' href=sq.htm>single</a>",
        "<a title=x>y href=unq.htm>unquoted</a>", "<a href=x.htm title=\"one\"two=three>after quoted</a>",
        "<a/href=slash.htm>s</a>", "<a =eq href=eq.htm>eq</a>", "<a \"q href=quote.htm>q</a>", "<a href=\"abc",
        "<p>text &amp;more &copy2024 &#65;BC &#x41;bc &notit; here</p>", "<table>table text<tr><td>cell text</td></tr>after</table>",
        "text before html", "<html>in html<head>in head<title>Title words</title></head>more text<body>body text",
        "</body></html>after the end", "<frameset>frame text<frame src=f.htm>more</frameset>",
        "<frameset><style><a href=\"</style>\" title=x>y</style></frameset>", "<select>select text<style>z</style>",
        "<!-- comment <a href=c.htm> -->after", "<!---->x<!-- - -->y<!--->z<!-->w", "<!-- a --!> b", "<!--x--!-->k",
        "<!DOCTYPE html>", "<!doctype html PUBLIC \"a>b\" \"c\">doctype text", "<![CDATA[ cdata text > ]]>",
        "<?php echo \"x>\"; ?>php text", "</>empty end", "</ notatag>bogus text", "<3 hearts and text", "x<y and z>w",
        "<script>var a = \"hello world\";</script>", "<script>if (a < b) c();</script>", "<script/>self closed</script>",
        "<script><!-- document.write(\"<script>x</script>\") --></script>", "<style>a { color: red }</style>",
        "<textarea>area words <a href=ta.htm></textarea>", "<TITLE>Two Words</TITLE>", "<xmp>xmp words <b></xmp>",
        "<iframe src=if.htm>iframe words</iframe>", "<noscript><a href=ns.htm>noscript link</a></noscript>",
        "<noscript>plain noscript words</noscript>", "<head><noscript><link rel=stylesheet href=ns.css></noscript>",
        "<noembed>noembed words</noembed>", "<noframes>noframes words</noframes>", "<scriptx>not raw</scriptx>",
        "<script>x</script >spaced end</script>", "<title>x</titles> still title </title>", "<ul><li>one item<li>two",
        "<pre>\npre text</pre>", "caf\xc3\xa9 na\xc3\xafve \xe2\x82\xac words", "<b><i>mis</b>nested</i>text",
        "<a href=1><a href=2>nested anchors</a></a>", "AT&T and R&D", "x&#;y &#xZZ; &# z", "<p>123 456 abc9def</p>",
        "<template>template text<a href=tpl.htm>t</a></template>", "<plaintext>plain <a href=pt.htm> text",
        " Filler words between ", "<form action=f.cgi>form text</form>", "<div id=d><span>deep text",
        "words, more: words! \xc2\xa0 (more?)\r\n", "<colgroup>col words<col>", "</table>after table words",
        "<b class=x>", "<b class=y id=b>", "<p class=p><b class=z>bold</p>after", "<i lang=en><i>",
        "<table><input type=hidden class=h><input class=v type=text></table>", "<div class=\"q\"id=d2 title='t'/>",
        "<img class=i src=i.gif alt=a hidden>", "<a class=c href=c.htm rel=x>c</a>", "<p style=\"a>b\" class=x>",
        "<br class=x/>", "<html lang=en class=h id=h>", "<body class=b onload=x id=bd>", "<td class=c =x \"y id=z>",
        "<div class=a class=b id=c name=d>", "x; &amp;; (y) z", "&#;z &#x;w &#x41;v", "&;-x", "a-&amp-b &ampc", "#1 #x #;", "<meta charset=utf-8 name=n content=\"c d\">",
        "<tbody>body words<tr>row words", "word\x01 after control", "\tword\n\tword  ",
    };
    std::mt19937 random(29);
    for (int page = 0; page < 400; ++page) {
        std::string html;
        for (int n = 1 + static_cast<int>(random() % 25); n > 0; --n) {
            std::string piece = kPieces[random() % std::size(kPieces)];
            if (random() % 10 == 0)
                for (char& c : piece)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (random() % 8 == 0)
                piece.resize(random() % (piece.size() + 1));
            html += piece;
        }
        std::string storage;
        const Parsed original = Parse(html);
        const Parsed cut = Parse(ShortenUnreadText(html, storage));
        ExpectSameTree(original->document, cut->document, false, "page " + std::to_string(page));
        if (HasFailure())
            FAIL() << html;
    }
}

}  // namespace
}  // namespace msHtm
