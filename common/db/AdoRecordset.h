// CAdoRecordset: the client-side recordset of the database layer (ADO's
// Recordset with a client cursor). The rows of a query are read at once; the
// cursor moves over them; added, changed and deleted records are written to
// their base tables with bound parameters. An optimistic write finds its row
// by the key and the values it had when read, so a row that someone else
// changed meanwhile is refused.
#pragma once

#include "common/db/DbDriver.h"
#include "platform/core/StdStr.h"

#include <vector>

class CAdoConnection;

enum AdoLockType : int { adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4 };
enum AdoEditMode : int { adEditNone = 0, adEditInProgress = 1, adEditAdd = 2, adEditDelete = 4 };

// ADO's codes for the cursor errors.
constexpr HRESULT adErrNoCurrentRecord = static_cast<HRESULT>(0x800A0BCD);
constexpr HRESULT adErrObjectClosed = static_cast<HRESULT>(0x800A0E78);
constexpr HRESULT adErrReadOnly = static_cast<HRESULT>(0x800A0CB3);

class CAdoRecordset
{
public:
    // Runs the query on the connection; throws CDbError.
    void Open(CAdoConnection& connection, const CStdStr& sql, const kvtdb::DbParams& params, int lockType);
    void Close();
    bool isOpen() const { return m_connection != nullptr; }
    // Runs the same query again; the cursor stands on the first record.
    void Requery();

    long RecordCount() const { return static_cast<long>(m_records.size()); }
    bool IsBOF() const { return m_records.empty() || m_position < 0; }
    bool IsEOF() const { return m_position >= RecordCount(); }
    void MoveFirst();
    void MoveNext();
    long position() const { return m_position; }

    int fieldCount() const { return static_cast<int>(m_columns.size()); }
    // Position of a column by name (without case), -1 when absent.
    int fieldIndex(const std::wstring& name) const;
    const kvtdb::DbValue& value(int field) const;
    void setValue(int field, kvtdb::DbValue value);

    void AddNew();
    // Writes the current record (a new one is inserted) and takes back the
    // values the server set, such as generated keys.
    void Update();
    void CancelUpdate();
    // Deletes the current record from its table and from the recordset.
    void Delete();
    // Reads the current record again from its tables.
    void Resync();

    int editMode() const;
    int lockType() const { return m_lockType; }
    CAdoConnection* activeConnection() const { return m_connection; }

private:
    struct Record
    {
        std::vector<kvtdb::DbValue> values;
        std::vector<kvtdb::DbValue> original;
        std::vector<bool> changed;
        bool added = false;
    };
    // One base table of the columns, with its key columns in the recordset.
    struct BaseTable
    {
        std::wstring name;
        std::vector<int> columns;  // columns that come from the table
        std::vector<std::wstring> keyNames;
        std::vector<int> keyColumns;  // where each key's value stands
    };

    Record& current();
    const Record& current() const;
    void requireWritable() const;
    [[noreturn]] void fail(HRESULT code, const std::wstring& text) const;
    void describeTables();
    bool anyChanged(const BaseTable& table, const Record& record) const;
    void insert(Record& record);
    void update(Record& record);
    void refresh(Record& record, const BaseTable& table);
    kvtdb::IDbDriver& driver() const;

    CAdoConnection* m_connection = nullptr;
    CStdStr m_sql;
    kvtdb::DbParams m_params;
    int m_lockType = adLockReadOnly;
    std::vector<kvtdb::DbColumn> m_columns;
    std::vector<Record> m_records;
    std::vector<BaseTable> m_tables;
    long m_position = -1;
    bool m_editing = false;
};

// Writes each kept error of the recordset's connection as an ERROR record
// "\t Error number: %x\t%s\n" and clears them; true when it wrote any.
bool LogAdoErrors(const CAdoRecordset* recordset);
