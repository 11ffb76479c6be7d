#include "common/runtime/Registry.h"

using namespace kirva::reg;

CRegistry::CRegistry(const wchar_t* path, DWORD access, HKEY root, bool openNow) : m_root(root), m_access(access)
{
    if (path)
        m_path = CStdStr(path);
    if (openNow)
        Open();
}

CRegistry::~CRegistry() { Close(); }

bool CRegistry::Open()
{
    if (m_key)
        return true;
    if (!m_path)
        return false;
    DWORD rc = RegCreateKeyEx(m_root, *m_path, m_access, m_key);
    if (rc == ERROR_ACCESS_DENIED) {
        m_access = KEY_READ;
        rc = RegOpenKeyEx(m_root, *m_path, m_access, m_key);
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS) {
        m_key = nullptr;
        return false;
    }
    return true;
}

void CRegistry::Close()
{
    if (m_key)
        RegCloseKey(m_key);
    m_key = nullptr;
}

bool CRegistry::queryValue(const wchar_t* name, DWORD& type, std::vector<BYTE>& data)
{
    if (!Open())
        return false;
    return RegQueryValueEx(m_key, name ? name : L"", type, data) == ERROR_SUCCESS;
}

bool CRegistry::queryDword(const wchar_t* name, DWORD& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!queryValue(name, type, data) || type != REG_DWORD || data.size() != 4)
        return false;
    value = static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24));
    return true;
}

bool CRegistry::queryString(const wchar_t* name, CStdStr& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!queryValue(name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ))
        return false;
    value = DataToString(data);
    return true;
}

bool CRegistry::queryMultiString(const wchar_t* name, std::vector<CStdStr>& values)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!queryValue(name, type, data) || type != REG_MULTI_SZ)
        return false;
    values.clear();
    for (auto& s : DataToMultiString(data))
        values.emplace_back(s);
    return true;
}

bool CRegistry::queryBinary(const wchar_t* name, std::vector<BYTE>& value)
{
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!queryValue(name, type, data) || type != REG_BINARY)
        return false;
    value = std::move(data);
    return true;
}

bool CRegistry::setDword(const wchar_t* name, DWORD value)
{
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return Open() && RegSetValueEx(m_key, name ? name : L"", REG_DWORD, bytes, 4) == ERROR_SUCCESS;
}

bool CRegistry::setString(const wchar_t* name, const CStdStr& value)
{
    const auto data = StringData(value);
    return Open() && RegSetValueEx(m_key, name ? name : L"", REG_SZ, data.data(), data.size()) == ERROR_SUCCESS;
}

bool CRegistry::setMultiString(const wchar_t* name, const std::vector<CStdStr>& values)
{
    const auto data = MultiStringData(std::vector<std::wstring>(values.begin(), values.end()));
    return Open() && RegSetValueEx(m_key, name ? name : L"", REG_MULTI_SZ, data.data(), data.size()) == ERROR_SUCCESS;
}

bool CRegistry::setBinary(const wchar_t* name, const std::vector<BYTE>& value)
{
    return Open() && RegSetValueEx(m_key, name ? name : L"", REG_BINARY, value.data(), value.size()) == ERROR_SUCCESS;
}

bool CRegistry::deleteValue(const wchar_t* name)
{
    return Open() && RegDeleteValue(m_key, name ? name : L"") == ERROR_SUCCESS;
}

std::vector<CStdStr> CRegistry::subKeys()
{
    std::vector<std::wstring> names;
    if (Open())
        RegEnumKeys(m_key, names);
    return std::vector<CStdStr>(names.begin(), names.end());
}

std::vector<CStdStr> CRegistry::valueNames()
{
    std::vector<std::wstring> names;
    if (Open())
        RegEnumValues(m_key, names);
    return std::vector<CStdStr>(names.begin(), names.end());
}
