#include "common/db/DataInterface.h"

#include "common/db/ComError.h"
#include "common/runtime/KirvaRunTime.h"

#include <set>

namespace {

constexpr DWORD kDbCategory = 0x1000;  // G-13

void Trace(const wchar_t* text)
{
    CKirvaRunTime::Trace(kDbCategory, text);
}

CStdStr Qualified(const CDataFieldBase& field)
{
    return CStdStr(field.table()) + L"." + field.column();
}

}  // namespace

CDataInterface::CDataInterface(CAdoDatabase* database)
    : m_database(database)
{
    EnsureDbRunTime();
}

CDataInterface::~CDataInterface()
{
    Trace(L"CDataInterface::Dtor called.");
    Clear();
    Trace(L"CDataInterface::Dtor finished.");
}

void CDataInterface::SetLastError(HRESULT, CStdStr message)
{
    if (m_recordset && m_recordset->activeConnection()) {
        auto& errors = m_recordset->activeConnection()->errors();
        for (const auto& e : errors)
            message += L"\n" + e.description();
        errors.clear();
    }
    m_lastError = std::move(message);
    CKirvaRunTime::WriteText(
        kirva::log::TRACE, kDbCategory, L"CDataInterface::SetLastError() called. Message set to:\n" + m_lastError);
}

CStdStr CDataInterface::FromText(const CDataRow& prototype, const CDataKey& key)
{
    std::set<std::wstring> tables;
    for (const auto& f : prototype.fields()) {
        tables.insert(f->table());
        for (int j = 0; j < 2; ++j)
            if (*f->joinTable(j))
                tables.insert(f->joinTable(j));
    }
    CStdStr text = L" FROM ";
    bool first = true;
    for (const auto& t : tables) {
        text += (first ? L"" : L",") + t;
        first = false;
    }
    bool where = false;
    for (const auto& f : prototype.fields())
        for (int j = 0; j < 2; ++j)
            if (*f->joinTable(j)) {
                text += where ? L" AND " : L" WHERE ";
                text.AppendFormat(L"(%s.%s = %s.%s) ", f->table(), f->column(), f->joinTable(j), f->column());
                where = true;
            }
    for (const auto& c : key.constraints) {
        text += where ? L" AND " : L" WHERE ";
        text += c;
        where = true;
    }
    return text;
}

CStdStr CDataInterface::SelectText(const CDataKey& key)
{
    const auto prototype = NewRow();
    CStdStr text = L"Select ";
    bool first = true;
    for (const auto& f : prototype->fields()) {
        text += (first ? L"" : L",") + Qualified(*f);
        first = false;
    }
    return text + FromText(*prototype, key) + m_orderBy;
}

HRESULT CDataInterface::Select(const CDataKey& key)
{
    return GetRecordSetWithSql(SelectText(key), key.params, adLockOptimistic);
}

HRESULT CDataInterface::GetRecordSetWithSql(const CStdStr& sql, const kvtdb::DbParams& params, int lockType)
{
    Trace(L"CDataInterface::GetRecordSetWithSql() called.");
    CKirvaRunTime::WriteText(kirva::log::TRACE, kDbCategory, sql);
    // A closed database is the caller's mistake: it reaches the caller as the COM error.
    if (!m_database || m_database->state() != CAdoDatabase::stateOpen || !m_database->connection())
        throw kvtdb::CDbError(E_ABORT, L"CDataInterface", L"The database is not open.");
    HRESULT hr = S_OK;
    try {
        if (!m_recordset) {
            Trace(L"CDataInterface::GetRecordSetWithSql() creating recordset instance...");
            m_recordset = std::make_unique<CAdoRecordset>();
        } else if (m_recordset->isOpen()) {
            Trace(L"CDataInterface::GetRecordSetWithSql() closing old recordset...");
            m_recordset->Close();
        }
        Trace(L"CDataInterface::GetRecordSetWithSql() opening recordset...");
        try {
            m_recordset->Open(*m_database->connection(), sql, params, lockType);
        } catch (const kvtdb::CDbError& e) {
            hr = e.code();
            SetLastError(hr, L"Failed to open database recordset.");
        }
        if (SUCCEEDED(hr)) {
            Trace(L"CDataInterface::GetRecordSetWithSql() querying interface...");
            Trace(L"CDataInterface::GetRecordSetWithSql() binding recordset to (this).");
        }
    } catch (const kvtdb::CDbError& e) {
        hr = e.code();
        SetLastError(hr, e.description());
    }
    if (FAILED(hr)) {
        Trace(L"CDataInterface::GetRecordSetWithSql(): error detected. cleaning up...");
        m_recordset.reset();
    }
    Trace(L"CDataInterface::GetRecordSetWithSql() finished.");
    return hr;
}

HRESULT CDataInterface::Retrieve(const CDataKey* key)
{
    return Retrieve(key ? *key : CDataKey{});
}

HRESULT CDataInterface::Retrieve(const CDataKey& key)
{
    Trace(L"CDataInterface::Retrieve(key) called.");
    HRESULT hr = Clear();
    if (SUCCEEDED(hr))
        hr = Select(key);
    if (FAILED(hr))
        return hr;
    const long count = m_recordset->RecordCount();
    if (count > 0) {
        hr = ReadRecords(count, L"CDataInterface::Retrieve(key) activating first record.",
            L"CDataInterface::Retrieve(key) reading record.");
        if (FAILED(hr))
            return hr;
    }
    Trace(L"CDataInterface::Retrieve(key) finished.");
    return S_OK;
}

HRESULT CDataInterface::Requery()
{
    Trace(L"CDataInterface::Requery() called.");
    if (!m_recordset || !m_recordset->isOpen()) {
        SetLastError(E_ABORT, L"Requery failed.");
        return E_ABORT;
    }
    try {
        m_recordset->Requery();
    } catch (const kvtdb::CDbError& e) {
        SetLastError(e.code(), e.description());
        return e.code();
    }
    const long count = m_recordset->RecordCount();
    if (count <= 0)
        return Clear();
    const long surplus = static_cast<long>(m_rows.size()) - count;
    CKirvaRunTime::Trace(kDbCategory, L"Requery found %d fewer records. %d", surplus, count);
    if (surplus > 0)
        m_rows.erase(m_rows.begin(), m_rows.begin() + surplus);
    const HRESULT hr = ReadRecords(
        count, L"CDataInterface::Requery() activating first record.", L"CDataInterface::Requery() reading record.");
    if (FAILED(hr))
        return hr;
    Trace(L"CDataInterface::Requery() finished.");
    return S_OK;
}

HRESULT CDataInterface::ReadRecords(long count, const wchar_t* firstTrace, const wchar_t* readTrace)
{
    try {
        Trace(firstTrace);
        m_recordset->MoveFirst();
    } catch (const kvtdb::CDbError& e) {
        SetLastError(e.code(), L"Error activating recordset.");
        return e.code();
    }
    for (long i = 0; i < count; ++i) {
        Trace(readTrace);
        if (static_cast<std::size_t>(i) < m_rows.size())
            SetRow(*m_rows[i], *m_recordset, i);
        else
            AddRow(*m_recordset, i);
        try {
            Trace(L"CDataInterface::Retrieve(key) activating next record.");
            m_recordset->MoveNext();
        } catch (const kvtdb::CDbError& e) {
            SetLastError(e.code(), L"Error activating retrieved record.");
            return e.code();
        }
    }
    return S_OK;
}

HRESULT CDataInterface::Seek(long recordPosition)
{
    Trace(L"CDataInterface::Seek(index) called.");
    try {
        if (!m_recordset)
            throw kvtdb::CDbError(E_ABORT, L"CDataInterface", L"No recordset.");
        m_recordset->MoveFirst();
    } catch (const kvtdb::CDbError& e) {
        SetLastError(e.code(), e.description());
        return e.code();
    }
    for (long i = 0; i < recordPosition; ++i) {
        try {
            m_recordset->MoveNext();
        } catch (const kvtdb::CDbError& e) {
            SetLastError(e.code(), e.description());
            return e.code();
        }
    }
    // A position behind the last record is no record.
    if (m_recordset->IsEOF()) {
        SetLastError(E_FAIL, L"Error seeking record");
        return E_FAIL;
    }
    Trace(L"CDataInterface::Seek(index) finished.");
    return S_OK;
}

HRESULT CDataInterface::Open()
{
    if (m_recordset && m_recordset->isOpen()) {
        Trace(L"CDataInterface::Open(): already open... finished.");
        return S_OK;
    }
    const auto prototype = NewRow();
    if (prototype->fields().empty())
        return E_FAIL;
    const auto& first = *prototype->fields().front();
    CDataKey empty;
    empty.constraints.push_back(kirva::fmt::Wide(L"%s.%s = '0'", first.table(), first.column()));
    return Select(empty);
}

HRESULT CDataInterface::FlushToDatabase()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (const HRESULT hr = FlushToDatabase(i); FAILED(hr))
            return hr;
    return S_OK;
}

HRESULT CDataInterface::FlushToDatabase(std::size_t at)
{
    CDataRow& row = *m_rows.at(at);
    HRESULT hr = S_OK;
    if (row.recordPosition() >= 0) {
        Trace(L"CDataInterface::FlushToDatabase(iter) seeking...");
        hr = Seek(row.recordPosition());
        if (FAILED(hr)) {
            SetLastError(hr, L"Failed to activate recordset.");
            return hr;
        }
    } else {
        hr = Open();
        if (FAILED(hr))
            return hr;
        Trace(L"CDataInterface::FlushToDatabase(iter) adding new row...");
        try {
            m_recordset->AddNew();
            row.setRecordPosition(m_recordset->RecordCount() - 1);
        } catch (const kvtdb::CDbError& e) {
            SetLastError(e.code(), L"Failed to create new recordset.");
            return e.code();
        }
    }
    Trace(L"CDataInterface::FlushToDatabase(iter) writing...");
    CAdoConnection& connection = *m_database->connection();
    bool begun = false;
    try {
        connection.beginTrans();
        begun = true;
        row.Push(*m_recordset);
        if (m_recordset->lockType() != adLockBatchOptimistic) {
            m_recordset->Update();
            m_recordset->Resync();
            row.Pull(*m_recordset, row.recordPosition());
        }
        connection.commitTrans();
    } catch (const kvtdb::CDbError& e) {
        hr = FAILED(e.code()) ? e.code() : E_FAIL;
        m_recordset->CancelUpdate();
        if (begun) {
            try {
                connection.rollbackTrans();
            } catch (const kvtdb::CDbError&) {}
        }
        SetLastError(
            hr, e.description().empty() ? CStdStr(L"Failed to write row to database.") : CStdStr(e.description()));
    }
    Trace(L"CDataInterface::FlushToDatabase(iter) finished.");
    return hr;
}

HRESULT CDataInterface::RemoveFromDatabase()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (const HRESULT hr = RemoveFromDatabase(i); FAILED(hr)) {
            Trace(L"CDataInterface::RemoveFromDatabase(iter) failed.");
            return hr;
        }
    return S_OK;
}

HRESULT CDataInterface::RemoveFromDatabase(std::size_t at)
{
    CDataRow& row = *m_rows.at(at);
    const long position = row.recordPosition();
    if (position < 0)
        return S_OK;
    Trace(L"CDataInterface::RemoveFromDatabase(iter) seeking...");
    if (const HRESULT hr = Seek(position); FAILED(hr))
        return hr;
    Trace(L"CDataInterface::RemoveFromDatabase(iter) deleting...");
    try {
        m_recordset->Delete();
    } catch (const kvtdb::CDbError& e) {
        SetLastError(e.code(),
            e.description().empty() ? CStdStr(L"Error: failed to delete record from database.")
                                    : CStdStr(e.description()));
        return e.code();
    }
    row.setRecordPosition(-1);
    for (auto& other : m_rows)
        if (other->recordPosition() > position)
            other->setRecordPosition(other->recordPosition() - 1);
    return S_OK;
}

std::size_t CDataInterface::CreateRow()
{
    m_rows.push_back(NewRow());
    return m_rows.size() - 1;
}

HRESULT CDataInterface::Count(long& count)
{
    return Count(count, CDataKey{});
}

HRESULT CDataInterface::Count(long& count, const CDataKey& key)
{
    count = 0;
    if (const HRESULT hr = Clear(); FAILED(hr))
        return hr;
    const auto prototype = NewRow();
    const HRESULT hr =
        GetRecordSetWithSql(L"Select COUNT(*) AS count" + FromText(*prototype, key), key.params, adLockOptimistic);
    if (FAILED(hr))
        return hr;
    try {
        m_recordset->MoveFirst();
        count = static_cast<long>(kvtdb::ValueInteger(m_recordset->value(m_recordset->fieldIndex(L"count"))));
    } catch (const kvtdb::CDbError& e) {
        SetLastError(e.code(), L"Error activating recordset.");
        return e.code();
    }
    return S_OK;
}

void CDataInterface::SetOrderBy(const std::vector<int>& fields, bool ascending)
{
    const auto prototype = NewRow();
    if (!prototype) {
        CKirvaRunTime::Error(L"Database layer failed to allocate temporary record.");
        return;
    }
    CStdStr order;
    for (int position : fields) {
        if (position < 0 || static_cast<std::size_t>(position) >= prototype->fields().size())
            continue;
        order += (order.empty() ? L" ORDER BY " : L",") + Qualified(*prototype->fields()[position]);
        if (!ascending)
            order += L" DESC ";
    }
    m_orderBy = order;
}

void CDataInterface::SetOrderBy(int field, bool ascending)
{
    SetOrderBy(std::vector<int>{field}, ascending);
}

HRESULT CDataInterface::AddRow(const CAdoRecordset& record, long recordPosition)
{
    auto row = NewRow();
    row->Pull(record, recordPosition);
    m_rows.push_back(std::move(row));
    return S_OK;
}

HRESULT CDataInterface::SetRow(CDataRow& row, const CAdoRecordset& record, long recordPosition)
{
    row.Pull(record, recordPosition);
    return S_OK;
}

HRESULT CDataInterface::Clear()
{
    Trace(L"CDataInterface::Clear() deleting m_DataRow objects...");
    Trace(L"CDataInterface::Clear() calling m_DataRow.clear()...");
    m_rows.clear();
    if (m_recordset && m_recordset->isOpen()) {
        Trace(L"CDataInterface::Clear() closing recordset...");
        m_recordset->Close();
    }
    return S_OK;
}
