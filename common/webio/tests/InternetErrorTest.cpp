#include "common/webio/InternetError.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kirva::webio;

TEST(InternetErrorText, ListedTextsUnknownCodesAndSpellingKept)
{
    struct Case
    {
        DWORD code;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, L"Wininet unknown error (0)."},
        {12034, L"Wininet unknown error (12034)."},
        {12035, L"Wininet unknown error (12035)."},
        {122, L"Tried to load some data that was to large for us to handle."},
        {12002, L"The request has timed out."},
        {12007, L"The server name could not be resolved."},
        {12029, L"The attempt to connect to the server failed."},
        {12010, L"The length of an option supplied to InternetQueryOption orInternetSetOption is incorrect for the type of option specified."},
        {12045, L"KIRVA Quellon is unfamiliar with the Certificate Authority that generated the server's certificate."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InternetErrorText(c.code), c.text) << c.code;
    EXPECT_EQ(InternetErrorText(12038).find(L"SSL certificate common name (host name field) is incorrect.For example"), 0u);
}

TEST(InternetLastError, KeptPerThread)
{
    SetInternetLastError(12002);
    std::thread([] { EXPECT_EQ(GetInternetLastError(), 0u); }).join();
    EXPECT_EQ(GetInternetLastError(), 12002u);
    DWORD code = 0;
    CStdStr text;
    EXPECT_FALSE(GetInternetLastResponseInfo(code, text));
}
