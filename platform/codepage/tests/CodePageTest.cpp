#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>
#include <iconv.h>

using namespace kirva::codepage;

TEST(CodePageTest, AnsiIsUtf8WithWindows1252Fallback)
{
    std::wstring out;
    EXPECT_EQ(MultiByteToWide(CP_ACP, MB_PRECOMPOSED | MB_USEGLYPHCHARS, "caf\xC3\xA9", out, 100), ERROR_SUCCESS);
    EXPECT_EQ(out, L"caf\u00E9");
    EXPECT_EQ(MultiByteToWide(CP_ACP, 0, "caf\xE9 \x80", out, 100), ERROR_SUCCESS);
    EXPECT_EQ(out, L"caf\u00E9 \u20AC");
    std::string narrow;
    EXPECT_EQ(WideToMultiByte(CP_ACP, WC_COMPOSITECHECK, L"\u00E9", narrow, 10), ERROR_SUCCESS);
    EXPECT_EQ(narrow, "\xC3\xA9");
}

TEST(CodePageTest, NamedCodePagesGoThroughIconv)
{
    struct Case
    {
        UINT codePage;
        std::string bytes;
        std::wstring text;
    };
    const Case cases[] = {
        {1251, "\xCF\xF0\xE8", L"\u041F\u0440\u0438"},
        {28591, "\xE9", L"\u00E9"},
        {1200, std::string("a\0\x3A\x04", 4), L"a\u043A"},
        {1201, std::string("\0a\x04\x3A", 4), L"a\u043A"},
        {932, "\x82\xA0", L"\u3042"},
        {65001, "\xE2\x82\xAC", L"\u20AC"},
    };
    for (const auto& c : cases) {
        std::wstring out;
        const DWORD flags = IsFlaglessCodePage(c.codePage) ? 0 : MB_USEGLYPHCHARS;
        EXPECT_EQ(MultiByteToWide(c.codePage, flags, c.bytes, out, 100), ERROR_SUCCESS) << c.codePage;
        EXPECT_EQ(out, c.text) << c.codePage;
        std::string back;
        EXPECT_EQ(WideToMultiByte(c.codePage, 0, c.text, back, 100), ERROR_SUCCESS) << c.codePage;
        EXPECT_EQ(back, c.bytes) << c.codePage;
    }
}

TEST(CodePageTest, FailuresGiveTheWin32Codes)
{
    std::wstring out = L"old";
    EXPECT_EQ(MultiByteToWide(12345, 0, "x", out, 10), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(MultiByteToWide(1252, 0, "", out, 10), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWide(65001, MB_USEGLYPHCHARS, "x", out, 10), ERROR_INVALID_FLAGS);
    EXPECT_EQ(MultiByteToWide(50220, MB_PRECOMPOSED, "x", out, 10), ERROR_INVALID_FLAGS);
    EXPECT_EQ(MultiByteToWide(57002, 0, "x", out, 10), ERROR_INVALID_PARAMETER);  // no converter here
    EXPECT_EQ(MultiByteToWide(1252, 0, "abc", out, 2), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(out.empty());
    // Invalid input: refused under the strict flag, replaced without it.
    EXPECT_EQ(MultiByteToWide(20127, MB_USEGLYPHCHARS, "a\xFF", out, 10), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWide(65001, 0, "a\xFF" "b", out, 10), ERROR_SUCCESS);
    EXPECT_EQ(out, L"a\uFFFDb");
    std::string narrow;
    EXPECT_EQ(WideToMultiByte(1252, 0, L"a\u3042b", narrow, 10), ERROR_SUCCESS);
    EXPECT_EQ(narrow, "a?b");
}

TEST(CodePageTest, FlaglessSet)
{
    for (UINT cp : {42u, 50220u, 50221u, 50222u, 50225u, 50227u, 50229u, 52936u, 54936u, 57002u, 57011u, 65000u, 65001u})
        EXPECT_TRUE(IsFlaglessCodePage(cp)) << cp;
    for (UINT cp : {0u, 1200u, 1252u, 57001u, 57012u, 932u})
        EXPECT_FALSE(IsFlaglessCodePage(cp)) << cp;
}

namespace {

// The bytes decoded by iconv itself, replacing nothing: empty when it refuses them.
std::wstring ByIconv(const char* name, const std::string& bytes)
{
    iconv_t cd = ::iconv_open("WCHAR_T", name);
    std::wstring out(bytes.size() + 1, L'\0');
    char* src = const_cast<char*>(bytes.data());
    std::size_t left = bytes.size();
    char* dst = reinterpret_cast<char*>(out.data());
    std::size_t room = out.size() * sizeof(wchar_t);
    const bool done = ::iconv(cd, &src, &left, &dst, &room) != static_cast<std::size_t>(-1);
    ::iconv_close(cd);
    out.resize(done ? out.size() - room / sizeof(wchar_t) : 0);
    return out;
}

}  // namespace

// ASCII in the code pages that share it, and valid UTF-8, are decoded without
// iconv: the text must be what iconv makes of it.
TEST(CodePageTest, TextsDecodedWithoutIconvReadAsThroughIt)
{
    // Its length from the literal itself: the zero inside ends a C string.
    static constexpr char kAscii[] = "<p>\tall\r\n \x7F of ASCII\0 and a zero</p>";
    const std::string ascii(kAscii, sizeof kAscii - 1);
    const std::string utf8[] = {
        "caf\xC3\xA9", "\xEF\xBB\xBF" "bom", "\xEF\xBF\xBE\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF",
        "\xF0\x9F\x98\x80 \xE2\x82\xAC", "\xED\x9F\xBF\xEE\x80\x80",
    };
    for (UINT cp : {20127u, 1250u, 1251u, 1252u, 1253u, 1254u, 1256u, 1257u, 28591u, 28592u, 28597u, 28605u, 65001u}) {
        std::wstring out;
        const DWORD flags = IsFlaglessCodePage(cp) ? 0 : MB_USEGLYPHCHARS;
        EXPECT_EQ(MultiByteToWide(cp, flags, ascii, out, 100), ERROR_SUCCESS) << cp;
        EXPECT_EQ(out, ByIconv(IconvName(cp), ascii)) << cp;
    }
    for (const std::string& bytes : utf8) {
        std::wstring out;
        EXPECT_EQ(MultiByteToWide(CP_UTF8, 0, bytes, out, 100), ERROR_SUCCESS) << bytes;
        EXPECT_EQ(out, ByIconv("UTF-8", bytes)) << bytes;
        EXPECT_FALSE(out.empty());
    }
    // Code pages without a converter stay refused, ASCII or not.
    std::wstring out;
    EXPECT_EQ(MultiByteToWide(28600, MB_USEGLYPHCHARS, "abc", out, 10), ERROR_INVALID_PARAMETER);
    // ASCII that shifts state in UTF-7 is no ASCII there.
    EXPECT_EQ(MultiByteToWide(CP_UTF7, 0, "+AGE-", out, 10), ERROR_SUCCESS);
    EXPECT_EQ(out, L"a");
}
