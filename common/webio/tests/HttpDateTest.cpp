#include "common/webio/HttpDate.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

using kirva::webio::ParseHttpDate;

// The dates read without libcurl must give what libcurl's parser gives, and
// everything else must still reach that parser.
TEST(HttpDate, AgreesWithLibcurl)
{
    struct Case
    {
        const char* text;
        std::time_t expected;  // -1: no date
    };
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"Tue, 29 Feb 2000 23:59:59 GMT", 951868799},
        {"Sat, 31 Dec 2039 12:00:00 GMT", 2208945600},
        {"Mon, 01 Mar 2100 00:00:00 GMT", 4107542400},
        // The weekday is not checked against the date, in either parser.
        {"Fri, 06 Nov 1994 08:49:37 GMT", 784111777},
        // Other forms and spellings: left to libcurl.
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"sun, 06 nov 1994 08:49:37 gmt", 784111777},
        {"Sun, 06 Nov 1994 08:49:37 +0100", 784108177},
        {"Sun, 6 Nov 1994 08:49:37 GMT", 784111777},
        {"Sun, 06 Nov 1994 08:49:60 GMT", 784111800},
        {"Thu, 29 Feb 2001 00:00:00 GMT", 983404800},
        {"Wed, 31 Dec 1969 23:59:59 GMT", 0},  // libcurl clamps times before 1970
        {"Xyz, 06 Nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
        {"Sun, 32 Nov 1994 08:49:37 GMT", -1},
        {"Sun, 06 Nox 1994 08:49:37 GMT", -1},
        {"not a date at all, no, not one", -1},
        {"", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHttpDate(c.text), curl_getdate(c.text, nullptr)) << c.text;
        EXPECT_EQ(ParseHttpDate(c.text), c.expected) << c.text;
    }
}

// Every day of a few years, in the usual form, as libcurl reads it.
TEST(HttpDate, EveryDayAsLibcurl)
{
    static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::time_t t = 0; t < 4102444800; t += 86400 * 7 + 3661) {
        std::tm utc{};
        gmtime_r(&t, &utc);
        char text[40];
        std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[(t / 86400) % 7],
                      utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
        ASSERT_EQ(ParseHttpDate(text), t) << text;
        ASSERT_EQ(curl_getdate(text, nullptr), t) << text;
    }
}
