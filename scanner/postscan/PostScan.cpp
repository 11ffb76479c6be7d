#include "scanner/postscan/PostScan.h"

#include "common/db/BulkExec.h"
#include "common/db/ComError.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/ConnString.h"
#include "common/db/SqlIdentifier.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"
#include "scanner/postscan/PostProcessParameters.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/server/ThreadStates.h"

#include "generated/db/PostScanSql.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr DWORD kDbCategory = 0x1000;
constexpr int kPostScanThreadState = 41;
constexpr LONG kScanCompleted = 7;
constexpr long kThresholdsPreference = 6;
constexpr long kProblemMetricsPreference = 7;

// The pages a content-rule count looks at, and where its failures come from.
constexpr const char* kFailuresInIdRange = "f.ResourceID BETWEEN %{FirstResourceID} AND %{LastResourceID}";
const std::map<std::string, std::pair<const char*, const char*>> kRuleScopes = {
    {"any", {"", kFailuresInIdRange}},
    {"not-secure", {"AND lower(COALESCE(r.short_uri, '')) NOT LIKE 'https://%'", kFailuresInIdRange}},
    {"secure-by-scan", {"AND lower(r.short_uri) LIKE 'https://%'", "f.ScanID = %{ScanID}"}},
};
// The weight of a quotient term: the same for every level, or more for the lower levels.
const std::map<std::string, const char*> kTermWeights = {{"unweighted", "0.5"}, {"weighted", "((5.0 - lvl) / 4)"}};

std::string Replaced(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

[[noreturn]] void Malformed(const std::string& line)
{
    throw std::invalid_argument("malformed post-scan template line: " + line);
}

// "-- <marker>: <word> <word> ... <rest>": the words and the rest.
std::vector<std::string> MarkerFields(const std::string& line, std::size_t words)
{
    std::istringstream in(line.substr(line.find(':') + 1));
    std::vector<std::string> fields(words + 1);
    for (std::size_t i = 0; i < words; ++i)
        if (!(in >> fields[i]))
            Malformed(line);
    std::getline(in >> std::ws, fields[words]);
    if (fields[words].empty())
        Malformed(line);
    return fields;
}

bool StartsWith(const std::string& line, std::string_view prefix) { return line.rfind(prefix, 0) == 0; }

bool IsMarker(const std::string& line)
{
    for (const char* marker : {"-- batch:", "-- rule:", "-- quality:", "-- privacy:", "-- template:"})
        if (StartsWith(line, marker))
            return true;
    return false;
}

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

constexpr std::string_view kReadApart = "-- read apart:";
constexpr std::string_view kWithEachRow = "-- with each row:";

bool IsPartMarker(const std::string& line) { return line == kReadApart || line == kWithEachRow; }

std::map<std::string, std::string> Templates(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> templates;
    std::string* current = nullptr;
    for (const std::string& line : lines) {
        if (IsMarker(line))
            current = StartsWith(line, "-- template:") ? &templates[MarkerFields(line, 0)[0]] : nullptr;
        else if (current && (!StartsWith(line, "--") || IsPartMarker(line)))
            *current += line + "\n";
    }
    return templates;
}

// A batch's SQL as its lines come: its own statements, then the query read
// apart and the statement that writes each of its rows.
struct BatchSql
{
    enum class Part { kOwn, kRead, kWrite };
    std::string own;
    std::string read;
    std::string write;
    Part part = Part::kOwn;

    void add(const std::string& line)
    {
        if (line == kReadApart) {
            if (part != Part::kOwn)
                Malformed(line);
            part = Part::kRead;
        } else if (line == kWithEachRow) {
            if (part != Part::kRead || read.empty())
                Malformed(line);
            part = Part::kWrite;
        } else if (!StartsWith(line, "--") && !line.empty()) {
            (part == Part::kOwn ? own : part == Part::kRead ? read : write) += line + "\n";
        }
    }
};

PostScanBatch Batch(const std::string& label, const BatchSql& sql, const std::string& fills = {})
{
    if (sql.part != BatchSql::Part::kOwn && sql.write.empty())
        Malformed("-- batch: " + label);
    return {kirva::AnsiToWide(label), kirva::AnsiToWide(sql.own), kirva::AnsiToWide(sql.read),
            kirva::AnsiToWide(sql.write), kirva::AnsiToWide(fills), {}};
}

// A batch of a shared form, its placeholders filled.
BatchSql FormSql(const std::string& text)
{
    BatchSql sql;
    for (const std::string& line : Lines(text))
        sql.add(line);
    return sql;
}

// Where the batches find the task tables of the system catalog: in the scans
// catalog's own default schema when both catalogs are one; otherwise in the
// attached catalog of that name (SQLite) or the schema of that name (PostgreSQL).
CStdStr TaskTablesSchema(CBulkExec& exec, const CStdStr& systemCatalog)
{
    if (exec.backEnd() == kvtdb::DbBackEnd::Postgres)
        return kirva::AsciiLower(systemCatalog) == kirva::AsciiLower(exec.catalog()) ? L"public" : systemCatalog;
    return systemCatalog == exec.catalog() ? L"main" : systemCatalog;
}

// The lowest and highest id of the scan's resources, read once: the batches
// keep to that range, and no index gives it without reading every entry of
// the scan. The batches never change the scan's resources.
struct ScanResourceIds
{
    std::optional<std::pair<long long, long long>> range;
    // Every id of the range is one of the scan's resources.
    bool filled = false;
};

ScanResourceIds ResourceIdRange(CBulkExec& exec, LONG scanId)
{
    kvtdb::DbRows rows;
    if (!exec.query(L"SELECT MIN(ResourceID), MAX(ResourceID), COUNT(*) FROM ResourceProperties WHERE ScanId = ?",
                    {static_cast<long long>(scanId)}, rows))
        throw std::runtime_error("the scan's resource ids cannot be read");
    if (rows.rows.empty() || kvtdb::IsNull(rows.rows[0][0]))
        return {};
    const long long first = kvtdb::ValueInteger(rows.rows[0][0]);
    const long long last = kvtdb::ValueInteger(rows.rows[0][1]);
    const long long count = kvtdb::ValueInteger(rows.rows[0][2]);
    // The scan's ids fill the range when the rows of the range are all the
    // scan's and their distinct ids as many as the range holds. The index by
    // id gives both in its order, without a sort.
    kvtdb::DbRows inRange;
    if (!exec.query(L"SELECT (SELECT COUNT(*) FROM ResourceProperties WHERE ResourceID BETWEEN ? AND ?), "
                    L"(SELECT COUNT(*) FROM (SELECT DISTINCT ResourceID FROM ResourceProperties "
                    L"WHERE ResourceID BETWEEN ? AND ?) d)",
                    {first, last, first, last}, inRange) ||
        inRange.rows.empty())
        throw std::runtime_error("the scan's resource ids cannot be read");
    const bool filled = kvtdb::ValueInteger(inRange.rows[0][0]) == count &&
                        kvtdb::ValueInteger(inRange.rows[0][1]) == last - first + 1;
    return {std::pair{first, last}, filled};
}

// The reads of the batches that read apart, in the batches' order, on a
// connection of its own while the writer runs the batches: they see the scan
// as its export committed it, none of the writer's changes.
class CReadsApart
{
public:
    struct Read
    {
        CStdStr label;
        CStdStr sql;
    };
    CReadsApart(const kvtdb::DbConnectParams& database, std::vector<Read> reads)
        : m_reads(std::move(reads)), m_thread([this, database] { run(database); })
    {}
    ~CReadsApart()
    {
        {
            std::lock_guard guard(m_lock);
            m_stopped = true;
        }
        m_thread.join();
    }
    CReadsApart(const CReadsApart&) = delete;
    CReadsApart& operator=(const CReadsApart&) = delete;

    // The rows of the next read, once it is done; throws when it failed.
    kvtdb::DbRows next()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_done.size() > m_taken || m_failed; });
        if (m_done.size() == m_taken)
            throw std::runtime_error("a read apart failed");
        return std::move(m_done[m_taken++]);
    }

private:
    void run(const kvtdb::DbConnectParams& database)
    {
        try {
            const std::unique_ptr<kvtdb::IDbDriver> driver = kvtdb::OpenDriver(database);
            // One snapshot for all of them.
            driver->execute(L"BEGIN TRANSACTION", {}, 0);
            for (const Read& read : m_reads) {
                if (std::lock_guard guard(m_lock); m_stopped)
                    break;
                const auto start = std::chrono::steady_clock::now();
                kvtdb::DbRows rows = driver->query(read.sql, {}, 0);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                CKirvaRunTime::Warning(kDbCategory, L"PostProcessing read apart in %.3f s: %s", took.count(), read.label);
                {
                    std::lock_guard guard(m_lock);
                    m_done.push_back(std::move(rows));
                }
                m_changed.notify_all();
            }
            driver->execute(L"ROLLBACK TRANSACTION", {}, 0);
            return;
        } catch (const kvtdb::CDbError& e) {
            TrapComError(e, nullptr, 0);
        } catch (const std::exception&) {
            CKirvaRunTime::Error(L"The post-scan's reads apart failed.");
        }
        {
            std::lock_guard guard(m_lock);
            m_failed = true;
        }
        m_changed.notify_all();
    }

    const std::vector<Read> m_reads;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<kvtdb::DbRows> m_done;
    std::size_t m_taken = 0;
    bool m_stopped = false;
    bool m_failed = false;
    std::thread m_thread;  // last: it starts once the rest is made
};

}  // namespace

std::vector<PostScanBatch> ParsePostScanTemplate(std::string_view text)
{
    const std::vector<std::string> lines = Lines(text);
    const std::map<std::string, std::string> templates = Templates(lines);
    const auto form = [&](const char* name, const std::string& line) -> const std::string& {
        const auto it = templates.find(name);
        if (it == templates.end())
            Malformed(line);
        return it->second;
    };

    std::vector<PostScanBatch> batches;
    // The batch being read: its label and SQL.
    bool reading = false;
    std::string label;
    BatchSql sql;
    std::string fills;
    std::vector<CStdStr> also;
    const auto close = [&] {
        if (reading) {
            batches.push_back(Batch(label, sql, fills));
            batches.back().also = std::move(also);
        }
        also.clear();
        reading = false;
    };
    for (const std::string& line : lines) {
        if (!IsMarker(line)) {
            if (reading && StartsWith(line, "-- fills:"))
                fills = MarkerFields(line, 0)[0];
            else if (reading && StartsWith(line, "-- also:"))
                also.push_back(kirva::AnsiToWide(MarkerFields(line, 0)[0]));
            else if (reading)
                sql.add(line);
            continue;
        }
        close();
        if (StartsWith(line, "-- batch:")) {
            reading = true;
            label = MarkerFields(line, 0)[0];
            sql = {};
            fills.clear();
        } else if (StartsWith(line, "-- rule:")) {
            const auto f = MarkerFields(line, 3);  // id, rule name, scope, label
            const auto scope = kRuleScopes.find(f[2]);
            if (scope == kRuleScopes.end())
                Malformed(line);
            std::string rule = form("rule", line);
            rule = Replaced(rule, "%{RuleScope}", scope->second.first);
            rule = Replaced(rule, "%{RuleFailures}", scope->second.second);
            rule = Replaced(rule, "%{RuleID}", f[0]);
            rule = Replaced(rule, "%{RuleName}", f[1]);
            batches.push_back(Batch(f[3], FormSql(rule)));
        } else if (StartsWith(line, "-- quality:") || StartsWith(line, "-- privacy:")) {
            const auto f = MarkerFields(line, 2);  // property id, weighting, label
            const auto weight = kTermWeights.find(f[1]);
            if (weight == kTermWeights.end())
                Malformed(line);
            std::string quotient = form(StartsWith(line, "-- quality:") ? "quality" : "privacy", line);
            quotient = Replaced(quotient, "%{QuotientID}", f[0]);
            quotient = Replaced(quotient, "%{TermWeight}", weight->second);
            batches.push_back(Batch(f[2], FormSql(quotient)));
        }
    }
    close();
    return batches;
}

const std::vector<PostScanBatch>& PostScanBatches(kvtdb::DbBackEnd backEnd)
{
    static const std::vector<PostScanBatch> sqlite = ParsePostScanTemplate(kvtdb::postscan::kSqlite);
    static const std::vector<PostScanBatch> postgres = ParsePostScanTemplate(kvtdb::postscan::kPostgres);
    return backEnd == kvtdb::DbBackEnd::Postgres ? postgres : sqlite;
}

namespace bcp {

bool postProcessScanData(const SiteProperties& properties, LONG scanId)
{
    return postProcessScanData(properties, scanId, {});
}

bool postProcessScanData(const SiteProperties& properties, LONG scanId, const std::vector<PostScanBatch>& batches)
{
    SetThreadState(kPostScanThreadState, true);
    CConnString connection;
    connection.readSettings();
    const CStdStr systemCatalog = connection.catalog();

    CComponentPrefs preferences;
    CXTree thresholds;
    if (preferences.getPreferences(kThresholdsPreference, L"GLOBAL", thresholds) != kvtprefs::kOk) {
        CKirvaRunTime::Warning(kDbCategory, L"Unable to read thresholds!  Will use defaults.");
    }
    CXTree metrics;
    if (preferences.getPreferences(kProblemMetricsPreference, L"GLOBAL", metrics) != kvtprefs::kOk) {
        CKirvaRunTime::Warning(kDbCategory, L"Unable to read problem metrics! Will use defaults.");
    }
    // The catalog name goes into the SQL as it stands.
    if (!kvtdb::IsPlainName(systemCatalog)) {
        CKirvaRunTime::Error(L"bcp::postProcessScanData: invalid catalog name \"%s\".", systemCatalog);
        return false;
    }

    CBulkExec exec(true, systemCatalog);
    // The batches read the scan's tables and fill tables without indexes
    // (made after, with a cache of their own): SQLite's cache of 16 MiB filled
    // up whole in the inbound links and set the engine's peak of the main
    // job, without making the post-scan any shorter than 4 MiB.
    exec.setCacheKiB(4096);
    try {
        const ScanResourceIds ids = ResourceIdRange(exec, scanId);
        const PostProcessParameters parameters(scanId, thresholds, metrics, properties.scan_start_time.time,
                                               properties.starting_uri, TaskTablesSchema(exec, systemCatalog),
                                               ids.range, ids.filled);
        const bool clientsLastScan = properties.scan_status == kScanCompleted && properties.ScanId != 0;
        std::vector<const PostScanBatch*> run;
        std::vector<CReadsApart::Read> reads;
        for (const PostScanBatch& batch : batches.empty() ? PostScanBatches(exec.backEnd()) : batches) {
            if (batch.label == kClientsLastScanBatch && !clientsLastScan)
                continue;
            run.push_back(&batch);
            if (!batch.read.empty())
                reads.push_back({batch.label, parameters.expand(batch.read)});
        }
        std::optional<CReadsApart> apart;
        if (!reads.empty())
            apart.emplace(exec.connectParams(), std::move(reads));
        const auto runs = [&](const PostScanBatch& batch) {
            if (!batch.sql.empty() && !exec.exec(parameters.expand(batch.sql), batch.fills))
                return false;
            if (batch.read.empty())
                return true;
            const kvtdb::DbRows rows = apart->next();
            const CStdStr write = parameters.expand(batch.write);
            return std::all_of(rows.rows.begin(), rows.rows.end(),
                               [&](const std::vector<kvtdb::DbValue>& row) { return exec.exec(write, row); });
        };
        for (const PostScanBatch* batch : run) {
            CKirvaRunTime::Warning(kDbCategory, L"PostProcessing: %s", batch->label);
            for (const CStdStr& step : batch->also)
                CKirvaRunTime::Warning(kDbCategory, L"PostProcessing: %s", step);
            SetThreadState(kPostScanThreadState, true);
            if (!runs(*batch)) {
                exec.rollback();
                return false;
            }
        }
        exec.commit();
        return true;
    } catch (...) {
        CKirvaRunTime::Error(L"bcp::postProcessScanData failed to complete its operation.");
        return false;
    }
}

}  // namespace bcp
