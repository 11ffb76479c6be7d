// Reading the static settings: the Mozilla preferences text, a prefs.js in
// UTF-16, registry values over the size limit.
#include "PacTestSupport.h"

#include "pac/StaticProxySettings.h"
#include "platform/core/TextConv.h"

using namespace kirva::pac;
using pac_test::PacTest;

TEST(GetProxyFromJsfile, Keys)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* proxy;
        const wchar_t* bypass;
    };
    const Case cases[] = {
        {LR"(user_pref("network.proxy.http", "h");user_pref("network.proxy.http_port", 8080);
             user_pref("network.proxy.no_proxies_on", "a, b,c");user_pref("network.proxy.type", 1);)",
         L"h:8080", L"a; b;c"},
        // Another type keeps the texts as read.
        {LR"(user_pref("network.proxy.http", "h");user_pref("network.proxy.http_port", 8080);
             user_pref("network.proxy.no_proxies_on", "a,b");user_pref("network.proxy.type", 4);)",
         L"h", L"a,b"},
        {LR"(user_pref("network.proxy.type", 1);)", L"", L""},
        {LR"(user_pref("network.proxy.http", "h")  ;user_pref("network.proxy.type", 1);)", L"h", L""},
        // Keys at the very end of the text.
        {LR"(user_pref("network.proxy.http")", L"", L""},
        {LR"(x proxy.http_port")", L"", L""},
        {LR"(x proxy.type")", L"", L""},
    };
    for (const auto& c : cases) {
        CStdStr proxy, bypass;
        EXPECT_TRUE(get_proxy_from_jsfile(c.text, proxy, bypass));
        EXPECT_EQ(proxy, c.proxy) << kirva::WideToAnsi(c.text);
        EXPECT_EQ(bypass, c.bypass) << kirva::WideToAnsi(c.text);
    }
}

TEST_F(PacTest, Utf16PrefsFileIsRead)
{
    const std::string text = "\xFF\xFE" + kirva::WideToUtf16LE(
        LR"(user_pref("network.proxy.http", "u16");user_pref("network.proxy.http_port", 81);user_pref("network.proxy.type", 1);)");
    WriteProfile("abc.default-release", text);
    CStdStr proxy, bypass;
    ASSERT_TRUE(get_proxy_from_mozilla(proxy, bypass));
    EXPECT_EQ(proxy, L"u16:81");
    EXPECT_TRUE(m_log.contains(kirva::log::TRACE, L"Entering get_proxy_from_jsfile to read mozilla settings."));
}

TEST_F(PacTest, NoProfileIsUnreadable)
{
    WriteProfile("abc.someone-else", "user_pref(\"network.proxy.http\", \"h\");");
    CStdStr proxy, bypass;
    EXPECT_FALSE(get_proxy_from_mozilla(proxy, bypass));
    std::filesystem::create_directories(m_profiles / "abc.default");  // a profile without prefs.js
    EXPECT_FALSE(get_proxy_from_mozilla(proxy, bypass));
}

TEST_F(PacTest, RegistryValuesOverTheLimitAreEmpty)
{
    const CStdStr longest(1023, L'p');  // 1023 bytes and the terminator fill the limit
    pac_test::SetInternetSettings(1, longest, CStdStr(1024, L'b'));
    CStdStr proxy, bypass;
    ASSERT_TRUE(get_proxy_from_IE(proxy, bypass));
    EXPECT_EQ(proxy, longest);
    EXPECT_EQ(bypass, L"");

    pac_test::SetInternetSettings(1, CStdStr(1024, L'p'));
    proxy.clear();
    ASSERT_TRUE(get_proxy_from_IE(proxy, bypass));
    EXPECT_EQ(proxy, L"");
    EXPECT_TRUE(m_log.contains(kirva::log::TRACE, L"Entering get_proxy_from_IE to check for IE proxy settings."));
}
