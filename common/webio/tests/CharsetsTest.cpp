#include "common/webio/Charsets.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>

TEST(CharsetTable, LookupIgnoresCaseAndFirstRowWins)
{
    const auto& table = CharsetTable::getInstance();
    int cp = 0, family = 0;
    ASSERT_TRUE(table.lookup(L"utf-8", &cp, &family));
    EXPECT_EQ(cp, 65001);
    EXPECT_EQ(family, 1200);
    ASSERT_TRUE(table.lookup(L"ISO-2022-JP", &cp, nullptr));
    EXPECT_EQ(cp, 50220);
    ASSERT_TRUE(table.lookup(L"X-EBCDIC-JAPANESEANDKANA", nullptr, &family));
    EXPECT_EQ(family, 932);
    cp = 7;
    EXPECT_FALSE(table.lookup(L"klingon", &cp, &family));
    EXPECT_EQ(cp, 7);
}

TEST(DetectHtmlCharset, HeadDeclarations)
{
    struct Case
    {
        const char* html;
        const wchar_t* charset;
    };
    const Case cases[] = {
        {"<html><head><META HTTP-EQUIV=\"Content-Type\" content=\"text/html; charset=utf-8\"></head></html>", L"utf-8"},
        {"<html><head><title>x</title><script src=\"a.js\" charset=\"windows-1251\"></script></head><body></body></html>",
         L"windows-1251"},
        {"<html><head><!-- <meta charset=koi8-r> --><title>t</title></head><body></body></html>", L""},
        {"<html><head><title>t</title></head><body><p charset=koi8-r>x</p></body></html>", L""},
        {"<html><head><meta charset='iso-8859-2'></head></html>", L"iso-8859-2"},
        {"<html><body>no head at all</body></html>", L""},
        // The head ends at its last closing tag, "</header>" too.
        {"<head><!-- </head> --><meta charset=koi8-r></head>", L"koi8-r"},
        {"<head></head><body><meta charset=koi8-r><header></header></body>", L"koi8-r"},
        {"<head><!-- </head><meta charset=koi8-r></head>", L"koi8-r"},
        {"<head></head><!-- --><meta charset=koi8-r>", L""},
        {"", L""},
    };
    for (const auto& c : cases) {
        CStdStr charset = L"stale";
        DetectHtmlCharset(charset, c.html);
        EXPECT_EQ(charset, c.charset) << c.html;
    }
}

namespace {

// The four expressions searched as written: slow on hostile pages, but the
// reference that the detection must equal.
std::string ReferenceCharset(const std::string& page)
{
    constexpr auto flags = boost::regex::perl | boost::regex::icase;
    static const boost::regex meta(
        "<\\s*meta[^>]+http-equiv\\s*=\\s*\"\\s*content-type\\s*\"\\s+content\\s*=\\s*\"[^\"]*charset\\s*=\\s*([^ \"]+)\\s*\"[^>]*>",
        flags);
    static const boost::regex head("<head[^<>]*>(.*)</head[^<>]*>", flags);
    static const boost::regex tag("(<!--.*?-->)|(<[^<>]*>)", flags);
    static const boost::regex charset("charset\\s*=\\s*['\"]?\\s*([^\\s'\"<>]*)", flags);
    boost::smatch m;
    if (boost::regex_search(page, m, meta) && m.length(1) > 0)
        return m.str(1);
    for (boost::sregex_iterator h(page.begin(), page.end(), head), none; h != none; ++h) {
        for (boost::sregex_iterator t((*h)[1].first, (*h)[1].second, tag); t != none; ++t) {
            const auto& element = (*t)[2];
            if (element.matched && boost::regex_search(element.first, element.second, m, charset))
                return m.str(1);
        }
    }
    return {};
}

std::string RandomPage(std::mt19937& random)
{
    static const char* const pieces[] = {
        "<head>",       "<HEAD lang=x>", "</head>",      "</HEAD >",  "<!--",    "-->",        "<",         ">",
        "<meta",        "< META ",      "http-equiv",   "=",         "\"",      "content-type", " content", "charset",
        "charset=",     "utf-8",        " ",            "\t",        "'",       "x",          "-",         "--",
        "HTTP-Equiv",   "</hEaD",       "</header>",
    };
    std::uniform_int_distribution<std::size_t> count(1, 28), piece(0, std::size(pieces) - 1);
    std::string page;
    for (std::size_t n = count(random); n > 0; --n)
        page += pieces[piece(random)];
    return page;
}

std::wstring Detected(const std::string& page)
{
    CStdStr charset;
    DetectHtmlCharset(charset, page.c_str());
    return charset;
}

std::string Repeated(std::string prefix, const std::string& fragment, const std::string& suffix)
{
    while (prefix.size() < (256u << 10))
        prefix += fragment;
    return prefix + suffix;
}

}  // namespace

TEST(DetectHtmlCharset, SameAsTheExpressionsOnRandomPages)
{
    std::mt19937 random(17);
    const std::string declaration = "<meta http-equiv=\"content-type\" content=\"text/html; charset=x\">";
    for (int i = 0; i < 20000; ++i) {
        std::string page = RandomPage(random);
        // Every fourth page carries a whole declaration somewhere.
        if (i % 4 == 0)
            page.insert(page.size() / 2, declaration);
        const std::string expected = ReferenceCharset(page);
        ASSERT_EQ(Detected(page), std::wstring(expected.begin(), expected.end())) << page;
    }
}

// Hostile heads of a few hundred kilobytes: unclosed comments, unclosed heads,
// unfinished meta elements, each with one declaration after them.
TEST(DetectHtmlCharset, LargeHostilePages)
{
    EXPECT_EQ(Detected(Repeated("<head>", "<!--", "<meta charset=\"utf-8\"></head>")), L"utf-8");
    EXPECT_EQ(Detected(Repeated("<head>", "<!--", "</head>")), L"");
    EXPECT_EQ(Detected(Repeated("", "<head>", "<meta charset=koi8-r></head>")), L"koi8-r");
    EXPECT_EQ(Detected(Repeated("", "<head>", "<meta charset=koi8-r>")), L"");
    const std::string prefix = "<meta http-equiv=\"content-type\" content=\"";
    EXPECT_EQ(Detected(Repeated("", prefix, "text/html; charset=windows-1250\">")), L"windows-1250");
    EXPECT_EQ(Detected(Repeated("", prefix, "")), L"");
    EXPECT_EQ(Detected(Repeated(prefix, "a", "; charset=koi8-r\"><head><meta charset=utf-8></head>")), L"koi8-r");
}
