#include "scanner/postscan/PostScan.h"

#include "common/db/BulkExec.h"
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

#include <map>
#include <sstream>
#include <stdexcept>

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

std::map<std::string, std::string> Templates(const std::vector<std::string>& lines)
{
    std::map<std::string, std::string> templates;
    std::string* current = nullptr;
    for (const std::string& line : lines) {
        if (IsMarker(line))
            current = StartsWith(line, "-- template:") ? &templates[MarkerFields(line, 0)[0]] : nullptr;
        else if (current && !StartsWith(line, "--"))
            *current += line + "\n";
    }
    return templates;
}

PostScanBatch Batch(const std::string& label, const std::string& sql, const std::string& fills = {})
{
    return {kirva::AnsiToWide(label), kirva::AnsiToWide(sql), kirva::AnsiToWide(fills)};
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
    std::string sql;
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
            else if (reading && !StartsWith(line, "--") && !line.empty())
                sql += line + "\n";
            continue;
        }
        close();
        if (StartsWith(line, "-- batch:")) {
            reading = true;
            label = MarkerFields(line, 0)[0];
            sql.clear();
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
            batches.push_back(Batch(f[3], rule));
        } else if (StartsWith(line, "-- quality:") || StartsWith(line, "-- privacy:")) {
            const auto f = MarkerFields(line, 2);  // property id, weighting, label
            const auto weight = kTermWeights.find(f[1]);
            if (weight == kTermWeights.end())
                Malformed(line);
            std::string quotient = form(StartsWith(line, "-- quality:") ? "quality" : "privacy", line);
            quotient = Replaced(quotient, "%{QuotientID}", f[0]);
            quotient = Replaced(quotient, "%{TermWeight}", weight->second);
            batches.push_back(Batch(f[2], quotient));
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
    try {
        const ScanResourceIds ids = ResourceIdRange(exec, scanId);
        const PostProcessParameters parameters(scanId, thresholds, metrics, properties.scan_start_time.time,
                                               properties.starting_uri, TaskTablesSchema(exec, systemCatalog),
                                               ids.range, ids.filled);
        const bool clientsLastScan = properties.scan_status == kScanCompleted && properties.ScanId != 0;
        for (const PostScanBatch& batch : batches.empty() ? PostScanBatches(exec.backEnd()) : batches) {
            if (batch.label == kClientsLastScanBatch && !clientsLastScan)
                continue;
            CKirvaRunTime::Warning(kDbCategory, L"PostProcessing: %s", batch.label);
            for (const CStdStr& step : batch.also)
                CKirvaRunTime::Warning(kDbCategory, L"PostProcessing: %s", step);
            SetThreadState(kPostScanThreadState, true);
            if (!exec.exec(parameters.expand(batch.sql), batch.fills)) {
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
