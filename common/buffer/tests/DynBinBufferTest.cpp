#include "common/buffer/DynBinBuffer.h"

#include "platform/core/TextConv.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

using kirva::testing::LogCapture;
using kirva::testing::TempHome;

namespace {

std::string Bytes(const CDynBinBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

void ExpectZeroPair(const CDynBinBuffer& b)
{
    ASSERT_NE(b.data(), nullptr);
    EXPECT_EQ(b.data()[b.size()], 0);
    EXPECT_EQ(b.data()[b.size() + 1], 0);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A file object whose writes fall short, to see the failure reach the caller.
class ShortWriteIO : public base_transform_io
{
public:
    bool fopen_(const wchar_t*, const wchar_t*) override { return true; }
    bool fclose_() override { return true; }
    int feof_() override { return 0; }
    int ferror_() override { return 0; }
    int fflush_() override { return 0; }
    int fgetpos_(std::fpos_t*) override { return 0; }
    int fsetpos_(const std::fpos_t*) override { return 0; }
    std::int32_t filelength_() override { return 0; }
    std::int64_t filelengthi64_() override { return 0; }
    std::size_t fread_(void*, std::size_t, std::size_t) override { return 0; }
    std::size_t fwrite_(const void*, std::size_t, std::size_t count) override { return count / 2; }
};

}  // namespace

TEST(DynBinBufferTest, NewBufferHasNoBlock)
{
    CDynBinBuffer b;
    EXPECT_EQ(b.buffer(0), nullptr);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
    CDynBinBuffer sized(10);
    EXPECT_EQ(sized.capacity(), 10u);
    EXPECT_NE(sized.data(), nullptr);
}

TEST(DynBinBufferTest, GrowsByHalfTheCapacityPlusHalfTheRequest)
{
    CDynBinBuffer b;
    b.append("x", 1);
    EXPECT_EQ(b.capacity(), 64u);
    std::vector<DWORD> capacities;
    while (b.size() < 200) {
        b.append("y", 1);
        if (capacities.empty() || capacities.back() != b.capacity())
            capacities.push_back(b.capacity());
        ExpectZeroPair(b);
    }
    EXPECT_EQ(capacities, (std::vector<DWORD>{64, 96, 144, 216}));

    CDynBinBuffer full(64);
    full.setSize(64);
    full.append("0123456789", 10);
    EXPECT_EQ(full.capacity(), 111u);
    EXPECT_EQ(full.size(), 74u);
    EXPECT_EQ(Bytes(full).substr(64), "0123456789");
}

TEST(DynBinBufferTest, BoundsErrorsCarryTheirTexts)
{
    LogCapture log;
    CDynBinBuffer b;
    b.append("abcde", 5);
    EXPECT_EQ(b.buffer(5), nullptr);
    EXPECT_TRUE(log.containsError(L"CDynBinBuffer::buffer(5) - Incorrect position requested"));
    EXPECT_EQ(*b.buffer(4), 'e');

    b.append(nullptr, 3);
    EXPECT_TRUE(log.containsError(L"Invalid parameters passed in to CDynBinBuffer::append()\npBuff = "));
    EXPECT_TRUE(log.containsError(L"\nsize = 3"));
    b.append("z", 0);
    EXPECT_EQ(b.size(), 5u);

    BYTE* none = nullptr;
    b.attach(none, 10, 4);
    EXPECT_TRUE(log.containsError(L"Invalid parameters passed in to CDynBinBuffer::attach()\npBuff = "));
    EXPECT_TRUE(log.containsError(L"\ncapacity = 10"));
    EXPECT_EQ(Bytes(b), "abcde");
}

TEST(DynBinBufferTest, ReadsWholeElementsUpToTheEnd)
{
    CDynBinBuffer b;
    b.append("0123456789AB", 12);
    ASSERT_TRUE(b.seek(2));
    char out[12] = {};
    EXPECT_EQ(b.read(out, 4, 3), 2u);  // 10 bytes left
    EXPECT_EQ(std::string(out, 8), "23456789");
    EXPECT_EQ(b.read(out, 4, 1), 0u);  // 2 bytes left, no whole element
    EXPECT_EQ(b.read(out, 1, 5), 2u);
    EXPECT_TRUE(b.seek(12));
    EXPECT_EQ(b.read(out, 1, 1), 0u);
    EXPECT_FALSE(b.seek(13));
}

TEST(DynBinBufferTest, SerialisesValuesAndStringsLittleEndian)
{
    CDynBinBuffer b;
    b.appendDWord(0x11223344);
    b.appendString(L"a\u00E9\U0001F600");
    EXPECT_EQ(Bytes(b), std::string("\x44\x33\x22\x11" "a\0\xE9\0\x3D\xD8\x00\xDE\0\0", 14));

    b.seek(0);
    DWORD value = 0;
    EXPECT_EQ(b.readDWord(value), 1u);
    EXPECT_EQ(value, 0x11223344u);
    CStdStr text;
    b.readString(text);
    EXPECT_EQ(text, L"a\u00E9\U0001F600");
}

// A value written where it fits, where it just fits and where it does not
// (a block grows then), after data of each parity.
TEST(DynBinBufferTest, ValuesAtTheEndOfTheBlock)
{
    for (const DWORD size : {0u, 59u, 60u, 61u, 62u, 63u, 64u}) {
        CDynBinBuffer b(64);
        b.setSize(size);
        b.appendDWord(0xA1B2C3D4);
        EXPECT_EQ(b.size(), size + 4) << size;
        EXPECT_EQ(b.capacity(), size + 4 <= 64 ? 64u : 102u) << size;
        EXPECT_EQ(Bytes(b).substr(size), "\xD4\xC3\xB2\xA1") << size;
        ExpectZeroPair(b);
    }
    CDynBinBuffer none;
    none.appendDWord(7);
    EXPECT_EQ(Bytes(none), std::string("\x07\0\0\0", 4));
    EXPECT_EQ(none.capacity(), 64u);
}

TEST(DynBinBufferTest, StringEdgesMatchTheTextConversions)
{
    // Beyond the code space: the replacement character; a lone half stays.
    const std::wstring odd{L'x', static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800), L'y'};
    CDynBinBuffer b;
    b.appendString(odd);
    std::string expected = kirva::WideToUtf16LE(odd);
    expected.append(2, '\0');
    EXPECT_EQ(Bytes(b), expected);
    b.seek(0);
    CStdStr text;
    b.readString(text);
    EXPECT_EQ(text, kirva::Utf16ToWide(kirva::WideToUtf16(odd)));
    // The units as stored, which the text read converts to again.
    b.seek(0);
    std::u16string units;
    b.readUnits(units);
    EXPECT_EQ(units, kirva::WideToUtf16(odd));
    EXPECT_EQ(units, kirva::WideToUtf16(text));

    // Without a terminator the read stops where the whole units end.
    struct Case
    {
        std::string bytes;
        std::wstring text;
        DWORD cursor;
    };
    const Case cases[] = {
        {std::string("a\0b\0", 4), L"ab", 4},
        {std::string("a\0b\0c", 5), L"ab", 4},
        {std::string("a\0\0\0b\0", 6), L"a", 4},
        {std::string("\x3D\xD8", 2), std::wstring(1, static_cast<wchar_t>(0xD83D)), 2},
    };
    for (const Case& c : cases) {
        CDynBinBuffer raw;
        raw.append(c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        raw.seek(0);
        raw.readString(text);
        EXPECT_EQ(text, c.text);
        CStdStr rest;
        raw.readString(rest);  // what follows starts behind the cursor
        EXPECT_EQ(rest.empty(), c.cursor >= c.bytes.size() - 1) << c.cursor;
        // The units end and move the cursor alike.
        raw.seek(0);
        raw.readUnits(units);
        EXPECT_EQ(units, kirva::WideToUtf16(c.text)) << c.cursor;
        std::u16string restUnits;
        raw.readUnits(restUnits);
        EXPECT_EQ(restUnits, kirva::WideToUtf16(rest)) << c.cursor;
    }
}

TEST(DynBinBufferTest, TaggedStringsAndUnitsAsTheTextConversionsGiveThem)
{
    const std::wstring texts[] = {
        L"",
        L"0",
        L"12345678",
        L"\u00E9t\uFFFF",
        std::wstring(1, static_cast<wchar_t>(0x1F600)),
        L"plain ascii",
        L"\u00E9t\u00E9 \u4E2D\uFFFF",
        std::wstring(100, static_cast<wchar_t>(0x1F600)),  // twice the units first reckoned with
        {L'x', static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800), static_cast<wchar_t>(-1), L'y'},
    };
    for (const std::wstring& text : texts) {
        for (DWORD start : {0u, 3u}) {
            CDynBinBuffer b(start);
            b.append("ab", 2);
            b.appendTaggedString(u'T', text);
            b.appendUnit(u'E');
            std::string expected = "abT";
            expected += '\0';
            expected += kirva::WideToUtf16LE(text);
            expected.append(2, '\0');
            expected += std::string("E\0", 2);
            EXPECT_EQ(Bytes(b), expected) << text.size();
            ExpectZeroPair(b);
            // The same record from units encoded beforehand, growing from any room.
            CDynBinBuffer units(start);
            units.append("ab", 2);
            units.appendTaggedUnits(u'T', kirva::WideToUtf16LE(text));
            units.appendUnit(u'E');
            EXPECT_EQ(Bytes(units), expected) << text.size();
            ExpectZeroPair(units);
        }
    }
    // Data written over old bytes is still followed by its zero pair.
    CDynBinBuffer reused;
    reused.append("xxxxxxxxxxxx", 12);
    reused.setSize(0);
    reused.appendString(L"a");
    ExpectZeroPair(reused);
    reused.appendUnit(u'b');
    EXPECT_EQ(Bytes(reused), std::string("a\0\0\0b\0", 6));
    ExpectZeroPair(reused);
}

TEST(DynBinBufferTest, SerialisesStringContainers)
{
    CDynBinBuffer b;
    b.appendStringVector({L"b", L"a"});
    EXPECT_EQ(Bytes(b), std::string("\2\0\0\0b\0\0\0a\0\0\0", 12));
    b.appendStringSet({L"y", L"x"});
    b.appendStringMap(std::map<CStdStr, CStdStr>{{L"k", L"v"}, {L"j", L""}});
    b.appendStringMap(std::multimap<CStdStr, CStdStr>{{L"m", L"1"}, {L"m", L"2"}});

    b.seek(0);
    std::vector<CStdStr> vec;
    EXPECT_EQ(b.readStringVector(vec), 8u);
    EXPECT_EQ(vec, (std::vector<CStdStr>{L"b", L"a"}));
    std::set<CStdStr> set;
    b.readStringSet(set);
    EXPECT_EQ(set, (std::set<CStdStr>{L"x", L"y"}));
    std::map<CStdStr, CStdStr> map;
    b.readStringMap(map);
    EXPECT_EQ(map, (std::map<CStdStr, CStdStr>{{L"j", L""}, {L"k", L"v"}}));
    std::multimap<CStdStr, CStdStr> multi;
    b.readStringMultimap(multi);
    EXPECT_EQ(multi.size(), 2u);
    char rest;
    EXPECT_EQ(b.read(&rest, 1, 1), 0u);
}

// A text ends at its first zero unit, not at a zero byte pair across two
// units (41 00 00 41), whatever its length and the read position's parity;
// one without a zero unit runs to the end of the data.
TEST(DynBinBufferTest, TextsEndAtTheirZeroUnit)
{
    for (const bool terminated : {true, false})
        for (const DWORD offset : {0u, 1u})
            for (std::size_t length = 0; length < 40; ++length) {
                std::u16string units;
                for (std::size_t i = 0; i < length; ++i)
                    units.push_back(i % 2 ? u'\x4100' : u'\x0041');
                CDynBinBuffer b;
                b.append("z", offset);
                for (const char16_t unit : units)
                    b.appendUnit(unit);
                if (terminated) {
                    b.appendUnit(0);
                    b.appendDWord(0x01020304);
                }
                ASSERT_TRUE(b.seek(offset)) << length;
                std::u16string read;
                b.readUnits(read);
                EXPECT_EQ(read, units) << length << " " << offset << " " << terminated;
                DWORD after = 0;
                EXPECT_EQ(b.readDWord(after), terminated ? 1u : 0u) << length;
                if (terminated) {
                    EXPECT_EQ(after, 0x01020304u) << length;
                }
            }
}

TEST(DynBinBufferTest, ReadersStopAtTheEndOfTheData)
{
    CDynBinBuffer b;
    b.append("\5\0\0", 3);
    b.seek(0);
    std::vector<CStdStr> vec{L"old"};
    EXPECT_EQ(b.readStringVector(vec), 0u);
    EXPECT_TRUE(vec.empty());
    char rest[3];
    EXPECT_EQ(b.read(rest, 1, 3), 3u);  // nothing was consumed

    // A count far beyond the data and a string without terminator.
    CDynBinBuffer bad;
    bad.appendDWord(0x7FFFFFFF);
    bad.append("a\0b", 3);
    bad.seek(0);
    EXPECT_EQ(bad.readStringVector(vec), 2u);
    EXPECT_EQ(vec, (std::vector<CStdStr>{L"a"}));
}

TEST(DynBinBufferTest, ReserveAndSetSize)
{
    CDynBinBuffer b;
    b.append("abcdef", 6);
    b.reserve(10);
    EXPECT_EQ(b.capacity(), 64u);
    b.reserve(4, true);
    EXPECT_EQ(b.capacity(), 4u);
    EXPECT_EQ(Bytes(b), "abcd");
    ExpectZeroPair(b);
    b.setSize(100);
    EXPECT_EQ(b.capacity(), 100u);
    EXPECT_EQ(b.size(), 100u);
    EXPECT_EQ(Bytes(b).substr(0, 4), "abcd");
    ExpectZeroPair(b);
    b.setSize(1);
    EXPECT_EQ(b.capacity(), 100u);
    ExpectZeroPair(b);
}

TEST(DynBinBufferTest, AttachAdoptsOrCopiesAndDetachHandsBack)
{
    CDynBinBuffer b;
    BYTE* block = new BYTE[10];
    std::memcpy(block, "123456789", 9);
    b.attach(block, 10, 9);  // 9 > 8: copied
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(b.capacity(), 64u);
    EXPECT_EQ(Bytes(b), "123456789");

    BYTE* adopted = new BYTE[10];
    std::memcpy(adopted, "abcdefgh", 8);
    BYTE* given = adopted;
    b.attach(given, 10, 8);
    EXPECT_EQ(b.data(), adopted);
    EXPECT_EQ(b.capacity(), 8u);
    EXPECT_EQ(Bytes(b), "abcdefgh");
    ExpectZeroPair(b);

    DWORD capacity = 0, size = 0;
    BYTE* back = b.detach(&capacity, &size);
    EXPECT_EQ(back, adopted);
    EXPECT_EQ(capacity, 8u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.size(), 0u);
    delete[] back;
}

TEST(DynBinBufferTest, CopyAssignAndSwap)
{
    CDynBinBuffer a(100);
    a.append("data", 4);
    CDynBinBuffer copy(a);
    EXPECT_EQ(copy.capacity(), 100u);
    EXPECT_EQ(Bytes(copy), "data");
    EXPECT_NE(copy.data(), a.data());
    CDynBinBuffer other;
    other.append("x", 1);
    other.assign(a);
    EXPECT_EQ(Bytes(other), "data");
    other.release();
    a.swap(other);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(Bytes(other), "data");

    // Only the bytes change hands: the buffer that writes through a failing
    // file I/O object still does after taking the other's bytes.
    CDynBinBuffer withIO;
    withIO.setFileIO(new ShortWriteIO, true);
    const BYTE* bytes = other.data();
    withIO.swapBytes(other);
    EXPECT_EQ(withIO.data(), bytes);
    EXPECT_EQ(Bytes(withIO), "data");
    EXPECT_EQ(other.data(), nullptr);
    EXPECT_FALSE(withIO.saveToFile(L"ignored", false));
}

TEST(DynBinBufferTest, SavesAndLoadsFiles)
{
    TempHome home;
    const std::wstring marked = kirva::AnsiToWide(home.path() + "/marked.txt");
    CDynBinBuffer empty;
    EXPECT_TRUE(empty.saveToFile(marked.c_str(), true));
    EXPECT_EQ(ReadFile(home.path() + "/marked.txt"), "\xFF\xFE");

    const std::wstring plain = kirva::AnsiToWide(home.path() + "/plain.bin");
    CDynBinBuffer b;
    b.append("abc\0def", 7);
    EXPECT_TRUE(b.saveToFile(plain.c_str(), false));
    CDynBinBuffer loaded;
    loaded.append("previous content", 16);
    EXPECT_TRUE(loaded.loadFromFile(plain.c_str()));
    EXPECT_EQ(Bytes(loaded), std::string("abc\0def", 7));
    ExpectZeroPair(loaded);

    const std::wstring missing = kirva::AnsiToWide(home.path() + "/missing.bin");
    EXPECT_FALSE(loaded.loadFromFile(missing.c_str()));
    EXPECT_EQ(Bytes(loaded), std::string("abc\0def", 7));

    CDynBinBuffer shortWrite;
    shortWrite.append("abcd", 4);
    shortWrite.setFileIO(new ShortWriteIO, true);
    EXPECT_FALSE(shortWrite.saveToFile(L"ignored", false));
}

TEST(DynBinBufferTest, StreamsReadIntoTheReservedCapacity)
{
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    CDynBinBuffer b;
    b.append("stream!", 7);
    EXPECT_TRUE(b.writeToStream(f));
    std::rewind(f);
    CDynBinBuffer in(4);
    EXPECT_EQ(in.readFromStream(1, 7, f), 4u);
    EXPECT_EQ(Bytes(in), "stre");
    ExpectZeroPair(in);
    std::fclose(f);
}

TEST(DynBinBufferTest, ConvertsBetweenAnsiAndUtf16InPlace)
{
    LogCapture log;
    CDynBinBuffer b;
    b.append("a\xC3\xA9<", 4);
    CStdStr text;
    b.toString(text);
    EXPECT_EQ(text, L"a\u00E9<");
    ASSERT_TRUE(b.consvert(CDynBinBuffer::kAnsiToUnicode));
    EXPECT_EQ(Bytes(b), std::string("a\0\xE9\0<\0", 6));
    ExpectZeroPair(b);
    b.toString(text);
    EXPECT_EQ(text, L"a\u00E9<");

    EXPECT_FALSE(b.consvert(CDynBinBuffer::kAnsiToUnicode));
    EXPECT_TRUE(log.containsError(
        L"CDynBinBuffer::consvert() - Invalid conversion request:\nhow = kAnsiToUnicode(0)\nbuffer is UNICODE"));
    EXPECT_FALSE(b.consvert(7));
    EXPECT_TRUE(log.containsError(L"how = Unknown(7)\nbuffer is UNICODE"));

    ASSERT_TRUE(b.consvert(CDynBinBuffer::kUnicodeToAnsi));
    EXPECT_EQ(Bytes(b), "a\xC3\xA9<");  // more bytes than characters: the ANSI code page is UTF-8
    EXPECT_FALSE(b.consvert(CDynBinBuffer::kUnicodeToAnsi));
    EXPECT_TRUE(log.containsError(L"how = kUnicodeToAnsi(1)\nbuffer is ANSI"));
}

TEST(DynBinBufferTest, ListsTheFlagsInTraceRecords)
{
    LogCapture log;
    CDynBinBuffer b;
    b.append("\xFF\xFE", 2);
    int flags = 0x2 | 0x8;
    EXPECT_TRUE(b.isTextUnicode(flags));
    EXPECT_TRUE(log.contains(kirva::log::TRACE,
                             L"Calling IsTextUnicode() with flags:\nIS_TEXT_UNICODE_STATISTICS|IS_TEXT_UNICODE_SIGNATURE|"));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"IsTextUnicode() returned 1 and returned flags:\nIS_TEXT_UNICODE_SIGNATURE|"));
}

TEST(DynBinBufferTest, DecodesTextOfACodePage)
{
    struct Case
    {
        std::string bytes;
        UINT codePage, fallback;
        int result;
        std::wstring text;
        const wchar_t* record;
    };
    const Case cases[] = {
        {"\xCF\xF0\xE8", 1251, 0, 0, L"\u041F\u0440\u0438", nullptr},
        {"\xE2\x82\xAC", 65001, 1200, 0, L"\u20AC", nullptr},  // UTF-8 is asked without flags
        {"caf\xC3\xA9", 0, 65001, 0, L"caf\u00E9", nullptr},
        // The records carry the system texts of the Win32 codes.
        {"a\xFF", 20127, 0, 0, L"",
         L"Error in dupStrFromCharsetToWString()\n"
         L"No mapping for the Unicode character exists in the target multi-byte code page."},
        {"caf\xC3\xA9", 12345, 0, 2, L"caf\u00E9",
         L"Conversion to unicode failed.  Trying again using CP_ACP.\nThe parameter is incorrect."},
        {"abc", 0, 0, 0, L"", nullptr},
        {"", 1252, 0, 0, L"", nullptr},
    };
    for (const auto& c : cases) {
        LogCapture log;
        CDynBinBuffer b;
        b.append(c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
        CStdStr out = L"stale";
        EXPECT_EQ(b.dupStrFromCharsetToWString(out, c.codePage, c.fallback), c.result) << c.codePage;
        EXPECT_EQ(out, c.text) << c.codePage;
        if (c.record)
            EXPECT_TRUE(log.contains(c.result == 2 ? kirva::log::WARNING : kirva::log::ERROR, c.record)) << c.codePage;
        else
            EXPECT_TRUE(log.records().empty()) << c.codePage;
    }
}
