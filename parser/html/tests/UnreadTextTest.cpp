#include "parser/html/UnreadText.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <memory>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(
    Table, ShortenTest,
    ::testing::Values(
        ShortenCase{"Text", "<p>Hello world 2026</p>", "<p>H w 2</p>"},
        ShortenCase{"AttributesKeptWhateverTheirQuotes",
                    "<a title=\"a>b c\" x='d>e f' href=x.htm>link text</a><a title=g>h i>j k",
                    "<a title=\"a>b c\" x='d>e f' href=x.htm>l t</a><a title=g>h i>j k"},
        ShortenCase{"CharacterReferencesKept", "ab &amp;cd &#65;ef &copy2026", "a &amp;c &#65;e &copy2026"},
        ShortenCase{"CommentsKept", "<!-- some words --!> after <!-->one<!--->two", "<!-- some words --!> a <!-->o<!--->t"},
        ShortenCase{"DeclarationsKept", "<!DOCTYPE html public \"a\"><?xml words?></ bogus words>text",
                    "<!DOCTYPE html public \"a\"><?xml words?></ bogus words>t"},
        ShortenCase{"RawTextKept", "<title>Two words</title> more <textarea>a b</TEXTAREA > end",
                    "<title>Two words</title> m <textarea>a b</TEXTAREA > e"},
        ShortenCase{"RawTextHoldingAnotherEndTagStopsTheCuts", "one<script>a='</scripts>'</script>words",
                    "o<script>a='</scripts>'</script>words"},
        ShortenCase{"LessThanAsText", "<3 hearts and < spaces", "<3 h a < s"},
        ShortenCase{"RawTextHoldingATagStopsTheCuts", "one two<script>a<b</script> more words", "o t<script>a<b</script> more words"},
        ShortenCase{"UnclosedRawTextStopsTheCuts", "one two<style>x { }", "o t<style>x { }"},
        ShortenCase{"UnclosedTagKept", "<a href=x words", nullptr},
        ShortenCase{"PlainTextStopsTheCuts", "one <plaintext>two words", "o <plaintext>two words"},
        ShortenCase{"ForeignContentKept", "<svg><![CDATA[ a > b ]]></svg> words", nullptr},
        ShortenCase{"ReadOptionTextKept", "<select><OPTION>some words</select>", nullptr},
        ShortenCase{"ReadObjectContentKept", "<object>alternative words</object>", nullptr},
        ShortenCase{"NothingToCut", "<p>a b</p>", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The trees gumbo builds of a page and of its shortened form: the same nodes
// and attributes, and the same text wherever the walk reads it.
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

void ExpectSameTree(const GumboNode* a, const GumboNode* b, bool textRead, const std::string& path)
{
    ASSERT_EQ(a->type, b->type) << path;
    if (!IsElement(a) && a->type != GUMBO_NODE_DOCUMENT) {
        if (textRead || a->type != GUMBO_NODE_TEXT) {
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
        ASSERT_EQ(ea.attributes.length, eb.attributes.length) << here;
        for (unsigned i = 0; i < ea.attributes.length; ++i) {
            const auto* x = static_cast<const GumboAttribute*>(ea.attributes.data[i]);
            const auto* y = static_cast<const GumboAttribute*>(eb.attributes.data[i]);
            EXPECT_STREQ(x->name, y->name) << here;
            EXPECT_STREQ(x->value, y->value) << here;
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
        "<p>control\x01 words\r\nand cr words</p>caf\xc3\xa9 na\xc3\xafve words"));

}  // namespace
}  // namespace msHtm
