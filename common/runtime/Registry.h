// CRegistry: a key of the registry (HKLM, HKCU or HKCR of the platform layer),
// opened or created on demand; falls back to read access when write is denied.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"
#include "platform/registry/Registry.h"

#include <optional>
#include <vector>

class CRegistry
{
public:
    CRegistry(const wchar_t* path, DWORD access = kirva::reg::KEY_ALL_ACCESS,
              kirva::reg::HKEY root = kirva::reg::HKEY_LOCAL_MACHINE, bool openNow = false);
    virtual ~CRegistry();
    CRegistry(const CRegistry&) = delete;
    CRegistry& operator=(const CRegistry&) = delete;

    bool Open();
    void Close();
    bool IsOpen() const { return m_key != nullptr; }

    // True only when the value exists with the type asked for; out untouched otherwise.
    bool queryDword(const wchar_t* name, DWORD& value);
    bool queryString(const wchar_t* name, CStdStr& value);  // REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ (first)
    bool queryMultiString(const wchar_t* name, std::vector<CStdStr>& values);
    bool queryBinary(const wchar_t* name, std::vector<BYTE>& value);
    // Type and raw bytes of any value.
    bool queryValue(const wchar_t* name, DWORD& type, std::vector<BYTE>& data);

    bool setDword(const wchar_t* name, DWORD value);
    bool setString(const wchar_t* name, const CStdStr& value);
    bool setMultiString(const wchar_t* name, const std::vector<CStdStr>& values);
    bool setBinary(const wchar_t* name, const std::vector<BYTE>& value);
    bool deleteValue(const wchar_t* name);

    std::vector<CStdStr> subKeys();
    std::vector<CStdStr> valueNames();

    DWORD access() const { return m_access; }
    kirva::reg::HKEY handle() const { return m_key; }

private:
    std::optional<CStdStr> m_path;
    kirva::reg::HKEY m_key = nullptr;
    kirva::reg::HKEY m_root;
    DWORD m_access;
};
