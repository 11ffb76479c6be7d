// CAdoDatabase: one connection to the scans database, with the state, the
// last error and the logging of the original ADO layer, over a driver.
#pragma once

#include "common/db/ConnString.h"
#include "common/db/DbDriver.h"

#include <memory>
#include <vector>

class CAdoDatabase;
namespace kvtdb {
CAdoDatabase* NewDefaultConnection();
}

// The connection object of one database (ADO's Connection): open or closed.
class CAdoConnection
{
public:
    bool isOpen() const { return m_driver != nullptr; }
    void open(const kvtdb::DbConnectParams& params) { m_driver = kvtdb::OpenDriver(params); }
    void close() { m_driver.reset(); }
    // The open driver; throws the COM error E_ABORT when closed.
    kvtdb::IDbDriver& driver();

    void beginTrans();
    void commitTrans();
    void rollbackTrans();

    // The errors of failed recordset operations, kept until read and cleared
    // (ADO's Errors collection).
    std::vector<kvtdb::CDbError>& errors() { return m_errors; }

private:
    std::unique_ptr<kvtdb::IDbDriver> m_driver;
    std::vector<kvtdb::CDbError> m_errors;
};

class CAdoDatabase
{
public:
    enum State : int { stateOpen = 0, stateClosed = 1, stateFailed = 3 };

    explicit CAdoDatabase(CConnString& connString);
    virtual ~CAdoDatabase();
    CAdoDatabase(const CAdoDatabase&) = delete;
    CAdoDatabase& operator=(const CAdoDatabase&) = delete;

    // Only a closed object opens. 0 seconds: no time limit.
    bool OpenConnection(long seconds);
    // Runs a text that returns no rows; raises the COM error E_ABORT when
    // the object is not open.
    bool ExecuteSql(const CStdStr& sql, long* rowsAffected, long commandSeconds);
    // The same with bound parameters ("?" in the text).
    bool ExecuteSql(const CStdStr& sql, const kvtdb::DbParams& params, long* rowsAffected, long commandSeconds);
    void CloseConnection();

    CAdoConnection* connection() { return m_connection.get(); }
    int state() const { return m_state; }
    HRESULT lastError() const { return m_lastError; }
    CConnString& connString() { return m_connString; }

private:
    friend CAdoDatabase* kvtdb::NewDefaultConnection();
    // The default connection owns its settings, so nothing outlives them.
    std::unique_ptr<CConnString> m_ownedConnString;
    std::unique_ptr<CAdoConnection> m_connection;
    int m_state = stateClosed;
    CConnString& m_connString;
    HRESULT m_lastError = S_OK;
};

namespace kvtdb {

// Creates and opens a database with a 30-second time-out; null on failure.
CAdoDatabase* NewConnection(CConnString& connString);
void DeleteConnection(CAdoDatabase* database);
// NewConnection with default connection settings.
CAdoDatabase* NewDefaultConnection();

// Owns a database from NewConnection.
struct ConnectionDeleter
{
    void operator()(CAdoDatabase* database) const { DeleteConnection(database); }
};
using ConnectionPtr = std::unique_ptr<CAdoDatabase, ConnectionDeleter>;

}  // namespace kvtdb
