#include "common/db/SqliteDriver.h"

#include "common/db/SqlIdentifier.h"
#include "platform/core/TextConv.h"

#include "generated/db/SchemaSql.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cwchar>
#include <climits>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvtdb {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring Wide(const char* utf8)
{
    return utf8 ? kirva::AnsiToWide(utf8) : std::wstring();
}

class CSqliteDriver : public IDbDriver
{
public:
    explicit CSqliteDriver(const DbConnectParams& params);
    ~CSqliteDriver() override { sqlite3_close_v2(m_db); }

    DbBackEnd backEnd() const override { return DbBackEnd::Sqlite; }
    long long execute(const std::wstring& sql, const DbParams& params, long timeoutSeconds) override;
    DbRows query(const std::wstring& sql, const DbParams& params, long timeoutSeconds) override;
    std::vector<std::wstring> primaryKey(const std::wstring& table) override;
    std::vector<std::wstring> tableColumns(const std::wstring& table) override;
    long long bulkLoadText(const std::wstring& table, const DbTextRowSource& rows) override;
    long long executeFilling(const std::wstring& table, const std::wstring& sql, long timeoutSeconds) override;
    bool inTransaction() override { return sqlite3_get_autocommit(m_db) == 0; }

private:
    // One prepared statement, finalized on every exit.
    struct Statement
    {
        sqlite3_stmt* stmt = nullptr;
        ~Statement() { sqlite3_finalize(stmt); }
    };

    [[noreturn]] void fail(int rc) const;
    void check(int rc) const
    {
        if (rc != SQLITE_OK)
            fail(rc);
    }
    void bind(sqlite3_stmt* stmt, const DbParams& params) const;
    // Binds one value (SQLite copies a text).
    void bindValue(sqlite3_stmt* stmt, int at, const DbValue& v) const;
    // Steps to the end; `row` receives every result row.
    void run(sqlite3_stmt* stmt, const std::function<void()>& row = {});
    void setDeadline(long timeoutSeconds);
    std::vector<std::wstring> pragmaNames(const char* sql, const std::wstring& table);
    // Which indexes of a table that held no rows are made after its fill.
    enum class Rebuild { kAll, kUnordered };
    // Runs work, which adds rows to the table and returns their count, all
    // or nothing; a table that held no rows gets its indexes made after it.
    long long fill(const std::wstring& table, Rebuild rebuild, const std::function<long long()>& work);

    sqlite3* m_db = nullptr;
    Clock::time_point m_deadline{};
    bool m_hasDeadline = false;
};

CSqliteDriver::CSqliteDriver(const DbConnectParams& params)
{
    if (!IsPlainName(params.catalog))
        throw CDbError(DB_E_CANTCONNECT, L"SQLite", L"Invalid catalog name \"" + params.catalog + L"\".");
    const std::filesystem::path folder = CatalogFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    const std::filesystem::path file = folder / (kirva::WideToUtf8(params.catalog) + ".sqlite");
    const bool exists = std::filesystem::exists(file, ec);
    // A new catalog is the user's alone; SQLite gives its journal and
    // write-ahead log the catalog's mode.
    if (!exists)
        if (const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600); fd >= 0)
            ::close(fd);

    int rc =
        sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::wstring text = m_db ? Wide(sqlite3_errmsg(m_db)) : L"out of memory";
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw CDbError(DB_E_CANTCONNECT, L"SQLite", L"Cannot open catalog \"" + params.catalog + L"\": " + text);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Waiting for another process's lock is the connection time-out here.
    sqlite3_busy_timeout(m_db, params.timeoutSeconds > 0 ? static_cast<int>(params.timeoutSeconds * 1000) : INT_MAX);
    sqlite3_progress_handler(
        m_db, 1000,
        [](void* self) -> int {
            auto* me = static_cast<CSqliteDriver*>(self);
            return me->m_hasDeadline && Clock::now() > me->m_deadline ? 1 : 0;
        },
        this);
    try {
        // A scan's export writes some 150 MB of rows through the log into
        // the catalog: with pages of 16 KiB it makes a quarter of the log's
        // frames (and writes) of the default 4 KiB, and its load takes a
        // quarter less time. Larger pages gained no more, and a sort (of an
        // index made again) holds 250 pages in memory. The size is chosen
        // before the first write; a catalog keeps the size it was made with.
        if (!exists)
            execute(L"PRAGMA page_size = 16384", {}, 0);
        execute(L"PRAGMA journal_mode=WAL", {}, 0);
        if (!exists)
            execute(Wide(schema::kSqlite), {}, 0);
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

void CSqliteDriver::fail(int rc) const
{
    const int primary = rc & 0xFF;
    HRESULT code = DB_E_ERRORSINCOMMAND;
    if (primary == SQLITE_CONSTRAINT)
        code = DB_E_INTEGRITYVIOLATION;
    else if (primary == SQLITE_INTERRUPT)
        code = E_ABORT;
    else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_CANTOPEN ||
        primary == SQLITE_IOERR)
        code = E_FAIL;
    std::wstring text = Wide(sqlite3_errmsg(m_db));
    if (primary == SQLITE_INTERRUPT)
        text = L"Query timeout expired";
    throw CDbError(code, L"SQLite", text + L" (SQLite error " + std::to_wstring(rc) + L")");
}

void CSqliteDriver::setDeadline(long timeoutSeconds)
{
    m_hasDeadline = timeoutSeconds > 0;
    if (m_hasDeadline)
        m_deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
}

void CSqliteDriver::bindValue(sqlite3_stmt* stmt, int at, const DbValue& v) const
{
    int rc = SQLITE_OK;
    if (const auto* n = std::get_if<long long>(&v))
        rc = sqlite3_bind_int64(stmt, at, *n);
    else if (const auto* d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(stmt, at, *d);
    else if (const auto* s = std::get_if<std::wstring>(&v)) {
        const std::string text = kirva::WideToUtf8(*s);
        rc = sqlite3_bind_text64(stmt, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else
        rc = sqlite3_bind_null(stmt, at);
    check(rc);
}

void CSqliteDriver::bind(sqlite3_stmt* stmt, const DbParams& params) const
{
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt))
        throw CDbError(DB_E_ERRORSINCOMMAND, L"SQLite",
            L"The statement takes " + std::to_wstring(sqlite3_bind_parameter_count(stmt)) + L" parameters, " +
                std::to_wstring(params.size()) + L" were given.");
    for (std::size_t i = 0; i < params.size(); ++i)
        bindValue(stmt, static_cast<int>(i) + 1, params[i]);
}

void CSqliteDriver::run(sqlite3_stmt* stmt, const std::function<void()>& row)
{
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return;
        if (rc != SQLITE_ROW)
            fail(rc);
        if (row)
            row();
    }
}

long long CSqliteDriver::execute(const std::wstring& sql, const DbParams& params, long timeoutSeconds)
{
    setDeadline(timeoutSeconds);
    const std::string text = kirva::WideToUtf8(sql);
    const char* next = text.c_str();
    long long changed = 0;
    bool first = true;
    while (*next) {
        Statement s;
        const char* tail = nullptr;
        check(sqlite3_prepare_v2(m_db, next, -1, &s.stmt, &tail));
        next = tail;
        if (!s.stmt)  // only blanks or a comment were left
            continue;
        if (first)
            bind(s.stmt, params);
        else if (!params.empty())
            throw CDbError(DB_E_ERRORSINCOMMAND, L"SQLite", L"Parameters need a single statement.");
        first = false;
        const auto before = sqlite3_total_changes64(m_db);
        run(s.stmt);
        changed = sqlite3_total_changes64(m_db) - before;
    }
    return changed;
}

DbRows CSqliteDriver::query(const std::wstring& sql, const DbParams& params, long timeoutSeconds)
{
    setDeadline(timeoutSeconds);
    Statement s;
    check(sqlite3_prepare_v2(m_db, kirva::WideToUtf8(sql).c_str(), -1, &s.stmt, nullptr));
    if (!s.stmt)
        throw CDbError(DB_E_ERRORSINCOMMAND, L"SQLite", L"Empty query.");
    bind(s.stmt, params);
    DbRows result;
    const int n = sqlite3_column_count(s.stmt);
    for (int i = 0; i < n; ++i)
        result.columns.push_back({Wide(sqlite3_column_name(s.stmt, i)), Wide(sqlite3_column_table_name(s.stmt, i)),
            Wide(sqlite3_column_origin_name(s.stmt, i))});
    run(s.stmt, [&] {
        auto& row = result.rows.emplace_back();
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(s.stmt, i)) {
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<long long>(sqlite3_column_int64(s.stmt, i)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(s.stmt, i));
                break;
            case SQLITE_NULL:
                row.emplace_back(std::monostate{});
                break;
            default: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s.stmt, i));
                row.emplace_back(kirva::AnsiToWide(std::string_view(p ? p : "", sqlite3_column_bytes(s.stmt, i))));
            }
            }
        }
    });
    return result;
}

std::vector<std::wstring> CSqliteDriver::pragmaNames(const char* sql, const std::wstring& table)
{
    std::vector<std::wstring> names;
    for (const auto& row : query(Wide(sql), {table}, 0).rows)
        names.push_back(ValueText(row[0]));
    return names;
}

std::vector<std::wstring> CSqliteDriver::primaryKey(const std::wstring& table)
{
    return pragmaNames("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", table);
}

std::vector<std::wstring> CSqliteDriver::tableColumns(const std::wstring& table)
{
    return pragmaNames("SELECT name FROM pragma_table_info(?) ORDER BY cid", table);
}

// A number column's text as its integer, read as wcstoll reads it: blanks
// first, a sign, digits, nothing after; false for anything else.
bool IntegerText(std::string_view text, long long& value)
{
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    if (at < text.size() && text[at] == '+' && (at + 1 == text.size() || text[at + 1] != '-'))
        ++at;
    const char* end = text.data() + text.size();
    const auto [used, error] = std::from_chars(text.data() + at, end, value);
    return error == std::errc() && used == end;
}

long long CSqliteDriver::executeFilling(const std::wstring& table, const std::wstring& sql, long timeoutSeconds)
{
    if (!IsPlainName(table))
        throw CDbError(DB_E_NOTABLE, L"SQLite", L"No table named \"" + table + L"\".");
    return fill(table, Rebuild::kAll, [&] { return execute(sql, {}, timeoutSeconds); });
}

long long CSqliteDriver::fill(const std::wstring& table, Rebuild rebuild, const std::function<long long()>& work)
{
    // An index filled row by row takes each row at its place in the tree,
    // mostly a random one; made after the rows it is one sort. Each index is
    // made again by its own statement: the schema and what the indexes hold
    // stay as they were. A savepoint makes the whole all or nothing: a
    // failure, or a crash before the commit, leaves the indexes in place.
    std::vector<std::wstring> indexes;
    long long changed = 0;
    execute(L"SAVEPOINT kirva_fill", {}, 0);
    try {
        // A table of another schema only (an attached catalog) is filled as it is.
        const DbRows inMain =
            query(L"SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", {table}, 0);
        if (!inMain.rows.empty() && query(L"SELECT 1 FROM main." + table + L" LIMIT 1", {}, 0).rows.empty()) {
            // Each index, and whether the table's first column leads it.
            const DbRows rows = query(L"SELECT m.name, m.sql, (SELECT i.cid FROM pragma_index_info(m.name, 'main') i "
                                      L"WHERE i.seqno = 0) = 0 FROM main.sqlite_master m WHERE m.type = 'index' AND "
                                      L"m.tbl_name = ? COLLATE NOCASE AND m.sql IS NOT NULL ORDER BY m.rowid",
                {table}, 0);
            // An index name goes into the SQL as it stands.
            if (std::all_of(rows.rows.begin(), rows.rows.end(),
                    [](const auto& row) { return IsPlainName(ValueText(row[0])); }))
                for (const auto& row : rows.rows) {
                    if (rebuild == Rebuild::kUnordered && ValueInteger(row[2]) == 1)
                        continue;
                    execute(L"DROP INDEX main." + ValueText(row[0]), {}, 0);
                    indexes.push_back(ValueText(row[1]));
                }
        }
        changed = work();
        if (!indexes.empty()) {
            // A sort holds as much as the page cache before it goes to a
            // temporary file: beside the bulk work's cache of 16 MiB that
            // added 10 MB to an export's live memory. With 4 MiB it stays at
            // that of the inserts row by row, and the sort is about as fast
            // (the allocator may still keep the freed pages a while).
            const long long cache = ValueInteger(query(L"PRAGMA main.cache_size", {}, 0).rows[0][0]);
            execute(L"PRAGMA main.cache_size = -4096", {}, 0);  // KiB
            const auto restore = [&] { execute(L"PRAGMA main.cache_size = " + std::to_wstring(cache), {}, 0); };
            try {
                for (const std::wstring& index : indexes)
                    execute(index, {}, 0);
            } catch (...) {
                restore();
                throw;
            }
            restore();
        }
    } catch (...) {
        execute(L"ROLLBACK TO kirva_fill; RELEASE kirva_fill", {}, 0);
        throw;
    }
    execute(L"RELEASE kirva_fill", {}, 0);
    return changed;
}

long long CSqliteDriver::bulkLoadText(const std::wstring& table, const DbTextRowSource& rows)
{
    const auto columns = query(L"SELECT name, upper(type) FROM pragma_table_info(?) ORDER BY cid", {table}, 0).rows;
    if (columns.empty() || !IsPlainName(table))
        throw CDbError(DB_E_NOTABLE, L"SQLite", L"No table named \"" + table + L"\".");
    // SQLite stores any text in a number column; a load refuses it, as a
    // server does.
    std::vector<bool> integer;
    std::string values = "(";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        values += i ? ",?" : "?";
        integer.push_back(ValueText(columns[i][1]).find(L"INT") != std::wstring::npos);
    }
    values += ")";
    // The rows go in batches, many in one statement: a statement of one row
    // spends more on its start and end than on the row.
    const std::size_t width = columns.size();
    const auto parameters = static_cast<std::size_t>(sqlite3_limit(m_db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    const std::size_t batchRows = std::clamp<std::size_t>(parameters / width, 1, 64);
    const auto prepare = [&](Statement& s, std::size_t rowCount) {
        std::string sql = "INSERT INTO " + kirva::WideToUtf8(table) + " VALUES " + values;
        for (std::size_t r = 1; r < rowCount; ++r)
            sql += "," + values;
        check(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s.stmt, nullptr));
    };
    setDeadline(0);
    // The rows of a data file mostly come in the order of its first column
    // (the export writes them record by record, in key order): an index led
    // by that column takes each near its end, which costs far less than
    // making it again from the whole table. Rows in another order only keep
    // it up as any insert does.
    return fill(table, Rebuild::kUnordered, [&] {
        long long count = 0;
        // The batch's values: numbers, NULLs (none) and texts, which lie in
        // `texts` (SQLite reads them there, no copy) at `at`.
        struct Value
        {
            std::optional<long long> number;
            std::size_t at = 0;
            std::size_t size = 0;
            bool null = false;
        };
        std::vector<Value> batch;
        std::string texts;
        const auto insert = [&](sqlite3_stmt* stmt) {
            for (std::size_t k = 0; k < batch.size(); ++k) {
                const Value& v = batch[k];
                const int at = static_cast<int>(k) + 1;
                if (v.null)
                    check(sqlite3_bind_null(stmt, at));
                else if (v.number)
                    check(sqlite3_bind_int64(stmt, at, *v.number));
                else
                    check(sqlite3_bind_text64(stmt, at, texts.data() + v.at, v.size, SQLITE_STATIC, SQLITE_UTF8));
            }
            run(stmt);
            sqlite3_reset(stmt);
            batch.clear();
            texts.clear();
        };
        Statement full;
        prepare(full, batchRows);
        DbTextRow row;
        while (rows(row)) {
            row.resize(width);
            for (std::size_t i = 0; i < width; ++i) {
                Value& v = batch.emplace_back();
                if (!row[i]) {
                    v.null = true;
                    continue;
                }
                const std::string_view text = *row[i];
                if (!integer[i]) {
                    v.at = texts.size();
                    v.size = text.size();
                    texts.append(text);
                    continue;
                }
                long long n = 0;
                if (!IntegerText(text, n))
                    throw CDbError(DB_E_ERRORSINCOMMAND, L"SQLite",
                        L"Bulk load data conversion error (type mismatch) for row " + std::to_wstring(count + 1) +
                            L", column " + std::to_wstring(i + 1) + L" (" + ValueText(columns[i][0]) + L").");
                v.number = n;
            }
            ++count;
            if (batch.size() == batchRows * width)
                insert(full.stmt);
        }
        if (!batch.empty()) {
            Statement rest;
            prepare(rest, batch.size() / width);
            insert(rest.stmt);
        }
        return count;
    });
}

}  // namespace

std::unique_ptr<IDbDriver> OpenSqliteDriver(const DbConnectParams& params)
{
    return std::make_unique<CSqliteDriver>(params);
}

}  // namespace kvtdb
