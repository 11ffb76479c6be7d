// The main program's proxy values as the monitor reads them, and the stored
// password's limits and forms.
#include "monitor/shared/FtpInfo.h"
#include "monitor/shared/KeyProvider.h"
#include "monitor/shared/ProxySettings.h"
#include "monitor/shared/StoredPassword.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace kirva::monitor;

namespace {

const std::wstring kHttpKey = L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0\\Settings\\Http";

void PutValue(const wchar_t* name, DWORD type, const std::string& bytes)
{
    kirva::reg::HKEY key = nullptr;
    ASSERT_EQ(kirva::reg::RegCreateKeyEx(kirva::reg::HKEY_CURRENT_USER, kHttpKey, kirva::reg::KEY_WRITE, key),
              ERROR_SUCCESS);
    ASSERT_EQ(kirva::reg::RegSetValueEx(key, name, type, bytes.data(), bytes.size()), ERROR_SUCCESS);
    kirva::reg::RegCloseKey(key);
}

void PutText(const wchar_t* name, const std::string& text)
{
    const auto bytes = kirva::reg::StringData(kirva::AnsiToWide(text));
    PutValue(name, kirva::reg::REG_SZ, std::string(bytes.begin(), bytes.end()));
}

std::string StoredPassword()
{
    kirva::reg::HKEY key = nullptr;
    if (kirva::reg::RegOpenKeyEx(kirva::reg::HKEY_CURRENT_USER, kHttpKey, kirva::reg::KEY_READ, key) != ERROR_SUCCESS)
        return {};
    DWORD type = 0;
    std::vector<BYTE> data;
    kirva::reg::RegQueryValueEx(key, L"Proxy Password", type, data);
    kirva::reg::RegCloseKey(key);
    return std::string(data.begin(), data.end());
}

std::string Legacy(std::string plain)
{
    EncryptPassword(LegacyFtpPasswordKey(), plain);
    return plain;
}

}  // namespace

TEST(ProxySettings, NothingConfiguredReadsEmptyAndTracesTheMissingKey)
{
    kirva::testing::TempHome home;
    kirva::testing::LogCapture log;
    ProxySettings proxy;
    proxy.proxyPassword = "kept";
    EXPECT_TRUE(proxy.Read());
    EXPECT_EQ(proxy.proxyAddress, "");
    EXPECT_EQ(proxy.proxyExceptions, "");
    EXPECT_EQ(proxy.proxyUserName, "");
    EXPECT_EQ(proxy.proxyPassword, "kept") << "an unopenable key leaves the password as it was";
    EXPECT_EQ(proxy.key, LegacyFtpPasswordKey());
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"File: NodeObjects, Line: 209"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Error - 2"));
}

TEST(ProxySettings, WrittenByTheMainProgramReadByTheMonitor)
{
    kirva::testing::TempHome home;
    ProxySettings written;
    written.proxyAddress = "proxy.example.com:3128";
    written.proxyExceptions = "*.example.com;<local>";
    written.proxyUserName = "agent";
    written.proxyPassword = "s3cret pass";
    ASSERT_TRUE(written.Write());
    const std::string stored = StoredPassword();
    EXPECT_EQ(stored.find("s3cret"), std::string::npos) << "never in clear";
    EXPECT_TRUE(LooksSealed(stored));

    ProxySettings read;
    read.Read();
    EXPECT_EQ(read.proxyAddress, written.proxyAddress);
    EXPECT_EQ(read.proxyExceptions, written.proxyExceptions);
    EXPECT_EQ(read.proxyUserName, written.proxyUserName);
    EXPECT_EQ(read.proxyPassword, written.proxyPassword);

    written.proxyPassword.clear();
    ASSERT_TRUE(written.Write());
    EXPECT_EQ(StoredPassword(), "");
    read.Read();
    EXPECT_EQ(read.proxyPassword, "");
}

TEST(ProxySettings, StoredPasswordOfAtMost255BytesIsRead)
{
    struct Row
    {
        const char* what;
        std::string stored;  // empty: made sealed from `plain`
        std::string plain;
        std::string expected;
    };
    const std::string plain226(226, 'p');  // sealed: 1 + 12 + 226 + 16 = 255 bytes
    const std::string plain227(227, 'p');
    const std::string legacy255(255, 'q');
    const Row rows[] = {
        {"sealed, 255 bytes", "", plain226, plain226},
        {"sealed, 256 bytes", "", plain227, ""},
        {"older form, 255 bytes", Legacy(legacy255), "", legacy255},
        {"older form, 256 bytes", Legacy(legacy255 + "q"), "", ""},
        {"older form cut at its first zero byte", Legacy(std::string("ab\0cd", 5)), "", "ab"},
    };
    for (const Row& row : rows) {
        kirva::testing::TempHome home;
        std::string stored = row.stored;
        if (stored.empty()) {
            auto sealed = SealSecret(row.plain);
            ASSERT_TRUE(sealed);
            stored = *sealed;
        }
        PutValue(L"Proxy Password", kirva::reg::REG_BINARY, stored);
        ProxySettings proxy;
        proxy.proxyPassword = "before";
        proxy.Read();
        EXPECT_EQ(proxy.proxyPassword, row.expected) << row.what << " (" << stored.size() << " bytes)";
    }
}

TEST(ProxySettings, OlderPasswordIsSavedAgainSealed)
{
    kirva::testing::TempHome home;
    PutText(L"Proxy Address", "127.0.0.1:3128");
    PutValue(L"Proxy Password", kirva::reg::REG_BINARY, Legacy("Kirva"));
    ProxySettings proxy;
    proxy.Read();
    EXPECT_EQ(proxy.proxyPassword, "Kirva");
    EXPECT_TRUE(LooksSealed(StoredPassword()));
    ProxySettings again;
    again.Read();
    EXPECT_EQ(again.proxyPassword, "Kirva");
    EXPECT_EQ(again.proxyAddress, "127.0.0.1:3128");

    // Plain bytes were never a stored form: they decode to an unreadable text.
    PutValue(L"Proxy Password", kirva::reg::REG_BINARY, "plain");
    again.Read();
    EXPECT_NE(again.proxyPassword, "plain");
}

TEST(ProxySettings, PasswordTooLongForItsValueIsRefused)
{
    kirva::testing::TempHome home;
    ProxySettings proxy;
    proxy.proxyAddress = "proxy:8080";
    proxy.proxyPassword = std::string(227, 'x');
    kirva::testing::LogCapture log;
    EXPECT_FALSE(proxy.Write());
    EXPECT_FALSE(log.records().empty());
    ProxySettings read;
    read.Read();
    EXPECT_EQ(read.proxyAddress, "") << "nothing written";
    proxy.proxyPassword.resize(226);
    EXPECT_TRUE(proxy.Write());
}
