// CConnString: the connection settings of one database, read from the
// registry key of the database layer. The OLE DB connection text of the
// original is kept for the log and the callers that show it; the drivers get
// the settings themselves (connectParams), credentials apart.
#pragma once

#include "common/db/DbDriver.h"
#include "common/db/DbLogin.h"
#include "platform/core/StdStr.h"

namespace kvtdb {
constexpr const wchar_t* kDefaultConnectionKey = L"Software\\KIRVA Software Inc.\\ReRedozur\\4.0";
}

class CConnString
{
public:
    static constexpr const wchar_t* kIntegratedTemplate =
        L"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=%s;Initial "
        L"Catalog=%s;Use Procedure for Prepare=1;Auto Translate=True;Packet Size=4096;Timeout=30";
    static constexpr const wchar_t* kLoginTemplate =
        L"Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=%s;Initial Catalog=%s;Use Procedure for "
        L"Prepare=1;Auto Translate=True;Packet Size=4096;Timeout=30";

    explicit CConnString(bool noCookie = false);
    // Reads the cookie but never writes it.
    explicit CConnString(const wchar_t* registryKeyPath);
    virtual ~CConnString() = default;
    CConnString(const CConnString&) = delete;
    CConnString& operator=(const CConnString&) = delete;

    // Fills machine, catalog and the connection text.
    virtual void readSettings();
    // Reads the settings again and returns the connection text.
    const CStdStr& getConnectionString();

    const CStdStr& connectionString() const { return m_connectionString; }
    const CStdStr& machine() const { return m_machine; }
    const CStdStr& catalog() const { return m_catalog; }
    const DbLogin& login() const { return m_login; }
    kvtdb::DbBackEnd backEnd() const { return m_backEnd; }
    // The settings the driver connects with (empty catalog when the
    // connection text is empty, so the open fails).
    kvtdb::DbConnectParams connectParams() const;

    // The key path in use (the default when none was given).
    CStdStr keyPath() const;

protected:
    // Puts machine and catalog into the template; "" unless both are given
    // when `needBoth` is set.
    void compose(bool needBoth);
    // The back end and the server port, settings of the connection key.
    void readBackEnd();

    CStdStr m_registryKeyPath;
    CStdStr m_template;
    CStdStr m_connectionString;
    CStdStr m_machine;
    CStdStr m_catalog;

private:
    void obtainLogin(bool mayWriteCookie, bool noCookie);
    void readRegistryLogin();

    DbLogin m_login;
    kvtdb::DbBackEnd m_backEnd = kvtdb::DbBackEnd::Sqlite;
    CStdStr m_port;
};
