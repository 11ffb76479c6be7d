// CDataInterface maps the rows of one query onto row objects: the SELECT text
// comes from the fields a row class declares and from a key; rows are read
// from a client-side recordset, and changed rows are written back or deleted.
// CBasicTable<Row> binds it to one row class.
#pragma once

#include "common/db/AdoDatabase.h"
#include "common/db/DataRow.h"

#include <memory>
#include <vector>

class CDataInterface
{
public:
    explicit CDataInterface(CAdoDatabase* database);
    virtual ~CDataInterface();
    CDataInterface(const CDataInterface&) = delete;
    CDataInterface& operator=(const CDataInterface&) = delete;

    // Replaces the rows by those the key selects (null: no constraint). The
    // selecting calls (Retrieve, Count) raise the COM error E_ABORT
    // (kvtdb::CDbError) on a database that is not open.
    virtual HRESULT Retrieve(const CDataKey& key);
    virtual HRESULT Retrieve(const CDataKey* key);
    // Reads the records of the same query again into the rows.
    virtual HRESULT Requery();
    virtual HRESULT FlushToDatabase();
    virtual HRESULT FlushToDatabase(std::size_t row);
    virtual HRESULT RemoveFromDatabase();
    virtual HRESULT RemoveFromDatabase(std::size_t row);
    // Appends a new empty row (not in the database yet) and returns its place.
    virtual std::size_t CreateRow();
    // Counts the records the key selects; the rows read before are dropped.
    virtual HRESULT Count(long& count);
    virtual HRESULT Count(long& count, const CDataKey& key);
    virtual void SetOrderBy(const std::vector<int>& fields, bool ascending);
    virtual void SetOrderBy(int field, bool ascending);
    virtual HRESULT AddRow(const CAdoRecordset& record, long recordPosition);
    virtual HRESULT SetRow(CDataRow& row, const CAdoRecordset& record, long recordPosition);
    virtual std::unique_ptr<CDataRow> NewRow() = 0;

    std::size_t rowCount() const { return m_rows.size(); }
    CDataRow& row(std::size_t at) { return *m_rows.at(at); }
    const CStdStr& lastError() const { return m_lastError; }
    const CStdStr& orderBy() const { return m_orderBy; }
    // The SELECT text for a key (as Retrieve runs it).
    CStdStr SelectText(const CDataKey& key);

protected:
    HRESULT Select(const CDataKey& key);
    HRESULT GetRecordSetWithSql(const CStdStr& sql, const kvtdb::DbParams& params, int lockType);
    HRESULT Open();
    HRESULT Seek(long recordPosition);
    HRESULT Clear();
    void SetLastError(HRESULT code, CStdStr message);

private:
    // "FROM" with the tables and the joins of the fields, then the key.
    CStdStr FromText(const CDataRow& prototype, const CDataKey& key);
    // Reads `count` records from the first on: rows already held are filled
    // again, the rest appended. The texts are the caller's trace records.
    HRESULT ReadRecords(long count, const wchar_t* firstTrace, const wchar_t* readTrace);

    std::vector<std::unique_ptr<CDataRow>> m_rows;
    std::unique_ptr<CAdoRecordset> m_recordset;
    CAdoDatabase* m_database;
    CStdStr m_lastError;
    CStdStr m_orderBy;
};

template <class Row> class CBasicTable : public CDataInterface
{
public:
    explicit CBasicTable(CAdoDatabase* database)
        : CDataInterface(database)
    {}
    std::unique_ptr<CDataRow> NewRow() override { return std::make_unique<Row>(); }
    Row& at(std::size_t i) { return static_cast<Row&>(row(i)); }
};
