#include "common/xtree/Entities.h"
#include "platform/core/TextConv.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

using kirva::testing::LogCapture;

TEST(EntitiesTest, EncodeAlwaysEncodes)
{
    CStdStr text = L"a&b\"c<d>e &amp;";
    EncodeReservedSymbols(text);
    EXPECT_EQ(text, L"a&amp;b&quot;c&lt;d&gt;e &amp;amp;");
}

TEST(EntitiesTest, DecodeMakesOnePass)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"&amp;lt;", L"&lt;"},         {L"&quot;&gt;&lt;", L"\"><"}, {L"&#65; &apos;", L"&#65; &apos;"},
        {L"& amp; &amp", L"& amp; &amp"}, {L"&&lt;", L"&<"},          {L"&toolong;&gt;", L"&toolong;>"},
    };
    for (const auto& [in, out] : cases) {
        CStdStr text = in;
        DecodeReservedSymbols(text);
        EXPECT_EQ(text, out) << in;
    }
}

TEST(EntitiesTest, DirectionBelongsToTheThread)
{
    CStdStr text = L"&lt;";
    ConvertReservedSymbols(text);
    EXPECT_EQ(text, L"<");
    kirva::xtree::CEncodingScope encoding;
    ConvertReservedSymbols(text);
    EXPECT_EQ(text, L"&lt;");
    std::thread([] {
        CStdStr other = L"&amp;";
        ConvertReservedSymbols(other);
        EXPECT_EQ(other, L"&");
    }).join();
}

TEST(EntitiesTest, NumericAndNamedReferences)
{
    LogCapture log;
    CStdStr text = L"&#65;&#1234;&#x41;&#;";
    EXPECT_TRUE(convertEntityNumbersToChar(text));
    EXPECT_EQ(text, L"A&#1234;&#x41;&#;");
    text = L"plain";
    EXPECT_FALSE(convertEntityNumbersToChar(text));

    text = L"&eacute;&times;&Agrave;&yuml;&divide;&amp;&nbsp;";
    EXPECT_TRUE(convertEntityNamesToChar(text));
    EXPECT_EQ(text, L"\u00E9\u00D7\u00C0\u00FF\u00F7&&nbsp;");

    CStdStr empty;
    EXPECT_FALSE(convertEntityNumbersToChar(empty));
    EXPECT_FALSE(convertEntityNamesToChar(empty));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.level, kirva::log::WARNING);
        EXPECT_EQ(r.category, 4u);
        EXPECT_EQ(r.text, L"Empty string passed to convertEntityNumbersToChar()");
    }
}

TEST(EntitiesTest, EventRecord)
{
    CStdStr out;
    FormatEventXml(out, 5, L"a<b & c");
    EXPECT_EQ(out, L"<E><C>5</C><D>a&lt;b &amp; c</D></E>");
    FormatEventXml(out, -1, L"");
    EXPECT_EQ(out, L"<E><C>-1</C><D/></E>");
    FormatEventXml(out, 7, nullptr);
    EXPECT_EQ(out, L"<E><C>7</C><D/></E>");
}

TEST(EntitiesTest, EventRecordParsedBack)
{
    const struct
    {
        const wchar_t* record;
        bool parses;
        int code;
        const wchar_t* text;
    } cases[] = {
        {L"<E><C>5</C><D>a&lt;b &amp; c</D></E>", true, 5, L"a<b & c"},
        {L"<E><C>3</C><D/></E>", true, 3, L""},
        {L"<E><C>-1</C><D></D></E>", true, -1, L""},
        {L"<E><C>x</C><D/></E>", false, 0, L""},
        {L"<E><C>5</C><D>open", false, 0, L""},
        {L"step", false, 0, L""},
    };
    for (const auto& c : cases) {
        int code = 0;
        CStdStr text;
        EXPECT_EQ(ParseEventXml(c.record, code, text), c.parses) << kirva::WideToUtf8(c.record);
        if (c.parses) {
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(text, c.text);
        }
    }
}
