// The small driver interface the database layer stands on: connect, execute
// with bound parameters, read rows, bulk load. Two drivers implement it,
// SQLite (the embedded default) and PostgreSQL (libpq).
//
// SQL given to a driver is written once in the portable form: "?" marks a
// bound parameter; a driver rewrites only what its back end spells otherwise.
#pragma once

#include "platform/core/WinTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kvtdb {

// One value: NULL, an integer, a real number or a text.
using DbValue = std::variant<std::monostate, long long, double, std::wstring>;
using DbParams = std::vector<DbValue>;

inline bool IsNull(const DbValue& v)
{
    return std::holds_alternative<std::monostate>(v);
}
std::wstring ValueText(const DbValue& v);  // "" for NULL
long long ValueInteger(const DbValue& v);  // 0 for NULL or a text that is no number

// HRESULTs the drivers report, the codes ADO gives for the same failures.
constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14);
constexpr HRESULT DB_E_INTEGRITYVIOLATION = static_cast<HRESULT>(0x80040E2F);
constexpr HRESULT DB_E_NOTABLE = static_cast<HRESULT>(0x80040E37);
constexpr HRESULT DB_E_CONCURRENCYVIOLATION = static_cast<HRESULT>(0x80040E38);
constexpr HRESULT DB_E_CANTCONNECT = static_cast<HRESULT>(0x80004005);  // E_FAIL, as the provider reports it

// A failure of the back end, shaped like a COM error: code, source, description.
class CDbError : public std::runtime_error
{
public:
    CDbError(HRESULT code, std::wstring source, std::wstring description);
    HRESULT code() const { return m_code; }
    const std::wstring& source() const { return m_source; }
    const std::wstring& description() const { return m_description; }

private:
    HRESULT m_code;
    std::wstring m_source;
    std::wstring m_description;
};

// Where a result column comes from (empty for computed columns).
struct DbColumn
{
    std::wstring name;
    std::wstring table;
    std::wstring origin;
};

struct DbRows
{
    std::vector<DbColumn> columns;
    std::vector<std::vector<DbValue>> rows;
};

enum class DbBackEnd { Sqlite, Postgres };

// Everything a driver needs to connect. Credentials travel here, never
// inside a connection text.
struct DbConnectParams
{
    DbBackEnd backEnd = DbBackEnd::Sqlite;
    std::wstring machine;  // PostgreSQL host (or socket folder); unused by SQLite
    std::wstring port;     // PostgreSQL port; empty for the default
    std::wstring catalog;  // SQLite file name in the data folder, PostgreSQL database
    std::wstring user;     // empty: the operating-system account
    std::wstring password;
    long timeoutSeconds = 0;  // 0: no limit
};

// Supplies the rows of a bulk load one at a time; false when none is left.
using DbRowSource = std::function<bool(std::vector<DbValue>& row)>;
// A row of a bulk load as UTF-8 texts (none: NULL); a number column takes the
// number's digits. The views stay valid until the source is called again.
using DbTextRow = std::vector<std::optional<std::string_view>>;
using DbTextRowSource = std::function<bool(DbTextRow& row)>;

class IDbDriver
{
public:
    virtual ~IDbDriver() = default;
    virtual DbBackEnd backEnd() const = 0;
    // Runs the statements of `sql` (parameters only with a single statement);
    // returns the rows the last statement changed.
    virtual long long execute(const std::wstring& sql, const DbParams& params, long timeoutSeconds) = 0;
    virtual DbRows query(const std::wstring& sql, const DbParams& params, long timeoutSeconds) = 0;
    // Key columns of a table, in key order.
    virtual std::vector<std::wstring> primaryKey(const std::wstring& table) = 0;
    // Column names of a table, in table order.
    virtual std::vector<std::wstring> tableColumns(const std::wstring& table) = 0;
    // Appends rows of the table's columns in table order; returns the count.
    // All rows or none: a failure throws CDbError and leaves the table as it was.
    // A back end may make the indexes of a table that held no rows after it.
    virtual long long bulkLoadText(const std::wstring& table, const DbTextRowSource& rows) = 0;
    // Runs one statement that adds rows to the table, as execute; a back end
    // may make the indexes of a table that held no rows after it.
    virtual long long executeFilling(const std::wstring& /*table*/, const std::wstring& sql, long timeoutSeconds)
    {
        return execute(sql, {}, timeoutSeconds);
    }
    // The same with the values as they are; they are loaded as their texts.
    long long bulkLoad(const std::wstring& table, const DbRowSource& rows);
    // True while a transaction begun with BEGIN TRANSACTION is open.
    virtual bool inTransaction() = 0;
};

// Opens a driver or throws CDbError. A SQLite catalog that does not exist yet
// is created with the schema.
std::unique_ptr<IDbDriver> OpenDriver(const DbConnectParams& params);

// The per-user folder that holds the SQLite catalogs.
std::string CatalogFolder();

}  // namespace kvtdb
