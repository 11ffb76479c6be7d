// Sealed passwords: the per-user key file, the sealed form in the FTP and
// realm records, and the older form read and saved sealed again.
#include "monitor/shared/FtpInfo.h"
#include "monitor/shared/KeyProvider.h"
#include "monitor/shared/RealmAlias.h"
#include "monitor/shared/StoredPassword.h"
#include "platform/core/TextConv.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kirva::monitor;

namespace {

std::string LegacyFtpBytes(const std::string& server, const std::string& user, const std::string& password)
{
    std::string bytes = password;
    EncryptPassword(LegacyFtpPasswordKey(), bytes);
    CArchive out;
    out.WriteText(kirva::AnsiToWide(server));
    out.WriteText(kirva::AnsiToWide(user));
    out.WriteInt32(static_cast<std::int32_t>(bytes.size()));
    out.WriteBytes(bytes);
    return out.stored();
}

std::string Store(CFtpInfo& info)
{
    CArchive out;
    info.Serialize(out);
    return out.stored();
}

CFtpInfo Load(const std::string& bytes)
{
    CArchive in(bytes);
    CFtpInfo info;
    info.Serialize(in);
    EXPECT_EQ(in.remaining(), 0u);
    return info;
}

}  // namespace

TEST(KeyProvider, KeyFileIsMadeOnFirstUseForTheUserAlone)
{
    kirva::testing::TempHome home;
    struct stat st{};
    ASSERT_NE(::stat(PasswordKeyFile().c_str(), &st), 0);
    const auto sealed = SealSecret("pa55word");
    ASSERT_TRUE(sealed);
    ASSERT_EQ(::stat(PasswordKeyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(static_cast<unsigned char>((*sealed)[0]), kSealedMarker);
    EXPECT_EQ(sealed->size(), 1 + 12 + 8 + 16u);
    EXPECT_EQ(sealed->find("pa55word"), std::string::npos);
    EXPECT_NE(*SealSecret("pa55word"), *sealed) << "every seal takes a fresh nonce";
    EXPECT_EQ(OpenSealedSecret(*sealed), "pa55word");
}

TEST(KeyProvider, ForeignOrDamagedSealsDoNotOpen)
{
    kirva::testing::TempHome home;
    std::string sealed = *SealSecret("secret");
    std::string damaged = sealed;
    damaged[15] ^= 1;
    EXPECT_FALSE(OpenSealedSecret(damaged));
    {
        kirva::testing::TempHome other;  // another user's key
        EXPECT_FALSE(OpenSealedSecret(sealed));
    }
    kirva::testing::LogCapture log;
    EXPECT_EQ(OpenPassword(damaged, "key"), "") << "no garbage from the older decoding";
    EXPECT_FALSE(log.records().empty());
}

TEST(KeyProvider, NoPasswordIsWrittenWithoutAUsableKey)
{
    kirva::testing::TempHome home;
    ASSERT_TRUE(SealSecret("x"));
    ::chmod(PasswordKeyFile().c_str(), 0644);  // others may read it: not a key to trust
    kirva::testing::LogCapture log;
    std::string stored = "left over";
    EXPECT_FALSE(SealPassword("secret", stored));
    EXPECT_TRUE(stored.empty());
    EXPECT_FALSE(log.records().empty());

    CFtpInfo info;
    info.server = "ftp.example.com";
    info.password = "secret";
    const std::string bytes = Store(info);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0')) << "count 0, no bytes";
}

TEST(FtpInfo, StoresSealedAndReadsTheOlderFormOnce)
{
    kirva::testing::TempHome home;
    struct Case
    {
        std::string server, user, password;
    };
    const Case cases[] = {
        {"ftp.example.com", "anna", "kex"},
        {"", "", ""},
        {std::string(300, 's'), "u", std::string(200, 'p')},  // key repeats; long prefix
        {"ftp://logs.example.com/", "user", "Kirva"},        // equal to the older key: zero bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // The older form loads and says so.
        CFtpInfo legacy = Load(LegacyFtpBytes(c.server, c.user, c.password));
        EXPECT_EQ(legacy.server, c.server);
        EXPECT_EQ(legacy.userName, c.user);
        EXPECT_EQ(legacy.password, c.password);
        EXPECT_EQ(legacy.LoadedLegacyPassword(), !c.password.empty());

        // Saved again, it is sealed, and reads back plain.
        const std::string bytes = Store(legacy);
        EXPECT_EQ(legacy.password, c.password) << "the record keeps its plain password";
        if (!c.password.empty()) {
            EXPECT_EQ(bytes.find(c.password), std::string::npos);
        }
        if (c.server.size() >= 255) {
            EXPECT_EQ(bytes.substr(0, 3), "\xFF\x2C\x01");
        }
        CFtpInfo back = Load(bytes);
        EXPECT_EQ(back.password, c.password);
        EXPECT_FALSE(back.LoadedLegacyPassword());
    }
    CFtpInfo empty;
    EXPECT_EQ(Store(empty), std::string("\x00\x00\x00\x00\x00\x00", 6));
}

TEST(FtpInfo, AssignmentCopiesTheThreeTextsAndClearKeepsTheKey)
{
    CFtpInfo a;
    a.server = "s";
    a.userName = "u";
    a.password = "p";
    CFtpInfo b;
    b.key = "other";
    b = a;
    EXPECT_EQ(b.server + b.userName + b.password, "sup");
    EXPECT_EQ(b.key, "other");
    b.Clear();
    EXPECT_EQ(b.server + b.userName + b.password, "");
    EXPECT_EQ(b.key, "other");
}

TEST(RealmArray, OlderRealmPasswordsLoadAndAreSavedSealed)
{
    kirva::testing::TempHome home;
    SetPasswordKey("key");
    std::string legacy = "kex";
    EncryptPassword("key", legacy);
    CArchive out;
    out.WriteInt32(1);
    out.WriteText(L"ROOT");
    out.WriteText(L"u");
    out.WriteInt32(3);
    out.WriteBytes(legacy);
    CRealmArray realms;
    CArchive in(out.stored());
    realms.Serialize(in);
    SetPasswordKey("");
    ASSERT_EQ(realms.size(), 1u);
    EXPECT_EQ(realms[0].password, L"kex");

    CArchive again;
    realms.Serialize(again);
    EXPECT_EQ(again.stored().find("kex"), std::string::npos);
    CRealmArray back;
    CArchive in2(again.stored());
    back.Serialize(in2);
    EXPECT_EQ(back, realms);
}
