#include "WordFixtures.h"
#include "platform/core/TextConv.h"
#include "plugins/word/WordDocument.h"

#include <gtest/gtest.h>

#include <random>

using namespace word_tests;
using namespace wordlinks;

namespace {

// The addresses of an in-memory document; nothing for a link without one.
std::vector<std::wstring> Links(const Bytes& file)
{
    CCompoundFile compound;
    EXPECT_EQ(compound.load(file), S_OK);
    std::vector<std::wstring> addresses;
    for (const CHyperlink& link : FindHyperlinks(ReadDocumentText(compound)))
        addresses.push_back(link.address ? *link.address : L"<" + link.problem + L">");
    return addresses;
}

// Reads a document that may be damaged: true when it was read, false when
// it was refused with an error code or a format error.
bool TryRead(const Bytes& file)
{
    CCompoundFile compound;
    if (compound.load(file) != S_OK)
        return false;
    try {
        FindHyperlinks(ReadDocumentText(compound));
        return true;
    } catch (const CWordFormatError&) {
        return false;
    }
}

}  // namespace

TEST(HyperlinkAddress, TakesTheFirstArgumentOfHyperlinkFields)
{
    const struct
    {
        const wchar_t* instruction;
        std::optional<std::wstring> address;
    } cases[] = {
        {L" HYPERLINK \"http://a/\" ", L"http://a/"},
        {L"hyperlink \"file.doc\" \\l \"part\"", L"file.doc"},
        {L" HYPERLINK \\l \"bookmark\" ", L""},
        {L" HYPERLINK \\o \"a tip\" \\t \"_blank\" \"http://b/x y\"", L"http://b/x y"},
        {L" HYPERLINK \\m \"http://c/\"", L"http://c/"},
        {L" HYPERLINK \"C:\\\\docs\\\\a \\\"b\\\".doc\"", L"C:\\docs\\a \"b\".doc"},
        {L" HYPERLINK http://d/ \\t _top", L"http://d/"},
        {L" HYPERLINK C:\\\\a\\\\b.doc", L"C:\\a\\b.doc"},
        {L"\x01HYPERLINK\t\"http://e/\"\x01", L"http://e/"},
        {L" HYPERLINK \"unclosed", L"unclosed"},
        {L" HYPERLINK", L""},
        {L" PAGE \\* MERGEFORMAT ", std::nullopt},
        {L" \"HYPERLINK\" \"http://f/\"", std::nullopt},
        {L" HYPERLINKS \"http://g/\"", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<CStdStr> address = HyperlinkAddress(c.instruction);
        ASSERT_EQ(address.has_value(), c.address.has_value()) << c.instruction;
        if (address) {
            EXPECT_EQ(static_cast<const std::wstring&>(*address), *c.address) << c.instruction;
        }
    }
}

TEST(FindHyperlinks, ListsHyperlinkFieldsInTheOrderTheyBegin)
{
    const CStdStr text = L"a\x13 HYPERLINK \"http://outer/\" \x13 PAGE \x14" L"3\x15\x14shown\x15 b"
                         L"\x13 PAGE \x14\x13 HYPERLINK \"http://inside-result/\" \x14x\x15\x15"
                         L"\x13 HYPERLINK \"http://plain/\" \x15"
                         L"\x15\x14 stray marks \x13 HYPERLINK \"http://cut/";
    std::vector<std::wstring> found;
    for (const CHyperlink& link : FindHyperlinks(text))
        found.push_back(link.address ? *link.address : L"<" + link.problem + L">");
    EXPECT_EQ(found, (std::vector<std::wstring>{L"http://outer/", L"http://inside-result/", L"http://plain/",
                                                 L"<the hyperlink field has no end>"}));
}

TEST(WordDocument, ReadsTextPiecesOfBothWidths)
{
    const Bytes file = WordFile({{L"Caf\xE9 \x93quoted\x94 \x13 HYPERLINK \"http://a/", true},
                                 {L"\x20AC\" \x14" L"euro\x15 and \x13 HYPERLINK \"http://b/\x4E2D\" \x14z\x15", false}});
    CCompoundFile compound;
    ASSERT_EQ(compound.load(file), S_OK);
    EXPECT_EQ(static_cast<const std::wstring&>(ReadDocumentText(compound)).substr(0, 14),
              L"Caf\xE9 \x201Cquoted\x201D ");
    EXPECT_EQ(Links(file), (std::vector<std::wstring>{L"http://a/\x20AC", L"http://b/\x4E2D"}));
    // The table stream named by the flags, and a document large enough for the regular sectors.
    const std::wstring large(6000, L'x');
    EXPECT_EQ(Links(WordFile({{large + L"\x13 HYPERLINK \"http://big/\" \x15", false}}, 0, 0x0200)),
              std::vector<std::wstring>{L"http://big/"});
}

TEST(WordDocument, ReadsTheCheckedInDocuments)
{
    const auto links = [](const char* name) {
        std::vector<std::wstring> addresses;
        for (const CHyperlink& link : ReadHyperlinks(kirva::AnsiToWide(std::string(KIRVA_TEST_FIXTURES "/") + name)))
            addresses.push_back(link.address.value_or(L"?"));
        return addresses;
    };
    EXPECT_EQ(links("links.doc"),
              (std::vector<std::wstring>{L"http://a/", L"https://example.test/page?x=1&y=2",
                                         L"mailto:someone@example.test", L"../other/page.html",
                                         L"http://a/\xE4-caf\xE9"}));
    EXPECT_TRUE(links("nolinks.doc").empty());
    // Links in table cells, a link to a bookmark (no address), switches behind the address.
    EXPECT_EQ(links("structured.doc"),
              (std::vector<std::wstring>{L"http://cell.test/one", L"ftp://files.test/pub/x.zip", L"",
                                         L"../../../srv/share/report%20one.doc"}));
}

TEST(WordDocument, RefusesWhatItCannotRead)
{
    const std::vector<Piece> text = {{L"\x13 HYPERLINK \"http://a/\" \x15", false}};
    std::vector<Stream> noTable = WordStreams(text);
    noTable.pop_back();
    std::vector<Stream> oldWord = WordStreams(text);
    oldWord[0].data[2] = 0x68;
    std::vector<Stream> notWord = WordStreams(text);
    notWord[0].data[0] = 0;
    std::vector<Stream> pieceOutside = WordStreams(text);
    Set32(pieceOutside[1].data, 20, 0x7FFFFF00);
    std::vector<Stream> shortTable = WordStreams(text);
    shortTable[1].data.resize(8);
    const struct
    {
        const char* name;
        Bytes file;
    } cases[] = {
        {"no table stream", MakeCompoundFile(noTable)},
        {"encrypted", WordFile(text, 0, 0x0100)},
        {"before Word 97", MakeCompoundFile(oldWord)},
        {"not a Word stream", MakeCompoundFile(notWord)},
        {"piece outside the stream", MakeCompoundFile(pieceOutside)},
        {"piece table cut", MakeCompoundFile(shortTable)},
        {"no WordDocument stream", MakeCompoundFile({{u"Other", Bytes(10, 1)}})},
    };
    for (const auto& c : cases) {
        CCompoundFile compound;
        ASSERT_EQ(compound.load(c.file), S_OK) << c.name;
        EXPECT_THROW(ReadDocumentText(compound), CWordFormatError) << c.name;
    }
}

TEST(CompoundFile, FindsTopLevelStreamsAndRefusesBrokenFiles)
{
    const Bytes big(5000, 7);
    const Bytes file = MakeCompoundFile({{u"Small", Bytes{1, 2, 3}}, {u"Big", big}, {u"Empty", {}}});
    CCompoundFile compound;
    ASSERT_EQ(compound.load(file), S_OK);
    Bytes out;
    EXPECT_EQ(compound.readStream(u"small", out), S_OK);
    EXPECT_EQ(out, (Bytes{1, 2, 3}));
    EXPECT_EQ(compound.readStream(u"Big", out), S_OK);
    EXPECT_EQ(out, big);
    EXPECT_EQ(compound.readStream(u"Empty", out), S_OK);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(compound.readStream(u"Missing", out), STG_E_FILENOTFOUND);
    // Version 4 files: 4096-byte sectors.
    CCompoundFile version4;
    ASSERT_EQ(version4.load(MakeCompoundFile({{u"Small", Bytes{4, 5}}, {u"Big", big}}, 12)), S_OK);
    EXPECT_EQ(version4.readStream(u"Big", out), S_OK);
    EXPECT_EQ(out, big);
    EXPECT_EQ(version4.readStream(u"Small", out), S_OK);
    EXPECT_EQ(out, (Bytes{4, 5}));

    EXPECT_EQ(CCompoundFile().load(Bytes(600, 'x')), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(CCompoundFile().load(Bytes(file.begin(), file.begin() + 100)), STG_E_FILEALREADYEXISTS);
    Bytes badOrder = file;
    badOrder[0x1C] = 0;
    EXPECT_EQ(CCompoundFile().load(badOrder), STG_E_INVALIDHEADER);
    // The big stream's first sector pointing at itself is a loop.
    Bytes loop = file;
    const std::size_t fat = 512 * (1 + Read32(file, 0x4C));
    Set32(loop, fat, 0);
    CCompoundFile looped;
    ASSERT_EQ(looped.load(loop), S_OK);
    EXPECT_EQ(looped.readStream(u"Big", out), STG_E_DOCFILECORRUPT);
    // A header that claims sectors larger than the file.
    Bytes largeSectors = file;
    largeSectors[0x1E] = 12;
    EXPECT_EQ(CCompoundFile().load(largeSectors), STG_E_DOCFILECORRUPT);
    Bytes directoryOutside = file;
    Set32(directoryOutside, 0x30, 4000);
    EXPECT_EQ(CCompoundFile().load(directoryOutside), STG_E_DOCFILECORRUPT);
}

TEST(WordDocument, DamagedTruncatedAndRandomFilesEnd)
{
    const Bytes real = ReadFile(KIRVA_TEST_FIXTURES "/links.doc");
    const Bytes made = WordFile({{L"\x13 HYPERLINK \"http://a/\" \x14x\x15", false}});
    ASSERT_TRUE(TryRead(real));
    ASSERT_TRUE(TryRead(made));
    for (std::size_t n = 0; n < real.size(); n += 97)
        TryRead(Bytes(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(n)));
    std::mt19937 random(26);
    for (int round = 0; round < 1500; ++round) {
        Bytes file = round % 2 ? real : made;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) {
            // Mostly the header, the tables and the streams' first bytes, where damage matters.
            const std::size_t at = random() % 3 ? random() % std::min<std::size_t>(file.size(), 2048)
                                                : random() % file.size();
            file[at] = static_cast<std::uint8_t>(random());
        }
        TryRead(file);
    }
    Bytes random1(4096);
    for (auto& b : random1)
        b = static_cast<std::uint8_t>(random());
    EXPECT_FALSE(TryRead(random1));
}
