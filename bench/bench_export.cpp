// The export of a scan store of 100,000 pages with 30 links each into the
// scans database, on SQLite and on PostgreSQL (the server KIRVA_TEST_PG
// names, e.g. from testing/pg/start-postgres.sh; skipped without one):
//   Export:  the whole export (walk, data files, loads in one transaction,
//            post-scan SQL) and what it adds to the process's peak memory,
//            and apart: the walk that writes the data files (an export
//            whose database cannot be reached) and the post-scan SQL;
//   Load:    the loads alone, of the same data files into a fresh catalog;
//   Plain:   the same rows loaded by the back end's own client, side by side
//            (sqlite3 .import, psql \copy, each in one transaction);
//            both the best of three alternating rounds.
// KIRVA_BENCH_PAGES changes the number of pages; KIRVA_BENCH_SITE_MAP names a
// site map saved by a real scan to export instead (a copy of it is made
// beside it, "<file>.bench", and removed at the end).
#include "common/db/BulkExec.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/ConnString.h"
#include "common/db/PostgresDriver.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/uri/Uri.h"
#include "platform/core/TextConv.h"
#include "scanner/export/BcpDataFile.h"
#include "scanner/export/ScanExport.h"
#include "scanner/postscan/PostScan.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/store/DataStore.h"
#include "generated/db/SchemaSql.h"

#include "EngineBenchHome.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const wchar_t* kTables[] = {
    L"SiteProperties", L"ResourceProperties", L"MetaData",       L"OutboundLinks", L"BrokenAnchors",
    L"Anchors",        L"MissingAltTags",     L"Requests",       L"FailedSentrels", L"Sentrels",
    L"SentrelTests",   L"StartupParameters",  L"P3PReferenceFiles", L"P3PPolicyFiles", L"SetCookie",
    L"Memtrack",       L"ProcessingError"};

kirva::bench::EngineBenchHome g_home;

LONG Pages()
{
    const char* text = std::getenv("KIRVA_BENCH_PAGES");
    return text && std::atol(text) > 0 ? std::atol(text) : 100000;
}

CStdStr PageUri(LONG n) { return kirva::fmt::Wide(L"http://127.0.0.1/docs/section%d/page%d.htm", n % 97, n); }

LinkProperty MakeLink(LONG n, LONG id)
{
    LinkProperty link;
    link.m_pUri = createURIObject(PageUri(n), {}, true, false, 0);
    link.m_nResourceId = id;
    if (id == 0)  // the row names its target by the target's key
        link.m_strOutUri = link.m_pUri->key();
    link.m_nKind = 1;
    link.m_nRequestType = CDataCaddy::kGet;
    link.m_strTag = L"a";
    return link;
}

bool PostgresServer(kvtdb::DbConnectParams& params)
{
    const char* text = std::getenv("KIRVA_TEST_PG");
    PQconninfoOption* options = text && *text ? PQconninfoParse(text, nullptr) : nullptr;
    if (!options)
        return false;
    params.backEnd = kvtdb::DbBackEnd::Postgres;
    for (auto* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const std::string key = o->keyword;
        if (key == "host")
            params.machine = kirva::AnsiToWide(o->val);
        else if (key == "port")
            params.port = kirva::AnsiToWide(o->val);
    }
    PQconninfoFree(options);
    return true;
}

// Removes a catalog the bench made (the rounds would fill the disk).
void DropCatalog(const kvtdb::DbConnectParams& params, const std::wstring& name)
{
    if (params.backEnd != kvtdb::DbBackEnd::Postgres) {
        std::error_code error;
        fs::remove(fs::path(kvtdb::CatalogFolder()) / (kirva::WideToUtf8(name) + ".sqlite"), error);
        return;
    }
    kvtdb::DbConnectParams server = params;
    server.catalog = L"postgres";
    kvtdb::OpenPostgresDriver(server)->execute(L"DROP DATABASE IF EXISTS " + name + L" WITH (FORCE)", {}, 0);
}

// Makes a fresh catalog current for the preferences, the keys and the loads.
bool UseCatalog(kvtdb::DbBackEnd backEnd, const std::wstring& name, kvtdb::DbConnectParams& params)
{
    params = {};
    params.backEnd = backEnd;
    params.catalog = name;
    CRegistry key(kvtdb::kDefaultConnectionKey);
    if (backEnd == kvtdb::DbBackEnd::Postgres) {
        if (!PostgresServer(params))
            return false;
        DropCatalog(params, name);
        kvtdb::SetupPostgresCatalog(params);
        key.setString(L"DbBackEnd", L"PostgreSQL");
        key.setString(L"DbMachineIP", params.machine);
        key.setString(L"DbPort", params.port);
    } else {
        key.setString(L"DbBackEnd", L"SQLite");
    }
    key.setString(L"DbCatalogName", name);
    kvtprefs::resetProcessState();
    const std::wstring machine = params.machine.empty() ? L"localhost" : params.machine;
    CComponentPrefs prefs;
    prefs.setPreferences(3, L"GLOBAL",
                         L"<NVXCentralTask_Preferences><ScanDbCatalogName>" + name + L"</ScanDbCatalogName>"
                             L"<ScanDbCatalogName2>" + name + L"</ScanDbCatalogName2><ScanDbMachineName>" + machine +
                             L"</ScanDbMachineName></NVXCentralTask_Preferences>");
    prefs.setPreferences(8, L"GLOBAL",
                         L"<datastore_metrics><DataShare>" + kirva::AnsiToWide(g_home.folder) +
                             L"/content</DataShare></datastore_metrics>");
    return true;
}

// The site: every page links the 30 pages after it; one link in three is
// still named by its target's key, as the master leaves some. It is built
// once (unless a saved site map is named); every export starts from a copy
// of it, so each resolves the same keys.
const char* SavedSiteMap()
{
    const char* path = std::getenv("KIRVA_BENCH_SITE_MAP");
    return path && *path ? path : nullptr;
}
fs::path SiteMap()
{
    return SavedSiteMap() ? fs::path(std::string(SavedSiteMap()) + ".bench") : fs::path(g_home.folder) / "site.kdb";
}
fs::path PristineSiteMap() { return SavedSiteMap() ? fs::path(SavedSiteMap()) : fs::path(g_home.folder) / "pristine.kdb"; }
struct RemoveCopy
{
    ~RemoveCopy()
    {
        std::error_code error;
        if (SavedSiteMap())
            fs::remove(SiteMap(), error);
    }
} g_removeCopy;

void BuildSite()
{
    static CStartupParms2 parameters;
    parameters.start_URI = PageUri(1);
    parameters.resolveStartLocation();
    CDataCaddy::setStartupParameters(&parameters);
    kvtdb::DbConnectParams params;
    UseCatalog(kvtdb::DbBackEnd::Sqlite, L"bench_prefs", params);
    CDataStore store;
    store.setKeepFile(true);
    store.open(kirva::AnsiToWide(PristineSiteMap().string()));
    store.storeStartupParameters(parameters);
    const LONG pages = Pages();
    for (LONG n = 1; n <= pages; ++n) {
        CDataCaddy record(MakeLink(n, n));
        record.setResourceId(n);
        record.setMd5(kirva::fmt::Wide(L"%032x", n * 2654435761u));
        record.setStatus(1);
        record.setTitle(kirva::fmt::Wide(L"Page %d", n));
        record.addMetaTag(L"keywords", L"bench");
        for (LONG i = 1; i <= 30; ++i) {
            const LONG target = (n + i - 1) % pages + 1;
            record.addOutbound(MakeLink(target, i % 3 == 0 ? 0 : target));
        }
        store.insert(record);
    }
    store.cacheAll();
    store.close();
}

// Closed before the program ends: closing it at the exit would record the
// main thread's state after that thread's own record is gone.
std::unique_ptr<CDataStore> g_store;

CDataStore& FreshStore()
{
    static bool built = (SavedSiteMap() || (BuildSite(), true));
    static CStartupParms2 parameters;
    (void)built;
    g_store.reset();
    fs::copy_file(PristineSiteMap(), SiteMap(), fs::copy_options::overwrite_existing);
    g_store = std::make_unique<CDataStore>();
    g_store->setKeepFile(true);
    g_store->open(kirva::AnsiToWide(SiteMap().string()));
    g_store->loadIndex();
    if (SavedSiteMap())
        g_store->loadStartupParameters(parameters);
    return *g_store;
}

long long RowsIn(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    long long rows = 0;
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 2)
        if (bytes[i] == '\r' && bytes[i + 2] == '\n')
            ++rows;
    return rows;
}

fs::path DataFolder() { return fs::path(g_home.folder) / "scan_data"; }

// Runs a program with an argument vector; true when it ended with 0.
bool Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A data file as the back end's own client reads it: UTF-8, and for COPY an
// empty field is NULL and a backslash is escaped.
fs::path PlainFile(const fs::path& data, bool copyFormat)
{
    std::ifstream in(data, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::wstring text = kirva::Utf16LEToWide(bytes.data() + 2, bytes.size() - 2);
    std::string out;
    std::string field;
    auto endField = [&](char after) {
        out += copyFormat && field.empty() ? "\\N" : field;
        out += after;
        field.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            endField('\n');
            ++i;
            continue;
        }
        if (c == L'\t')
            endField('\t');
        else if (copyFormat && c == L'\\')
            field += "\\\\";
        else
            field += kirva::WideToUtf8(std::wstring(1, c));
    }
    const fs::path plain = data.string() + ".txt";
    std::ofstream(plain, std::ios::binary) << out;
    return plain;
}

// The walk alone: the data files are written, then the export finds no
// database (nothing listens on the discard port).
double WalkSeconds()
{
    CDataStore& store = FreshStore();
    CRegistry key(kvtdb::kDefaultConnectionKey);
    key.setString(L"DbBackEnd", L"PostgreSQL");
    key.setString(L"DbMachineIP", L"127.0.0.1");
    key.setString(L"DbPort", L"9");
    kvtprefs::resetProcessState();
    CScanExport exporter(store);
    const auto start = Clock::now();
    exporter.exportToDatabase(1, 1);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_Export(benchmark::State& state, kvtdb::DbBackEnd backEnd)
{
    struct CloseStore
    {
        ~CloseStore() { g_store.reset(); }
    } closeStore;
    CRegistry(CScanExport::kDebugKey).setDword(L"KeepScanTempFiles", 1);
    const double walkSeconds = WalkSeconds();
    CDataStore& store = FreshStore();
    static int round = 0;
    const std::wstring suffix = std::to_wstring(++round);
    kvtdb::DbConnectParams params;
    if (!UseCatalog(backEnd, L"bench_export_" + suffix, params)) {
        state.SkipWithError("no PostgreSQL server (set KIRVA_TEST_PG)");
        return;
    }
    for (auto _ : state) {
        // 1. The whole export.
        CScanExport exporter(store);
        double postScanSeconds = 0;
        Clock::time_point start;
        Clock::time_point postStart;
        exporter.setPostProcess([&](SiteProperties& properties, DWORD scanId, DWORD, DWORD) {
            postStart = Clock::now();
            const bool done = bcp::postProcessScanData(properties, static_cast<LONG>(scanId));
            postScanSeconds = std::chrono::duration<double>(Clock::now() - postStart).count();
            return done;
        });
        const long rssBefore = kirva::bench::Rss();
        kirva::bench::ResetPeakRss();
        start = Clock::now();
        const DWORD count = exporter.exportToDatabase(1, 1);
        const double exportSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        // What the export adds to the process's peak.
        state.counters["export_peak_mb"] = static_cast<double>(kirva::bench::PeakRss() - rssBefore) / (1 << 20);
        state.SetIterationTime(exportSeconds);
        if (count == 0 || (!SavedSiteMap() && count != static_cast<DWORD>(Pages()))) {
            state.SkipWithError("the export failed");
            return;
        }
        long long rows = 0;
        for (const wchar_t* table : kTables)
            rows += RowsIn(DataFolder() / (kirva::WideToUtf8(table) + ".dat"));
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["export_s"] = exportSeconds;
        state.counters["export_rows_per_s"] = rows / exportSeconds;
        state.counters["walk_s"] = walkSeconds;
        state.counters["walk_rows_per_s"] = rows / walkSeconds;
        state.counters["postscan_s"] = postScanSeconds;
        // The walk and the loads of the export itself, up to the post-scan SQL.
        state.counters["walk_load_s"] = std::chrono::duration<double>(postStart - start).count();

        // 2. The loads alone, and 3. the same rows through the back end's own
        // client, each into a fresh catalog in one transaction; the best of
        // three alternating rounds, as the machine is shared.
        const bool copyFormat = backEnd == kvtdb::DbBackEnd::Postgres;
        std::string script = copyFormat ? "BEGIN;\n" : ".mode tabs\nPRAGMA journal_mode=WAL;\nBEGIN;\n";
        for (const wchar_t* table : kTables) {
            const fs::path file = DataFolder() / (kirva::WideToUtf8(table) + ".dat");
            if (fs::file_size(file) <= 2)
                continue;
            const std::string plain = PlainFile(file, copyFormat).string();
            script += copyFormat ? "\\copy " + kirva::WideToUtf8(table) + " FROM '" + plain + "'\n"
                                 : ".import " + plain + " " + kirva::WideToUtf8(table) + "\n";
        }
        script += "COMMIT;\n";
        const std::string scriptFile = g_home.folder + "/plain.sql";
        std::ofstream(scriptFile) << script;
        const std::string schemaFile = g_home.folder + "/schema.sql";
        std::ofstream(schemaFile) << kvtdb::schema::kSqlite;

        const auto layerLoad = [&](const std::wstring& catalog) {
            UseCatalog(backEnd, catalog, params);
            const auto loadStart = Clock::now();
            CBulkExec executor(false);
            for (const wchar_t* table : kTables) {
                const fs::path file = DataFolder() / (kirva::WideToUtf8(table) + ".dat");
                if (fs::file_size(file) > 2 &&
                    !bcpPopulateTable(table, kirva::AnsiToWide(file.string()), L"", L"\\t", L"\\n", &executor))
                    return -1.0;
            }
            executor.commit();
            return std::chrono::duration<double>(Clock::now() - loadStart).count();
        };
        const auto plainLoad = [&](const std::wstring& catalog) {
            bool ran = false;
            Clock::time_point plainStart;
            if (copyFormat) {
                kvtdb::DbConnectParams plainParams = params;
                plainParams.catalog = catalog;
                DropCatalog(params, catalog);
                kvtdb::SetupPostgresCatalog(plainParams);
                const std::string connection = "host=" + kirva::WideToUtf8(params.machine) + " port=" +
                                               kirva::WideToUtf8(params.port) + " dbname=" + kirva::WideToUtf8(catalog);
                plainStart = Clock::now();
                ran = Run({"psql", connection, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-f", scriptFile});
            } else {
                const std::string database = g_home.folder + "/" + kirva::WideToUtf8(catalog) + ".sqlite";
                Run({"sqlite3", database, ".read " + schemaFile});
                plainStart = Clock::now();
                ran = Run({"sqlite3", database, ".read " + scriptFile});
            }
            return ran ? std::chrono::duration<double>(Clock::now() - plainStart).count() : -1.0;
        };
        double loadSeconds = 1e9;
        double plainSeconds = 1e9;
        for (int i = 1; i <= 3; ++i) {
            const std::wstring tag = suffix + L"_" + std::to_wstring(i);
            const double load = layerLoad(L"bench_load_" + tag);
            DropCatalog(params, L"bench_load_" + tag);
            const double plain = plainLoad(L"bench_plain_" + tag);
            if (copyFormat)
                DropCatalog(params, L"bench_plain_" + tag);
            else
                fs::remove(g_home.folder + "/bench_plain_" + kirva::WideToUtf8(tag) + ".sqlite");
            if (load < 0 || plain < 0) {
                state.SkipWithError("a load failed");
                return;
            }
            loadSeconds = std::min(loadSeconds, load);
            plainSeconds = std::min(plainSeconds, plain);
        }
        DropCatalog(params, L"bench_export_" + suffix);
        state.counters["load_s"] = loadSeconds;
        state.counters["load_rows_per_s"] = rows / loadSeconds;
        state.counters["plain_s"] = plainSeconds;
        state.counters["plain_rows_per_s"] = rows / plainSeconds;
    }
}

BENCHMARK_CAPTURE(BM_Export, SQLite, kvtdb::DbBackEnd::Sqlite)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Export, PostgreSQL, kvtdb::DbBackEnd::Postgres)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
