#include "common/crypt/CCrypto.h"
#include "common/crypt/CryptoKeyTable.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sys/stat.h>

using kirva::crypt::CCrypto;

namespace {

void WriteKeyTable(const std::vector<unsigned>& table)
{
    std::ofstream out(kirva::crypt::KeyTablePath());
    for (const unsigned entry : table)
        out << entry << "\n";
}

}  // namespace

TEST(CCrypto, FixedTableGivesRc4UnderMd5OfTheMaterial)
{
    kirva::testing::TempHome home;
    struct Case
    {
        std::vector<unsigned> table;
        const wchar_t* text;
        const wchar_t* hex;
    };
    std::vector<unsigned> rising;
    for (unsigned i = 0; i < 31; ++i)
        rising.push_back(4 * (1000 + 7 * i));
    const Case cases[] = {
        {std::vector<unsigned>(31, 0), L"A", L"F5B7"},
        {std::vector<unsigned>(31, 0), L"pw", L"C4B79851"},
        {rising, L"A", L"C938"},
    };
    for (const auto& c : cases) {
        WriteKeyTable(c.table);
        CCrypto crypto;
        CStdStr hex, back;
        ASSERT_TRUE(crypto.encryptString(c.text, hex));
        EXPECT_EQ(hex, c.hex);
        ASSERT_TRUE(crypto.decryptString(hex, back));
        EXPECT_EQ(back, c.text);
    }
}

TEST(CCrypto, BuffersRoundTripFromTheStartOfTheKeyStream)
{
    kirva::testing::TempHome home;
    CCrypto crypto;
    const std::string plain(5000, 'p');
    CDynBinBuffer first, second;
    first.append(plain.data(), 5000);
    second.append(plain.data(), 100);
    ASSERT_TRUE(crypto.process(first, true));
    ASSERT_TRUE(crypto.process(second, true));
    EXPECT_EQ(first.size(), 5000u);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), 100), 0);
    EXPECT_NE(std::memcmp(first.data(), plain.data(), 100), 0);
    ASSERT_TRUE(crypto.process(first, false));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data()), first.size()), plain);
}

TEST(CCrypto, RoundTripsAndHexForms)
{
    kirva::testing::TempHome home;
    CCrypto crypto;
    for (const wchar_t* text : {L"x", L"secret password", L"caf\u00e9 \u4e2d\u6587", L"\U0001F600 outside the BMP"}) {
        CStdStr hex, back;
        ASSERT_TRUE(crypto.encryptString(text, hex)) << text;
        CStdStr again;
        ASSERT_TRUE(crypto.encryptString(text, again));
        EXPECT_EQ(hex, again) << "every call starts the key stream afresh";
        EXPECT_EQ(hex.find_first_not_of(L"0123456789ABCDEF"), CStdStr::npos);
        ASSERT_TRUE(crypto.decryptString(hex, back));
        EXPECT_EQ(back, text);
        CStdStr lower = hex;
        lower.MakeLower();
        ASSERT_TRUE(crypto.decryptString(lower, back));
        EXPECT_EQ(back, text);
    }
    CStdStr one;
    ASSERT_TRUE(crypto.encryptString(L"Q", one));
    EXPECT_EQ(one.size(), 4u);
}

TEST(CCrypto, KeyTableIsPrivateAndSharedByTheInstallation)
{
    kirva::testing::TempHome home;
    CStdStr first, second;
    ASSERT_TRUE(CCrypto().encryptString(L"shared", first));
    struct stat st{};
    ASSERT_EQ(::stat(kirva::crypt::KeyTablePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(CCrypto().encryptString(L"shared", second));
    EXPECT_EQ(first, second);

    kirva::testing::TempHome other;
    CStdStr elsewhere;
    ASSERT_TRUE(CCrypto().encryptString(L"shared", elsewhere));
    EXPECT_NE(first, elsewhere) << "each installation has a key of its own";
}

TEST(CCrypto, RefusalsLeaveNoSecret)
{
    kirva::testing::TempHome home;
    CCrypto crypto;
    CStdStr out = L"stale";
    EXPECT_FALSE(crypto.encryptString(L"", out));
    EXPECT_TRUE(out.empty());
    out = L"stale";
    EXPECT_FALSE(crypto.decryptString(L"", out));
    EXPECT_TRUE(out.empty());

    for (const wchar_t* bad : {L"ABC", L"ABCDE", L"12G4", L"12 4"}) {
        kirva::testing::LogCapture log;
        out = L"stale";
        EXPECT_FALSE(crypto.decryptString(bad, out)) << bad;
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(log.containsError(L"CCrypto::decryptString() - malformed enciphered text."));
    }
    CDynBinBuffer none;
    EXPECT_FALSE(crypto.process(none, true));
}

TEST(CCrypto, UnreadableKeyTableFailsWithoutClearText)
{
    kirva::testing::TempHome home;
    std::ofstream(kirva::crypt::KeyTablePath()) << "not a table\n";
    kirva::testing::LogCapture log;
    CCrypto crypto;
    CStdStr out;
    EXPECT_FALSE(crypto.encryptString(L"secret", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.containsError(L"Invalid or unreadable key table"));
    EXPECT_FALSE(crypto.decryptString(L"F5B7", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(log.containsError(L"CCrypto::decryptString() - failed to decipher the text."));

    CDynBinBuffer bytes;
    bytes.append("\1\2\3", 3);
    EXPECT_FALSE(crypto.process(bytes, true));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "\1\2\3");
}

TEST(CCrypto, HexHelpers)
{
    CDynBinBuffer bytes;
    bytes.append("\x00\x9f\xa5\xff", 4);
    EXPECT_EQ(CCrypto::BytesToHex(bytes), L"009FA5FF");
    CDynBinBuffer back;
    CCrypto::HexToBytes(L"009fA5FF", back);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data()), back.size()), std::string("\x00\x9f\xa5\xff", 4));
    struct Case
    {
        wchar_t c;
        int value;
    };
    for (const Case c : {Case{L'0', 0}, {L'1', 1}, {L'9', 9}, {L'A', 10}, {L'f', 15}, {L'g', 0}, {L' ', 0}})
        EXPECT_EQ(CCrypto::HexDigitValue(c.c), c.value) << static_cast<char>(c.c);
}
