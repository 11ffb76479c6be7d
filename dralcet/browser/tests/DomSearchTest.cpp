// Element identities, hashes and the outward search, on in-memory pages.
#include "dralcet/browser/DomSearch.h"
#include "dralcet/browser/MemoryDocument.h"

#include "common/crypt/MD5.h"
#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace dralcet::browser;

namespace {

const std::string kPage = "http://site.test/dir/page.htm";

// The identity and hash of the first element of `tag` in `body`.
struct Identified
{
    std::wstring identity;
    std::wstring hash;
};
Identified IdentifyFirst(const std::string& body, const std::string& tag, bool formFields,
                         const std::wstring& session = {})
{
    MemoryDocument document(kPage, "<html><head></head><body>" + body + "</body></html>");
    auto page = document.ElementsOfTag(tag, {});
    EXPECT_TRUE(page && !page->elements.empty()) << body;
    if (!page || page->elements.empty())
        return {};
    CDomSearch search;
    search.SetSessionVariables(session);
    Identified out;
    out.hash = search.GenerateUniqueString(&document, &page->elements.front(), out.identity, formFields);
    return out;
}

// A page of anchors after html, head and body (positions 0-2): anchor k
// stands at position k + 3 and links to hrefs[k].
std::string Anchors(const std::vector<std::string>& hrefs)
{
    std::string html = "<html><head></head><body>";
    for (const auto& href : hrefs)
        html += "<a href=\"" + href + "\">x</a>";
    return html + "</body></html>";
}

std::wstring HashOfHref(const std::string& href)
{
    MemoryDocument document(kPage, Anchors({href}));
    auto element = document.ElementAt(3);
    std::wstring identity;
    return CDomSearch().GenerateUniqueString(&document, &*element, identity, false);
}

}  // namespace

TEST(ElementHash, IsTheMd5StateWordsOfTheIdentity)
{
    EXPECT_EQ(CDomSearch::HashOfIdentity(L"abc"), L"98500190b04fd23c7d3f96d6727fe128");
    EXPECT_EQ(CDomSearch::HashOfIdentity(L""), L"");
    // The identity is digested as its UTF-8 bytes.
    EXPECT_EQ(CDomSearch::HashOfIdentity(L"\u00e9"), std::wstring(MD5DigestOfBytes("\xC3\xA9", 2).toHex()));
    EXPECT_NE(CDomSearch::HashOfIdentity(L"\u00e9"), CDomSearch::HashOfIdentity(L"\u00e8"));
}

TEST(ElementHash, IdentityTextTable)
{
    struct Case
    {
        const char* body;
        const char* tag;
        bool formFields;
        const wchar_t* identity;
    };
    const Case cases[] = {
        // Attributes in the table's order, whatever the page's.
        {"<a target=\"t\" id=\"i\" name=\"n\" href=\"http://h.test/p.htm\" charset=\"c\">x</a>", "A", false,
         L"chttp://h.test/p.htmnit"},
        // An absolute link with a query: authority and path only.
        {"<a href=\"http://h.test/p/q.asp?x=1&amp;y=2\">x</a>", "A", false, L"h.test/p/q.asp"},
        // A relative link is resolved against the page and keeps its query.
        {"<a href=\"q.asp?x=1\">x</a>", "A", false, L"http://site.test/dir/q.asp?x=1"},
        {"<a href=\"/top.htm\">x</a>", "A", false, L"http://site.test/top.htm"},
        // Everything from ";$" on is cut.
        {"<a href=\"http://h.test/p.htm;$sessionid$ABC\">x</a>", "A", false, L"http://h.test/p.htm"},
        // Handlers in the list's order, after the attributes.
        {"<a onmouseover=\"g()\" href=\"/x.htm\" onclick=\"f()\">x</a>", "A", false,
         L"http://site.test/x.htmf()g()"},
        // A tag outside the table, and one without any identifying attribute:
        // the whole outer HTML, trimmed.
        {"<div class=\"c\">  <b>bold</b> </div>", "DIV", false, L"<div class=\"c\">  <b>bold</b> </div>"},
        {"<a>plain</a>", "A", false, L"<a>plain</a>"},
        // Blank attributes are an identity until trimmed: no hash.
        {"<a name=\"  \">sp</a>", "A", false, L""},
        // Inputs: the value and the form's action only with form fields off.
        {"<form action=\"/go.cgi\"><input name=\"q\" type=\"text\" value=\"v\"></form>", "INPUT", false,
         L"qtextvhttp://site.test/go.cgi"},
        {"<form action=\"/go.cgi\"><input name=\"q\" type=\"text\" value=\"v\"></form>", "INPUT", true, L"qtext"},
        {"<input id=\"alone\" value=\"v\">", "INPUT", false, L"alonev"},
        {"<form><input id=\"noaction\"></form>", "INPUT", false, L"noaction"},
        {"<select name=\"s\" id=\"d\"><option>1</option></select>", "SELECT", false, L"ds"},
        {"<img src=\"pics/a.gif\" name=\"n\" id=\"i\">", "IMG", false, L"inhttp://site.test/dir/pics/a.gif"},
        {"<map name=\"m\"><area alt=\"al\" href=\"/m.htm\" target=\"t\"></map>", "AREA", false,
         L"alhttp://site.test/m.htmt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto out = IdentifyFirst(c.body, c.tag, c.formFields);
        EXPECT_EQ(out.identity, c.identity);
        EXPECT_EQ(out.hash, CDomSearch::HashOfIdentity(c.identity));
    }
}

TEST(ElementHash, EmptyUrlAttributeGivesNoHashAndNoIdentity)
{
    const auto out = IdentifyFirst("<a name=\"n\" href=\"\">x</a>", "A", false);
    EXPECT_EQ(out.identity, L"");
    EXPECT_EQ(out.hash, L"");
    // Such a link is never found by hash, even by the hash of its name.
    MemoryDocument document(kPage, "<html><head></head><body><a name=\"n\" href=\"\">x</a></body></html>");
    EXPECT_FALSE(CDomSearch().DoDOMSearch(&document, 3, L"A", CDomSearch::HashOfIdentity(L"n"), false));
}

TEST(ElementHash, LinksDifferingAfterTheSessionMarkHashAlike)
{
    EXPECT_EQ(HashOfHref("http://h.test/p.htm;$sid$1"), HashOfHref("http://h.test/p.htm;$sid$2"));
    EXPECT_NE(HashOfHref("http://h.test/p.htm;x"), HashOfHref("http://h.test/p.htm;y"));
    // Written relative and absolute, a link without a query hashes alike.
    EXPECT_EQ(HashOfHref("/dir/a.htm"), HashOfHref("http://site.test/dir/a.htm"));
    EXPECT_NE(HashOfHref("/dir/a.htm?x=1"), HashOfHref("http://site.test/dir/a.htm?x=1"));
}

TEST(ElementHash, SessionVariablesOfThePackageLeaveTheirParametersOut)
{
    const auto hashed = [](const char* href, const std::wstring& session) {
        return IdentifyFirst(std::string("<a href=\"") + href + "\">x</a>", "A", false, session);
    };
    EXPECT_EQ(hashed("cart.asp?sid=1&amp;x=2", L"sid|=|||").identity, L"http://site.test/dir/cart.asp?x=2");
    EXPECT_EQ(hashed("cart.asp?sid=1&amp;x=2", L"sid|=|||").hash, hashed("cart.asp?sid=7&amp;x=2", L"sid|=|||").hash);
    EXPECT_NE(hashed("cart.asp?sid=1&amp;x=2", L"").hash, hashed("cart.asp?sid=7&amp;x=2", L"").hash);
}

TEST(ElementHash, NullElementHasNoHash)
{
    MemoryDocument document(kPage, "<p>x</p>");
    std::wstring identity = L"old";
    EXPECT_EQ(CDomSearch().GenerateUniqueString(&document, nullptr, identity, false), L"");
    EXPECT_EQ(identity, L"");
}

TEST(DomSearch, SearchTable)
{
    // Anchor k is at position k + 3; the wanted link is "/w.htm".
    auto page = [](int anchors, std::vector<int> wanted) {
        std::vector<std::string> hrefs;
        for (int k = 0; k < anchors; ++k)
            hrefs.push_back("/other" + std::to_string(k) + ".htm");
        for (int at : wanted)
            hrefs[static_cast<std::size_t>(at - 3)] = "/w.htm";
        return Anchors(hrefs);
    };
    const std::wstring hash = HashOfHref("/w.htm");
    struct Case
    {
        const char* what;
        int anchors;
        std::vector<int> wanted;  // positions of the wanted link
        int start;
        bool formFields;
        int found;  // -1: nothing
    };
    const Case cases[] = {
        {"at the position", 20, {10}, 10, false, 10},
        {"below before above", 20, {8, 12}, 10, false, 8},
        {"nearest wins", 20, {5, 12}, 10, false, 12},
        {"beyond the end starts at the middle", 40, {4, 22, 41}, 60, false, 22},
        {"negative starts at the middle", 40, {4, 22, 41}, -7, false, 22},
        {"21 steps with form fields", 60, {31}, 10, true, 31},
        {"not 22 with form fields", 60, {32}, 10, true, -1},
        {"22 steps without", 60, {32}, 10, false, 32},
        {"21 steps below", 60, {3 + 10}, 34, true, 13},
        {"nothing", 20, {}, 10, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryDocument document(kPage, page(c.anchors, c.wanted));
        auto found = CDomSearch().DoDOMSearch(&document, c.start, L"a", hash, c.formFields);
        EXPECT_EQ(found ? found->position : -1, c.found);
    }
}

TEST(DomSearch, BadArgumentsFindNothing)
{
    MemoryDocument document(kPage, Anchors({"/w.htm"}));
    const std::wstring hash = HashOfHref("/w.htm");
    EXPECT_TRUE(CDomSearch().DoDOMSearch(&document, 3, L"A", hash, false));
    EXPECT_FALSE(CDomSearch().DoDOMSearch(nullptr, 3, L"A", hash, false));
    EXPECT_FALSE(CDomSearch().DoDOMSearch(&document, 3, L"A", L"", false));
    EXPECT_FALSE(CDomSearch().DoDOMSearch(&document, -1, L"A", hash, false));
    // Another tag with the same identity is not the element.
    EXPECT_FALSE(CDomSearch().DoDOMSearch(&document, 3, L"AREA", hash, false));
    // Hashes compare without case.
    std::wstring upper = hash;
    for (auto& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    EXPECT_TRUE(CDomSearch().DoDOMSearch(&document, 3, L"A", upper, false));
}

TEST(DomSearch, HashMadeWithFormFieldsIsFoundOnlyWithThem)
{
    MemoryDocument document(kPage, "<html><head></head><body><form action=\"/f\"><input name=\"q\" value=\"v\">"
                                   "</form></body></html>");
    auto input = document.ElementAt(4);
    ASSERT_TRUE(input && input->tag == "INPUT");
    std::wstring identity;
    const std::wstring withFields = CDomSearch().GenerateUniqueString(&document, &*input, identity, true);
    EXPECT_EQ(identity, L"q");
    EXPECT_TRUE(CDomSearch().DoDOMSearch(&document, 4, L"INPUT", withFields, true));
    EXPECT_FALSE(CDomSearch().DoDOMSearch(&document, 4, L"INPUT", withFields, false));
}

TEST(DomSearch, DumpFilesShowEachStartTag)
{
    MemoryDocument document("http://site.test/d.htm",
                            "<html><head></head><body><p class=\"x\">Hi <b>there</b></p><br></body></html>");
    CDomSearch search;
    const std::wstring first = search.DumpAllElements(document, L"http://site.test/d.htm");
    const std::wstring second = search.DumpAllElements(document, L"http://site.test/d.htm");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    const auto number = [](const std::wstring& path) {
        const auto at = path.rfind(L"dump_all_page");
        EXPECT_NE(at, std::wstring::npos) << kirva::WideToUtf8(path);
        EXPECT_EQ(path.substr(path.size() - 4), L".htm");
        return std::stoi(path.substr(at + 13));
    };
    EXPECT_EQ(number(second), number(first) + 1);
    std::ifstream in(kirva::WideToUtf8(first), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::wstring expected =
        L"<HTML><HEAD><TITLE>Dump All</TITLE></HEAD><BODY><TABLE BORDER=\"2\"><TR><TH>Collection Position</TH>"
        L"<TH> Element </TH></TR>http://site.test/d.htm"
        L"<TR><TD> 0 </TD><TD><code> &lt;html&gt; </code></TD></TR>"
        L"<TR><TD> 1 </TD><TD><code> &lt;head&gt; </code></TD></TR>"
        L"<TR><TD> 2 </TD><TD><code> &lt;body&gt; </code></TD></TR>"
        L"<TR><TD> 3 </TD><TD><code> &lt;p class=\"x\"&gt; </code></TD></TR>"
        L"<TR><TD> 4 </TD><TD><code> &lt;b&gt; </code></TD></TR>"
        L"<TR><TD> 5 </TD><TD><code> &lt;br&gt; </code></TD></TR>"
        L"</TABLE></BODY></HTML>";
    // Two-byte units, no byte-order mark.
    EXPECT_EQ(bytes, kirva::WideToUtf16LE(expected));
}

TEST(MemoryDocument, PositionsAndOuterHtmlFollowTheParsedTree)
{
    // The parser completes the tree: html, head, body are there though unwritten;
    // comments and template contents take no position.
    MemoryDocument document(kPage, "<title>T</title><!-- c --><p>a&amp;b<br>&nbsp;</p><template><i>x</i></template>"
                                   "<table><tr><td>1</td></tr></table>");
    auto all = document.OuterHtmls();
    ASSERT_TRUE(all);
    std::vector<std::string> starts;
    for (const auto& html : *all)
        starts.push_back(html.substr(0, html.find('>') + 1));
    EXPECT_EQ(starts, (std::vector<std::string>{"<html>", "<head>", "<title>", "<body>", "<p>", "<br>",
                                                "<template>", "<table>", "<tbody>", "<tr>", "<td>"}));
    EXPECT_EQ((*all)[4], "<p>a&amp;b<br>&nbsp;</p>");
    EXPECT_EQ(document.ElementAt(4)->tag, "P");
    EXPECT_FALSE(document.ElementAt(11));
}

TEST(DomSearch, OnePageReadFindsALinkAmongThousands)
{
    // Each member of a document is one call to the browser.
    struct Counted : MemoryDocument
    {
        using MemoryDocument::MemoryDocument;
        int calls = 0;
        std::string Url() override { return ++calls, MemoryDocument::Url(); }
        std::optional<TagElements> ElementsOfTag(const std::string& tag, const std::vector<std::string>& names) override
        {
            return ++calls, MemoryDocument::ElementsOfTag(tag, names);
        }
        std::optional<DomElement> ElementAt(int position) override
        {
            return ++calls, MemoryDocument::ElementAt(position);
        }
    };
    std::vector<std::string> hrefs;
    for (int k = 0; k < 5000; ++k)
        hrefs.push_back("/p/" + std::to_string(k) + ".htm?x=" + std::to_string(k));
    Counted document(kPage, Anchors(hrefs));
    const std::wstring hash = HashOfHref(hrefs.back());
    auto found = CDomSearch().DoDOMSearch(&document, 0, L"A", hash, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->position, 5002);
    EXPECT_EQ(document.calls, 1);
}
