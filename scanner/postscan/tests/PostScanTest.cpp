#include "scanner/postscan/PostProcessParameters.h"
#include "scanner/postscan/PostScan.h"

#include "common/db/AdoDatabase.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/tests/DbTestCatalog.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

using kirva::testing::LogCapture;
using kvtdb::testing::BackEndTest;

constexpr const wchar_t* kStart = L"http://www.h.test/index.html";

std::int64_t UtcSeconds(int year, int month, int day)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    return timegm(&t);
}

CXTree TreeOf(const wchar_t* text)
{
    CXTree tree;
    if (text)
        tree.parse(text);
    return tree;
}

TEST(PostProcessParameters, DefaultsConversionsAndDomains)
{
    CXTree none;
    CXTree none2;
    const std::int64_t start = UtcSeconds(2026, 6, 1);
    const PostProcessParameters defaults(42, none, none2, start, kStart, L"NVXCentral", std::nullopt);
    EXPECT_EQ(defaults.value(L"%{ScanID}"), L"42");
    EXPECT_EQ(defaults.value(L"%{SystemCatalog}"), L"NVXCentral");
    EXPECT_EQ(defaults.value(L"%{HeavyDocThresh}"), L"51200");
    EXPECT_EQ(defaults.value(L"%{HeavyPageThresh}"), L"102400");
    EXPECT_EQ(defaults.value(L"%{HeavyImageThresh}"), L"20480");
    EXPECT_EQ(defaults.value(L"%{SlowThresh}"), L"69120");
    EXPECT_EQ(defaults.value(L"%{WebBeaconThresh}"), L"50");
    EXPECT_EQ(defaults.value(L"%{SentrelSeverity}"), L"5");
    EXPECT_EQ(defaults.value(L"%{StaleDate}"), L"2026-04-02 00:00:00") << "60 days before the start";
    EXPECT_EQ(defaults.value(L"%{FirstResourceID}"), L"NULL") << "no resources";
    EXPECT_EQ(defaults.value(L"%{LastResourceID}"), L"NULL");
    EXPECT_EQ(defaults.value(L"%{InScan}"), L"IN (SELECT ResourceID FROM ResourceProperties WHERE ScanId = 42)");
    for (std::size_t i = 13; i < PostProcessParameters::kCount; ++i)
        EXPECT_EQ(defaults.value(PostProcessParameters::placeholders()[i]), L"3")
            << PostProcessParameters::placeholders()[i];

    CXTree thresholds = TreeOf(L"<prefs><group><slow_pages>10</slow_pages></group><stale_content>1</stale_content></prefs>");
    CXTree metrics = TreeOf(L"<pm><broken_links>1</broken_links><p3p_prf_with_errors>5</p3p_prf_with_errors></pm>");
    const PostProcessParameters set(7, thresholds, metrics, 0, kStart, L"NVXCentral", std::pair{101LL, 208LL});
    EXPECT_EQ(set.value(L"%{FirstResourceID}"), L"101");
    EXPECT_EQ(set.value(L"%{LastResourceID}"), L"208");
    EXPECT_EQ(set.value(L"%{InScan}"), L"IN (SELECT ResourceID FROM ResourceProperties WHERE ScanId = 7)")
        << "ids not known to fill the range";
    const PostProcessParameters filled(7, thresholds, metrics, 0, kStart, L"NVXCentral", std::pair{101LL, 208LL}, true);
    EXPECT_EQ(filled.value(L"%{InScan}"), L"BETWEEN 101 AND 208");
    EXPECT_EQ(set.value(L"%{SlowThresh}"), L"23040");
    EXPECT_EQ(set.value(L"%{HeavyDocThresh}"), L"51200");
    EXPECT_EQ(set.value(L"%{pm_broken_links}"), L"1");
    EXPECT_EQ(set.value(L"%{p3p_prf_with_errors}"), L"5");
    EXPECT_EQ(set.value(L"%{pm_missing_title}"), L"3");
    EXPECT_EQ(set.value(L"%{StaleDate}"), L"") << "no start time, no stale date";
    EXPECT_EQ(set.value(L"%{Unknown}"), L"");

    struct DomainCase
    {
        const wchar_t* host;
        const wchar_t* domain;
    };
    for (const DomainCase& c : {DomainCase{L"www.h.test", L".h.test"}, DomainCase{L"h.test", L".h.test"},
                                DomainCase{L"h", L".h"}, DomainCase{L".h", L".h"}, DomainCase{L"a.b.c.d", L".b.c.d"}})
        EXPECT_EQ(CookieDomainOfHost(c.host), c.domain) << c.host;
    EXPECT_EQ(defaults.value(L"%{suri_domain}"), L".h.test");
}

TEST(PostProcessParameters, SubstituteReplacesEveryOccurrenceAndDoublesQuotes)
{
    CXTree none;
    CXTree none2;
    const PostProcessParameters p(3, none, none2, UtcSeconds(2026, 6, 1), L"http://o'brien.test/", L"Cat", std::nullopt);
    EXPECT_EQ(p.value(L"%{suri_domain}"), L".o''brien.test");
    EXPECT_EQ(p.expand(L"SELECT %{ScanID} + %{ScanID} FROM %{SystemCatalog}.T WHERE d LIKE '%%{suri_domain}'"),
              L"SELECT 3 + 3 FROM Cat.T WHERE d LIKE '%.o''brien.test'");
}

TEST(PostScanTemplates, BothDialectsHaveTheSameBatchesInOrder)
{
    const auto& sqlite = PostScanBatches(kvtdb::DbBackEnd::Sqlite);
    const auto& postgres = PostScanBatches(kvtdb::DbBackEnd::Postgres);
    ASSERT_EQ(sqlite.size(), 63u) << "10 batches, 52 metric batches, the end time";
    ASSERT_EQ(postgres.size(), sqlite.size());
    for (std::size_t i = 0; i < sqlite.size(); ++i)
    {
        EXPECT_EQ(sqlite[i].label, postgres[i].label) << i;
        EXPECT_EQ(sqlite[i].also, postgres[i].also) << i;
    }
    struct Expected
    {
        std::size_t index;
        const wchar_t* label;
    };
    for (const Expected& e :
         {Expected{0, L"Updating SiteProperties Client and Group values"},
          Expected{4, L"Calculating numPagesNoAuthor"},
          Expected{8, L"Updating ClientsLastScan table"}, Expected{9, L"Updating ValidIndicies"},
          Expected{10, L"Calculating the number of Failed Site Rules"},
          Expected{12, L"Calculating the number of pages that collect data"},
          Expected{32, L"Counting my cookies (yum!)"}, Expected{54, L"Counting polices without Parental Consent"},
          Expected{59, L"Calculating weighted Site Quality Quotient"},
          Expected{60, L"Calculating the unweighted SitePrivacyQuotient"},
          Expected{62, L"Calculating updateScanEndTime"}})
        EXPECT_EQ(sqlite[e.index].label, e.label) << e.index;
    EXPECT_NE(sqlite[12].read.find(L"'PEPP_DataCollectionForm'"), CStdStr::npos);
    for (const PostScanBatch& batch : sqlite)
        EXPECT_EQ((batch.sql + batch.read).find(L"%{Rule"), CStdStr::npos) << kirva::WideToUtf8(batch.label);
}

TEST(PostScanTemplates, MalformedTemplatesAreRefused)
{
    for (const char* text : {"-- rule: 200 Name nowhere Label\n-- template: rule\nSELECT 1;\n",
                             "-- quality: 2 heavily Label\n-- template: quality\nSELECT 1;\n",
                             "-- rule: 200 Name any Label\n", "-- batch:\nSELECT 1;\n",
                             "-- batch: One\n-- fills:\nSELECT 1;\n",
                             "-- batch: One\n-- with each row:\nINSERT INTO T VALUES (?);\n",
                             "-- batch: One\n-- read apart:\nSELECT 1;\n",
                             "-- batch: One\n-- read apart:\n-- with each row:\nINSERT INTO T VALUES (?);\n",
                             "-- batch: One\n-- read apart:\nSELECT 1;\n-- read apart:\nSELECT 2;\n"})
        EXPECT_THROW(ParsePostScanTemplate(text), std::invalid_argument) << text;
    const auto batches = ParsePostScanTemplate(
        "-- a comment\n-- batch: One\nSELECT 1;\n-- note\n\n-- batch: Two\n-- fills: T\nINSERT INTO T SELECT 2;\n"
        "-- batch: Three\nSELECT 3;\n");
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[1].label, L"Two");
    EXPECT_EQ(batches[0].sql, L"SELECT 1;\n");
    EXPECT_EQ(batches[0].fills, L"");
    EXPECT_EQ(batches[1].sql, L"INSERT INTO T SELECT 2;\n");
    EXPECT_EQ(batches[1].fills, L"T");
    EXPECT_EQ(batches[2].fills, L"") << "a batch names only its own table";
    EXPECT_EQ(batches[2].read, L"");

    const auto apart = ParsePostScanTemplate(
        "-- batch: One\nDELETE FROM T;\n-- read apart:\nSELECT 1,\n  2;\n-- with each row:\n"
        "INSERT INTO T VALUES (?, ?);\n-- rule: 7 Name any Two\n-- template: rule\n-- read apart:\n"
        "SELECT %{RuleID};\n-- with each row:\nINSERT INTO T VALUES (?);\n");
    ASSERT_EQ(apart.size(), 2u);
    EXPECT_EQ(apart[0].sql, L"DELETE FROM T;\n");
    EXPECT_EQ(apart[0].read, L"SELECT 1,\n  2;\n");
    EXPECT_EQ(apart[0].write, L"INSERT INTO T VALUES (?, ?);\n");
    EXPECT_EQ(apart[1].sql, L"");
    EXPECT_EQ(apart[1].read, L"SELECT 7;\n");
    EXPECT_EQ(apart[1].write, L"INSERT INTO T VALUES (?);\n");
}

// A read apart sees the scan as its export committed it: it may read none of
// what the batches write, nor the task tables (attached to the writer alone).
TEST(PostScanTemplates, ReadsApartReadNothingTheBatchesWrite)
{
    for (const kvtdb::DbBackEnd backEnd : {kvtdb::DbBackEnd::Sqlite, kvtdb::DbBackEnd::Postgres})
        for (const PostScanBatch& batch : PostScanBatches(backEnd)) {
            SCOPED_TRACE(kirva::WideToUtf8(batch.label));
            for (const wchar_t* written :
                 {L"InboundLinks", L"SiteProperties2", L"ClientsLastScan", L"ValidIndicies", L"%{SystemCatalog}"})
                EXPECT_EQ(batch.read.find(written), CStdStr::npos) << kirva::WideToUtf8(written);
            EXPECT_EQ(batch.read.empty(), batch.write.empty());
        }
    const auto& sqlite = PostScanBatches(kvtdb::DbBackEnd::Sqlite);
    EXPECT_FALSE(sqlite[4].read.empty()) << "the page counts";
    EXPECT_TRUE(sqlite[5].read.empty()) << "the pages with broken links read the inbound links";
}

// A scan of about a hundred resources: 100 own pages (101-200), two broken
// ones (201, 202) linked from 20 pages, a redirection, a duplicate, an outside
// web beacon, a heavy image, a mail link, cookies, rules and spelling errors.
std::wstring FixtureScan()
{
    std::wstring sql;
    const auto add = [&](const std::wstring& statement) { sql += statement + L";\n"; };
    const auto resource = [&](int id, int kind, int location, int status, const std::wstring& title,
                              const std::wstring& shortUri, const std::wstring& modified, const wchar_t* extra,
                              const wchar_t* extraValues) {
        add(L"INSERT INTO ResourceProperties (ScanId, ResourceID, kind, location, status, Title, short_uri, "
            L"last_modified, file_size" + std::wstring(extra) + L") VALUES (1, " + std::to_wstring(id) + L", " +
            std::to_wstring(kind) + L", " + std::to_wstring(location) + L", " + std::to_wstring(status) + L", " +
            title + L", '" + shortUri + L"', " + (modified.empty() ? L"NULL" : L"'" + modified + L"'") + L", 1000" +
            extraValues + L")");
    };
    for (int id = 101; id <= 200; ++id) {
        const std::wstring title = id <= 190 ? L"'T" + std::to_wstring(id) + L"'" : id <= 195 ? L"'Dup'" : L"''";
        const std::wstring uri = (id == 103 ? L"https" : L"http") + std::wstring(L"://www.h.test/p") +
                                 std::to_wstring(id) + L".html";
        resource(id, 1, 0, 1, title, uri, id <= 103 ? L"2026-01-01 00:00:00" : L"2026-05-30 00:00:00", L"", L"");
        if (id < 200)
            add(L"INSERT INTO OutboundLinks (ResourceID, OutResourceID, outbound_type) VALUES (" +
                std::to_wstring(id) + L", " + std::to_wstring(id + 1) + L", 0)");
        if (id <= 150)
            add(L"INSERT INTO MetaData (ResourceID, m_name, m_content) VALUES (" + std::to_wstring(id) +
                (id == 101 ? L", 'Author'" : L", 'author'") + L", 'Ann')");
        if (id <= 104)
            add(L"INSERT INTO MetaData (ResourceID, m_name, m_content) VALUES (" + std::to_wstring(id) +
                L", 'keywords', 'a,b')");
        if (id <= 120)
            add(L"INSERT INTO OutboundLinks (ResourceID, OutResourceID, outbound_type) VALUES (" +
                std::to_wstring(id) + (id <= 110 ? L", 201, 0)" : L", 202, 0)"));
    }
    resource(201, 1, 0, 0, L"NULL", L"http://www.h.test/gone1.html", L"", L"", L"");
    resource(202, 1, 0, 0, L"NULL", L"http://www.h.test/gone2.html", L"", L"", L"");
    resource(203, 1, 0, 1, L"'Moved'", L"http://www.h.test/old.html", L"", L", redirected_to", L", 101");
    resource(204, 1, 0, 1, L"'Copy'", L"http://www.h.test/copy.html", L"", L", duplicate", L", 102");
    resource(208, 1, 0, 1, L"'Away'", L"http://www.h.test/away.html", L"", L", redirected_to", L", 0");
    add(L"INSERT INTO ResourceProperties (ScanId, ResourceID, kind, location, status, short_uri, file_size) VALUES "
        L"(1, 205, 4, 1, 1, 'http://ads.test/b.gif', 40), (1, 206, 5, 0, 1, 'http://www.h.test/big.jpg', 30000), "
        L"(1, 207, 9, 0, 2, 'MAILTO:a@h.test', NULL)");
    add(L"INSERT INTO OutboundLinks (ResourceID, OutResourceID, outbound_type) VALUES (101, 205, 0)");
    add(L"INSERT INTO SetCookie (ResourceID, name, domain, privacy_classification, is_persistent, expires, value) "
        L"VALUES (101, 'id', '.h.test', 3, 1, '2040-01-01 00:00:00', 'x'), "
        L"(102, 'ad', 'ads.other.test', 4, 0, NULL, 'y')");
    add(L"INSERT INTO Sentrels (SentrelID, ScanID, ResourceID, SentrelSeverity, SentrelName) VALUES "
        L"(9, 1, 0, 3, 'PESP_DataLeaks'), (10, 1, 101, 7, 'PESP_SecureDataLeaks')");
    add(L"INSERT INTO FailedSentrels (ResourceID, SentrelID, SentrelTestID, ScanID) VALUES "
        L"(101, 9, 1, 1), (102, 9, 1, 1), (102, 9, 2, 1), (103, 10, 1, 1)");
    add(L"INSERT INTO SpellCheck (ResourceID, ErrorCount) VALUES (101, 4), (102, 3)");
    add(L"INSERT INTO StartupParameters (ScanId, TaskId) VALUES (1, 77)");
    add(L"INSERT INTO TasksLog (TaskLogId, TaskDesc, TaskConfigId, JobLogId) VALUES (77, 'Nightly', 5, 8)");
    add(L"INSERT INTO JobsLog (JobLogId, ClientName) VALUES (8, 'Acme')");
    add(L"INSERT INTO Clients (ClientId, ClientName) VALUES (3, 'Acme')");
    add(L"INSERT INTO ClientsLastScan VALUES (3, 'http://www.h.test/index.html', 0, 1, 1, 'Old', 5)");
    add(L"INSERT INTO SiteProperties (ScanId, kkhtml, broken_links, pages_with_missing_title, scan_start_time, "
        L"starting_uri) VALUES (1, 100, 2, 999, '2026-06-01 00:00:00', 'http://www.h.test/index.html')");
    return sql;
}

// Every problem level 5 (no term) but broken links at level 3.
constexpr const wchar_t* kOnlyBrokenLinks =
    L"<pm><missing_alt_text>5</missing_alt_text><html_validation>5</html_validation><failed_sentrels>5</failed_sentrels>"
    L"<broken_links>3</broken_links><broken_anchors>5</broken_anchors><stale_content>5</stale_content>"
    L"<heavy_pages>5</heavy_pages><heavy_documents>5</heavy_documents><heavy_images>5</heavy_images>"
    L"<slow_pages>5</slow_pages><missing_title>5</missing_title><missing_author>5</missing_author>"
    L"<missing_keywords>5</missing_keywords><missing_description>5</missing_description>"
    L"<duplicate_title>5</duplicate_title><duplicate_keywords>5</duplicate_keywords>"
    L"<duplicate_description>5</duplicate_description><pw_dataleaks>5</pw_dataleaks>"
    L"<secure_pw_dataleaks>5</secure_pw_dataleaks><nonsecure_ptcd>5</nonsecure_ptcd><ptc_data_nl2ps>5</ptc_data_nl2ps>"
    L"<ptc_data_from_children>5</ptc_data_from_children><ptc_pii_with_dataleak>5</ptc_pii_with_dataleak>"
    L"<nonsecure_ptc_pii>5</nonsecure_ptc_pii><ptc_pii_with_nl2ps>5</ptc_pii_with_nl2ps>"
    L"<ptc_pii_nooptinout>5</ptc_pii_nooptinout><pw_webbeacons>5</pw_webbeacons>"
    L"<pw_suspect_cookies>5</pw_suspect_cookies><pt_set_persistent_cookies>5</pt_set_persistent_cookies>"
    L"<pt_set_external_cookies>5</pt_set_external_cookies><pwo_privacy_text>5</pwo_privacy_text>"
    L"<pwo_privacy_graphic>5</pwo_privacy_graphic><pwo_p3p_policy>5</pwo_p3p_policy><pw_nl2ps>5</pw_nl2ps>"
    L"<pw_poor_ie6_privacy_compliance>5</pw_poor_ie6_privacy_compliance><p3p_pf_with_errors>5</p3p_pf_with_errors>"
    L"<p3p_prf_with_errors>5</p3p_prf_with_errors></pm>";

class PostScan : public BackEndTest
{
protected:
    void SetUp() override
    {
        BackEndTest::SetUp();
        if (IsSkipped())
            return;
        // The scan's rows are in the catalog of the connection settings.
        ASSERT_TRUE(kvtdb::testing::NameSecondScansCatalog(m_catalog->params(), m_catalog->params().catalog));
        m_connection = std::make_unique<CConnString>(true);
        m_database = std::make_unique<CAdoDatabase>(*m_connection);
        ASSERT_TRUE(m_database->OpenConnection(30));
        db().execute(FixtureScan(), {}, 0);
        m_properties.ScanId = 1;
        m_properties.scan_status = 7;
        m_properties.scan_start_time.time = UtcSeconds(2026, 6, 1);
        m_properties.starting_uri = L"http://www.h.test/index.html";
    }
    void TearDown() override
    {
        m_database.reset();
        BackEndTest::TearDown();
    }
    kvtdb::IDbDriver& db() { return m_database->connection()->driver(); }
    long long value(const std::wstring& sql)
    {
        const kvtdb::DbRows rows = db().query(sql, {}, 0);
        return rows.rows.empty() ? -1 : kvtdb::ValueInteger(rows.rows[0][0]);
    }
    long long site(const wchar_t* column) { return value(L"SELECT " + std::wstring(column) + L" FROM SiteProperties WHERE ScanId = 1"); }
    long long metric(int id)
    {
        return value(L"SELECT PropertyValue FROM SiteProperties2 WHERE ScanID = 1 AND PropertyID = " + std::to_wstring(id));
    }
    long long metricRows(int id)
    {
        return value(L"SELECT COUNT(*) FROM SiteProperties2 WHERE ScanID = 1 AND PropertyID = " + std::to_wstring(id));
    }

    std::unique_ptr<CConnString> m_connection;
    std::unique_ptr<CAdoDatabase> m_database;
    SiteProperties m_properties;
};

TEST_P(PostScan, FixtureScanCompletesItsRowsAndMetrics)
{
    ASSERT_EQ(CComponentPrefs().setPreferences(7, L"GLOBAL", kOnlyBrokenLinks), kvtprefs::kOk);
    LogCapture log;
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Unable to read thresholds!  Will use defaults."));
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"Unable to read problem metrics! Will use defaults."));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"PostProcessing: Counting my cookies (yum!)"));
    // The steps before the metrics, one record each in their order, however
    // the batches group them.
    const std::vector<std::wstring> steps = {
        L"Updating SiteProperties Client and Group values", L"Generating inbound links from outbound links",
        L"Generating inbound links from Redirections", L"Generating inbound links from Duplicates",
        L"Calculating numPagesNoAuthor", L"Calculating numPagesMissingTitle", L"Calculating numPagesDuplicateTitle",
        L"Calculating numPagesMissingKeywords", L"Calculating numPagesDuplicateKeywords",
        L"Calculating numPagesMissingDescription", L"Calculating numPagesDuplicateDescription",
        L"Calculating duplicate titles,keywords, and descriptions", L"Calculating numHeavyDocuments",
        L"Calculating numHeavyPages", L"Calculating numHeavyImages", L"Calculating slow pages.",
        L"Calculating numPagesImagesNoAlt", L"Calculating numMailToLinks", L"Calculating pages_with_tidy",
        L"Calculating number of stale pages", L"Calculating number of pages with broken links",
        L"Calculating number of failed sentrels", L"Calculating number of pages with broken anchors",
        L"Updating ClientsLastScan table", L"Updating ValidIndicies"};
    std::vector<std::wstring> logged;
    for (const auto& record : log.records())
        if (record.text.rfind(L"PostProcessing: ", 0) == 0 && logged.size() < steps.size())
            logged.push_back(record.text.substr(16));
    EXPECT_EQ(logged, steps);

    EXPECT_EQ(site(L"ClientId"), 3);
    // 99 links from page to page, 20 to the broken pages and one to the
    // beacon; one redirection to a resource (the other leads out of the
    // scan, id 0); one duplicate.
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks"), 99 + 20 + 1 + 1 + 1);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks WHERE ResourceID = 101 AND ReferrerID = 203"), 1);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks WHERE ResourceID = 204 AND ReferrerID = 102"), 1);

    struct Column
    {
        const wchar_t* name;
        long long expected;
    };
    for (const Column& c : {Column{L"pages_with_missing_author", 53}, Column{L"pages_with_missing_title", 5},
                            Column{L"pages_with_duplicate_title", 5}, Column{L"pages_with_missing_keywords", 99},
                            Column{L"pages_with_duplicate_keywords", 4}, Column{L"pages_with_missing_description", 103},
                            Column{L"pages_with_duplicate_description", 0}, Column{L"duplicate_titles", 1},
                            Column{L"duplicate_keywords", 1}, Column{L"duplicate_descriptions", 0},
                            Column{L"heavy_images", 1}, Column{L"heavy_documents", 0}, Column{L"heavy_pages", 0},
                            Column{L"slow_pages", 0}, Column{L"kkmail_to", 1}, Column{L"pages_stale", 3},
                            Column{L"pages_with_broken_links", 20}, Column{L"failed_sentrels", 2},
                            Column{L"pages_with_broken_anchors", 0}, Column{L"pages_with_tidy", 0}})
        EXPECT_EQ(site(c.name), c.expected) << c.name;
    EXPECT_EQ(value(L"SELECT NextValidIndice FROM ValidIndicies WHERE TableName = 'SiteProperties'"), 2);
    EXPECT_EQ(value(L"SELECT NextValidIndice FROM ValidIndicies WHERE TableName = 'ResourceProperties'"), 209);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM ClientsLastScan"), 1) << "the client's older row is replaced";
    EXPECT_EQ(value(L"SELECT ScanId FROM ClientsLastScan WHERE ClientId = 3 AND TaskDesc = 'Nightly'"), 1);
    EXPECT_EQ(site(L"scan_end_time IS NOT NULL"), 1);

    struct Metric
    {
        int id;
        long long expected;
    };
    for (const Metric& m : {Metric{5, 1}, Metric{6, 7}, Metric{7, 2}, Metric{200, 0}, Metric{201, 2}, Metric{202, 1},
                            Metric{500, 1}, Metric{501, 1}, Metric{600, 1}, Metric{601, 1}, Metric{602, 1},
                            Metric{603, 2}, Metric{604, 2}, Metric{605, 0}, Metric{606, 1}, Metric{607, 2},
                            Metric{609, 0}, Metric{700, 1}, Metric{701, 1}, Metric{702, 1}, Metric{703, 1},
                            Metric{802, 103}, Metric{807, 0}, Metric{805, 0}, Metric{810, 0}, Metric{1009, 1},
                            Metric{1010, 1}, Metric{1006, 0}})
        EXPECT_EQ(metric(m.id), m.expected) << m.id;
    // 20 of 100 pages with broken links and 2 broken links, only that level
    // below 5: terms 10 and 5, average 7.5 of 100 pages.
    EXPECT_EQ(metric(2), 9250);
    EXPECT_EQ(metric(1), 9250);
    EXPECT_EQ(metric(4), 0) << "no privacy term";
    EXPECT_EQ(metric(3), 0);
}

// The cookie counts keep to the scan's id range (101 ... 208): a cookie of
// its last resource counts, the same cookie of another scan's resources just
// below and above the range does not.
TEST_P(PostScan, CookiesCountFromTheFirstToTheLastResourceOfTheScan)
{
    db().execute(L"INSERT INTO ResourceProperties (ScanId, ResourceID, kind, location, status, short_uri) VALUES "
                 L"(2, 100, 1, 0, 1, 'http://www.h.test/a.html'), (2, 209, 1, 0, 1, 'http://www.h.test/b.html');"
                 L"INSERT INTO SetCookie (ResourceID, name, domain, privacy_classification, is_persistent, expires, value) "
                 L"VALUES (100, 'ad', 'ads.other.test', 0, 0, NULL, 'z'), (208, 'ad', 'ads.other.test', 0, 0, NULL, 'z'), "
                 L"(209, 'ad', 'ads.other.test', 0, 0, NULL, 'z')",
                 {}, 0);
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    struct Metric
    {
        int id;
        long long expected;
    };
    // The fixture's counts, and one more where the cookie of 208 counts.
    for (const Metric& m : {Metric{600, 2}, Metric{601, 2}, Metric{602, 2}, Metric{604, 3}, Metric{606, 1},
                            Metric{607, 3}, Metric{609, 1}, Metric{1006, 1}})
        EXPECT_EQ(metric(m.id), m.expected) << m.id;
}

// The links and the spelling errors are those of the scan's resources
// whether or not their ids fill the range 101 ... 208: an id of the range
// that is another scan's, nobody's, or given twice in place of another.
TEST_P(PostScan, LinksKeepToTheScansResourcesWithGapsInTheirIds)
{
    const struct
    {
        const char* name;
        const wchar_t* change;
        long long inbound;
        long long spelling;
    } cases[] = {
        {"every id of the range the scan's", L"", 122 + 2, 7 + 1},
        {"207 another scan's", L"UPDATE ResourceProperties SET ScanId = 2 WHERE ResourceID = 207", 122, 7},
        {"207 nobody's", L"DELETE FROM ResourceProperties WHERE ResourceID = 207", 122, 7},
        {"206 twice, 207 nobody's", L"UPDATE ResourceProperties SET ResourceID = 206 WHERE ResourceID = 207", 122, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture afresh, in one transaction.
        std::wstring fresh = L"BEGIN;\n";
        for (const wchar_t* table : {L"ResourceProperties", L"OutboundLinks", L"MetaData", L"SetCookie", L"Sentrels",
                                     L"FailedSentrels", L"SpellCheck", L"StartupParameters", L"TasksLog", L"JobsLog",
                                     L"Clients", L"ClientsLastScan", L"SiteProperties", L"SiteProperties2",
                                     L"InboundLinks", L"ValidIndicies"})
            fresh += L"DELETE FROM " + std::wstring(table) + L";\n";
        fresh += FixtureScan() +
                 L"INSERT INTO OutboundLinks (ResourceID, OutResourceID, outbound_type) VALUES (101, 207, 0), "
                 L"(207, 102, 0); INSERT INTO SpellCheck (ResourceID, ErrorCount) VALUES (207, 1);\n" +
                 c.change + L";\nCOMMIT";
        db().execute(fresh, {}, 0);
        ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
        EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks"), c.inbound);
        EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks WHERE ResourceID = 207 OR ReferrerID = 207"),
                  c.inbound - 122);
        EXPECT_EQ(metric(6), c.spelling);
    }
}

// The page counts and the inbound links of redirections and duplicates are
// the scan's own: another scan's resources whose ids fall in the scan's range
// count for nothing, and the scan's own at the range's end count. A mail
// link counts whatever the case of its scheme; the redirections' links come
// in the order of the scan's resources by status, location and kind.
TEST_P(PostScan, CountsAndLinksKeepToTheScansOwnResourcesInItsIdRange)
{
    db().execute(L"INSERT INTO ResourceProperties (ScanId, ResourceID, kind, location, status, Title, short_uri, "
                 L"file_size, redirected_to, duplicate) VALUES "
                 L"(2, 150, 1, 0, 1, '', 'MailTo:b@h.test', 1000, 101, 102), "
                 L"(2, 196, 10, 0, 1, NULL, 'http://www.h.test/other.html', 1000, NULL, NULL), "
                 L"(2, 90, 1, 0, 1, '', 'mailto:c@h.test', 1000, 101, NULL), "
                 L"(1, 209, 9, 0, 2, NULL, 'mailto:d@h.test', NULL, NULL, NULL), "
                 L"(1, 210, 1, 0, 0, NULL, 'http://www.h.test/moved.html', NULL, 102, 103)",
                 {}, 0);
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    // The fixture's counts; the mail links are its MAILTO: and the scan's own
    // mailto: at the range's end.
    const std::pair<const wchar_t*, long long> counts[] = {
        {L"pages_with_missing_title", 5}, {L"pages_with_missing_author", 53}, {L"pages_with_missing_keywords", 99},
        {L"pages_with_missing_description", 103}, {L"kkmail_to", 2}};
    for (const auto& [column, expected] : counts)
        EXPECT_EQ(site(column), expected) << kirva::WideToUtf8(column);
    // The fixture's links, and the redirection and the duplicate of 210.
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks"), 122 + 2);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks WHERE (ResourceID = 101 AND ReferrerID IN (150, 90)) OR "
                    L"(ResourceID = 150 AND ReferrerID = 102)"),
              0)
        << "another scan's redirections and duplicates";
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks WHERE ResourceID = 102 AND ReferrerID = 210"), 1);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks WHERE ResourceID = 210 AND ReferrerID = 103"), 1);
    if (GetParam() == kvtdb::DbBackEnd::Sqlite) {
        const kvtdb::DbRows order = db().query(
            L"SELECT ReferrerID FROM InboundLinks WHERE ReferrerID IN (203, 210) ORDER BY rowid", {}, 0);
        ASSERT_EQ(order.rows.size(), 2u);
        EXPECT_EQ(kvtdb::ValueInteger(order.rows[0][0]), 210) << "the broken redirection (status 0) first";
        EXPECT_EQ(kvtdb::ValueInteger(order.rows[1][0]), 203);
    }
}

TEST_P(PostScan, AScanWithoutResourcesCountsNothing)
{
    db().execute(L"DELETE FROM ResourceProperties", {}, 0);
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    for (int id : {200, 201, 501, 600, 602, 609, 702, 703})
        EXPECT_EQ(metric(id), 0) << id;
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks"), 0);
}

TEST_P(PostScan, DefaultsWarnAndEqualLevelsWeighAlike)
{
    m_properties.scan_status = 4;  // stopped: the client's last scan stays
    LogCapture log;
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Unable to read thresholds!  Will use defaults."));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Unable to read problem metrics! Will use defaults."));
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"PostProcessing: Updating ClientsLastScan table"));
    EXPECT_EQ(value(L"SELECT ScanId FROM ClientsLastScan"), 0);
    EXPECT_GT(metric(2), 0);
    EXPECT_LT(metric(2), 10000);
    EXPECT_EQ(metric(1), metric(2)) << "every level 3: weighted and unweighted agree";
    EXPECT_EQ(metric(3), metric(4));
}

TEST_P(PostScan, WithoutHtmlPagesEveryScoreIsZero)
{
    db().execute(L"UPDATE SiteProperties SET kkhtml = 0", {}, 0);
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    for (int id : {1, 2, 3, 4})
        EXPECT_EQ(metric(id), 0) << id;
}

TEST_P(PostScan, WithoutStartTimeNoPageIsStale)
{
    m_properties.scan_start_time.time = 0;
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    EXPECT_EQ(site(L"pages_stale"), 0);
}

TEST_P(PostScan, FailureInTheLastBatchLeavesEverythingAsLoaded)
{
    if (GetParam() == kvtdb::DbBackEnd::Postgres)
        db().execute(L"CREATE FUNCTION kirva_refuse() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
                     L"LANGUAGE plpgsql; CREATE TRIGGER refuse BEFORE UPDATE OF scan_end_time ON SiteProperties "
                     L"FOR EACH ROW EXECUTE FUNCTION kirva_refuse()",
                     {}, 0);
    else
        db().execute(L"CREATE TRIGGER refuse BEFORE UPDATE OF scan_end_time ON SiteProperties "
                     L"BEGIN SELECT RAISE(ABORT, 'refused'); END",
                     {}, 0);
    LogCapture log;
    EXPECT_FALSE(bcp::postProcessScanData(m_properties, 1));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"PostProcessing: Calculating updateScanEndTime"));
    EXPECT_EQ(site(L"pages_with_missing_title"), 999);
    EXPECT_EQ(site(L"ClientId IS NULL"), 1);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks"), 0);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM SiteProperties2"), 0);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM ValidIndicies"), 0);
}

// A read apart that fails (a table it reads is gone) fails the post-scan:
// nothing the writer did before stays.
TEST_P(PostScan, AFailedReadLeavesEverythingAsLoaded)
{
    db().execute(L"DROP TABLE Tidy", {}, 0);
    LogCapture log;
    EXPECT_FALSE(bcp::postProcessScanData(m_properties, 1));
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"PostProcessing: Calculating numPagesNoAuthor"));
    EXPECT_FALSE(log.contains(kirva::log::WARNING, L"PostProcessing: Calculating number of pages with broken links"));
    EXPECT_EQ(site(L"pages_with_missing_title"), 999);
    EXPECT_EQ(site(L"ClientId IS NULL"), 1);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks"), 0);
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM SiteProperties2"), 0);
}

// The reads apart run beside the writer on the scan as loaded (none of the
// writer's rows); their rows are written in their batch's place, in order.
TEST_P(PostScan, ReadsApartSeeTheScanAsLoadedAndAreWrittenInPlace)
{
    const std::vector<PostScanBatch> batches = ParsePostScanTemplate(
        "-- batch: Writes\nINSERT INTO SiteProperties2 VALUES (%{ScanID}, 1, 7);\n"
        "-- batch: Reads\nDELETE FROM SiteProperties2 WHERE PropertyID = 1;\n-- read apart:\n"
        "SELECT %{ScanID}, 2, COUNT(*) FROM SiteProperties2\nUNION ALL\n"
        "SELECT %{ScanID}, 3, COUNT(*) FROM ResourceProperties WHERE ScanId = %{ScanID}\nORDER BY 2;\n"
        "-- with each row:\nINSERT INTO SiteProperties2 VALUES (?, ?, ?);\n"
        "-- batch: Counts them\nINSERT INTO SiteProperties2 SELECT %{ScanID}, 4, COUNT(*) FROM SiteProperties2;\n"
        "-- batch: Reads again\n-- read apart:\nSELECT MAX(ResourceID) FROM ResourceProperties;\n"
        "-- with each row:\nUPDATE SiteProperties SET kkhtml = ? WHERE ScanId = %{ScanID};\n");
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1, batches));
    EXPECT_EQ(metricRows(1), 0);
    EXPECT_EQ(metric(2), 0) << "the writer's row is not seen apart";
    EXPECT_EQ(metric(3), 108);
    EXPECT_EQ(metric(4), 2) << "written before the next batch";
    EXPECT_EQ(site(L"kkhtml"), 208);
}

TEST_P(PostScan, SecondRunReplacesOnlyTheScoresAndBeacons)
{
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    for (int id : {1, 2, 3, 4, 500, 501})
        EXPECT_EQ(metricRows(id), 1) << id;
    for (int id : {5, 6, 201, 600, 807, 1000, 1010})
        EXPECT_EQ(metricRows(id), 2) << id;
    EXPECT_EQ(value(L"SELECT COUNT(*) FROM InboundLinks"), 2 * 122) << "the inbound links are added again";
}

TEST_P(PostScan, MetaNamesOfAnyCaseCountAlikeForPagesAndTexts)
{
    db().execute(L"INSERT INTO MetaData (ResourceID, m_name, m_content) VALUES (105, 'KEYWORDS', 'a,b'), "
                 L"(106, 'KeyWords', 'a,b'), (107, 'Description', 'd'), (108, 'DESCRIPTION', 'd')",
                 {}, 0);
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    EXPECT_EQ(site(L"pages_with_duplicate_keywords"), 6);
    EXPECT_EQ(site(L"duplicate_keywords"), 1);
    EXPECT_EQ(site(L"pages_with_missing_keywords"), 97);
    EXPECT_EQ(site(L"pages_with_duplicate_description"), 2);
    EXPECT_EQ(site(L"duplicate_descriptions"), 1);
    EXPECT_EQ(site(L"pages_with_missing_description"), 101);
}

TEST_P(PostScan, PagesAndCookiesAreCountedByPrivacyLevel)
{
    db().execute(L"UPDATE ResourceProperties SET policy_class = 2 WHERE ResourceID BETWEEN 101 AND 110; "
                 L"UPDATE ResourceProperties SET policy_class = 5 WHERE ResourceID = 111; "
                 L"UPDATE ResourceProperties SET policy_class = 6 WHERE ResourceID = 112",
                 {}, 0);
    ASSERT_TRUE(bcp::postProcessScanData(m_properties, 1));
    // Every level has its row, a level without pages or cookies counts 0;
    // the pages of level 6 are in none.
    struct Metric
    {
        int id;
        long long expected;
    };
    for (const Metric& m : {Metric{1000, 0}, Metric{1001, 0}, Metric{1002, 10}, Metric{1003, 0}, Metric{1004, 0},
                            Metric{1005, 1}, Metric{1006, 0}, Metric{1007, 0}, Metric{1008, 0}, Metric{1009, 1},
                            Metric{1010, 1}}) {
        EXPECT_EQ(metricRows(m.id), 1) << m.id;
        EXPECT_EQ(metric(m.id), m.expected) << m.id;
    }
    EXPECT_EQ(metricRows(1011), 0);
}

KIRVA_DB_BACKENDS(PostScan);

TEST(PostScanSqlite, TaskTablesOfAnotherCatalogAreAttached)
{
    kirva::testing::TempHome home;
    kvtdb::testing::TestCatalog system(kvtdb::DbBackEnd::Sqlite);
    kvtdb::DbConnectParams scans = system.params();
    scans.catalog += L"_scans";
    ASSERT_TRUE(kvtdb::testing::NameSecondScansCatalog(system.params(), scans.catalog));
    const auto scansDb = kvtdb::OpenDriver(scans);
    scansDb->execute(FixtureScan(), {}, 0);  // its own task tables name client 3
    const auto systemDb = kvtdb::OpenDriver(system.params());
    systemDb->execute(L"INSERT INTO TasksLog VALUES (77, 'Nightly', 5, 8); INSERT INTO JobsLog VALUES (8, 'Acme'); "
                      L"INSERT INTO Clients VALUES (4, 'Acme')",
                      {}, 0);
    SiteProperties properties;
    properties.ScanId = 1;
    properties.scan_status = 7;
    properties.starting_uri = L"http://www.h.test/index.html";
    ASSERT_TRUE(bcp::postProcessScanData(properties, 1));
    const auto rows = scansDb->query(L"SELECT ClientId FROM SiteProperties WHERE ScanId = 1", {}, 0).rows;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(kvtdb::ValueInteger(rows[0][0]), 4) << "the client comes from the system catalog";
}

}  // namespace
