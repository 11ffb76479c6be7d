#include "platform/core/StdStr.h"
#include "platform/core/TextConv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

using kirva::fmt::Wide;

TEST(Format, WindowsWideRules)
{
    struct Case
    {
        std::wstring got;
        std::wstring expected;
    };
    const std::wstring w = L"wide";
    const std::string n = "narrow";
    const Case cases[] = {
        {Wide(L"%s|%S", w, n), L"wide|narrow"},
        {Wide(L"%hs|%ls|%ws", n, w, w), L"narrow|wide|wide"},
        {Wide(L"[%-6.3s][%6s]", w, L"ab"), L"[wid   ][    ab]"},
        {Wide(L"%d %u %x %X", -1, -1, 255, 255), L"-1 4294967295 ff FF"},
        {Wide(L"%I64d %lld", -5000000000LL, 5000000000LL), L"-5000000000 5000000000"},
        {Wide(L"%02d:%03d", 7, 5), L"07:005"},
        {Wide(L"%0.3f", 1.5), L"1.500"},
        {Wide(L"%c%C", L'x', 'y'), L"xy"},
        {Wide(L"100%%"), L"100%"},
        {Wide(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {Wide(L"missing %s and %d"), L"missing  and "},
        {Wide(L"%*d|%-*d|", 4, 7, 3, 1), L"   7|1  |"},
        {Wide(L"%S", std::string("caf\xc3\xa9")), L"caf\u00e9"},
        {Wide(L"%S", std::string("caf\xe9")), L"caf\u00e9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected);
}

TEST(StdStr, FormatRoomsAndAppendFormatLimit)
{
    CStdStr s;
    const std::wstring exact(2048, L'a');
    s.Format(L"%s", exact);
    EXPECT_EQ(s.size(), 2048u);
    s.Format(L"%s", std::wstring(50000, L'b'));
    EXPECT_EQ(s.size(), 43008u);

    CStdStr t(L"x");
    t.AppendFormat(L"%s", std::wstring(1023, L'c'));
    EXPECT_EQ(t.size(), 1024u);
    t.AppendFormat(L"%s", std::wstring(1024, L'c'));
    EXPECT_EQ(t.size(), 1024u);
    t.AppendFormat(L"");
    EXPECT_EQ(t.size(), 1024u);
}

TEST(StdStr, Editing)
{
    CStdStr a(L"aaa");
    EXPECT_EQ(a.ReplaceAll(L"a", L"aa"), 3);
    EXPECT_EQ(a, L"aaaaaa");
    EXPECT_EQ(a.ReplaceAll(L"", L"x"), 0);

    CStdStr t(L"  x \t\r\n");
    EXPECT_EQ(t.TrimRight(), L"  x");
    EXPECT_EQ(t.TrimLeft(), L"x");
    CStdStr blanks(L"   ");
    EXPECT_EQ(blanks.TrimRight(), L"");

    CStdStr self(L"ab");
    SafeAppend(self, self.c_str());
    EXPECT_EQ(self, L"abab");
    SafeAppend(self, nullptr);
    EXPECT_EQ(self, L"abab");

    CStdStr padded(L"a");
    padded += std::wstring(L"b\0c", 3);
    EXPECT_EQ(padded, std::wstring(L"ab\0c", 4));
    padded += padded;
    EXPECT_EQ(padded.size(), 8u);

    for (void (*filter)(CStdStr&) : {MakeBcpSafe, DatFieldFilter}) {
        CStdStr bcp(L"x\ty\r\nz\r\r\n\n");
        filter(bcp);
        EXPECT_EQ(bcp, L"x y\rz\r\r\n");
    }

    wchar_t buf[4];
    copyWideString(buf, L"abcdef", 4);
    EXPECT_EQ(std::wstring(buf), L"abc");

    CStdStr nul;
    AssignAnsiToWide(nul, nullptr);
    EXPECT_TRUE(nul.empty());
}

TEST(StdStr, AppendBackslashPath)
{
    struct Case
    {
        const wchar_t* path;
        const wchar_t* part;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"d:\\x\\", L"\\y", L"d:\\x\\y"}, {L"d:\\x", L"y", L"d:\\x\\y"}, {L"", L"y", L"\\y"},
        {L"d:\\x", L"", L"d:\\x\\"},       {L"", L"", L"\\"},             {L"d:\\x\\", L"y", L"d:\\x\\y"},
    };
    for (const auto& c : cases) {
        CStdStr p(c.path);
        EXPECT_EQ(AppendBackslashPath(p, c.part), c.expected) << c.path << " + " << c.part;
    }
    CStdStr same(L"a");
    EXPECT_EQ(AppendBackslashPath(same, same), L"a\\a");
}

TEST(StdStr, SplitString)
{
    std::vector<CStdStr> list{L"old"};
    SplitString(L";;a;;b;", list, L";", true);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], L"a");
    EXPECT_EQ(list[1], L"b");
    SplitString(L";;;", list, L";", false);
    EXPECT_EQ(list.size(), 2u);
}

TEST(TextConv, RoundTripsAndFallback)
{
    const std::wstring text = L"a\u00e9\u20ac\U0001F600";
    std::wstring back;
    ASSERT_TRUE(kirva::TryUtf8ToWide(kirva::WideToUtf8(text), back));
    EXPECT_EQ(back, text);
    EXPECT_EQ(kirva::Utf16ToWide(kirva::WideToUtf16(text)), text);
    EXPECT_EQ(kirva::Utf16Length(text), 5u);
    EXPECT_EQ(kirva::Utf16Prefix(text, 4), L"a\u00e9\u20ac");
    EXPECT_EQ(kirva::AnsiToWide("\x80\x93"), L"\u20ac\u201c");  // not UTF-8: windows-1252
    const std::string le = kirva::WideToUtf16LE(L"A\u00e9");
    EXPECT_EQ(le, std::string("A\0\xe9\0", 4));
    // A pair beyond the BMP; a value beyond Unicode becomes U+FFFD.
    const std::wstring wide{L'A', static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0x110000)};
    EXPECT_EQ(kirva::WideToUtf16LE(wide), std::string("A\0\x3d\xd8\x00\xde\xfd\xff", 8));
    EXPECT_EQ(kirva::WideToUtf16(wide), (std::u16string{u'A', 0xD83D, 0xDE00, 0xFFFD}));
    // Overlong, a surrogate half, beyond Unicode: neither read nor taken for UTF-8.
    for (const char* bad : {"\xc0\xaf", "a\xed\xa0\x80", "\xf4\x90\x80\x80" "b"}) {
        EXPECT_FALSE(kirva::TryUtf8ToWide(bad, back)) << bad;
        EXPECT_FALSE(kirva::IsUtf8(bad)) << bad;
    }
    // Texts longer than one block of units, with a pair only at their end or none.
    for (const std::wstring& text : {std::wstring(21, L'\u0416'), std::wstring(21, L'a') + L'\U0001F600'}) {
        std::string units;
        for (const char16_t unit : kirva::WideToUtf16(text))
            units += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        EXPECT_EQ(kirva::WideToUtf16LE(text), units);
    }
}

// Texts of every length up to a few blocks of units, plain or with one
// character anywhere that is no single unit, beyond the BMP or beyond Unicode:
// every writer of UTF-16LE gives the units WideToUtf16 gives, and writes
// nothing behind them.
TEST(TextConv, Utf16LEOfEveryLengthWithOneOddCharacterAnywhere)
{
    const wchar_t odd[] = {static_cast<wchar_t>(0x1F600), static_cast<wchar_t>(0x110000), static_cast<wchar_t>(-1),
                           static_cast<wchar_t>(0xFFFF), static_cast<wchar_t>(0xD800)};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const wchar_t c : odd) {
                std::wstring text(length, L'\u00e9');
                for (std::size_t i = 0; i < length; i += 3)
                    text[i] = static_cast<wchar_t>(L'a' + i % 26);
                if (at < length)
                    text[at] = c;  // at == length: the plain text
                std::string expected;
                for (const char16_t unit : kirva::WideToUtf16(text))
                    expected += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
                const std::string what = "length " + std::to_string(length) + " at " + std::to_string(at);
                EXPECT_EQ(kirva::WideToUtf16LE(text), expected) << what;
                std::string room(4 * length + 16, '\x5A');
                auto* out = reinterpret_cast<unsigned char*>(room.data());
                const unsigned char* end = kirva::WriteUtf16LE(text, out);
                EXPECT_EQ(room.substr(0, static_cast<std::size_t>(end - out)), expected) << what;
                EXPECT_EQ(room.find_first_not_of('\x5A', expected.size()), std::string::npos) << what;
                const bool single = std::all_of(text.begin(), text.end(), [](wchar_t w) {
                    return static_cast<char32_t>(w) < 0x10000;
                });
                std::string narrow(2 * length, '\0');
                EXPECT_EQ(kirva::NarrowToUtf16LE(text, narrow.data()), single) << what;
                if (single) {
                    EXPECT_EQ(narrow, expected) << what;
                }
            }
        }
    }
}

// A character outside ASCII anywhere in a long text, before, inside or after a
// block of sixteen units, ends the text's plain copy there and no earlier.
TEST(TextConv, Utf8OfLongTextsWithOneWideCharacter)
{
    const std::pair<wchar_t, std::string> wide[] = {
        {static_cast<wchar_t>(0xE9), "\xC3\xA9"}, {static_cast<wchar_t>(0x80), "\xC2\x80"},
        {static_cast<wchar_t>(0x1F600), "\xF0\x9F\x98\x80"}, {static_cast<wchar_t>(-1), "\xEF\xBF\xBD"}};
    for (const auto& [character, bytes] : wide) {
        for (std::size_t at = 0; at <= 40; ++at) {
            std::wstring text(41, L'a');
            text[at] = character;
            std::string expected(41, 'a');
            expected.replace(at, 1, bytes);
            EXPECT_EQ(kirva::WideToUtf8(text), expected) << at;
        }
    }
    EXPECT_EQ(kirva::WideToUtf8(std::wstring(35, L'z')), std::string(35, 'z'));
}

// Long texts widen a block at a time: one byte outside ASCII anywhere, before,
// inside or after a block, is decoded there (UTF-8) or refuses the text
// (ASCII), and no other byte changes.
TEST(TextConv, WideOfLongTextsWithOneByteOutsideAscii)
{
    const std::pair<std::string, std::wstring> characters[] = {
        {"\xC3\xA9", L"\u00e9"}, {"\xE2\x82\xAC", L"\u20ac"}, {"\xF0\x9F\x98\x80", L"\U0001F600"}};
    for (const auto& [bytes, character] : characters) {
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string text(41, 'a');
            text.replace(at, 1, bytes);
            std::wstring expected(41, L'a');
            expected.replace(at, 1, character);
            std::wstring wide = L"old";
            EXPECT_TRUE(kirva::TryUtf8ToWide(text, wide)) << at;
            EXPECT_TRUE(kirva::IsUtf8(text)) << at;
            EXPECT_EQ(wide, expected) << at;
            EXPECT_FALSE(kirva::AsciiToWide(text, wide)) << at;
            EXPECT_EQ(wide, L"") << at;
            // Cut short after the lead byte: no valid UTF-8, out untouched.
            wide = L"old";
            EXPECT_FALSE(kirva::TryUtf8ToWide(text.substr(0, at + 1), wide)) << at;
            EXPECT_FALSE(kirva::IsUtf8(text.substr(0, at + 1))) << at;
            EXPECT_EQ(wide, L"old");
        }
    }
    for (const std::size_t length : {0u, 1u, 15u, 16u, 17u, 33u}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += static_cast<char>(0x01 + (i * 37) % 0x7F);
        std::wstring wide;
        EXPECT_TRUE(kirva::AsciiToWide(text, wide));
        EXPECT_EQ(wide, std::wstring(text.begin(), text.end()));
        EXPECT_TRUE(kirva::TryUtf8ToWide(text, wide));
        EXPECT_TRUE(kirva::IsUtf8(text));
        EXPECT_EQ(wide, std::wstring(text.begin(), text.end()));
    }
}

// A text surely reads back from its UTF-16 form as it is unless it holds a
// surrogate half or a value beyond U+10FFFF, wherever in the text that lies.
TEST(TextConv, Utf16RoundTripsWithoutHalvesOrValuesBeyondUnicode)
{
    const struct
    {
        wchar_t character;
        bool roundTrips;
    } cases[] = {
        {L'a', true},
        {static_cast<wchar_t>(0xD7FF), true},
        {static_cast<wchar_t>(0xD800), false},
        {static_cast<wchar_t>(0xDBFF), false},
        {static_cast<wchar_t>(0xDC00), false},
        {static_cast<wchar_t>(0xDFFF), false},
        {static_cast<wchar_t>(0xE000), true},
        {static_cast<wchar_t>(0xFFFF), true},
        {static_cast<wchar_t>(0x1F600), true},
        {static_cast<wchar_t>(0x10FFFF), true},
        {static_cast<wchar_t>(0x110000), false},
        {static_cast<wchar_t>(-1), false},
    };
    for (const auto& c : cases) {
        for (std::size_t at = 0; at < 11; ++at) {
            std::wstring text(11, L'a');
            text[at] = c.character;
            EXPECT_EQ(kirva::Utf16RoundTrips(text), c.roundTrips) << static_cast<long>(c.character) << " at " << at;
            const std::string units = kirva::WideToUtf16LE(text);
            if (c.roundTrips) {
                EXPECT_EQ(kirva::Utf16LEToWide(units.data(), units.size()), text);
            }
        }
    }
    // Halves OR-ed together from characters below them are no half.
    EXPECT_TRUE(kirva::Utf16RoundTrips(std::wstring{L'\u8000', L'\u5800', L'\u4000', L'\u1000', L'\u0800'}));
    EXPECT_TRUE(kirva::Utf16RoundTrips(L""));
    // Two halves in a row join: the text is not what it was.
    const std::wstring halves{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
    const std::string units = kirva::WideToUtf16LE(halves);
    EXPECT_NE(kirva::Utf16LEToWide(units.data(), units.size()), halves);
}

TEST(TextConv, Utf16LEJoinsPairsAndKeepsLoneHalves)
{
    const struct
    {
        std::string bytes;
        std::wstring text;
    } cases[] = {
        {std::string("A\0\x3D\xD8\x00\xDE", 6), L"A\U0001F600"},
        {std::string("\x3D\xD8", 2), std::wstring(1, static_cast<wchar_t>(0xD83D))},
        {std::string("\x00\xDE\x3D\xD8", 4), std::wstring{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)}},
        {std::string("B\0C", 3), L"B"},  // a trailing odd byte is no unit
        {std::string(), L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kirva::Utf16LEToWide(c.bytes.data(), c.bytes.size()), c.text);
        std::u16string units;
        for (std::size_t i = 0; i + 1 < c.bytes.size(); i += 2)
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c.bytes[i]) |
                                                  (static_cast<unsigned char>(c.bytes[i + 1]) << 8)));
        EXPECT_EQ(kirva::Utf16ToWide(units), c.text);
        // Straight to UTF-8: a lone half becomes U+FFFD there, as through the wide text.
        std::string utf8 = "x";
        kirva::AppendUtf16AsUtf8(utf8, units);
        EXPECT_EQ(utf8, "x" + kirva::WideToUtf8(c.text));
    }
}

// Appended after what the text holds: at least minDigits digits, a minus sign before them.
TEST(Format, DecimalsAppendedWithTheirLeadingZeros)
{
    struct Case
    {
        long long value;
        int minDigits;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0, 1, L"0"},
        {7, 2, L"07"},
        {2026, 4, L"2026"},
        {12345, 2, L"12345"},
        {-5, 3, L"-005"},
        {std::numeric_limits<long long>::max(), 1, L"9223372036854775807"},
        {std::numeric_limits<long long>::min(), 1, L"-9223372036854775808"},
    };
    for (const Case& c : cases) {
        CStdStr text(L"x=");
        AppendDecimal(text, c.value, c.minDigits);
        EXPECT_EQ(text, std::wstring(L"x=") + c.text) << c.value;
    }
}
