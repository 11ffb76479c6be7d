#include "common/webio/Charsets.h"

#include <gtest/gtest.h>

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
        {"", L""},
    };
    for (const auto& c : cases) {
        CStdStr charset = L"stale";
        DetectHtmlCharset(charset, c.html);
        EXPECT_EQ(charset, c.charset) << c.html;
    }
}
