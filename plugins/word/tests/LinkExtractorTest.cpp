#include "WordFixtures.h"
#include "common/buffer/DynBinBuffer.h"
#include "common/uri/Uri.h"
#include "common/webio/MimeTypes.h"
#include "platform/core/TextConv.h"
#include "plugins/word/LinkExtractor.h"
#include "scanner/record/DataCaddy.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

using namespace word_tests;
using wordlinks::CHarvesterModule;
using wordlinks::CLinkExtractor;

namespace {

// Writes down every link handed to it with the options it came with.
class CLinkRecord : public CDataCaddy
{
public:
    CLinkRecord() : m_uri(createURIObject(L"http://site.test/docs/a.doc", L"http://site.test/docs/a.doc", false, true, 0))
    {
    }
    CUri* getUri() override { return m_uri.get(); }
    LONG resolveLinkAndInsert(CStdStr& link, const CStdStr& base, bool redirect, LONG height, LONG width, LONG mode,
                              const CStdStr* method, const wchar_t* tag, const wchar_t* plugin) override
    {
        std::wstring call = link;
        if (!base.empty() || redirect || height || width || mode || method || !tag || *tag)
            call += L" (with options)";
        call += L" by ";
        call += plugin ? plugin : L"nobody";
        links.push_back(call);
        return 1;
    }
    std::vector<std::wstring> links;

private:
    std::unique_ptr<CUri> m_uri;
};

struct Outcome
{
    int result;
    std::vector<std::wstring> links;
};

std::wstring By(const std::wstring& link) { return link + L" by Word 9 Link Harvester"; }

class LinkExtractorTest : public ::testing::Test
{
protected:
    LinkExtractorTest() { m_module.setListerProgram(kirva::AnsiToWide(KIRVA_TEST_LISTER)); }
    ~LinkExtractorTest() override { ::unsetenv("KIRVA_LISTER_STUB"); }

    Outcome extract(const Bytes& content)
    {
        CLinkRecord record;
        CDataCaddy::CaddyBufferImpl buffer(&record);
        buffer.setKind(kkword_document);
        CDynBinBuffer bytes;
        bytes.append(content.data(), static_cast<DWORD>(content.size()));
        buffer.clear(bytes);
        CLinkExtractor extractor(nullptr, m_module);
        const int result = extractor.processBuffer(&buffer, &record, L"");
        // Whatever happened, the call's working files are gone.
        EXPECT_TRUE(std::filesystem::is_empty(kirva::WideToUtf8(m_module.workingFolder())));
        return {result, record.links};
    }
    void stub(const char* mode)
    {
        m_module.setListerProgram(kirva::AnsiToWide(KIRVA_TEST_LISTER_STUB));
        ::setenv("KIRVA_LISTER_STUB", mode, 1);
    }

    kirva::testing::TempHome m_home;
    CHarvesterModule m_module;
    const Bytes m_document = WordFile({{L"\x13 HYPERLINK \"http://a/\" \x14" L"a\x15", false}});
};

}  // namespace

TEST_F(LinkExtractorTest, HandsEveryLinkOfTheDocumentToTheRecord)
{
    const Outcome outcome = extract(ReadFile(KIRVA_TEST_FIXTURES "/links.doc"));
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.links, (std::vector<std::wstring>{By(L"http://a/"), By(L"https://example.test/page?x=1&y=2"),
                                                        By(L"mailto:someone@example.test"), By(L"../other/page.html"),
                                                        By(L"http://a/\xE4-caf\xE9")}));
    EXPECT_EQ(extract(ReadFile(KIRVA_TEST_FIXTURES "/nolinks.doc")).result, 1);
}

TEST_F(LinkExtractorTest, SecurityFlagDecidesWhetherTheListerRuns)
{
    const std::vector<Piece> text = {{L"\x13 HYPERLINK \"http://a/\" \x15", false}};
    std::vector<Stream> noSummary = WordStreams(text);
    std::vector<Stream> textSecurity = WordStreams(text);
    textSecurity.push_back({u"\x05SummaryInformation", SummaryInformation(1, 30)});
    const struct
    {
        const char* name;
        Bytes file;
        int result;
        const wchar_t* trace;
    } cases[] = {
        {"zero", WordFile(text, 0), 1, L"Doc's security is zero."},
        {"read-only recommended", WordFile(text, 4), 1, L"Doc's security is 4: can open as read-only."},
        {"no security property", WordFile(text, std::nullopt), 1, nullptr},
        {"security of another type", MakeCompoundFile(textSecurity), 1, nullptr},
        {"password to read", WordFile(text, 1), 2, L"Doc is password protected for reading."},
        {"unknown value", WordFile(text, 8), 2, L"Word document's security is non-zero, and unrecognized: 8."},
        {"no summary", MakeCompoundFile(noSummary), 2, nullptr},
    };
    for (const auto& c : cases) {
        kirva::testing::LogCapture log;
        const Outcome outcome = extract(c.file);
        EXPECT_EQ(outcome.result, c.result) << c.name;
        // Skipped documents never reach the lister, so no link arrives.
        EXPECT_EQ(outcome.links.size(), c.result == 1 ? 1u : 0u) << c.name;
        if (c.trace) {
            EXPECT_TRUE(log.contains(kirva::log::TRACE, c.trace)) << c.name;
        }
    }
    kirva::testing::LogCapture log;
    EXPECT_EQ(extract(MakeCompoundFile(noSummary)).result, 2);
    EXPECT_TRUE(log.containsError(L"Failed to determine document's security information, HRESULT = 0x80030002."));
}

TEST_F(LinkExtractorTest, ContentThatIsNoCompoundFileIsSkipped)
{
    for (const Bytes& content : {Bytes{}, Bytes(5000, 'x'), Bytes{'P', 'K', 3, 4, 0, 0}}) {
        kirva::testing::LogCapture log;
        stub("exit 1");
        EXPECT_EQ(extract(content).result, 2);
        EXPECT_TRUE(log.containsError(L"Failed to determine document's security information, HRESULT = 0x80030050."));
    }
}

TEST_F(LinkExtractorTest, DamagedDocumentsGiveTwo)
{
    Bytes truncated = ReadFile(KIRVA_TEST_FIXTURES "/links.doc");
    truncated.resize(6000);
    Bytes damagedText = m_document;
    // The WordDocument stream sits in the mini stream; break its identifier.
    const Bytes identifier = {0xEC, 0xA5};
    const auto ident = static_cast<std::size_t>(
        std::search(damagedText.begin(), damagedText.end(), identifier.begin(), identifier.end()) - damagedText.begin());
    ASSERT_LT(ident, damagedText.size());
    damagedText[ident] = 0;
    EXPECT_EQ(extract(truncated).result, 2);
    EXPECT_EQ(extract(damagedText).result, 2);
}

TEST_F(LinkExtractorTest, ListerResultsArePassedOnOrRead)
{
    const struct
    {
        const char* mode;
        int result;
        std::vector<std::wstring> links;
        const wchar_t* error;
    } cases[] = {
        {"exit 2", 2, {}, nullptr},
        {"exit 5", 5, {}, nullptr},
        {"exit 7", 7, {}, nullptr},
        {"write <wordlinks/>", 1, {}, nullptr},
        {"write <wordlinks><link>one.html</link><link></link><link>http://b/</link></wordlinks>", 1,
         {By(L"one.html"), By(L""), By(L"http://b/")}, nullptr},
        {"write not xml <", 2, {}, L"KIRVA_WORDLinkExtractor: invalid Links XML file"},
        {"write <links><link>x</link></links>", 2, {}, L"KIRVA_WORDLinkExtractor: invalid Links XML file"},
        {"exit 1", 2, {}, L"KIRVA_WORDLinkExtractor: invalid Links XML file"},
    };
    for (const auto& c : cases) {
        stub(c.mode);
        kirva::testing::LogCapture log;
        const Outcome outcome = extract(m_document);
        EXPECT_EQ(outcome.result, c.result) << c.mode;
        EXPECT_EQ(outcome.links, c.links) << c.mode;
        if (c.error) {
            EXPECT_TRUE(log.containsError(c.error)) << c.mode;
        }
    }
}

TEST_F(LinkExtractorTest, ListerGetsThePathsAsSeparateArguments)
{
    const std::string folder = m_home.path() + "/lister \"folder\"";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(KIRVA_TEST_LISTER_STUB, folder + "/Harvest Word Links");
    ::setenv("KIRVA_LISTER_STUB", "args", 1);
    m_module.setListerProgram(kirva::AnsiToWide(folder + "/Harvest Word Links"));
    const Outcome outcome = extract(m_document);
    ASSERT_EQ(outcome.result, 1);
    ASSERT_EQ(outcome.links.size(), 3u);
    const std::wstring working = m_module.workingFolder();
    const std::wstring thread = std::to_wstring(::gettid());
    EXPECT_EQ(outcome.links[0], By(kirva::AnsiToWide(folder) + L"/Harvest Word Links"));
    EXPECT_EQ(outcome.links[1], By(working + L"CLinkExtractor_" + thread + L".doc"));
    EXPECT_EQ(outcome.links[2], By(working + L"KIRVAWORD_" + std::to_wstring(::getpid()) + L"_" + thread + L".XML"));
}

TEST_F(LinkExtractorTest, HangingListerIsKilledAtTheLimit)
{
    stub("hang");
    m_module.setTimeLimit(std::chrono::milliseconds(200));
    kirva::testing::LogCapture log;
    EXPECT_EQ(extract(m_document).result, 5);
    EXPECT_TRUE(log.containsError(L"KIRVA_WORDLinkExtractor timed out! Terminating it."));
    // The killed lister has been reaped: no child of this process is left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(LinkExtractorTest, MissingListerOrWorkingFolderFails)
{
    m_module.setListerProgram(L"/nonexistent/HarvestWordLinks");
    {
        kirva::testing::LogCapture log;
        EXPECT_EQ(extract(m_document).result, 5);
        EXPECT_TRUE(log.containsError(L"KIRVA_WORDLinkExtractor was unable to create WinWord.EXE process!"));
    }
    std::filesystem::remove_all(kirva::WideToUtf8(m_module.workingFolder()));
    kirva::testing::LogCapture log;
    CLinkRecord record;
    CDataCaddy::CaddyBufferImpl buffer(&record);
    EXPECT_EQ(CLinkExtractor(nullptr, m_module).processBuffer(&buffer, &record, L""), 5);
    EXPECT_TRUE(log.containsError(L"CLinkExtractor was unable to write entire temporary input file!"));
}

TEST_F(LinkExtractorTest, ConcurrentCallsKeepTheirFilesApart)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 4;
    std::vector<Bytes> documents;
    for (int t = 0; t < kThreads; ++t)
        documents.push_back(WordFile({{L"\x13 HYPERLINK \"http://t" + std::to_wstring(t) + L"/\" \x15 text " +
                                           std::wstring(static_cast<std::size_t>(t) * 900, L'x'),
                                       t % 2 == 0}}));
    std::vector<std::vector<Outcome>> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                CLinkRecord record;
                CDataCaddy::CaddyBufferImpl buffer(&record);
                CDynBinBuffer bytes;
                bytes.append(documents[t].data(), static_cast<DWORD>(documents[t].size()));
                buffer.clear(bytes);
                const int result = CLinkExtractor(nullptr, m_module).processBuffer(&buffer, &record, L"");
                outcomes[t].push_back({result, record.links});
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const Outcome& outcome : outcomes[t]) {
            EXPECT_EQ(outcome.result, 1) << t;
            EXPECT_EQ(outcome.links, std::vector<std::wstring>{By(L"http://t" + std::to_wstring(t) + L"/")}) << t;
        }
    EXPECT_TRUE(std::filesystem::is_empty(kirva::WideToUtf8(m_module.workingFolder())));
}

TEST(HarvesterModule, WorkingFolderGoesWithTheModule)
{
    kirva::testing::TempHome home;
    std::string folder;
    {
        CHarvesterModule module;
        folder = kirva::WideToUtf8(module.workingFolder());
        ASSERT_FALSE(folder.empty());
        EXPECT_NE(folder.find("CWord9LinkHarvester"), std::string::npos);
        std::ofstream(folder + "left behind.tmp") << "x";
        EXPECT_EQ(static_cast<const std::wstring&>(module.listerProgram()),
                  CKirvaRunTime::ModuleFolder() + L"HarvestWordLinks");
        EXPECT_EQ(module.timeLimit(), std::chrono::milliseconds(300000));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}
