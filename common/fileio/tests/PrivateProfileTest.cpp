#include "common/fileio/PrivateProfile.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using namespace kirva::profile;

class PrivateProfile : public ::testing::Test
{
protected:
    kirva::testing::TempHome home;
    std::wstring file = SettingsFilePath(L"Test.ini");
    void write(const std::string& text) { std::ofstream(kirva::WideToUtf8(file), std::ios::binary) << text; }
    std::string content()
    {
        std::ifstream in(kirva::WideToUtf8(file), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::wstring read(const std::wstring& section, const std::wstring& key, DWORD size = 256)
    {
        std::wstring value;
        GetPrivateProfileString(section, key, L"none", value, size, file);
        return value;
    }
};

TEST_F(PrivateProfile, NamesWithoutCaseValuesTrimmedCutAndUnquoted)
{
    write("; comment\r\n[Reporter Session]\r\n LastReport = 5 \r\nName=\"  quoted  \"\r\n[other]\r\nLastReport=9\r\n");
    EXPECT_EQ(read(L"reporter session", L"LASTREPORT"), L"5");
    EXPECT_EQ(read(L"Reporter Session", L"Name"), L"  quoted  ");
    EXPECT_EQ(read(L"OTHER", L"lastreport"), L"9");
    EXPECT_EQ(read(L"Reporter Session", L"Missing"), L"none");
    EXPECT_EQ(read(L"Nowhere", L"LastReport"), L"none");
    EXPECT_EQ(read(L"other", L"LastReport", 1), L"") << "room for the terminator only";
    std::wstring value;
    EXPECT_EQ(GetPrivateProfileString(L"Reporter Session", L"Name", L"", value, 5, file), 4u);
    EXPECT_EQ(value, L"  qu");
}

TEST_F(PrivateProfile, IntegersAsTheSystemReadsThem)
{
    write("[n]\nplain=42\nsigned=-7\nplus=+3\ntrailing=12abc\nword=abc\nempty=\n");
    struct Case
    {
        const wchar_t* key;
        UINT expected;
    };
    for (const Case& c : {Case{L"plain", 42}, Case{L"signed", static_cast<UINT>(-7)}, Case{L"plus", 3},
                          Case{L"trailing", 12}, Case{L"word", 0}, Case{L"empty", 0}, Case{L"missing", 17}})
        EXPECT_EQ(GetPrivateProfileInt(L"N", c.key, 17, file), c.expected) << kirva::WideToUtf8(c.key);
}

TEST_F(PrivateProfile, WritesCreateReplaceAndRemove)
{
    ASSERT_TRUE(WritePrivateProfileString(L"A", L"one", L"1", file));
    ASSERT_TRUE(WritePrivateProfileString(L"B", L"two", L"2", file));
    ASSERT_TRUE(WritePrivateProfileString(L"a", L"ONE", L"uno", file));
    ASSERT_TRUE(WritePrivateProfileString(L"A", L"three", L"3", file));
    EXPECT_EQ(content(), "[A]\r\nONE=uno\r\nthree=3\r\n[B]\r\ntwo=2\r\n");
    ASSERT_TRUE(WritePrivateProfileString(L"A", L"ONE", nullptr, file));
    ASSERT_TRUE(WritePrivateProfileString(L"B", nullptr, nullptr, file));
    EXPECT_EQ(content(), "[A]\r\nthree=3\r\n");
    ASSERT_TRUE(WritePrivateProfileSection(L"A", {{L"x", L"1"}, {L"y", L"2"}}, file));
    ASSERT_TRUE(WritePrivateProfileSection(L"C", {{L"z", L"3"}}, file));
    EXPECT_EQ(content(), "[A]\r\nx=1\r\ny=2\r\n[C]\r\nz=3\r\n");
    const ProfileEntries entries = GetPrivateProfileSection(L"a", file);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1], (std::pair<std::wstring, std::wstring>{L"y", L"2"}));
}

TEST_F(PrivateProfile, UnwritableFileIsReportedAndLeftAlone)
{
    EXPECT_FALSE(WritePrivateProfileString(L"A", L"k", L"v", L"/proc/kirva-no-such/Test.ini"));
}

}  // namespace
