// The source view's text without a window: the parser's elements, the
// colours, line breaks in and out, the size limit and the markup of drops.
#include "desktop/HTMLSourceText.h"
#include "DesktopTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

struct Piece
{
    int kind;
    int start;
    std::string text;
    bool operator==(const Piece&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Piece& p)
{
    return out << "{" << p.kind << "," << p.start << ",\"" << p.text << "\"}";
}

std::vector<Piece> Parse(const std::string& text)
{
    std::vector<SourceElement> elements;
    SourceViewHTMLParser parser(text, elements);
    EXPECT_TRUE(parser.Parse());
    std::vector<Piece> pieces;
    for (const SourceElement& e : elements) {
        EXPECT_EQ(text.substr(static_cast<std::size_t>(e.start), static_cast<std::size_t>(e.length)), e.text);
        pieces.push_back({e.kind, e.start, e.text});
    }
    return pieces;
}

TEST(SourceParserTest, TheElementsOfEachCase)
{
    constexpr int C = kElementComment, S = kElementScript, L = kElementLink, T = kElementTag;
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<Piece> pieces;
    };
    const std::vector<Case> cases = {
        {"a comment holding a link", "x<!-- <a href=\"a.html\">\nA</a> -->y",
         {{C, 1, "<!-- <a href=\"a.html\">\nA</a> -->"}}},
        {"a script with src", "<script src=\"s.js\">var a = '<b>';</script>",
         {{S, 0, "<script src=\"s.js\">var a = '<b>';</script>"}}},
        {"a quoted href", "<a href=\"a b.html\">", {{T, 0, "<a href=\"a b.html\">"}, {L, 9, "a b.html"}}},
        {"a single-quoted href", "<a href='b.html'>", {{T, 0, "<a href='b.html'>"}, {L, 9, "b.html"}}},
        {"an unquoted href", "<a href=c.html>", {{T, 0, "<a href=c.html>"}, {L, 8, "c.html"}}},
        {"an unquoted href ends at white space", "<a href=c.html title=x>",
         {{T, 0, "<a href=c.html title=x>"}, {L, 8, "c.html"}}},
        {"a javascript: href", "<a href=\"javascript:go(1);\">",
         {{T, 0, "<a href=\"javascript:go(1);\">"}, {S, 3, "href=\"javascript:go(1);"}}},
        {"background against img src", "<td background=\"b.gif\"><img src=i.gif>",
         {{T, 0, "<td background=\"b.gif\">"}, {T, 23, "<img src=i.gif>"}, {L, 32, "i.gif"}}},
        {"upper case", "<A HREF=\"UP.HTML\">", {{T, 0, "<A HREF=\"UP.HTML\">"}, {L, 9, "UP.HTML"}}},
        {"element order", "<a href=1.html><!--c--><script>s</script><img src=2.gif>",
         {{C, 15, "<!--c-->"},
          {S, 23, "<script>s</script>"},
          {T, 0, "<a href=1.html>"},
          {T, 41, "<img src=2.gif>"},
          {L, 8, "1.html"},
          {L, 50, "2.gif"}}},
        {"form action and refresh URL", "<form action=\"go.cgi\"><meta content=\"0; URL=next.html\">",
         {{T, 0, "<form action=\"go.cgi\">"},
          {T, 22, "<meta content=\"0; URL=next.html\">"},
          {L, 14, "go.cgi"},
          {L, 44, "next.html"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.text), c.pieces) << c.name;
}

TEST(SourceParserTest, AnEmptyTextIsNotParsed)
{
    std::vector<SourceElement> elements;
    const std::string empty;
    EXPECT_FALSE(SourceViewHTMLParser(empty, elements).Parse());
    EXPECT_TRUE(elements.empty());
}

TEST(SourceParserTest, AnUnclosedCommentLeavesTheTagsAfterIt)
{
    const auto pieces = Parse("<!-- open <a href=x.html>");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], (Piece{kElementTag, 10, "<a href=x.html>"}));
    EXPECT_EQ(pieces[1].text, "x.html");
}

TEST(SourceColourTest, TheColourOfEachKindAndStatus)
{
    struct Case
    {
        int kind, status;
        bool resolved;
        ElementColour colour;
    };
    const std::vector<Case> cases = {
        {kElementLink, 0, true, {255, 0, 0, 1}},     {kElementLink, 2, true, {160, 160, 0, 0}},
        {kElementLink, 3, true, {160, 160, 0, 0}},   {kElementLink, 1, true, {0, 128, 0, 0}},
        {kElementLink, 1, false, {160, 160, 0, 0}},  {kElementComment, 0, false, {128, 128, 128, -1}},
        {kElementScript, 0, false, {128, 0, 128, -1}}, {kElementTag, 0, false, {0, 0, 128, -1}},
        {9, 0, false, {0, 128, 0, -1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColourOf(c.kind, c.status, c.resolved), c.colour) << c.kind << " " << c.status;
    // A link the engine told nothing of is olive.
    SourceElement unknown{kElementLink, 0, 1, "x", nullptr, nullptr};
    EXPECT_EQ(ColourOf(unknown), (ElementColour{160, 160, 0, 0}));
}

class SourceStreamTest : public testing::DesktopTest
{
};

TEST_F(SourceStreamTest, LineBreaksComeInAsOneCharacterAndGoOutAsLf)
{
    EXPECT_EQ(CollapseLineBreaks("a\nb\r\nc\rd"), "a\nb\nc\nd");
    const std::string home = std::getenv("KIRVA_HOME");
    std::string error;
    for (const std::string& path : {home + "/crlf.html", "file://" + home + "/uri.html"}) {
        ASSERT_TRUE(SaveSourceFile(path, "one\r\ntwo\rthree\n", error)) << error;
        std::ifstream in(home + (path.find("uri") != std::string::npos ? "/uri.html" : "/crlf.html"),
                         std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\ntwo\nthree\n") << path;
    }
    EXPECT_FALSE(SaveSourceFile(home + "/missing/folder/page.html", "x", error));
    EXPECT_NE(error.find("missing/folder/page.html"), std::string::npos);
}

TEST_F(SourceStreamTest, TheSizeMessageFromTheLimitOn)
{
    EXPECT_EQ(SourceTooLargeMessage(kSourceTextLimit - 1), "");
    EXPECT_EQ(SourceTooLargeMessage(kSourceTextLimit),
              "The file is too large to be fully loaded into Source View.  Only the first 512 KB will be displayed.");
}

TEST(SourceDropTest, TheMarkupOfEachFileType)
{
    struct Case
    {
        int type;
        std::string reference, markup;
    };
    const std::string anchor = "\r\n<A href = \"r.html\"> *** DESCRIPTION GOES HERE *** </A>\n\n";
    const std::vector<Case> cases = {
        {3, "i.gif", "<IMG src = \"i.gif\" alt = \"i.gif\">\n"},
        {4, "i.jpg", "<IMG src = \"i.jpg\" alt = \"i.jpg\">\n"},
        {5, "i.png", "<IMG src = \"i.png\" alt = \"i.png\">\n"},
        {30, "i.bmp", "<IMG src = \"i.bmp\" alt = \"i.bmp\">\n"},
        {14, "applets/A.class", "\r\n<APPLET codebase = \"applets/\" code = \"A.class\">\r\n</APPLET>\r\n\n"},
        {14, "A.class", "\r\n<APPLET code = \"A.class\">\r\n</APPLET>\r\n\n"},
        {15, "o.cab",
         "\r\n<OBJECT id = \"ID#\" classid = \"CLSID:XXXXXX\" codebase = \"o.cab\" type = \"application/x-oleobject\">"
         "\r\n</OBJECT>\r\n\n"},
        {29, "s.js", "\r\n<SCRIPT src = \"s.js\" language=\"JavaScript\">\r\n</SCRIPT>\r\n\n"},
        {31, "s.css", "\r\n<LINK href=\"s.css\" rel=\"stylesheet\" type=\"text/css\">\n"},
        {1, "r.html", anchor},
        {0, "r.html", anchor},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropMarkup(c.type, c.reference), c.markup) << c.type;
    for (int none : {7, 9, 16, 17, 18, 20, 21, 22, 23, 26, 28})
        EXPECT_EQ(DropMarkup(none, "x"), "") << none;
}

TEST(SourceDropTest, WhereTheMarkupGoes)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::size_t at;
        int type;
        std::size_t expected;
    };
    const std::string page = "<html><head><title>t</title></head><body>a <!-- c --> b</body>";
    const std::vector<Case> cases = {
        {"plain text", page, 41, 1, 41},
        {"inside a comment: before the next one", "x <!-- one --> <!-- two -->", 8, 1, 15},
        {"a comment follows with no end after: its start", "ab <!-- c", 1, 1, 3},
        {"position 0 stays", "<!-- c -->", 0, 1, 0},
        {"a style sheet after <head>", page, 50, 31, 12},
        {"a style sheet without <head> stays", "<body>x</body>", 6, 31, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropPosition(c.text, c.at, c.type), c.expected) << c.name;
}

TEST(SourceMenuTest, LongTargetNamesAreCut)
{
    EXPECT_EQ(MenuTargetName(""), "Filename");
    EXPECT_EQ(MenuTargetName(std::string(30, 'a')), std::string(30, 'a'));
    EXPECT_EQ(MenuTargetName(std::string(31, 'b')), std::string(27, 'b') + "...");
}

}  // namespace
}  // namespace kirva::desktop
