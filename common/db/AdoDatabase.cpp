#include "common/db/AdoDatabase.h"

#include "common/db/BulkLoad.h"
#include "common/db/ComError.h"
#include "common/runtime/KirvaRunTime.h"

namespace {
constexpr DWORD kDbCategory = 0x1000;  // G-13
}

kvtdb::IDbDriver& CAdoConnection::driver()
{
    if (!m_driver)
        throw kvtdb::CDbError(E_ABORT, L"CAdoConnection", L"The connection is closed.");
    return *m_driver;
}

void CAdoConnection::beginTrans()
{
    driver().execute(L"BEGIN TRANSACTION", {}, 0);
}

void CAdoConnection::commitTrans()
{
    driver().execute(L"COMMIT TRANSACTION", {}, 0);
}

void CAdoConnection::rollbackTrans()
{
    driver().execute(L"ROLLBACK TRANSACTION", {}, 0);
}

CAdoDatabase::CAdoDatabase(CConnString& connString)
    : m_connection(std::make_unique<CAdoConnection>())
    , m_connString(connString)
{}

CAdoDatabase::~CAdoDatabase()
{
    CloseConnection();
}

bool CAdoDatabase::OpenConnection(long seconds)
{
    if (m_state != stateClosed)
        return false;
    try {
        if (!m_connection)
            m_connection = std::make_unique<CAdoConnection>();
        if (m_connection->isOpen())
            m_connection->close();
        if (seconds == 0)
            CKirvaRunTime::Warning(kDbCategory, L"Calling OpenConnection() without timeout...");
        m_connString.getConnectionString();
        kvtdb::DbConnectParams params = m_connString.connectParams();
        if (params.catalog.empty())
            throw kvtdb::CDbError(E_FAIL, L"CAdoDatabase", L"No database is named by the connection settings.");
        params.timeoutSeconds = seconds;
        m_connection->open(params);
        m_state = stateOpen;
        return true;
    } catch (const kvtdb::CDbError& e) {
        m_lastError = e.code();
        TrapComError(e, nullptr, 0);
    } catch (const std::exception&) {}
    m_state = stateFailed;
    return false;
}

bool CAdoDatabase::ExecuteSql(const CStdStr& sql, long* rowsAffected, long commandSeconds)
{
    return ExecuteSql(sql, {}, rowsAffected, commandSeconds);
}

bool CAdoDatabase::ExecuteSql(
    const CStdStr& sql, const kvtdb::DbParams& params, long* rowsAffected, long commandSeconds)
{
    if (m_state != stateOpen)
        throw kvtdb::CDbError(E_ABORT, L"CAdoDatabase", L"The database is not open.");
    if (rowsAffected)
        *rowsAffected = 0;
    if (sql.empty())
        return false;
    try {
        // A bulk load of a data file is done by the layer, not by the server.
        const auto load = params.empty() ? kvtdb::ParseBulkInsert(sql) : std::nullopt;
        const long long count = load ? kvtdb::LoadDataFile(m_connection->driver(), *load)
                                     : m_connection->driver().execute(sql, params, commandSeconds);
        if (rowsAffected)
            *rowsAffected = static_cast<long>(count);
        return true;
    } catch (const kvtdb::CDbError& e) {
        m_lastError = e.code();
        TrapComError(e, nullptr, 0);
    } catch (const std::exception&) {
        CKirvaRunTime::Error(L"An exception was trapped in CAdoDatabase::ExecuteSql; the function aborted.");
    }
    return false;
}

void CAdoDatabase::CloseConnection()
{
    if (m_state != stateOpen || !m_connection || !m_connection->isOpen())
        return;
    m_connection->close();
    m_connection.reset();
    m_state = stateClosed;
}

namespace kvtdb {

CAdoDatabase* NewConnection(CConnString& connString)
{
    EnsureDbRunTime();
    CRunTimeScope scope(0x2, L"kvtdb::NewConnection(ConnString)");
    CKirvaRunTime::Trace(0x1, L"NewConnection attempting to connect");
    CAdoDatabase* database = nullptr;
    try {
        database = new CAdoDatabase(connString);
    } catch (...) {
        CKirvaRunTime::Trace(0x1, L"CAdoDatabase ctor caused exception.");
        return nullptr;
    }
    CKirvaRunTime::Trace(0x1, L"returned from calling new CAdoDatabase(...)");
    try {
        CKirvaRunTime::Trace(0x1, L"calling CAdoDatabase::OpenConnection()");
        if (!database->OpenConnection(30)) {
            CKirvaRunTime::Trace(0x1, L"CAdoDatabase::OpenConnection failed. Deleting connection.");
            delete database;
            return nullptr;
        }
    } catch (...) {
        CKirvaRunTime::Trace(0x1, L"CAdoDatabase::OpenConnection caused exception. Deleting connection.");
        delete database;
        return nullptr;
    }
    CKirvaRunTime::Trace(0x1, L"CAdoDatabase::OpenConnection completed successfully.");
    return database;
}

void DeleteConnection(CAdoDatabase* database)
{
    delete database;
}

CAdoDatabase* NewDefaultConnection()
{
    auto connString = std::make_unique<CConnString>();
    CAdoDatabase* database = NewConnection(*connString);
    if (database)
        database->m_ownedConnString = std::move(connString);
    return database;
}

}  // namespace kvtdb
