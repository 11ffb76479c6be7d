#include "scanner/export/IndiceGen.h"

#include "common/db/AdoDatabase.h"
#include "common/db/BulkExec.h"
#include "common/db/ComError.h"
#include "common/db/PrefConnString.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <climits>

namespace {

constexpr DWORD kDbCategory = 0x1000;
constexpr std::size_t kTableNameUnits = 63;  // the column holds 64 with its terminator
constexpr const wchar_t* kCreateRow =
    L"INSERT INTO ValidIndicies (TableName, NextValidIndice) VALUES (?, 1) ON CONFLICT (TableName) DO NOTHING";
// A stored 0 (or less) counts as 1.
constexpr const wchar_t* kMoveRow = L"UPDATE ValidIndicies SET NextValidIndice = CASE WHEN NextValidIndice IS NULL OR "
                                    L"NextValidIndice < 1 THEN 1 ELSE NextValidIndice END + ? WHERE TableName = ? "
                                    L"RETURNING NextValidIndice";

}  // namespace

CIndiceGen::CIndiceGen(const CStdStr& tableName) : m_strTableName(tableName) {}

CIndiceGen::Keys CIndiceGen::getNewKeys(int count)
{
    if (count <= 0 || m_strTableName.empty()) {
        if (m_strTableName.empty())
            CKirvaRunTime::Error(L"CIndiceGen::getNewKeys called with empty table name!");
        return {0, 0};
    }
    try {
        // The same catalog as the bulk loads of the export.
        CPrefConnString connString(CPrefConnString::kScans2);
        CAdoDatabase database(connString);
        if (!database.OpenConnection(30)) {
            CKirvaRunTime::Error(L"CIndiceGen::getNewKeys failed to open a connection.");
            return {0, 0};
        }
        kvtdb::IDbDriver& driver = database.connection()->driver();
        const std::wstring name(kirva::Utf16Prefix(m_strTableName, kTableNameUnits));
        try {
            // SQLite: the write lock from the start, so no other reservation
            // reads the row in between. PostgreSQL: the UPDATE locks the row.
            driver.execute(driver.backEnd() == kvtdb::DbBackEnd::Sqlite ? L"BEGIN IMMEDIATE TRANSACTION"
                                                                         : L"BEGIN TRANSACTION",
                           {}, 30);
            const bool created = driver.execute(kCreateRow, {name}, 30) > 0;
            const auto rows = driver.query(kMoveRow, {static_cast<long long>(count), name}, 30);
            if (rows.rows.size() != 1)
                throw kvtdb::CDbError(kvtdb::DB_E_CONCURRENCYVIOLATION, L"CIndiceGen", L"The key row was not written.");
            const long long next = kvtdb::ValueInteger(rows.rows[0][0]);
            if (next > INT_MAX)  // the column is a 32-bit number on every back end
                throw kvtdb::CDbError(kvtdb::DB_E_ERRORSINCOMMAND, L"CIndiceGen",
                                      L"The keys of table " + name + L" are used up.");
            driver.execute(L"COMMIT TRANSACTION", {}, 30);
            CKirvaRunTime::Trace(kDbCategory,
                                 created ? L"Creating new row in ValidIndicies: %s = %d"
                                         : L"Setting existing row in ValidIndicies: %s = %d",
                                 name, static_cast<long>(next));
            m_nFirstKey = static_cast<DWORD>(next - count);
            m_nLastKey = static_cast<DWORD>(next - 1);
            return {m_nFirstKey, m_nLastKey};
        } catch (const kvtdb::CDbError& e) {
            TrapComError(e, nullptr, 0);
            if (driver.inTransaction())
                driver.execute(L"ROLLBACK TRANSACTION", {}, 30);
            CKirvaRunTime::Error(L"CIndiceGen::getNewKeys failed to reserve keys in ValidIndicies; none were handed "
                                 L"out. TableName is '%s'",
                                 m_strTableName);
        }
    } catch (const std::exception&) {
        CKirvaRunTime::Error(L"CIndiceGen::getNewKeys threw an exception and bailed. TableName is '%s'",
                             m_strTableName);
    }
    return {0, 0};
}

CIndiceGen::Keys CIndiceGen::getNewKeys(int count, CBulkExec& transaction)
{
    if (count <= 0 || m_strTableName.empty())
        return {0, 0};
    const std::wstring name(kirva::Utf16Prefix(m_strTableName, kTableNameUnits));
    kvtdb::DbRows rows;
    if (!transaction.query(kCreateRow, {name}, rows) ||
        !transaction.query(kMoveRow, {static_cast<long long>(count), name}, rows) || rows.rows.size() != 1) {
        CKirvaRunTime::Error(L"CIndiceGen::getNewKeys failed to reserve keys in ValidIndicies. TableName is '%s'",
                             m_strTableName);
        return {0, 0};
    }
    const long long next = kvtdb::ValueInteger(rows.rows[0][0]);
    if (next > INT_MAX) {  // the column is a 32-bit number on every back end
        CKirvaRunTime::Error(L"The keys of table %s are used up.", name);
        return {0, 0};
    }
    m_nFirstKey = static_cast<DWORD>(next - count);
    m_nLastKey = static_cast<DWORD>(next - 1);
    return {m_nFirstKey, m_nLastKey};
}
