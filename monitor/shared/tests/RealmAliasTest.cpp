// Realm and alias records in their archive forms, and the stored-password
// encoding they use.
#include "monitor/shared/RealmAlias.h"
#include "monitor/shared/StoredPassword.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {


template <class T>
T RoundTrip(T& value, std::string* bytes = nullptr)
{
    CArchive out;
    value.Serialize(out);
    if (bytes)
        *bytes = out.stored();
    CArchive in(out.stored());
    T back;
    back.Serialize(in);
    EXPECT_EQ(in.remaining(), 0u);
    return back;
}

}  // namespace

TEST(StoredPassword, KeyRepeatsAndEqualCharactersBecomeZero)
{
    std::string bytes = "abcab";
    EncryptPassword("ab", bytes);
    EXPECT_EQ(bytes, std::string("\x00\x00\x02\x03\x03", 5));
    DecryptPassword("ab", bytes);
    EXPECT_EQ(bytes, "abcab");
}

TEST(StoredPassword, EmptyKeyLeavesBytesAndSaysSo)
{
    kirva::testing::LogCapture log;
    std::string bytes = "secret";
    EncryptPassword("", bytes);
    DecryptPassword("", bytes);
    EXPECT_EQ(bytes, "secret");
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"File: common, Line: 247\n"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Warning!! No key for encryption in EncryptPassword()\n"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"File: common, Line: 361\n"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Warning!! No key for decryption in DecryptPassword()\n"));
}

TEST(RealmArray, FormsAndRoundTrips)
{
    CRealmArray empty;
    std::string bytes;
    EXPECT_TRUE(RoundTrip(empty, &bytes).empty());
    EXPECT_EQ(bytes, std::string(4, '\0'));

    CRealmArray realms;
    realms.push_back({L"ROOT", L"u", L"kex"});
    realms.push_back({L"area", L"v", L""});
    const CRealmArray back = RoundTrip(realms, &bytes);
    EXPECT_EQ(back, realms);
    EXPECT_EQ(realms[0].password, L"kex") << "the object keeps its plain password";
    // The password is sealed: a count of 32 bytes (marker, nonce, 3 bytes, tag).
    EXPECT_EQ(bytes.substr(0, 11), std::string("\x02\x00\x00\x00" "\x04ROOT" "\x01u", 11));
    EXPECT_EQ(bytes.substr(11, 5), std::string("\x20\x00\x00\x00\xA5", 5));
    EXPECT_EQ(bytes.find("kex"), std::string::npos);
    EXPECT_EQ(bytes.substr(11 + 4 + 32), std::string("\x04" "area" "\x01v" "\x00\x00\x00\x00", 11));

    // Loading two realms into an array of five leaves two.
    CRealmArray five(realms);
    five.resize(5);
    CArchive in(bytes);
    five.Serialize(in);
    EXPECT_EQ(five, realms);
}

TEST(RealmArray, DamagedCountsAndPasswordLengthsThrow)
{
    const std::string cases[] = {
        std::string("\xFF\xFF\xFF\x7F", 4),                             // count far beyond the bytes
        std::string("\x01\x00\x00\x00\x01r\x01u\x10\x00\x00\x00", 12),  // password longer than the rest
        std::string("\x01\x00\x00\x00\x01r\x01u\xFF\xFF\xFF\xFF", 12),  // negative password length
    };
    for (const std::string& bytes : cases) {
        CArchive in(bytes);
        CRealmArray realms;
        EXPECT_THROW(realms.Serialize(in), CArchiveException);
    }
}

TEST(AliasArray, RoundTripsReferenceThenAlias)
{
    CAliasArray aliases;
    aliases.push_back({L"http://www.example.com/", L"/home/site/"});
    std::string bytes;
    EXPECT_EQ(RoundTrip(aliases, &bytes), aliases);
    EXPECT_EQ(bytes.substr(4, 1), "\x17");
}
