#include "parser/script/FlashDataParser.h"
#include "parser/script/tests/ScriptFixture.h"

#include "common/webio/MimeTypes.h"

#include <random>

using namespace script_tests;

namespace {

constexpr const wchar_t* kName = L"Flash Parser";

std::string U16(unsigned value) { return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff)}; }
std::string U32(std::uint32_t value) { return U16(value & 0xffff) + U16(value >> 16); }
std::string Z(const std::string& text) { return text + '\0'; }

// Bit fields, most significant bit first, padded to a whole byte.
class Bits
{
public:
    Bits& put(std::uint32_t value, unsigned count)
    {
        while (count-- > 0)
            m_bits.push_back((value >> count & 1u) != 0);
        return *this;
    }
    std::string bytes() const
    {
        std::string out((m_bits.size() + 7) / 8, '\0');
        for (std::size_t i = 0; i < m_bits.size(); ++i)
            if (m_bits[i])
                out[i / 8] = static_cast<char>(out[i / 8] | 0x80 >> (i % 8));
        return out;
    }

private:
    std::vector<bool> m_bits;
};

// Actions.
std::string Action(unsigned code, const std::string& data) { return static_cast<char>(code) + U16(static_cast<unsigned>(data.size())) + data; }
std::string GetUrl(const std::string& url, const std::string& target = "_self") { return Action(0x83, Z(url) + Z(target)); }
std::string PushString(const std::string& text) { return Action(0x96, '\0' + Z(text)); }
std::string PushFloat() { return Action(0x96, std::string("\x01\x00\x00\x80\x3f", 5)); }
std::string GetUrl2() { return Action(0x9a, std::string(1, '\0')); }
const std::string kPlay = "\x06";  // an action without data
const std::string kEndActions(1, '\0');

// Structures with every optional part present.
std::string Matrix()
{
    return Bits().put(1, 1).put(17, 5).put(65536, 17).put(65536, 17).put(1, 1).put(3, 5).put(1, 3).put(7, 3)
        .put(12, 5).put(100, 12).put(2000, 12).bytes();
}
std::string ColorTransform()
{
    Bits bits;
    bits.put(1, 1).put(1, 1).put(9, 4);
    for (int term = 0; term < 8; ++term)
        bits.put(256, 9);
    return bits.bytes();
}

// Tags; the long header form when asked or needed.
std::string Tag(unsigned type, const std::string& data, bool longForm = false)
{
    if (!longForm && data.size() < 0x3f)
        return U16(type << 6 | static_cast<unsigned>(data.size())) + data;
    return U16(type << 6 | 0x3f) + U32(static_cast<std::uint32_t>(data.size())) + data;
}
std::string DoAction(const std::string& actions) { return Tag(12, actions + kEndActions); }
std::string DefineButton(const std::string& actions)
{
    return Tag(7, U16(1) + "\x0f" + U16(2) + U16(1) + Matrix() + "\x08" + U16(3) + U16(2) + Matrix() + '\0' +
                      actions + kEndActions);
}
// Condition actions follow the records; the last has size 0.
std::string DefineButton2(const std::vector<std::string>& conditions, bool zeroOffset = false)
{
    const std::string records = "\x0f" + U16(2) + U16(1) + Matrix() + ColorTransform() + '\0';
    std::string actions;
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        const std::string body = U16(0x0008) + conditions[i] + kEndActions;
        actions += U16(i + 1 < conditions.size() ? static_cast<unsigned>(body.size() + 2) : 0) + body;
    }
    const unsigned offset = zeroOffset ? 0 : static_cast<unsigned>(2 + records.size());
    return Tag(34, U16(9) + '\0' + U16(offset) + records + actions);
}
const std::string kEndTag = Tag(0, "");

// The header with a 550 x 400 frame (a RECT of 15-bit fields), then the tags;
// the file length is the file's own unless given.
std::string Swf(const std::string& tags, const char* signature = "FWS", long length = -1)
{
    const std::string rest = std::string("\x78\x00\x05\x5f\x00\x00\x0f\xa0\x00", 9) + U16(0x0c00) + U16(1) + tags;
    const auto size = static_cast<std::uint32_t>(length >= 0 ? length : static_cast<long>(8 + rest.size()));
    return std::string(signature, 3) + '\x06' + U32(size) + rest;
}

// The fixture of the tests below: every kind of tag and action that names links.
std::string Fixture()
{
    return Swf(Tag(9, "\xff\xff\xff") + DoAction(GetUrl("page.htm", "_blank") + kPlay + GetUrl("javascript:go()")) +
               DoAction(PushString("pushed.htm")) + Tag(1, "") + DoAction(GetUrl2()) +
               DefineButton(GetUrl("button.htm")) +
               DefineButton2({GetUrl("over.htm"), PushString("press.htm") + GetUrl2()}) + kEndTag);
}
const std::vector<std::wstring> kFixtureLinks = {L"page.htm", L"javascript:go()", L"pushed.htm", L"button.htm",
                                                  L"over.htm", L"press.htm"};

std::vector<std::wstring> LinksOf(const std::string& file, int* result = nullptr)
{
    CLinkRecord record(kName);
    CDataCaddy::CaddyBufferImpl buffer(&record);
    SetBytes(buffer, file, kkflash_document);
    const int r = Parse<parser::CFlashDataParser>(buffer, record);
    if (result)
        *result = r;
    return record.calls;
}

}  // namespace

TEST(FlashParser, LinksOfFrameAndButtonActions)
{
    using Links = std::vector<std::wstring>;
    struct Case
    {
        const char* what;
        std::string file;
        Links links;
    };
    const Case cases[] = {
        {"every kind", Fixture(), kFixtureLinks},
        {"push of a number", Swf(DoAction(PushString("a.htm") + GetUrl2() + PushFloat() + GetUrl2()) + kEndTag),
         {L"a.htm"}},
        {"number after a string", Swf(DoAction(PushString("b.htm") + PushFloat() + GetUrl2()) + kEndTag), {L"b.htm"}},
        {"GetURL2 without a push", Swf(DoAction(GetUrl2()) + kEndTag), {}},
        {"long tag headers", Swf(Tag(9, std::string(300, 'x'), true) + Tag(12, GetUrl("long.htm") + kEndActions, true) +
                                 kEndTag),
         {L"long.htm"}},
        {"button action offset 0", Swf(DefineButton2({GetUrl("hidden.htm")}, true) + DoAction(GetUrl("after.htm")) +
                                       kEndTag),
         {L"after.htm"}},
        {"tags after End", Swf(kEndTag + DoAction(GetUrl("never.htm"))), {}},
        {"ANSI text", Swf(DoAction(GetUrl("caf\xc3\xa9.htm") + GetUrl("caf\xe9.htm")) + kEndTag),
         {L"caf\u00e9.htm", L"caf\u00e9.htm"}},
        {"compressed", Swf(DoAction(GetUrl("x.htm")) + kEndTag, "CWS"), {}},
        {"no Flash file", "<html>", {}},
        {"empty", "", {}},
        {"length below 21", Swf(DoAction(GetUrl("x.htm")) + kEndTag, "FWS", 20), {}},
    };
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(LinksOf(c.file, &result), c.links) << c.what;
        EXPECT_EQ(result, 1) << c.what;
    }
}

// Every prefix of the fixture, and the whole file with a header length that
// ends it early: no read beyond the bound, the links before it kept.
TEST(FlashParser, TruncatedFilesKeepTheLinksBeforeTheCut)
{
    const std::string file = Fixture();
    std::size_t lastCount = 0;
    for (std::size_t size = 0; size <= file.size(); ++size) {
        const std::string cut = file.substr(0, size);
        for (const std::string& variant : {cut, Swf(file.substr(21), "FWS", static_cast<long>(size)) + "trailing"}) {
            int result = 0;
            const std::vector<std::wstring> links = LinksOf(variant, &result);
            ASSERT_EQ(result, 1) << size;
            ASSERT_LE(links.size(), kFixtureLinks.size()) << size;
            ASSERT_TRUE(std::equal(links.begin(), links.end(), kFixtureLinks.begin())) << size;
        }
        const auto bytes = reinterpret_cast<const BYTE*>(cut.data());
        parser::CSwfReader reader(bytes, cut.size());
        const std::size_t count = reader.read().size();
        ASSERT_GE(count, lastCount) << size;
        lastCount = count;
        EXPECT_EQ(reader.overran(), size >= 3 && size < file.size()) << size;
    }
    EXPECT_EQ(lastCount, kFixtureLinks.size());
}

TEST(FlashParser, HostileLengthsStopTheReading)
{
    const std::string first = DoAction(GetUrl("a.htm"));
    const std::string next = DoAction(GetUrl("b.htm")) + kEndTag;
    struct Case
    {
        const char* what;
        std::string file;
        std::vector<std::wstring> links;
    };
    const Case cases[] = {
        {"tag longer than the file", Swf(first + U16(9 << 6 | 0x3f) + U32(0xffffffff) + next), {L"a.htm"}},
        {"action longer than the file", Swf(first + Tag(12, "\x8f\xff\xff" + GetUrl("b.htm"))), {L"a.htm"}},
        {"string without its end", Swf(first + Tag(12, std::string("\x83\x05\x00" "b.htm"))), {L"a.htm"}},
        {"condition actions beyond the file", Swf(first + Tag(34, U16(9) + '\0' + U16(0xfff0) + '\0') + next),
         {L"a.htm"}},
        {"bit fields beyond the file", Swf(first + Tag(7, U16(1) + "\x0f" + U16(1) + U16(1) + "\xff")), {L"a.htm"}},
        {"actions without their end", Swf(first + Tag(12, GetUrl("b.htm"))), {L"a.htm", L"b.htm"}},
        {"header length inside a tag", Swf(first + next, "FWS", 21 + static_cast<long>(first.size()) + 3),
         {L"a.htm"}},
    };
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(LinksOf(c.file, &result), c.links) << c.what;
        EXPECT_EQ(result, 1) << c.what;
    }
}

// Random files and random damage to the fixture: the reading always ends,
// inside the content (the sanitizer build checks each read).
TEST(FlashParser, RandomAndDamagedFiles)
{
    std::mt19937 random(4103);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::string fixture = Fixture();
    std::uniform_int_distribution<std::size_t> position(0, fixture.size() - 1), size(0, 400);
    for (int i = 0; i < 3000; ++i) {
        std::string damaged = fixture;
        for (int n = 1 + i % 4; n > 0; --n)
            damaged[position(random)] = static_cast<char>(byte(random));
        std::string noise = "FWS";
        for (std::size_t n = size(random); n > 0; --n)
            noise += static_cast<char>(byte(random));
        for (const std::string& file : {damaged, noise}) {
            parser::CSwfReader reader(reinterpret_cast<const BYTE*>(file.data()), file.size());
            ASSERT_LE(reader.read().size(), file.size());
        }
    }
}

TEST(FlashParser, ContentThatCannotBeHad)
{
    CLinkRecord record(kName);
    CBrokenBuffer broken;
    kirva::testing::LogCapture log;
    EXPECT_EQ(Parse<parser::CFlashDataParser>(broken, record), 5);
    EXPECT_TRUE(log.containsError(L"CFlashDataParser::processBuffer threw an exception and aborted."));
}
