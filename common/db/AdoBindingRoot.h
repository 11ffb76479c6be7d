// CAdoBindingRoot: base of the records bound to one row of a recordset (the
// preferences row, the key-generator row): it holds the recordset, and the
// derived class names the table and its key column.
#pragma once

#include "common/db/AdoDatabase.h"
#include "common/db/AdoRecordset.h"

#include <memory>

class CAdoBindingRoot
{
public:
    virtual ~CAdoBindingRoot() = default;
    virtual const wchar_t* tableName() const = 0;
    virtual const wchar_t* keyColumnName() const = 0;
    // The bound recordset; null before a recordset was opened.
    CAdoRecordset* getFields() const { return m_recordset.get(); }

protected:
    friend bool OpenBoundRecordset(CAdoDatabase*, CAdoBindingRoot&, const CStdStr&, const kvtdb::DbParams&, int);
    std::unique_ptr<CAdoRecordset> m_recordset;
};

// Opens a recordset for the SELECT text (values bound to its "?") on the
// database's connection and binds it to the record; false (the error
// reported) when the database is not open, the text is empty or the query
// fails. A read passes adLockReadOnly, a write adLockOptimistic.
bool OpenBoundRecordset(
    CAdoDatabase* database, CAdoBindingRoot& binding, const CStdStr& sql, const kvtdb::DbParams& params, int lockType);
