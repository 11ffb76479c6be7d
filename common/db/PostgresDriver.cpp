#include "common/db/PostgresDriver.h"

#include "common/db/SqlIdentifier.h"
#include "platform/core/TextConv.h"

#include "generated/db/SchemaSql.h"

#include <cctype>
#include <libpq-fe.h>
#include <map>
#include <string_view>

namespace kvtdb {
namespace {

constexpr const wchar_t* kSource = L"PostgreSQL";

std::wstring Wide(const char* utf8)
{
    return utf8 ? kirva::AnsiToWide(utf8) : std::wstring();
}

// Frees a result on every exit.
struct Result
{
    PGresult* res = nullptr;
    explicit Result(PGresult* r)
        : res(r)
    {}
    ~Result() { PQclear(res); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
};

// The first word of a statement, upper-cased.
std::string Verb(const std::string& sql, std::size_t skipWords = 0)
{
    std::size_t i = 0;
    std::string word;
    for (std::size_t n = 0; n <= skipWords; ++n) {
        while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i])))
            ++i;
        word.clear();
        while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i])))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i++])));
    }
    return word;
}

class CPostgresDriver : public IDbDriver
{
public:
    explicit CPostgresDriver(const DbConnectParams& params);
    ~CPostgresDriver() override { PQfinish(m_conn); }

    DbBackEnd backEnd() const override { return DbBackEnd::Postgres; }
    long long execute(const std::wstring& sql, const DbParams& params, long timeoutSeconds) override;
    DbRows query(const std::wstring& sql, const DbParams& params, long timeoutSeconds) override;
    std::vector<std::wstring> primaryKey(const std::wstring& table) override;
    std::vector<std::wstring> tableColumns(const std::wstring& table) override;
    long long bulkLoadText(const std::wstring& table, const DbTextRowSource& rows) override;
    bool inTransaction() override { return PQtransactionStatus(m_conn) != PQTRANS_IDLE; }

private:
    [[noreturn]] void fail(const PGresult* res) const;
    // Runs one command the layer itself wrote; throws on failure.
    void command(const char* sql);
    // Runs caller SQL; inside a transaction a failing statement is undone
    // alone (as SQL Server does) instead of aborting the whole transaction.
    PGresult* run(const std::wstring& sql, const DbParams& params, long timeoutSeconds);
    PGresult* send(const std::string& sql, const DbParams& params);
    void setTimeout(long timeoutSeconds);
    std::vector<std::wstring> names(const char* sql, const std::wstring& table);
    const std::map<int, std::wstring>& columnsOf(Oid table, std::wstring& tableName);

    PGconn* m_conn = nullptr;
    long m_timeout = 0;
    struct TableInfo
    {
        std::wstring name;
        std::map<int, std::wstring> columns;
    };
    std::map<Oid, TableInfo> m_tables;
};

CPostgresDriver::CPostgresDriver(const DbConnectParams& params)
{
    const auto pairs = PostgresConnectPairs(params);
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : pairs) {
        keys.push_back(k.c_str());
        values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    m_conn = PQconnectdbParams(keys.data(), values.data(), 0);  // 0: no value is parsed as a connection text
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        std::wstring text = m_conn ? Wide(PQerrorMessage(m_conn)) : L"out of memory";
        while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
            text.pop_back();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw CDbError(DB_E_CANTCONNECT, kSource, text);
    }
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
}

void CPostgresDriver::fail(const PGresult* res) const
{
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    std::wstring text = primary ? Wide(primary) : Wide(PQerrorMessage(m_conn));
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
        text.pop_back();
    HRESULT code = DB_E_ERRORSINCOMMAND;
    const std::string sqlState = state ? state : "";
    if (sqlState.rfind("23", 0) == 0)
        code = DB_E_INTEGRITYVIOLATION;
    else if (sqlState == "57014")
        code = E_ABORT;
    else if (sqlState == "42P01")
        code = DB_E_NOTABLE;
    else if (sqlState.rfind("08", 0) == 0 || PQstatus(m_conn) != CONNECTION_OK)
        code = E_FAIL;
    if (!sqlState.empty())
        text += L" (SQLSTATE " + Wide(sqlState.c_str()) + L")";
    throw CDbError(code, kSource, text);
}

void CPostgresDriver::command(const char* sql)
{
    Result r(PQexec(m_conn, sql));
    const auto status = PQresultStatus(r.res);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail(r.res);
}

void CPostgresDriver::setTimeout(long timeoutSeconds)
{
    if (timeoutSeconds == m_timeout)
        return;
    command(("SET statement_timeout = " + std::to_string(timeoutSeconds * 1000)).c_str());
    m_timeout = timeoutSeconds;
}

PGresult* CPostgresDriver::send(const std::string& sql, const DbParams& params)
{
    if (params.empty())
        return PQexec(m_conn, sql.c_str());
    std::vector<std::string> texts;
    std::vector<const char*> values;
    texts.reserve(params.size());
    for (const auto& p : params) {
        texts.push_back(kirva::WideToUtf8(ValueText(p)));
        values.push_back(IsNull(p) ? nullptr : texts.back().c_str());
    }
    return PQexecParams(
        m_conn, PostgresSql(sql).c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
}

PGresult* CPostgresDriver::run(const std::wstring& sql, const DbParams& params, long timeoutSeconds)
{
    const std::string text = kirva::WideToUtf8(sql);
    const std::string verb = Verb(text);
    const bool ending = (verb == "COMMIT" || verb == "ROLLBACK" || verb == "END") && Verb(text, 1) != "TO";
    // PostgreSQL only warns about a COMMIT without a transaction; the layer
    // reports it as the failure it is.
    if (ending && PQtransactionStatus(m_conn) == PQTRANS_IDLE)
        throw CDbError(DB_E_ERRORSINCOMMAND, kSource,
            L"The " + Wide(verb.c_str()) + L" TRANSACTION request has no corresponding BEGIN TRANSACTION.");
    setTimeout(timeoutSeconds);
    const bool guarded = !ending && PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
    if (guarded)
        command("SAVEPOINT kirva_statement");
    PGresult* res = send(text, params);
    const auto status = PQresultStatus(res);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (guarded)
            command("RELEASE SAVEPOINT kirva_statement");
        return res;
    }
    Result failed(res);
    if (guarded)
        command("ROLLBACK TO SAVEPOINT kirva_statement; RELEASE SAVEPOINT kirva_statement");
    fail(failed.res);
}

long long CPostgresDriver::execute(const std::wstring& sql, const DbParams& params, long timeoutSeconds)
{
    Result r(run(sql, params, timeoutSeconds));
    const char* count = PQcmdTuples(r.res);
    return count && *count ? std::stoll(count) : 0;
}

const std::map<int, std::wstring>& CPostgresDriver::columnsOf(Oid table, std::wstring& tableName)
{
    auto it = m_tables.find(table);
    if (it == m_tables.end()) {
        const std::string oid = std::to_string(table);
        const char* values[] = {oid.c_str()};
        Result r(PQexecParams(m_conn,
            "SELECT c.relname, a.attnum, a.attname FROM pg_class c JOIN pg_attribute a "
            "ON a.attrelid = c.oid WHERE c.oid = $1 AND a.attnum > 0",
            1, nullptr, values, nullptr, nullptr, 0));
        if (PQresultStatus(r.res) != PGRES_TUPLES_OK)
            fail(r.res);
        TableInfo info;
        for (int i = 0; i < PQntuples(r.res); ++i) {
            info.name = Wide(PQgetvalue(r.res, i, 0));
            info.columns[std::atoi(PQgetvalue(r.res, i, 1))] = Wide(PQgetvalue(r.res, i, 2));
        }
        it = m_tables.emplace(table, std::move(info)).first;
    }
    tableName = it->second.name;
    return it->second.columns;
}

DbRows CPostgresDriver::query(const std::wstring& sql, const DbParams& params, long timeoutSeconds)
{
    Result r(run(sql, params, timeoutSeconds));
    DbRows result;
    const int n = PQnfields(r.res);
    std::vector<Oid> types;
    for (int i = 0; i < n; ++i) {
        DbColumn column{Wide(PQfname(r.res, i)), {}, {}};
        if (const Oid table = PQftable(r.res, i); table != InvalidOid) {
            const auto& columns = columnsOf(table, column.table);
            if (auto c = columns.find(PQftablecol(r.res, i)); c != columns.end())
                column.origin = c->second;
        }
        result.columns.push_back(std::move(column));
        types.push_back(PQftype(r.res, i));
    }
    const int count = PQntuples(r.res);
    result.rows.reserve(count);
    for (int row = 0; row < count; ++row) {
        auto& values = result.rows.emplace_back();
        values.reserve(n);
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(r.res, row, i)) {
                values.emplace_back(std::monostate{});
                continue;
            }
            const char* v = PQgetvalue(r.res, row, i);
            switch (types[i]) {
            case 16:
                values.emplace_back(static_cast<long long>(v[0] == 't'));
                break;  // bool
            case 20:
            case 21:
            case 23:
            case 26:
                values.emplace_back(std::atoll(v));
                break;  // integers, oid
            case 700:
            case 701:
            case 1700:
                values.emplace_back(std::atof(v));
                break;  // reals, numeric
            default:
                values.emplace_back(kirva::AnsiToWide(v));
            }
        }
    }
    return result;
}

std::vector<std::wstring> CPostgresDriver::names(const char* sql, const std::wstring& table)
{
    std::vector<std::wstring> out;
    const std::string name = kirva::WideToUtf8(table);
    const char* values[] = {name.c_str()};
    Result r(PQexecParams(m_conn, sql, 1, nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(r.res) != PGRES_TUPLES_OK)
        fail(r.res);
    for (int i = 0; i < PQntuples(r.res); ++i)
        out.push_back(Wide(PQgetvalue(r.res, i, 0)));
    return out;
}

std::vector<std::wstring> CPostgresDriver::primaryKey(const std::wstring& table)
{
    return names("SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                 "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = to_regclass(lower($1)) AND i.indisprimary "
                 "ORDER BY array_position(i.indkey::int2[], a.attnum)",
        table);
}

std::vector<std::wstring> CPostgresDriver::tableColumns(const std::wstring& table)
{
    return names("SELECT attname FROM pg_attribute WHERE attrelid = to_regclass(lower($1)) AND attnum > 0 "
                 "AND NOT attisdropped ORDER BY attnum",
        table);
}

// One field of COPY's text format.
void AppendCopyField(std::string& line, const std::optional<std::string_view>& value)
{
    if (!value) {
        line += "\\N";
        return;
    }
    const std::string_view utf8 = *value;
    // Most texts need no escape and go in whole.
    const auto escaped = [](unsigned char c) {
        return c == '\\' || (c < ' ' && (c == '\t' || c == '\n' || c == '\r' || c == '\0'));
    };
    std::size_t clean = 0;
    while (clean < utf8.size() && !escaped(static_cast<unsigned char>(utf8[clean])))
        ++clean;
    line.append(utf8.substr(0, clean));
    for (char c : utf8.substr(clean)) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\t':
            line += "\\t";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\0':
            break;  // the server takes no NUL in a text
        default:
            line += c;
        }
    }
}

long long CPostgresDriver::bulkLoadText(const std::wstring& table, const DbTextRowSource& rows)
{
    const auto columns = tableColumns(table);
    if (columns.empty() || !IsPlainName(table))
        throw CDbError(DB_E_NOTABLE, kSource, L"No table named \"" + table + L"\".");
    setTimeout(0);
    const bool guarded = PQtransactionStatus(m_conn) == PQTRANS_INTRANS;
    if (guarded)
        command("SAVEPOINT kirva_bulk");
    long long count = 0;
    {
        Result start(PQexec(m_conn, ("COPY " + kirva::WideToUtf8(table) + " FROM STDIN").c_str()));
        if (PQresultStatus(start.res) != PGRES_COPY_IN) {
            if (guarded)
                command("ROLLBACK TO SAVEPOINT kirva_bulk; RELEASE SAVEPOINT kirva_bulk");
            fail(start.res);
        }
    }
    // Rows go in blocks of about 64 KB: one message per row costs the
    // server more than the rows themselves.
    constexpr std::size_t kBlock = 1 << 16;
    DbTextRow row;
    std::string block;
    block.reserve(kBlock + 4096);
    bool sent = true;
    while (sent && rows(row)) {
        row.resize(columns.size());
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                block += '\t';
            AppendCopyField(block, row[i]);
        }
        block += '\n';
        ++count;
        if (block.size() >= kBlock) {
            sent = PQputCopyData(m_conn, block.data(), static_cast<int>(block.size())) == 1;
            block.clear();
        }
    }
    if (sent && !block.empty())
        sent = PQputCopyData(m_conn, block.data(), static_cast<int>(block.size())) == 1;
    PQputCopyEnd(m_conn, sent ? nullptr : "the client could not send the rows");
    Result end(PQgetResult(m_conn));
    while (PGresult* more = PQgetResult(m_conn))
        PQclear(more);
    if (PQresultStatus(end.res) != PGRES_COMMAND_OK) {
        if (guarded)
            command("ROLLBACK TO SAVEPOINT kirva_bulk; RELEASE SAVEPOINT kirva_bulk");
        fail(end.res);
    }
    if (guarded)
        command("RELEASE SAVEPOINT kirva_bulk");
    return count;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> PostgresConnectPairs(const DbConnectParams& params)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    auto add = [&](const char* key, const std::wstring& value) {
        if (!value.empty())
            pairs.emplace_back(key, kirva::WideToUtf8(value));
    };
    add("host", params.machine);
    add("port", params.port);
    add("dbname", params.catalog);
    add("user", params.user);
    add("password", params.password);
    if (params.timeoutSeconds > 0)
        pairs.emplace_back("connect_timeout", std::to_string(params.timeoutSeconds));
    pairs.emplace_back("client_encoding", "UTF8");
    return pairs;
}

std::unique_ptr<IDbDriver> OpenPostgresDriver(const DbConnectParams& params)
{
    return std::make_unique<CPostgresDriver>(params);
}

void SetupPostgresCatalog(const DbConnectParams& params)
{
    if (!IsPlainName(params.catalog))
        throw CDbError(DB_E_CANTCONNECT, kSource, L"Invalid catalog name \"" + params.catalog + L"\".");
    DbConnectParams server = params;
    server.catalog = L"postgres";
    {
        auto admin = OpenPostgresDriver(server);
        if (admin->query(L"SELECT 1 FROM pg_database WHERE datname = lower(?)", {params.catalog}, 0).rows.empty()) {
            try {
                admin->execute(L"CREATE DATABASE " + params.catalog, {}, 0);
            } catch (const CDbError&) {
                // Another setup may have created it meanwhile.
                if (admin->query(L"SELECT 1 FROM pg_database WHERE datname = lower(?)", {params.catalog}, 0)
                        .rows.empty())
                    throw;
            }
        }
    }
    OpenPostgresDriver(params)->execute(Wide(schema::kPostgres), {}, 0);
}

std::string PostgresSql(const std::string& portable)
{
    std::string out;
    out.reserve(portable.size() + 8);
    int number = 0;
    char quote = 0;
    for (std::size_t i = 0; i < portable.size(); ++i) {
        const char c = portable[i];
        if (quote) {
            if (c == quote)
                quote = 0;  // a doubled quote closes and opens again
        } else if (c == '\'' || c == '"')
            quote = c;
        else if (c == '-' && i + 1 < portable.size() && portable[i + 1] == '-') {
            const std::size_t end = portable.find('\n', i);
            out.append(portable, i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? portable.size() : end - 1;
            continue;
        } else if (c == '?') {
            out += '$' + std::to_string(++number);
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace kvtdb
