// The export of a store filled by the record and store classes: a page that
// links a picture and a broken page, each with the rows a fetch and a parse
// leave, loaded into the scans database and read back with SQL.
#include "scanner/export/ScanExport.h"

#include "ExportDbFixture.h"
#include "common/runtime/Registry.h"
#include "common/uri/Uri.h"
#include "common/util/DateTime.h"
#include "common/util/KillPoint.h"
#include "platform/core/TextConv.h"
#include "scanner/export/ScanDataFolder.h"
#include "scanner/record/BcpRows.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/store/DataStore.h"
#include "common/memtrack/MemTrack.h"
#include "sentrels/Sentrels.h"

#include <algorithm>
#include <any>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using export_tests::ExportDbTest;
using kirva::testing::LogCapture;

constexpr const wchar_t* kDataFiles[] = {
    L"SiteProperties",    L"ResourceProperties", L"MetaData",  L"OutboundLinks", L"BrokenAnchors", L"Anchors",
    L"MissingAltTags",    L"Requests",           L"FailedSentrels", L"Sentrels", L"SentrelTests",
    L"StartupParameters", L"P3PPolicyFiles",     L"P3PReferenceFiles", L"SetCookie", L"Memtrack", L"ProcessingError"};

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScanExport : public ExportDbTest
{
protected:
    void SetUp() override
    {
        ExportDbTest::SetUp();
        if (IsSkipped())
            return;
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server");
        setContentRoot(kirva::AnsiToWide(m_home.path() + "/content"));
        m_parameters.start_URI = L"http://127.0.0.1/docs/index.htm";
        m_parameters.resolveStartLocation();
        m_parameters.proxy_username = L"scanner";
        m_parameters.proxy_password = L"proxy-secret";
        CDataCaddy::setStartupParameters(&m_parameters);
        UriAnalyzer::reset();
        ASSERT_TRUE(m_store.open(kirva::AnsiToWide(m_home.path() + "/site.kdb")));
        m_store.storeStartupParameters(m_parameters);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            m_store.close();
            CDataCaddy::setStartupParameters(nullptr);
            UriAnalyzer::reset();
            CKirvaRunTime::StopRuntime();
        }
        ExportDbTest::TearDown();
    }
    static void setContentRoot(const CStdStr& root)
    {
        ASSERT_EQ(CComponentPrefs().setPreferences(
                      8, L"GLOBAL", L"<datastore_metrics><DataShare>" + root + L"</DataShare></datastore_metrics>"),
                  kvtprefs::kOk);
    }
    static void keepDataFiles() { CRegistry(CScanExport::kDebugKey).setDword(L"KeepScanTempFiles", 1); }
    // The path of a record's kept body; its name may carry a number, as the
    // engine's folder of kept bodies is shared by its processes.
    CStdStr keptBody(LONG id)
    {
        CDataCaddy* record = nullptr;
        CStdStr kept;
        if (m_store.findById(id, record)) {
            record->getField(L"gzip_file", &kept, kFieldString);
            m_store.releaseCaddy(record);
        }
        return kept;
    }
    static CStdStr fileName(const CStdStr& path) { return path.substr(path.find_last_of(L'/') + 1); }
    fs::path dataFolder() const { return fs::path(m_home.path()) / "scan_data"; }

    static CDataCaddy record(LONG id, const wchar_t* uri, LONG kind, int status)
    {
        LinkProperty link;
        link.m_pUri = createURIObject(uri, {}, true, false, 0);
        link.m_nResourceId = id;
        link.m_nParentId = id == 1 ? 0 : 1;
        link.m_nOutboundType = CDataCaddy::kOutInternal;
        CDataCaddy caddy(link);
        caddy.setResourceId(id);
        caddy.setMd5(kirva::fmt::Wide(L"%032d", id));
        caddy.setKind(kind);
        caddy.setStatus(status);
        return caddy;
    }
    // The home page of the site: it links a picture and a missing page, and
    // carries a row of every kind; keepBody keeps its content as a gz file.
    void fillSite(bool keepBody = false)
    {
        CDataCaddy home = record(1, L"http://127.0.0.1/docs/index.htm", 1, 1);
        home.setTitle(L"Home");
        home.addMetaTag(L"keywords", L"site\tcheck");
        CStdStr anchor = L"#top";
        home.addAnchor(anchor);
        home.addMissingAlt(L"http://127.0.0.1/docs/image2.gif");
        for (const wchar_t* target : {L"page3.htm", L"image2.gif"}) {
            CStdStr link = target;
            home.resolveLinkAndInsert(link, L"", false, 0, 0, 0, nullptr, target[0] == L'p' ? L"a" : L"img", L"html");
        }
        const WebTimeStamp start{1000000000, 900};
        const WebTimeStamp end{1000000002, 100};
        home.addRemoteRequest(CDataCaddy::kGet, 200, 0, L"", start, end, start, end);
        SYSTEMTIME expiry{};
        expiry.wYear = 2030;
        expiry.wMonth = 1;
        expiry.wDay = 2;
        home.insertCookie(L"session", L"/docs", L"127.0.0.1", true, false, L"cookie-secret", expiry);
        home.addFailedRule(CFailedSentrel(7, 70));
        home.addProcessingError(L"{00000000-0000-0000-0000-000000000001}", L"Checker", 2, L"bad\tmarkup");
        if (keepBody) {
            CDynBinBuffer content;
            const std::string page = "<html>home</html>";
            content.append(page.data(), static_cast<DWORD>(page.size()));
            home.keepBuffer(0, content);
        }
        CDataCaddy picture = record(2, L"http://127.0.0.1/docs/image2.gif", 3, 1);
        CDataCaddy missing = record(3, L"http://127.0.0.1/docs/page3.htm", 1, 0);
        for (CDataCaddy* caddy : {&home, &picture, &missing})
            ASSERT_TRUE(m_store.insert(*caddy));
        m_store.cacheAll();
    }
    std::set<long long> column(const std::wstring& sql)
    {
        std::set<long long> values;
        for (const auto& row : query(sql).rows)
            values.insert(kvtdb::ValueInteger(row[0]));
        return values;
    }
    CStdStr text(const std::wstring& sql) { return kvtdb::ValueText(query(sql).rows.at(0).at(0)); }
    void expectGoldenFiles(bool cached);

    CStartupParms2 m_parameters;
    CDataStore m_store;
};

TEST_P(ScanExport, ThreeRecordsTakeTheirDatabaseKeys)
{
    fillSite();
    struct
    {
        DWORD scanId = 0, firstKey = 0, nextKey = 0;
    } post;
    CScanExport exporter(m_store);
    exporter.setPostProcess([&post](SiteProperties& properties, DWORD scanId, DWORD firstKey, DWORD nextKey) {
        EXPECT_EQ(properties.ScanId, 12);
        post = {scanId, firstKey, nextKey};
        return true;
    });
    LogCapture log;
    EXPECT_EQ(exporter.exportToDatabase(12, 101), 3u);
    EXPECT_EQ(post.scanId, 12u);
    EXPECT_EQ(post.firstKey, 101u);
    EXPECT_EQ(post.nextKey, 104u);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Caddy count = 3"));

    EXPECT_EQ(column(L"SELECT ResourceID FROM ResourceProperties WHERE ScanId = 12"),
              (std::set<long long>{101, 102, 103}));
    EXPECT_EQ(number(L"SELECT parent FROM ResourceProperties WHERE ResourceID = 102"), 101);
    EXPECT_EQ(text(L"SELECT Title FROM ResourceProperties WHERE ResourceID = 101"), L"Home");
    EXPECT_EQ(column(L"SELECT OutResourceID FROM OutboundLinks WHERE ResourceID = 101"),
              (std::set<long long>{102, 103}));
    EXPECT_EQ(text(L"SELECT tag FROM OutboundLinks WHERE OutResourceID = 103"), L"a");
    EXPECT_EQ(text(L"SELECT m_content FROM MetaData WHERE ResourceID = 101 AND m_name = 'keywords'"), L"site check");
    EXPECT_EQ(text(L"SELECT label FROM Anchors WHERE ResourceID = 101"), L"top");
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM MissingAltTags WHERE ResourceID = 101"), 1);
    EXPECT_EQ(number(L"SELECT http_ret_code FROM Requests WHERE ResourceID = 101"), 200);
    EXPECT_EQ(number(L"SELECT SentrelTestID FROM FailedSentrels WHERE ResourceID = 101 AND ScanID = 12"), 70);
    EXPECT_EQ(number(L"SELECT is_persistent FROM SetCookie WHERE ResourceID = 101"), 1);
    EXPECT_EQ(text(L"SELECT error_message FROM ProcessingError WHERE ResourceID = 101"), L"bad markup");

    // The scan row is the recount of the three records.
    EXPECT_EQ(number(L"SELECT internal_links FROM SiteProperties WHERE ScanId = 12"), 3);
    EXPECT_EQ(number(L"SELECT broken_links FROM SiteProperties WHERE ScanId = 12"), 1);
    EXPECT_EQ(number(L"SELECT kkhtml FROM SiteProperties WHERE ScanId = 12"), 2);
    EXPECT_EQ(number(L"SELECT kkgif FROM SiteProperties WHERE ScanId = 12"), 1);
    EXPECT_EQ(text(L"SELECT starting_uri FROM SiteProperties WHERE ScanId = 12"), L"");
    SiteProperties stored;
    ASSERT_TRUE(m_store.loadSiteProperties(stored));
    EXPECT_EQ(stored.ScanId, 12) << "the site map keeps the scan id";

    // Settings: the password never in clear.
    EXPECT_EQ(text(L"SELECT ProxyUsername FROM StartupParameters WHERE ScanId = 12"), L"scanner");
    const CStdStr password = text(L"SELECT ProxyPassword FROM StartupParameters WHERE ScanId = 12");
    EXPECT_FALSE(password.empty());
    EXPECT_EQ(password.find(L"proxy-secret"), CStdStr::npos);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM SetCookie WHERE value = 'cookie-secret'"), 0);

    for (const wchar_t* table : {L"BrokenAnchors", L"Sentrels", L"SentrelTests", L"P3PPolicyFiles",
                                 L"P3PReferenceFiles", L"Memtrack"})
        EXPECT_TRUE(log.contains(kirva::log::WARNING,
                                 CStdStr(L"bcpPopulateTable skipped for empty file, table ") + table))
            << kirva::WideToUtf8(table);
    EXPECT_FALSE(fs::exists(dataFolder() / "ResourceProperties.dat")) << "the data files are gone";
}

// A finder's name longer than its column is cut as the other texts, so the
// load (which a back end with checked widths refused) takes the scan.
TEST_P(ScanExport, LongFinderNamesAreCutToTheirColumn)
{
    fillSite();
    CDataCaddy page = record(4, L"http://127.0.0.1/docs/page4.htm", 1, 1);
    const CStdStr finder(200, L'f');
    CStdStr target = L"index.htm";
    page.resolveLinkAndInsert(target, L"", false, 0, 0, 0, nullptr, L"a", finder.c_str());
    ASSERT_TRUE(m_store.insert(page));
    m_store.cacheAll();
    CScanExport exporter(m_store);
    ASSERT_EQ(exporter.exportToDatabase(12, 101), 4u);
    EXPECT_EQ(text(L"SELECT plugin_name FROM OutboundLinks WHERE ResourceID = 104"), finder.substr(0, 128));
    EXPECT_EQ(text(L"SELECT plugin_name FROM OutboundLinks WHERE OutResourceID = 103"), L"html");
}

// The data files as the bulk load gets them, byte for byte, whether the
// records are still cached or come from the site-map file (the walk's readers
// turn those into rows).
TEST_P(ScanExport, DataFilesMatchTheGoldenFiles)
{
    for (const bool cached : {true, false}) {
        SCOPED_TRACE(cached ? "cached records" : "records from the file");
        if (!cached) {
            for (const wchar_t* table : kDataFiles)
                execute(CStdStr(L"DELETE FROM ") + table);
            m_store.close();
            ASSERT_TRUE(m_store.open(kirva::AnsiToWide(m_home.path() + "/site2.kdb")));
        }
        expectGoldenFiles(cached);
    }
}

void ScanExport::expectGoldenFiles(bool cached)
{
    // The cipher of a password is the installation's own.
    m_parameters.proxy_password.clear();
    m_store.storeStartupParameters(m_parameters);
    fillSite();
    if (!cached)
        m_store.releaseCache();
    keepDataFiles();
    CScanExport exporter(m_store);
    exporter.setP3PExports(
        [](std::uint32_t scanId, P3P::IP3PRowWriter& writer) {
            writer.writeRow(L"P3PReferenceFiles", {{L"ScanId", std::to_wstring(scanId)},
                                                   {L"prf_id", L"1"},
                                                   {L"md5", L"0123456789abcdef0123456789abcdef"},
                                                   {L"uri", L"http://127.0.0.1/w3c/p3p.xml"},
                                                   {L"status", L"0"},
                                                   {L"errors", L""},
                                                   {L"warnings", L"two\r\nlines"}});
        },
        [](std::uint32_t, P3P::IP3PRowWriter&) {});
    ASSERT_EQ(exporter.exportToDatabase(12, 101), 3u);
    const fs::path golden = fs::path(__FILE__).parent_path() / "golden";
    for (const wchar_t* table : kDataFiles) {
        const std::string name = kirva::WideToUtf8(table) + ".dat";
        ASSERT_TRUE(fs::exists(dataFolder() / name)) << name;
        EXPECT_EQ(Bytes(dataFolder() / name), Bytes(golden / name)) << name;
    }
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM P3PReferenceFiles WHERE ScanId = 12"), 1);
}

// Records read from the file: a redirection still named by its location is
// looked up by the store itself, links named by key through its index.
TEST_P(ScanExport, RecordsFromTheFileResolveTheirTargets)
{
    fillSite();
    CDataCaddy* moved = nullptr;
    ASSERT_TRUE(m_store.findById(2, moved));
    moved->setRedirectedTo(L"page3.htm");
    m_store.releaseCaddy(moved);
    m_store.releaseCache();
    CScanExport exporter(m_store);
    ASSERT_EQ(exporter.exportToDatabase(12, 101), 3u);
    EXPECT_EQ(number(L"SELECT redirected_to FROM ResourceProperties WHERE ResourceID = 102"), 103);
    EXPECT_EQ(number(L"SELECT redirected_to FROM ResourceProperties WHERE ResourceID = 103"), 0);
    EXPECT_EQ(column(L"SELECT OutResourceID FROM OutboundLinks WHERE ResourceID = 101"),
              (std::set<long long>{102, 103}));
}

// A load that fails on the fourth table leaves nothing of the scan; kept
// data files stay for a look.
TEST_P(ScanExport, FailureOnTheFourthTableRollsBackEverything)
{
    fillSite(true);
    keepDataFiles();
    execute(L"DROP TABLE OutboundLinks");
    CScanExport exporter(m_store);
    LogCapture log;
    try {
        exporter.exportToDatabase(12, 101);
        ADD_FAILURE() << "no exception";
    } catch (const CKirvaRunTime::CRuntimeException& e) {
        EXPECT_EQ(e.message(), L"Database scan import failed.");
    }
    EXPECT_TRUE(log.containsError(L"Database scan import failed."));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"bcpPopulateTable failed for table OutboundLinks."));
    for (const wchar_t* table : {L"SiteProperties", L"ResourceProperties", L"MetaData", L"StartupParameters"})
        EXPECT_EQ(number(CStdStr(L"SELECT COUNT(*) FROM ") + table), 0) << kirva::WideToUtf8(table);
    EXPECT_TRUE(fs::exists(dataFolder() / "OutboundLinks.dat"));
    EXPECT_TRUE(fs::exists(dataFolder() / "Memtrack.dat"));
    EXPECT_FALSE(fs::exists(fs::path(m_home.path()) / "content" / "12" / kirva::WideToUtf8(fileName(keptBody(1)))))
        << "nothing is copied";
}

// The links go into their table while the walk writes them, more of them
// than the walk hands on at once; a later table that fails takes them back.
TEST_P(ScanExport, LinksLoadWhileTheWalkWritesThem)
{
    fillSite();
    constexpr LONG kPages = 40;
    constexpr int kLinks = 500;
    for (LONG id = 4; id < 4 + kPages; ++id) {
        CDataCaddy page = record(id, kirva::fmt::Wide(L"http://127.0.0.1/docs/page%d.htm", id).c_str(), 1, 1);
        for (int i = 0; i < kLinks; ++i) {
            LinkProperty link;
            link.m_pUri = createURIObject(
                kirva::fmt::Wide(L"http://127.0.0.1/docs/section%d/a-rather-long-name-of-a-page-%d.htm", id, i), {},
                true, false, 0);
            link.m_nResourceId = 1 + i % 3;
            link.m_nKind = 1;
            link.m_nRequestType = CDataCaddy::kGet;
            link.m_strTag = L"a";
            page.addOutbound(link);
        }
        ASSERT_TRUE(m_store.insert(page));
    }
    m_store.cacheAll();
    m_store.releaseCache();
    keepDataFiles();
    constexpr long long kRows = 2 + kPages * kLinks;
    {
        CScanExport exporter(m_store);
        ASSERT_EQ(exporter.exportToDatabase(12, 101), 3u + kPages);
    }
    EXPECT_GT(fs::file_size(dataFolder() / "OutboundLinks.dat"), 4u << 20) << "more than the walk hands on at once";
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM OutboundLinks"), kRows);
    EXPECT_EQ(number(L"SELECT COUNT(DISTINCT TableID) FROM OutboundLinks"), kRows);
    EXPECT_EQ(number(L"SELECT MAX(TableID) FROM OutboundLinks"), kRows);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM OutboundLinks WHERE ResourceID = ?", {103LL + kPages}), kLinks);
    EXPECT_EQ(text(L"SELECT uri FROM OutboundLinks WHERE ResourceID = 104 AND TableID = (SELECT MAX(TableID) FROM "
                   L"OutboundLinks WHERE ResourceID = 104)"),
              L"http://127.0.0.1/docs/section4/a-rather-long-name-of-a-page-499.htm");

    for (const wchar_t* table : kDataFiles)
        execute(CStdStr(L"DELETE FROM ") + table);
    execute(L"DROP TABLE Requests");
    CScanExport exporter(m_store);
    LogCapture log;
    EXPECT_THROW(exporter.exportToDatabase(12, 101), CKirvaRunTime::CRuntimeException);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"bcpPopulateTable succeeded for table OutboundLinks"));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"bcpPopulateTable failed for table Requests."));
    for (const wchar_t* table : {L"OutboundLinks", L"SiteProperties", L"ResourceProperties"})
        EXPECT_EQ(number(CStdStr(L"SELECT COUNT(*) FROM ") + table), 0) << kirva::WideToUtf8(table);
}

// Pages whose link rows all name their targets by id are read with the rows
// apart from their trees: the rows written are those the whole record gives
// (targets shifted to their keys, texts made safe, fields cut to their
// columns, never between the halves of a surrogate pair), byte for byte.
TEST_P(ScanExport, LinkRowsReadApartAreTheWholeRecordsRows)
{
    struct Shape
    {
        const wchar_t* tag;
        CStdStr plugin;
        LONG target;
    };
    const CStdStr pair = L"\U0001F600";
    const Shape shapes[] = {
        {L"a", L"html", 1},
        {L"a\tb", L"html", 2},                       // a tab in a text
        {L"img", L"two\r\nlines", 3},                // a CR LF pair
        {L"a", CStdStr(200, L'f'), 4},               // longer than its column (128)
        {L"a", CStdStr(127, L'g') + pair + L"h", 5},  // a pair across the cut
        {L"", L"", 6},                               // empty texts
    };
    constexpr LONG kTargets = static_cast<LONG>(std::size(shapes));
    for (LONG id = 1; id <= kTargets; ++id) {
        CDataCaddy target = record(id, kirva::fmt::Wide(L"http://127.0.0.1/docs/t%d.htm", id).c_str(), 1, 1);
        ASSERT_TRUE(m_store.insert(target));
    }
    constexpr LONG kPages = 3;
    for (LONG id = kTargets + 1; id <= kTargets + kPages; ++id) {
        CDataCaddy page = record(id, kirva::fmt::Wide(L"http://127.0.0.1/docs/page%d.htm", id).c_str(), 1, 1);
        for (const Shape& shape : shapes) {
            LinkProperty link;
            link.m_pUri = createURIObject(kirva::fmt::Wide(L"http://127.0.0.1/docs/t%d.htm", shape.target), {}, true,
                                          false, 0);
            link.m_nResourceId = shape.target;
            link.m_nKind = 1;
            link.m_nRequestType = CDataCaddy::kGet;
            link.m_strTag = shape.tag;
            link.m_strPlugin = shape.plugin;
            page.addOutbound(link);
        }
        ASSERT_TRUE(m_store.insert(page));
    }
    m_store.cacheAll();
    m_store.releaseCache();

    // What the whole records give, in id order, their rows numbered on.
    constexpr LONG kOffset = 100;
    std::u16string expected;
    LONG counter = 0;
    for (LONG id = 1; id <= kTargets + kPages; ++id) {
        CDataCaddy* stored = nullptr;
        ASSERT_TRUE(m_store.findById(id, stored));
        CDataCaddy whole(*stored);
        m_store.releaseCaddy(stored);
        whole.renumberIds(kOffset);
        CBcpRows rows;
        whole.getOutLinksBCP(rows, id + kOffset);
        rows.appendTo(expected, counter);
    }
    ASSERT_EQ(counter, kPages * static_cast<LONG>(std::size(shapes)));
    m_store.releaseCache();

    // Seen by the visits, on the walking thread: the preparations run on
    // the readers, several at once.
    std::set<LONG> apart;
    m_store.forEachRecordRowsApart([](CDataCaddy&, std::any&) {},
                                   [&apart](CDataCaddy& record, std::any*) {
                                       if (record.rowsApart())
                                           apart.insert(record.getResourceId());
                                   });
    EXPECT_EQ(apart, (std::set<LONG>{kTargets + 1, kTargets + 2, kTargets + 3})) << "the pages' rows are read apart";

    keepDataFiles();
    CScanExport exporter(m_store);
    ASSERT_EQ(exporter.exportToDatabase(12, 1 + kOffset), static_cast<DWORD>(kTargets + kPages));
    const std::string bytes = Bytes(dataFolder() / "OutboundLinks.dat");
    ASSERT_GE(bytes.size(), 2u);
    const std::u16string written(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(kirva::Utf16LEToWide(written.data(), 2 * written.size()),
              kirva::Utf16LEToWide(expected.data(), 2 * expected.size()));
    EXPECT_EQ(text(L"SELECT plugin_name FROM OutboundLinks WHERE ResourceID = 107 AND OutResourceID = 105"),
              CStdStr(127, L'g'))
        << "the pair across the cut goes whole";
    EXPECT_EQ(text(L"SELECT plugin_name FROM OutboundLinks WHERE ResourceID = 107 AND OutResourceID = 104"),
              CStdStr(128, L'f'));
}

TEST_P(ScanExport, KeptBodyMovesToTheScanFolderAfterTheCommit)
{
    fillSite(true);
    const CStdStr kept = keptBody(1);
    ASSERT_TRUE(fs::exists(kirva::WideToUtf8(kept)));

    CScanExport exporter(m_store);
    ASSERT_EQ(exporter.exportToDatabase(12, 101), 3u);
    const CStdStr target = CStdStr(kirva::AnsiToWide(m_home.path() + "/content/12/")) + fileName(kept);
    EXPECT_EQ(text(L"SELECT path_to_data FROM ResourceProperties WHERE ResourceID = 101"), target);
    EXPECT_TRUE(fs::exists(kirva::WideToUtf8(target)));
    EXPECT_FALSE(fs::exists(kirva::WideToUtf8(kept))) << "copied, so removed";
    EXPECT_TRUE(exporter.failedCopies().empty());
    EXPECT_EQ(keptBody(1), kept) << "the site map keeps the old path";
}

// The content root the store sets when none is given: the "gz" folder of
// the scan-data share, which maps to the local scan-data folder.
TEST_P(ScanExport, DefaultContentRootIsTheScanDataShare)
{
    fillSite(true);
    const CStdStr root = L"\\\\" + CKirvaRunTime::GetComputerInfo() + L"\\%kirva_software_scans40$\\gz\\";
    setContentRoot(root);
    const CStdStr name = fileName(keptBody(1));
    CScanExport exporter(m_store);
    ASSERT_EQ(exporter.exportToDatabase(12, 101), 3u);
    EXPECT_EQ(text(L"SELECT path_to_data FROM ResourceProperties WHERE ResourceID = 101"), root + L"12\\" + name);
    EXPECT_TRUE(exporter.failedCopies().empty());
    EXPECT_TRUE(fs::exists(dataFolder() / "gz" / "12" / kirva::WideToUtf8(name)));
}

// A content root that is no local folder, or a kept path outside the
// engine's own folder, copies nothing and loses nothing.
TEST_P(ScanExport, KeptBodyThatCannotBeCopiedStays)
{
    fillSite(true);
    const CStdStr kept = keptBody(1);
    setContentRoot(L"\\\\reports\\content");
    CScanExport exporter(m_store);
    LogCapture log;
    ASSERT_EQ(exporter.exportToDatabase(12, 101), 3u);
    EXPECT_EQ(text(L"SELECT path_to_data FROM ResourceProperties WHERE ResourceID = 101"),
              L"\\\\reports\\content\\12\\" + fileName(kept));
    EXPECT_EQ(exporter.failedCopies(), std::vector<CStdStr>{kept});
    EXPECT_TRUE(fs::exists(kirva::WideToUtf8(kept)));
    EXPECT_TRUE(log.containsError(L"could not be copied"));

    // A path the site map names outside the engine's folder is not read.
    const fs::path outside = fs::path(m_home.path()) / "outside.gz";
    std::ofstream(outside) << "private";
    CDataCaddy* home = nullptr;
    ASSERT_TRUE(m_store.findById(1, home));
    const CStdStr foreign = kirva::AnsiToWide(outside.string());
    home->setField(L"gzip_file", &foreign, kFieldString);
    m_store.releaseCaddy(home);
    m_store.cacheAll();
    setContentRoot(kirva::AnsiToWide(m_home.path() + "/content"));
    ASSERT_EQ(exporter.exportToDatabase(13, 201), 3u);
    EXPECT_EQ(exporter.failedCopies(), std::vector<CStdStr>{foreign});
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(fs::path(m_home.path()) / "content" / "13" / "outside.gz"));
}

TEST_P(ScanExport, NoKeysNoExport)
{
    fillSite();
    CScanExport exporter(m_store);
    LogCapture log;
    EXPECT_EQ(exporter.exportToDatabase(0, 101), 0u);
    EXPECT_TRUE(log.containsError(
        L"An invalid ScanId was obtained from the scans database. The export to database cannot proceed."));
    EXPECT_EQ(exporter.exportToDatabase(12, 0), 0u);
    EXPECT_TRUE(log.containsError(L"No resource keys were obtained from the scans database."));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM ResourceProperties"), 0);
    EXPECT_FALSE(fs::exists(dataFolder())) << "not even the folder was made";
}

// The export command: refused while a scan runs; otherwise the cache is
// written first and the keys come from the key table.
TEST_P(ScanExport, ExportCommandOfAnOpenStore)
{
    for (LONG id = 1; id <= 3; ++id) {
        CDataCaddy caddy = record(id, kirva::fmt::Wide(L"http://127.0.0.1/docs/p%d.htm", id).c_str(), 1, 1);
        ASSERT_TRUE(m_store.insert(caddy));
    }
    CScanExport exporter(m_store);
    LogCapture log;
    EXPECT_EQ(exporter.exportOpenStore(0, 0, true), 0u);
    EXPECT_TRUE(log.containsError(L"The export to database was refused: a scan is running on this store."));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM ValidIndicies"), 0) << "no keys taken";

    EXPECT_EQ(exporter.exportOpenStore(0, 0, false), 3u);
    EXPECT_EQ(column(L"SELECT ResourceID FROM ResourceProperties WHERE ScanId = 1"), (std::set<long long>{1, 2, 3}));
    EXPECT_EQ(number(L"SELECT NextValidIndice FROM ValidIndicies WHERE TableName = 'ResourceProperties'"), 4);
}

TEST_P(ScanExport, UnreachableDatabaseLoadsNothing)
{
    fillSite();
    nameCatalog(m_catalog->params().catalog, L"/nonexistent/kirva-socket-folder");
    if (!postgres())
        nameCatalog(L"no such catalog");
    CScanExport exporter(m_store);
    LogCapture log;
    EXPECT_EQ(exporter.exportToDatabase(12, 101), 0u);
    EXPECT_TRUE(
        log.containsError(L"A database connection could not be opened. The BCP operation cannot proceed."));
    // Without the database there are no keys either.
    EXPECT_EQ(exporter.exportWithNewKeys(), 0u);
    EXPECT_TRUE(log.containsError(L"CIndiceGen::getNewKeys failed to open a connection."));
    EXPECT_TRUE(log.containsError(
        L"An invalid ScanId was obtained from the scans database. The export to database cannot proceed."));
}

// Plug-in subtables load under their own names, but only into tables of
// the scans database that are not the export's own.
TEST_P(ScanExport, SubtablesOnlyLoadIntoTheirOwnTables)
{
    CXTree definitions;
    ASSERT_TRUE(definitions.parse(
        L"<subtables><subtable table_name=\"ResourceProperties\" columns=\"1\" multirow=\"1\"><columns>"
        L"<column column_name=\"ResourceID\" autofill=\"ResourceID\"/></columns></subtable>"
        L"<subtable table_name=\"PluginCounts\" columns=\"1\" multirow=\"1\"><columns>"
        L"<column column_name=\"ResourceID\" autofill=\"ResourceID\"/></columns></subtable>"
        L"<subtable table_name=\"Tidy\" columns=\"1\" multirow=\"1\"><columns>"
        L"<column column_name=\"ResourceID\" autofill=\"ResourceID\"/></columns></subtable></subtables>"));
    ASSERT_TRUE(CDataCaddy::defineSubtable(definitions));
    fillSite();
    CDataCaddy* home = nullptr;
    ASSERT_TRUE(m_store.findById(1, home));
    for (const wchar_t* table : {L"Tidy", L"PluginCounts", L"ResourceProperties"}) {
        CXTree row;
        row.addElement(table, CStdStr(), CStdStr(), true);
        home->addSubtableRows(row);
    }
    m_store.releaseCaddy(home);
    m_store.cacheAll();
    CScanExport exporter(m_store);
    LogCapture log;
    ASSERT_EQ(exporter.exportToDatabase(12, 101), 3u);
    EXPECT_TRUE(log.containsError(L"The subtable \"ResourceProperties\" cannot be a table of the scans database"));
    EXPECT_TRUE(log.containsError(L"The subtable \"PluginCounts\" is not a table of the scans database"));
    EXPECT_EQ(column(L"SELECT ResourceID FROM Tidy"), (std::set<long long>{101}));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM ResourceProperties"), 3);
}

// The rules the settings name, each once (a missing one is left out), the
// tests they use that exist, and the memory tracker's row.
TEST_P(ScanExport, RulesTestsAndMemoryRows)
{
    CSentrel::Fields rule;
    rule.id = L"7";
    rule.severity = L"2";
    rule.name = L"PPCP_NoPrivacyText";
    rule.statement = L"70 & 71";
    rule.siteRule = L"0";
    SentrelRules rules{{7, CSentrel(rule)}};
    SentrelTests tests{{70, CSentrelTest(70, L"privacy", L"privacy", 0, 2, 0, false, 0)}};
    CSentrelEngine::setRuleBase(rules, tests);
    SentrelScope scope;
    scope.m_refs = {{7, L"a"}, {9, L"missing"}, {7, L"a"}};
    m_parameters.Sentrels.insert(scope);
    m_store.storeStartupParameters(m_parameters);
    mem_track::CMemTrack::init();
    fillSite();
    LogCapture log;
    CScanExport exporter(m_store);
    EXPECT_EQ(exporter.exportToDatabase(12, 101), 3u);
    mem_track::CMemTrack::deleteInstance();
    EXPECT_EQ(column(L"SELECT SentrelID FROM Sentrels WHERE ScanID = 12"), (std::set<long long>{7}));
    EXPECT_EQ(column(L"SELECT SentrelTestID FROM SentrelTests WHERE ScanID = 12"), (std::set<long long>{70}));
    EXPECT_TRUE(log.contains(kirva::log::WARNING,
                             L"exportToDatabase() - Sentrel with ID of 9 was not found in the database."));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM Memtrack WHERE ScanId = 12"), 1);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"memtrack BCP row: 12\t"));
}

// An engine killed in the middle of the walk's load leaves a sound catalog
// with nothing of the scan in it, and the next export loads normally.
TEST_P(ScanExport, KillDuringTheLoadLeavesNoPartialScan)
{
    fillSite(true);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            kirva::KillAt("export:2");
            CScanExport(m_store).exportToDatabase(12, 101);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    if (!postgres()) {
        EXPECT_EQ(text(L"PRAGMA integrity_check"), L"ok");
    }
    for (const wchar_t* table : {L"SiteProperties", L"ResourceProperties", L"MetaData", L"OutboundLinks",
                                 L"BrokenAnchors", L"Anchors", L"MissingAltTags", L"Requests", L"StartupParameters",
                                 L"SetCookie", L"ProcessingError", L"FailedSentrels"})
        EXPECT_EQ(number(CStdStr(L"SELECT COUNT(*) FROM ") + table), 0) << kirva::WideToUtf8(table);

    CScanExport exporter(m_store);
    EXPECT_EQ(exporter.exportToDatabase(12, 101), 3u);
    EXPECT_EQ(column(L"SELECT ResourceID FROM ResourceProperties WHERE ScanId = 12"),
              (std::set<long long>{101, 102, 103}));
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM SiteProperties WHERE ScanId = 12"), 1);
    if (!postgres()) {
        EXPECT_EQ(text(L"PRAGMA integrity_check"), L"ok");
    }
}

KIRVA_DB_BACKENDS(ScanExport);

class StagedExport : public ScanExport
{
protected:
    // Every row a scan leaves in the scans database (Memtrack's measures and
    // the columns of times aside), each table's sorted, and the keys handed out.
    std::vector<std::string> rows()
    {
        std::vector<std::string> all;
        for (const wchar_t* table : kScanTables) {
            if (CStdStr(table) == L"Memtrack")
                continue;
            std::vector<std::string> lines;
            const kvtdb::DbRows rows = query(CStdStr(L"SELECT * FROM ") + table);
            for (const auto& row : rows.rows) {
                std::string line = kirva::WideToUtf8(table);
                for (std::size_t n = 0; n < row.size() && n < rows.columns.size(); ++n)
                    if (kirva::AsciiLower(rows.columns[n].name).find(L"time") == std::wstring::npos)
                        line += "\t" + kirva::WideToUtf8(kvtdb::ValueText(row[n]));
                lines.push_back(line);
            }
            std::sort(lines.begin(), lines.end());
            all.insert(all.end(), lines.begin(), lines.end());
        }
        return all;
    }
    // The catalog as before any export: the next takes the same keys.
    void emptyCatalog()
    {
        for (const wchar_t* table : kScanTables)
            execute(CStdStr(L"DELETE FROM ") + table);
    }
    static constexpr const wchar_t* kScanTables[] = {
        L"ValidIndicies", L"StartupParameters", L"Sentrels",        L"SentrelTests",   L"SiteProperties",
        L"ResourceProperties", L"MetaData",     L"OutboundLinks",   L"BrokenAnchors",  L"Anchors",
        L"MissingAltTags", L"Requests",         L"FailedSentrels",  L"P3PPolicyFiles", L"P3PReferenceFiles",
        L"SetCookie",     L"Memtrack",          L"ProcessingError", L"InboundLinks",   L"SiteProperties2"};
    // The export begun by a walk over the store, as the scan's end walk does.
    std::shared_ptr<CStagedExport> stageByAWalk()
    {
        std::shared_ptr<CStagedExport> staged = CStagedExport::begin(m_store);
        if (!staged)
            return staged;
        const CUriKeyIds ids = m_store.uriKeyIds();
        m_store.forEachRecordRowsApart([&](CDataCaddy& record, std::any& slot) { staged->prepare(record, slot, ids); },
                                       [&](CDataCaddy& record, std::any* slot) {
                                           std::any own;
                                           staged->visit(record, slot ? *slot : own, ids);
                                       });
        staged->walked();
        return staged;
    }
    // A record changed after the walk, as a recheck changes one.
    void changeARecord()
    {
        CDataCaddy* record = nullptr;
        ASSERT_TRUE(m_store.findById(3, record));
        record->setTitle(L"Found again");
        m_store.releaseCaddy(record);
        ASSERT_TRUE(m_store.updateCaddy(3));
        m_store.cacheAll();
    }
};

// The export the end walk begins leaves the rows the whole export leaves,
// and so does one that falls back to the whole export (a record written
// after the walk).
TEST_P(StagedExport, GivesTheRowsOfTheWholeExport)
{
    fillSite();
    m_store.releaseCache();
    SiteProperties site;  // its times fixed
    m_store.loadSiteProperties(site);
    m_store.storeSiteProperties(site);
    struct Case
    {
        const char* name;
        bool recordChanged;
    };
    for (const Case c : {Case{"staged", false}, Case{"record written after the walk", true}}) {
        SCOPED_TRACE(c.name);
        emptyCatalog();
        std::shared_ptr<CStagedExport> staged = stageByAWalk();
        ASSERT_TRUE(staged);
        if (c.recordChanged)
            changeARecord();
        EXPECT_EQ(staged->trusted(), !c.recordChanged);
        EXPECT_EQ(CScanExport(m_store).exportOpenStore(false, std::move(staged)), 3u);
        const std::vector<std::string> stagedRows = rows();
        ASSERT_FALSE(stagedRows.empty());

        emptyCatalog();
        EXPECT_EQ(CScanExport(m_store).exportOpenStore(0, 0, false), 3u);
        const std::vector<std::string> wholeRows = rows();
        EXPECT_EQ(stagedRows, wholeRows);
        for (std::size_t n = 0; n < stagedRows.size() && n < wholeRows.size(); ++n)
            if (stagedRows[n] != wholeRows[n]) {
                ADD_FAILURE() << "first difference:\n" << stagedRows[n] << "\n" << wholeRows[n];
                break;
            }
    }
}

// Not asked for: the staged export goes without leaving the scan, its keys or
// a lock on the catalog; while it waits, nothing of it shows.
TEST_P(StagedExport, NeverAskedLeavesNothingAndTheCatalogFree)
{
    fillSite();
    m_store.releaseCache();
    std::shared_ptr<CStagedExport> staged = stageByAWalk();
    ASSERT_TRUE(staged);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM ResourceProperties"), 0);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM ValidIndicies"), 0);
    staged.reset();
    for (const wchar_t* table : {L"ValidIndicies", L"SiteProperties", L"ResourceProperties", L"OutboundLinks"})
        EXPECT_EQ(number(CStdStr(L"SELECT COUNT(*) FROM ") + table), 0) << kirva::WideToUtf8(table);
    execute(L"INSERT INTO ValidIndicies (TableName, NextValidIndice) VALUES ('Other', 5)");
    EXPECT_EQ(number(L"SELECT NextValidIndice FROM ValidIndicies WHERE TableName = 'Other'"), 5);
    // The next export takes the first keys.
    EXPECT_EQ(CScanExport(m_store).exportOpenStore(false, stageByAWalk()), 3u);
    EXPECT_EQ(column(L"SELECT ResourceID FROM ResourceProperties"), (std::set<long long>{1, 2, 3}));
}

// An engine killed after the walk, as the export is asked for, leaves no
// part of the scan and a sound catalog that the next export loads.
TEST_P(StagedExport, KilledBetweenTheWalkAndTheExportLeavesNoPartialScan)
{
    fillSite();
    m_store.releaseCache();
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            kirva::KillAt("export-staged");
            CScanExport(m_store).exportOpenStore(false, stageByAWalk());
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    if (!postgres()) {
        EXPECT_EQ(text(L"PRAGMA integrity_check"), L"ok");
    }
    for (const wchar_t* table : {L"ValidIndicies", L"SiteProperties", L"ResourceProperties", L"MetaData",
                                 L"OutboundLinks", L"Requests", L"SetCookie", L"ProcessingError"})
        EXPECT_EQ(number(CStdStr(L"SELECT COUNT(*) FROM ") + table), 0) << kirva::WideToUtf8(table);
    EXPECT_EQ(CScanExport(m_store).exportOpenStore(false, stageByAWalk()), 3u);
    EXPECT_EQ(number(L"SELECT COUNT(*) FROM SiteProperties"), 1);
}

KIRVA_DB_BACKENDS(StagedExport);

}  // namespace
