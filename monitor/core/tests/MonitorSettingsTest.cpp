// The monitor settings in the main program's profile, and the dial-up
// password's stored text.
#include "monitor/core/MonitorSettings.h"
#include "monitor/shared/FtpInfo.h"
#include "monitor/shared/StoredPassword.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

using namespace kirva::monitor;

namespace {

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace

TEST(MonitorSettings, DialupPasswordIsStoredAsHexOfItsSealedBytes)
{
    kirva::testing::TempHome home;
    for (const std::string password : {"dial", "a", "a much longer password with blanks"}) {
        const std::string text = EncodeDialupPassword(password);
        EXPECT_EQ(text.size(), 2 * (1 + 12 + password.size() + 16)) << password;
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(text.substr(0, 2), "A5");
        EXPECT_EQ(DecodeDialupPassword(text), password);
        std::string lower = text;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(DecodeDialupPassword(lower), password) << "either letter case reads";
        EXPECT_EQ(DecodeDialupPassword(text + "7"), password) << "an odd last character is ignored";
    }
    EXPECT_EQ(EncodeDialupPassword(""), "");
    EXPECT_EQ(DecodeDialupPassword(""), "");
}

TEST(MonitorSettings, OlderDialupPasswordLoadsAndIsSavedSealed)
{
    kirva::testing::TempHome home;
    std::string old = "Kir";  // equal to the older key's first bytes: 00 00 00
    EncryptPassword(LegacyFtpPasswordKey(), old);
    ASSERT_EQ(Hex(old), "000000");
    WriteProfileString("MonitorSettings", "DialupPassword", Hex(old));
    LoadDialupPassword();
    EXPECT_EQ(Settings().dialupPassword, "Kir");
    const std::string stored = GetProfileString("MonitorSettings", "DialupPassword", "");
    EXPECT_EQ(stored.size(), 2 * (1 + 12 + 3 + 16u)) << "saved again, sealed";
    Settings().dialupPassword.clear();
    LoadDialupPassword();
    EXPECT_EQ(Settings().dialupPassword, "Kir");
    Settings() = MonitorSettings();
}

TEST(MonitorSettings, LoadTakesDefaultsAndAnEmptyRecipientMeansNoMail)
{
    kirva::testing::TempHome home;
    Settings() = MonitorSettings();
    WriteProfileInt("MailPrefs", "Mode", 3);
    WriteProfileString("MailPrefs", "SMTPServer", "smtp.example.com");
    LoadMonitorSettings();
    EXPECT_EQ(Settings().mailMode, 0);
    EXPECT_EQ(Settings().smtpServer, "smtp.example.com");
    EXPECT_EQ(Settings().playSound, 1);
    EXPECT_EQ(Settings().playDefault, 1);
    EXPECT_EQ(Settings().useDialup, 0);

    WriteProfileString("MailPrefs", "Recipient", "ops@example.com");
    LoadMonitorSettings();
    EXPECT_EQ(Settings().mailMode, 3);
    Settings() = MonitorSettings();
}

TEST(MonitorSettings, ExitWritesMailAndSoundButNotDialup)
{
    kirva::testing::TempHome home;
    Settings() = MonitorSettings();
    Settings().useSmtp = 1;
    Settings().recipient = "a@example.com";
    Settings().playDefault = 0;
    Settings().useDialup = 1;
    Settings().dialupPassword = "secret";
    SaveMonitorSettings();
    EXPECT_EQ(GetProfileInt("MailPrefs", "UseSMTP", -1), 1);
    EXPECT_EQ(GetProfileString("MailPrefs", "Recipient", ""), "a@example.com");
    EXPECT_EQ(GetProfileInt("MonitorSettings", "PlayDefault", -1), 0);
    EXPECT_EQ(GetProfileInt("MonitorSettings", "UseDialup", -1), -1);
    EXPECT_EQ(GetProfileString("MonitorSettings", "DialupPassword", "none"), "none");

    SaveDialupSettings();
    EXPECT_EQ(GetProfileInt("MonitorSettings", "UseDialup", -1), 1);
    const std::string stored = GetProfileString("MonitorSettings", "DialupPassword", "");
    EXPECT_EQ(stored.find(Hex("secret")), std::string::npos);
    Settings() = MonitorSettings();
    LoadMonitorSettings();
    EXPECT_EQ(Settings().dialupPassword, "secret");
    Settings() = MonitorSettings();
}
