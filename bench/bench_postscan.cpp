// Post-scan processing of a generated scan (30 links a page, meta tags,
// cookies, rule failures, spelling errors) at 10,000 and 100,000 resources:
// the time of every batch at both sizes and the ratio between them, to show
// which batch grows faster than the scan. SQLite always; PostgreSQL too when
// KIRVA_TEST_PG names a server (testing/pg/start-postgres.sh).
#include "scanner/postscan/PostScan.h"

#include "common/db/ComponentPrefs.h"
#include "common/db/tests/DbTestCatalog.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"
#include "testing/LogCapture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvtdb::DbValue;

constexpr int kLinksPerPage = 30;

void Load(kvtdb::IDbDriver& db, const wchar_t* table, std::size_t columns, long long count,
          const std::function<void(long long, std::vector<DbValue>&)>& fill)
{
    long long next = 0;
    db.bulkLoad(table, [&](std::vector<DbValue>& row) {
        if (next == count)
            return false;
        row.assign(columns, DbValue{});
        fill(next++, row);
        return true;
    });
}

// Resources 1 ... n of scan 1: pages but every tenth (an image, every
// hundredth outside), every fiftieth broken; each page links to the next 30.
void LoadScan(kvtdb::IDbDriver& db, long long n)
{
    const auto columns = [&](const wchar_t* table) { return db.tableColumns(table).size(); };
    // PostgreSQL answers the column names in lower case.
    const auto index = [&](const wchar_t* table, const wchar_t* column) {
        const auto names = db.tableColumns(table);
        const auto it = std::find_if(names.begin(), names.end(), [&](const std::wstring& name) {
            return kirva::AsciiLower(name) == kirva::AsciiLower(column);
        });
        if (it == names.end())
            throw std::runtime_error("no column " + kirva::WideToUtf8(column));
        return static_cast<std::size_t>(it - names.begin());
    };
    const std::size_t kScan = index(L"ResourceProperties", L"ScanId"), kId = index(L"ResourceProperties", L"ResourceID"),
                      kKind = index(L"ResourceProperties", L"kind"), kLocation = index(L"ResourceProperties", L"location"),
                      kStatus = index(L"ResourceProperties", L"status"), kTitle = index(L"ResourceProperties", L"Title"),
                      kSize = index(L"ResourceProperties", L"file_size"),
                      kShort = index(L"ResourceProperties", L"short_uri"),
                      kModified = index(L"ResourceProperties", L"last_modified");
    Load(db, L"ResourceProperties", columns(L"ResourceProperties"), n, [&](long long i, std::vector<DbValue>& row) {
        const long long id = i + 1;
        row[kScan] = 1LL;
        row[kId] = id;
        row[kKind] = id % 10 == 0 ? 4LL : 1LL;
        row[kLocation] = id % 100 == 0 ? 1LL : 0LL;
        row[kStatus] = id % 50 == 0 ? 0LL : 1LL;
        row[kTitle] = L"Title " + std::to_wstring(id % (n / 3));
        row[kSize] = (id * 7919) % 120000;
        row[kShort] = L"http://www.h.test/p" + std::to_wstring(id) + L".html";
        row[kModified] = std::wstring(id % 7 == 0 ? L"2025-01-01 00:00:00" : L"2026-05-01 00:00:00");
    });
    const std::size_t oFrom = index(L"OutboundLinks", L"ResourceID"), oTo = index(L"OutboundLinks", L"OutResourceID"),
                      oType = index(L"OutboundLinks", L"outbound_type");
    Load(db, L"OutboundLinks", columns(L"OutboundLinks"), n * kLinksPerPage, [&](long long i, std::vector<DbValue>& row) {
        const long long from = i / kLinksPerPage + 1;
        row[oFrom] = from;
        row[oTo] = (from + i % kLinksPerPage) % n + 1;
        row[oType] = i % 5;
    });
    const std::size_t mId = index(L"MetaData", L"ResourceID"), mName = index(L"MetaData", L"m_name"),
                      mContent = index(L"MetaData", L"m_content");
    Load(db, L"MetaData", columns(L"MetaData"), n, [&](long long i, std::vector<DbValue>& row) {
        row[mId] = i + 1;
        row[mName] = std::wstring(i % 3 == 0 ? L"author" : i % 3 == 1 ? L"keywords" : L"description");
        row[mContent] = L"text " + std::to_wstring(i % 1000);
    });
    const std::size_t cId = index(L"SetCookie", L"ResourceID"), cDomain = index(L"SetCookie", L"domain"),
                      cClass = index(L"SetCookie", L"privacy_classification"),
                      cPersistent = index(L"SetCookie", L"is_persistent"), cExpires = index(L"SetCookie", L"expires");
    Load(db, L"SetCookie", columns(L"SetCookie"), n / 20, [&](long long i, std::vector<DbValue>& row) {
        row[cId] = i * 20 + 1;
        row[cDomain] = std::wstring(i % 2 ? L".h.test" : L".ads.test");
        row[cClass] = i % 5;
        row[cPersistent] = i % 2;
        row[cExpires] = std::wstring(L"2035-01-01 00:00:00");
    });
    const std::size_t fId = index(L"FailedSentrels", L"ResourceID"), fRule = index(L"FailedSentrels", L"SentrelID"),
                      fTest = index(L"FailedSentrels", L"SentrelTestID"), fScan = index(L"FailedSentrels", L"ScanID");
    Load(db, L"FailedSentrels", columns(L"FailedSentrels"), n / 10, [&](long long i, std::vector<DbValue>& row) {
        row[fId] = i * 10 + 1;
        row[fRule] = 1 + i % 2;
        row[fTest] = 1LL;
        row[fScan] = 1LL;
    });
    db.execute(L"INSERT INTO Sentrels (SentrelID, ScanID, ResourceID, SentrelSeverity, SentrelName) VALUES "
               L"(1, 1, 0, 3, 'PESP_DataLeaks'), (2, 1, 5, 4, 'PEPP_PIICollection');"
               L"INSERT INTO SpellCheck (ResourceID, ErrorCount) VALUES (1, 3), (2, 4);"
               L"INSERT INTO SiteProperties (ScanId, kkhtml, broken_links, scan_start_time, starting_uri) VALUES "
               L"(1, " + std::to_wstring(n * 9 / 10) + L", " + std::to_wstring(n / 50) +
                   L", '2026-06-01 00:00:00', 'http://www.h.test/')",
               {}, 0);
    db.execute(L"ANALYZE", {}, 0);
}

struct Run
{
    double totalSeconds = 0;
    std::vector<std::pair<std::wstring, double>> batches;  // label, seconds
};

// One post-scan run over a new catalog; the batch times come from the
// database layer's own elapsed-time records.
Run PostProcess(kvtdb::DbBackEnd backEnd, long long resources)
{
    kirva::testing::TempHome home;
    kvtdb::testing::TestCatalog catalog(backEnd);
    const auto& p = catalog.params();
    kvtdb::testing::NameSecondScansCatalog(p, p.catalog);
    LoadScan(*kvtdb::OpenDriver(p), resources);

    SiteProperties properties;
    properties.ScanId = 1;
    properties.scan_status = 7;
    properties.scan_start_time.time = 1780272000;  // 2026-06-01
    properties.starting_uri = L"http://www.h.test/";
    kirva::testing::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    if (!bcp::postProcessScanData(properties, 1))
        std::fprintf(stderr, "post-scan processing failed\n");
    Run run;
    run.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::wstring label;
    for (const auto& r : log.records()) {
        if (r.text.starts_with(L"PostProcessing: ")) {
            label = r.text.substr(16);
        } else if (r.text.starts_with(L"CBulkExec::exec() elapsed time: ") && !label.empty()) {
            run.batches.emplace_back(label, std::wcstod(r.text.c_str() + 32, nullptr));
            label.clear();  // the next elapsed time may be the commit's
        }
    }
    return run;
}

void BM_PostScan(benchmark::State& state, kvtdb::DbBackEnd backEnd)
{
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\BenchPostScan", L"server");
    if (backEnd == kvtdb::DbBackEnd::Postgres && !std::getenv("KIRVA_TEST_PG")) {
        state.SkipWithError("KIRVA_TEST_PG names no PostgreSQL server");
        return;
    }
    for (auto _ : state) {
        const Run small = PostProcess(backEnd, 10000);
        const Run large = PostProcess(backEnd, 100000);
        state.counters["seconds_10k"] = small.totalSeconds;
        state.counters["seconds_100k"] = large.totalSeconds;
        std::fprintf(stderr, "%-70s %10s %10s %7s\n", kvtdb::testing::BackEndName(backEnd), "10k ms", "100k ms", "ratio");
        for (std::size_t i = 0; i < small.batches.size() && i < large.batches.size(); ++i) {
            const double a = small.batches[i].second * 1000, b = large.batches[i].second * 1000;
            std::fprintf(stderr, "%-70s %10.1f %10.1f %7.1f\n", kirva::WideToUtf8(large.batches[i].first).c_str(), a, b,
                         a > 0 ? b / a : 0.0);
        }
    }
}

BENCHMARK_CAPTURE(BM_PostScan, sqlite, kvtdb::DbBackEnd::Sqlite)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PostScan, postgres, kvtdb::DbBackEnd::Postgres)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
