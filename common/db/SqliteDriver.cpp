#include "common/db/SqliteDriver.h"

#include "common/db/SqlIdentifier.h"
#include "platform/core/TextConv.h"

#include "generated/db/SchemaSql.h"

#include <cerrno>
#include <chrono>
#include <cwchar>
#include <climits>
#include <filesystem>
#include <sqlite3.h>
#include <sys/stat.h>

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
    long long bulkLoad(const std::wstring& table, const DbRowSource& rows) override;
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
    // Binds one value; a text is converted into `text`, which SQLite reads
    // in place when keepText (the caller keeps it until the step).
    void bindValue(sqlite3_stmt* stmt, int at, const DbValue& v, std::string& text, bool keepText) const;
    // Steps to the end; `row` receives every result row.
    void run(sqlite3_stmt* stmt, const std::function<void()>& row = {});
    void setDeadline(long timeoutSeconds);
    std::vector<std::wstring> pragmaNames(const char* sql, const std::wstring& table);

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

void CSqliteDriver::bindValue(sqlite3_stmt* stmt, int at, const DbValue& v, std::string& text, bool keepText) const
{
    int rc = SQLITE_OK;
    if (const auto* n = std::get_if<long long>(&v))
        rc = sqlite3_bind_int64(stmt, at, *n);
    else if (const auto* d = std::get_if<double>(&v))
        rc = sqlite3_bind_double(stmt, at, *d);
    else if (const auto* s = std::get_if<std::wstring>(&v)) {
        text = kirva::WideToUtf8(*s);
        rc = sqlite3_bind_text64(stmt, at, text.data(), text.size(), keepText ? SQLITE_STATIC : SQLITE_TRANSIENT,
            SQLITE_UTF8);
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
    std::string text;
    for (std::size_t i = 0; i < params.size(); ++i)
        bindValue(stmt, static_cast<int>(i) + 1, params[i], text, false);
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

long long CSqliteDriver::bulkLoad(const std::wstring& table, const DbRowSource& rows)
{
    const auto columns = query(L"SELECT name, upper(type) FROM pragma_table_info(?) ORDER BY cid", {table}, 0).rows;
    if (columns.empty() || !IsPlainName(table))
        throw CDbError(DB_E_NOTABLE, L"SQLite", L"No table named \"" + table + L"\".");
    // SQLite stores any text in a number column; a load refuses it, as a
    // server does.
    std::vector<bool> integer;
    std::string sql = "INSERT INTO " + kirva::WideToUtf8(table) + " VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += i ? ",?" : "?";
        integer.push_back(ValueText(columns[i][1]).find(L"INT") != std::wstring::npos);
    }
    sql += ")";
    setDeadline(0);
    // A savepoint makes the load all or nothing, inside a transaction or not.
    execute(L"SAVEPOINT kirva_bulk", {}, 0);
    long long count = 0;
    try {
        Statement s;
        check(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &s.stmt, nullptr));
        std::vector<DbValue> row;
        // The texts stay bound until the row is stepped: no copy by SQLite.
        std::vector<std::string> texts(columns.size());
        while (rows(row)) {
            row.resize(columns.size());
            for (std::size_t i = 0; i < row.size(); ++i) {
                const int at = static_cast<int>(i) + 1;
                const auto* text = std::get_if<std::wstring>(&row[i]);
                if (!integer[i] || !text) {
                    bindValue(s.stmt, at, row[i], texts[i], true);
                    continue;
                }
                errno = 0;
                wchar_t* used = nullptr;
                const long long n = std::wcstoll(text->c_str(), &used, 10);
                if (used == text->c_str() || used != text->c_str() + text->size() || errno == ERANGE)
                    throw CDbError(DB_E_ERRORSINCOMMAND, L"SQLite",
                        L"Bulk load data conversion error (type mismatch) for row " + std::to_wstring(count + 1) +
                            L", column " + std::to_wstring(i + 1) + L" (" + ValueText(columns[i][0]) + L").");
                check(sqlite3_bind_int64(s.stmt, at, n));
            }
            run(s.stmt);
            sqlite3_reset(s.stmt);
            ++count;
        }
    } catch (...) {
        execute(L"ROLLBACK TO kirva_bulk; RELEASE kirva_bulk", {}, 0);
        throw;
    }
    execute(L"RELEASE kirva_bulk", {}, 0);
    return count;
}

}  // namespace

std::unique_ptr<IDbDriver> OpenSqliteDriver(const DbConnectParams& params)
{
    return std::make_unique<CSqliteDriver>(params);
}

}  // namespace kvtdb
