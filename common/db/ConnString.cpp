#include "common/db/ConnString.h"

#include "common/runtime/Registry.h"
#include "platform/core/TextConv.h"

namespace {

// A value of the connection text, quoted by its grammar when it holds a
// character that would end it or start another attribute.
CStdStr Quoted(const CStdStr& value)
{
    if (value.find_first_of(L";'\"{}=") == std::wstring::npos &&
        (value.empty() || (value.front() != L' ' && value.back() != L' ')))
        return value;
    CStdStr quoted = L"\"";
    for (wchar_t c : value) {
        quoted += c;
        if (c == L'"')
            quoted += c;
    }
    return quoted + L"\"";
}

// A string value of at most 255 characters, else the default.
CStdStr SettingOr(CRegistry& key, const wchar_t* name, const wchar_t* fallback)
{
    CStdStr value;
    if (!key.queryString(name, value) || value.size() > 255)
        return fallback;
    return value;
}

}  // namespace

CConnString::CConnString(bool noCookie)
{
    obtainLogin(true, noCookie);
}

CConnString::CConnString(const wchar_t* registryKeyPath)
    : m_registryKeyPath(registryKeyPath ? registryKeyPath : L"")
{
    obtainLogin(false, false);
}

CStdStr CConnString::keyPath() const
{
    return m_registryKeyPath.empty() ? CStdStr(kvtdb::kDefaultConnectionKey) : m_registryKeyPath;
}

void CConnString::obtainLogin(bool mayWriteCookie, bool noCookie)
{
    bool fromCookie = false;
    if (kvtdb::RegistryLoginMode())
        readRegistryLogin();
    else if (!noCookie)
        fromCookie = kvtdb::ReadLoginCookie(m_login);
    if (m_login.present) {
        m_template = kLoginTemplate;
        m_template += L";Uid=" + Quoted(kvtdb::LoginText(m_login.userName)) + L";Pwd=" +
            Quoted(kvtdb::LoginText(m_login.password));
    } else
        m_template = kIntegratedTemplate;
    // Leaves a record (no login) for the later processes of the session.
    if (mayWriteCookie && !kvtdb::RegistryLoginMode() && !fromCookie)
        kvtdb::WriteLoginCookie(m_login);
}

void CConnString::readRegistryLogin()
{
    CRegistry key((keyPath() + L"\\ASPNET_SETREG").c_str());
    if (!key.Open())
        return;
    std::vector<BYTE> blob;
    std::wstring plain;
    if (!key.queryBinary(L"userName", blob) || !kvtdb::UnprotectRegistryValue(blob, plain))
        return;
    m_login.present = 1;
    kvtdb::SetLoginText(m_login.userName, plain);
    plain.clear();
    if (key.queryBinary(L"password", blob) && kvtdb::UnprotectRegistryValue(blob, plain))
        kvtdb::SetLoginText(m_login.password, plain);
}

void CConnString::readBackEnd()
{
    CRegistry key(keyPath().c_str());
    key.Open();
    const CStdStr backEnd = SettingOr(key, L"DbBackEnd", L"");
    m_backEnd = kirva::EqualsNoCase(backEnd, L"PostgreSQL") ? kvtdb::DbBackEnd::Postgres : kvtdb::DbBackEnd::Sqlite;
    DWORD port = 0;
    if (key.queryDword(L"DbPort", port))
        m_port = std::to_wstring(port);
    else
        m_port = SettingOr(key, L"DbPort", L"");
}

void CConnString::readSettings()
{
    readBackEnd();
    CRegistry key(keyPath().c_str());
    key.Open();
    m_machine = SettingOr(key, L"DbMachineIP", L"localhost");
    m_catalog = SettingOr(key, L"DbCatalogName", L"NVXCentral");
    compose(false);
}

void CConnString::compose(bool needBoth)
{
    if (needBoth && (m_machine.empty() || m_catalog.empty())) {
        m_connectionString.clear();
        return;
    }
    // Only the two placeholders are filled: the login part stays as written.
    const auto split = m_template.find(L";Uid=");
    const CStdStr base = split == std::wstring::npos ? m_template : m_template.Left(static_cast<int>(split));
    m_connectionString.Format(base.c_str(), Quoted(m_machine), Quoted(m_catalog));
    if (split != std::wstring::npos)
        m_connectionString += m_template.Mid(static_cast<int>(split));
}

const CStdStr& CConnString::getConnectionString()
{
    readSettings();
    return m_connectionString;
}

kvtdb::DbConnectParams CConnString::connectParams() const
{
    kvtdb::DbConnectParams params;
    params.backEnd = m_backEnd;
    if (m_connectionString.empty())
        return params;
    params.machine = m_machine;
    params.catalog = m_catalog;
    params.port = m_port;
    if (m_login.present) {
        params.user = kvtdb::LoginText(m_login.userName);
        params.password = kvtdb::LoginText(m_login.password);
    }
    return params;
}
