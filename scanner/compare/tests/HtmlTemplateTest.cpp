// The template engine of the comparison pages: placeholders, sections, the
// shared header placeholders, links, number and size texts, page names and
// the page file.
#include "platform/core/TextConv.h"
#include "scanner/compare/HtmlTemplate.h"
#include "scanner/compare/SiteComparison.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace vt_compare;

namespace {

CStdStr Repeated(const wchar_t* text, int times)
{
    CStdStr out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::size_t Count(const CStdStr& text, const CStdStr& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != CStdStr::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

}  // namespace

TEST(HtmlTemplateTest, ReplaceAllStopsAfter499Replacements)
{
    CStdStr text = Repeated(L"<X>", 600);
    EXPECT_EQ(CHtmlTemplate::replaceAll(text, L"<X>", L"y"), 499);
    EXPECT_EQ(Count(text, L"<X>"), 101u);
    EXPECT_EQ(Count(text, L"y"), 499u);
}

TEST(HtmlTemplateTest, PlaceholdersMatchInUpperCaseOnly)
{
    CStdStr text = L"<p><text_color> <TEXT_COLOR></p>";
    CHtmlTemplate::replaceHeaderTags(text);
    EXPECT_EQ(text, L"<p><text_color> \"104A7B\"</p>");
    CStdStr other = L"<appname>";
    EXPECT_FALSE(CHtmlTemplate::replaceFirst(other, L"<APPNAME>", L"x"));
}

TEST(HtmlTemplateTest, HeaderTagsInsideAnAttributeAreFound)
{
    CStdStr text = L"<img src=\"images/<HEADER_JPG>\" alt=\"<APPNAME>\"><TIMEGENERATED><COMPANYNAME>";
    CHtmlTemplate::replaceHeaderTags(text);
    EXPECT_EQ(text, L"<img src=\"images/KIRVAHeader.jpg\" alt=\"KIRVA Vantrel\">KIRVA Software Inc.");
}

TEST(HtmlTemplateTest, SectionsAreCutWithTheirMarkers)
{
    struct Case
    {
        const wchar_t* text;
        bool cut;
        const wchar_t* section;
        const wchar_t* rest;
    };
    const Case cases[] = {
        {L"a<!--H-->head<!--/H-->b", true, L"head", L"ab"},
        {L"a<!--/H-->b<!--H-->c", false, L"", L"a<!--/H-->bc"},  // close before open: the open marker is gone
        {L"no markers", false, L"", L"no markers"},
        {L"<x><!--H--><y><!--/H-->z", true, L"<y>", L"<x>z"},
    };
    for (const Case& c : cases)
    {
        CStdStr text = c.text;
        CStdStr section = L"old";
        std::size_t position = 0;
        EXPECT_EQ(CHtmlTemplate::extractSection(text, L"<!--H-->", L"<!--/H-->", section, position), c.cut) << c.text;
        EXPECT_EQ(section, c.section) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(HtmlTemplateTest, LinksEncodeAddressAndLabel)
{
    EXPECT_EQ(CSiteComparison::makeLink(L"http://127.0.0.1/a.htm", L""),
              L"<a href = \"http://127.0.0.1/a.htm\">http://127.0.0.1/a.htm</a>");
    const CStdStr quoted = CSiteComparison::makeLink(L"http://127.0.0.1/a\"b.htm", L"A");
    EXPECT_NE(quoted.find(L"%22"), CStdStr::npos) << kirva::WideToUtf8(quoted);
    EXPECT_EQ(Count(quoted, L"\""), 2u);

    const CStdStr hostile = CSiteComparison::makeLink(L"http://127.0.0.1/\"><script>alert(1)</script>&'",
                                                      L"\"><script>alert(1)</script>");
    EXPECT_EQ(hostile.find(L"<script"), CStdStr::npos) << kirva::WideToUtf8(hostile);
    EXPECT_EQ(Count(hostile, L"\""), 2u) << kirva::WideToUtf8(hostile);
    EXPECT_NE(hostile.find(L"&lt;script&gt;"), CStdStr::npos) << kirva::WideToUtf8(hostile);
}

TEST(HtmlTemplateTest, NumberAndSizeTexts)
{
    const std::pair<long long, const wchar_t*> counts[] = {
        {0, L"0"}, {999, L"999"}, {1000, L"1,000"}, {12345, L"12,345"}, {1234567, L"1,234,567"}};
    for (const auto& [count, text] : counts)
        EXPECT_EQ(FormatThousands(count), text);

    const std::pair<std::int64_t, const wchar_t*> sizes[] = {
        {0, L"0.00 KB"},           {512, L"0.50 KB"},          {1023, L"1.00 KB"},
        {1048576, L"1.00 MB"},     {1073741824, L"1.00 GB"},   {1099511627776LL, L"1.00 TB"},
        {5LL << 50, L"5120.00 TB"}};
    for (const auto& [bytes, text] : sizes)
    {
        CStdStr out;
        FormatByteSize(bytes, out, true);
        EXPECT_EQ(out, text) << bytes;
    }
    CStdStr whole;
    FormatByteSize(2048, whole, false);
    EXPECT_EQ(whole, L"2 KB");
}

TEST(HtmlTemplateTest, JoinPathKeepsOneSeparator)
{
    const std::tuple<const wchar_t*, const wchar_t*, const wchar_t*> cases[] = {
        {L"", L"a.htm", L"a.htm"},         {L"/out", L"a.htm", L"/out/a.htm"}, {L"/out/", L"/a.htm", L"/out/a.htm"},
        {L"/out/", L"a.htm", L"/out/a.htm"}, {L"/out", L"images/", L"/out/images"}, {L"/", L"", L"/"}};
    for (const auto& [folder, name, joined] : cases)
    {
        CStdStr out;
        JoinPath(folder, name, out);
        EXPECT_EQ(out, joined) << kirva::WideToUtf8(folder) << " + " << kirva::WideToUtf8(name);
    }
}

TEST(HtmlTemplateTest, PageFileIsUtf16LittleEndianBehindItsMark)
{
    kirva::testing::TempHome home;
    const CStdStr path = CStdStr(home.path().c_str()) + L"/page.htm";
    ASSERT_TRUE(CHtmlTemplate::writeHtmlFile(L"A\u00e9\U0001F600", path));
    std::ifstream in(home.path() + "/page.htm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("\xFF\xFE" "A\0\xE9\0\x3D\xD8\x00\xDE", 10));

    kirva::testing::LogCapture log;
    EXPECT_FALSE(CHtmlTemplate::writeHtmlFile(L"x", CStdStr(home.path().c_str()) + L"/missing/page.htm"));
}

TEST(HtmlTemplateTest, MissingTemplateGivesEmptyText)
{
    kirva::testing::TempHome home;
    const CHtmlTemplate context(L"/out/", CStdStr(home.path().c_str()));
    EXPECT_EQ(context.outputFolder(), L"/out");
    EXPECT_TRUE(context.load(L"tplcompare.htm").empty());
}
