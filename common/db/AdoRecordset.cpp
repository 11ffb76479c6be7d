#include "common/db/AdoRecordset.h"

#include "common/db/AdoDatabase.h"
#include "common/db/SqlIdentifier.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

#include <algorithm>

using kvtdb::CDbError;
using kvtdb::DbParams;
using kvtdb::DbValue;

namespace {

// Keeps a failure in the connection's error list, as ADO does, and passes it on.
template <class F> auto Recorded(CAdoConnection* connection, F&& f)
{
    try {
        return f();
    } catch (const CDbError& e) {
        if (connection)
            connection->errors().push_back(e);
        throw;
    }
}

bool SameName(const std::wstring& a, const std::wstring& b)
{
    return kirva::EqualsNoCase(a, b);
}

}  // namespace

kvtdb::IDbDriver& CAdoRecordset::driver() const
{
    if (!m_connection)
        fail(adErrObjectClosed, L"Operation is not allowed when the object is closed.");
    return m_connection->driver();
}

void CAdoRecordset::fail(HRESULT code, const std::wstring& text) const
{
    throw CDbError(code, L"ADODB.Recordset", text);
}

void CAdoRecordset::Open(CAdoConnection& connection, const CStdStr& sql, const DbParams& params, int lockType)
{
    Close();
    Recorded(&connection, [&] {
        kvtdb::DbRows rows = connection.driver().query(sql, params, 0);
        m_connection = &connection;
        m_sql = sql;
        m_params = params;
        m_lockType = lockType;
        m_columns = std::move(rows.columns);
        m_records.clear();
        m_records.reserve(rows.rows.size());
        for (auto& values : rows.rows) {
            Record r;
            r.original = values;
            r.values = std::move(values);
            r.changed.assign(m_columns.size(), false);
            m_records.push_back(std::move(r));
        }
        m_position = 0;
        m_editing = false;
        if (lockType != adLockReadOnly)
            describeTables();
        return 0;
    });
}

void CAdoRecordset::Close()
{
    m_connection = nullptr;
    m_columns.clear();
    m_records.clear();
    m_tables.clear();
    m_position = -1;
    m_editing = false;
}

void CAdoRecordset::Requery()
{
    if (!m_connection)
        fail(adErrObjectClosed, L"Operation is not allowed when the object is closed.");
    CAdoConnection& connection = *m_connection;
    const CStdStr sql = m_sql;
    const DbParams params = m_params;
    Open(connection, sql, params, m_lockType);
}

void CAdoRecordset::describeTables()
{
    m_tables.clear();
    for (int i = 0; i < fieldCount(); ++i) {
        const auto& column = m_columns[i];
        if (column.table.empty())
            continue;
        auto it = std::find_if(
            m_tables.begin(), m_tables.end(), [&](const BaseTable& t) { return SameName(t.name, column.table); });
        if (it == m_tables.end()) {
            BaseTable table;
            table.name = column.table;
            table.keyNames = m_connection->driver().primaryKey(column.table);
            m_tables.push_back(std::move(table));
            it = std::prev(m_tables.end());
        }
        it->columns.push_back(i);
    }
    // A key stands in the recordset either as a column of its own table or as
    // the same-named column of a table joined on it.
    for (auto& table : m_tables)
        for (const auto& key : table.keyNames) {
            int at = -1;
            for (int i = 0; i < fieldCount() && at < 0; ++i)
                if (SameName(m_columns[i].origin, key) && SameName(m_columns[i].table, table.name))
                    at = i;
            for (int i = 0; i < fieldCount() && at < 0; ++i)
                if (SameName(m_columns[i].origin, key))
                    at = i;
            table.keyColumns.push_back(at);
        }
}

void CAdoRecordset::MoveFirst()
{
    if (!m_connection)
        fail(adErrObjectClosed, L"Operation is not allowed when the object is closed.");
    m_position = 0;
    m_editing = false;
}

void CAdoRecordset::MoveNext()
{
    if (IsEOF())
        fail(adErrNoCurrentRecord,
            L"Either BOF or EOF is True, or the current record has been deleted. Requested "
            L"operation requires a current record.");
    ++m_position;
    m_editing = false;
}

int CAdoRecordset::fieldIndex(const std::wstring& name) const
{
    for (int i = 0; i < fieldCount(); ++i)
        if (SameName(m_columns[i].name, name))
            return i;
    return -1;
}

CAdoRecordset::Record& CAdoRecordset::current()
{
    if (IsBOF() || IsEOF())
        fail(adErrNoCurrentRecord,
            L"Either BOF or EOF is True, or the current record has been deleted. Requested "
            L"operation requires a current record.");
    return m_records[m_position];
}

const CAdoRecordset::Record& CAdoRecordset::current() const
{
    return const_cast<CAdoRecordset*>(this)->current();
}

const DbValue& CAdoRecordset::value(int field) const
{
    const Record& r = current();
    if (field < 0 || field >= fieldCount())
        fail(static_cast<HRESULT>(0x800A0CC1),
            L"Item cannot be found in the collection corresponding to the requested name or ordinal.");
    return r.values[field];
}

void CAdoRecordset::requireWritable() const
{
    if (m_lockType == adLockReadOnly)
        fail(adErrReadOnly,
            L"Current Recordset does not support updating. This may be a limitation of the provider, "
            L"or of the selected locktype.");
}

void CAdoRecordset::setValue(int field, DbValue value)
{
    requireWritable();
    Record& r = current();
    if (field < 0 || field >= fieldCount())
        fail(static_cast<HRESULT>(0x800A0CC1),
            L"Item cannot be found in the collection corresponding to the requested name or ordinal.");
    r.values[field] = std::move(value);
    r.changed[field] = true;
    m_editing = true;
}

int CAdoRecordset::editMode() const
{
    if (IsBOF() || IsEOF())
        return adEditNone;
    if (m_records[m_position].added)
        return adEditAdd;
    return m_editing ? adEditInProgress : adEditNone;
}

void CAdoRecordset::AddNew()
{
    requireWritable();
    driver();
    Record r;
    r.values.assign(m_columns.size(), DbValue{});
    r.original = r.values;
    r.changed.assign(m_columns.size(), false);
    r.added = true;
    m_records.push_back(std::move(r));
    m_position = RecordCount() - 1;
    m_editing = true;
}

void CAdoRecordset::CancelUpdate()
{
    if (IsBOF() || IsEOF())
        return;
    Record& r = m_records[m_position];
    if (r.added) {
        m_records.erase(m_records.begin() + m_position);
        m_position = RecordCount();
    } else {
        r.values = r.original;
        r.changed.assign(m_columns.size(), false);
    }
    m_editing = false;
}

bool CAdoRecordset::anyChanged(const BaseTable& table, const Record& record) const
{
    return std::any_of(table.columns.begin(), table.columns.end(), [&](int i) { return record.changed[i]; });
}

void CAdoRecordset::insert(Record& record)
{
    bool wrote = false;
    for (const auto& table : m_tables) {
        if (!anyChanged(table, record))
            continue;
        if (!kvtdb::IsPlainName(table.name))
            fail(kvtdb::DB_E_NOTABLE, L"Invalid table name.");
        std::wstring names, marks, returning;
        DbParams params;
        for (int i : table.columns)
            if (record.changed[i]) {
                names += (names.empty() ? L"" : L", ") + m_columns[i].origin;
                marks += marks.empty() ? L"?" : L", ?";
                params.push_back(record.values[i]);
            }
        for (const auto& key : table.keyNames)
            returning += (returning.empty() ? L"" : L", ") + key;
        std::wstring sql = L"INSERT INTO " + table.name + L" (" + names + L") VALUES (" + marks + L")";
        if (!returning.empty())
            sql += L" RETURNING " + returning;
        const auto keys = driver().query(sql, params, 0);
        wrote = true;
        // Keys the server gave the new row reach every column that shows them.
        if (!keys.rows.empty())
            for (std::size_t k = 0; k < table.keyNames.size(); ++k)
                for (int i = 0; i < fieldCount(); ++i)
                    if (SameName(m_columns[i].origin, table.keyNames[k]) && !record.changed[i])
                        record.values[i] = keys.rows[0][k];
    }
    if (!wrote)
        fail(kvtdb::DB_E_ERRORSINCOMMAND, L"The new record has no values to insert.");
}

void CAdoRecordset::update(Record& record)
{
    for (const auto& table : m_tables) {
        if (!anyChanged(table, record))
            continue;
        if (!kvtdb::IsPlainName(table.name) || table.keyNames.empty() ||
            std::find(table.keyColumns.begin(), table.keyColumns.end(), -1) != table.keyColumns.end())
            fail(static_cast<HRESULT>(0x80040E21), L"Insufficient key column information for updating or refreshing.");
        std::wstring sets, where;
        DbParams params, whereParams;
        for (int i : table.columns)
            if (record.changed[i]) {
                sets += (sets.empty() ? L"" : L", ") + m_columns[i].origin + L" = ?";
                params.push_back(record.values[i]);
                // The row must still hold what was read, or someone changed it.
                where += L" AND " + m_columns[i].origin + L" IS NOT DISTINCT FROM ?";
                whereParams.push_back(record.original[i]);
            }
        std::wstring keys;
        DbParams keyParams;
        for (std::size_t k = 0; k < table.keyNames.size(); ++k) {
            keys += (keys.empty() ? L"" : L" AND ") + table.keyNames[k] + L" = ?";
            keyParams.push_back(record.original[table.keyColumns[k]]);
        }
        params.insert(params.end(), keyParams.begin(), keyParams.end());
        params.insert(params.end(), whereParams.begin(), whereParams.end());
        if (driver().execute(L"UPDATE " + table.name + L" SET " + sets + L" WHERE " + keys + where, params, 0) == 0)
            fail(kvtdb::DB_E_CONCURRENCYVIOLATION,
                L"Row cannot be located for updating. Some values may have been changed since it was last read.");
    }
}

void CAdoRecordset::Update()
{
    requireWritable();
    Recorded(m_connection, [&] {
        Record& record = current();
        if (record.added)
            insert(record);
        else
            update(record);
        record.added = false;
        record.original = record.values;
        record.changed.assign(m_columns.size(), false);
        m_editing = false;
        return 0;
    });
}

void CAdoRecordset::Delete()
{
    requireWritable();
    Recorded(m_connection, [&] {
        Record& record = current();
        if (!record.added) {
            // The record belongs to the table of its first column; joined rows stay.
            const auto& table = m_tables.at(0);
            if (!kvtdb::IsPlainName(table.name) || table.keyNames.empty() ||
                std::find(table.keyColumns.begin(), table.keyColumns.end(), -1) != table.keyColumns.end())
                fail(static_cast<HRESULT>(0x80040E21),
                    L"Insufficient key column information for updating or refreshing.");
            std::wstring keys;
            DbParams params;
            for (std::size_t k = 0; k < table.keyNames.size(); ++k) {
                keys += (keys.empty() ? L"" : L" AND ") + table.keyNames[k] + L" = ?";
                params.push_back(record.original[table.keyColumns[k]]);
            }
            if (driver().execute(L"DELETE FROM " + table.name + L" WHERE " + keys, params, 0) == 0)
                fail(kvtdb::DB_E_CONCURRENCYVIOLATION,
                    L"Row cannot be located for updating. Some values may have been changed since it was last read.");
        }
        m_records.erase(m_records.begin() + m_position);
        m_editing = false;
        return 0;
    });
}

void CAdoRecordset::refresh(Record& record, const BaseTable& table)
{
    if (!kvtdb::IsPlainName(table.name) || table.keyNames.empty() ||
        std::find(table.keyColumns.begin(), table.keyColumns.end(), -1) != table.keyColumns.end())
        return;
    std::wstring names, keys;
    DbParams params;
    for (int i : table.columns)
        names += (names.empty() ? L"" : L", ") + m_columns[i].origin;
    for (std::size_t k = 0; k < table.keyNames.size(); ++k) {
        keys += (keys.empty() ? L"" : L" AND ") + table.keyNames[k] + L" = ?";
        params.push_back(record.values[table.keyColumns[k]]);
    }
    const auto rows = driver().query(L"SELECT " + names + L" FROM " + table.name + L" WHERE " + keys, params, 0);
    if (rows.rows.empty())
        return;
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        record.values[table.columns[c]] = record.original[table.columns[c]] = rows.rows[0][c];
}

void CAdoRecordset::Resync()
{
    Recorded(m_connection, [&] {
        Record& record = current();
        for (const auto& table : m_tables)
            refresh(record, table);
        return 0;
    });
}

bool LogAdoErrors(const CAdoRecordset* recordset)
{
    if (!CKirvaRunTime::HasRunTime() || !recordset || !recordset->activeConnection())
        return false;
    auto& errors = recordset->activeConnection()->errors();
    for (const auto& e : errors)
        CKirvaRunTime::Error(L"\t Error number: %x\t%s\n", static_cast<DWORD>(e.code()), e.description());
    const bool any = !errors.empty();
    errors.clear();
    return any;
}
