#include "platform/com/Registration.h"

#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"

namespace kirva::com {
namespace {

using namespace kirva::reg;

bool SetValue(const std::wstring& path, const std::wstring& name, const std::wstring& value)
{
    return SetClassesRootValue(path, name, value);
}

bool SetDefault(const std::wstring& path, const std::wstring& value) { return SetValue(path, L"", value); }

void DeleteTree(const std::wstring& path) { RegDeleteTree(HKEY_CLASSES_ROOT, path); }

}  // namespace

bool SetClassesRootValue(const std::wstring& path, const std::wstring& name, const std::wstring& value)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CLASSES_ROOT, path, KEY_ALL_ACCESS, key) != ERROR_SUCCESS)
        return false;
    const auto data = StringData(value);
    const bool ok = RegSetValueEx(key, name, REG_SZ, data.data(), data.size()) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

HRESULT RegisterClassEntries(const ClassRegistration& r)
{
    const std::wstring clsid = GuidToString(r.clsid);
    const std::wstring classKey = L"CLSID\\" + clsid;
    bool ok = true;
    if (!r.progId.empty())
        ok = ok && SetDefault(r.progId, r.description) && SetDefault(r.progId + L"\\CLSID", clsid);
    if (!r.versionIndependentProgId.empty()) {
        ok = ok && SetDefault(r.versionIndependentProgId, r.description) &&
             SetDefault(r.versionIndependentProgId + L"\\CLSID", clsid);
        if (!r.progId.empty())
            ok = ok && SetDefault(r.versionIndependentProgId + L"\\CurVer", r.progId);
    }
    DeleteTree(classKey);
    ok = ok && SetDefault(classKey, r.description);
    if (!r.progId.empty())
        ok = ok && SetDefault(classKey + L"\\ProgID", r.progId);
    if (!r.versionIndependentProgId.empty())
        ok = ok && SetDefault(classKey + L"\\VersionIndependentProgID", r.versionIndependentProgId);
    if (r.localServer || r.programmable) {
        DeleteTree(classKey + L"\\Programmable");
        ok = ok && SetDefault(classKey + L"\\Programmable", L"");
    }
    if (r.localServer) {
        ok = ok && SetDefault(classKey + L"\\LocalServer32", r.serverPath);
    } else {
        ok = ok && SetDefault(classKey + L"\\InprocServer32", r.serverPath);
        if (!r.threadingModel.empty())
            ok = ok && SetValue(classKey + L"\\InprocServer32", L"ThreadingModel", r.threadingModel);
    }
    if (r.typeLib)
        ok = ok && SetDefault(classKey + L"\\TypeLib", GuidToString(*r.typeLib));
    if (r.appId)
        ok = ok && SetValue(classKey, L"AppID", GuidToString(*r.appId));
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterClassEntries(const ClassRegistration& r)
{
    DeleteTree(L"CLSID\\" + GuidToString(r.clsid));
    if (!r.progId.empty())
        DeleteTree(r.progId);
    if (!r.versionIndependentProgId.empty())
        DeleteTree(r.versionIndependentProgId);
    return S_OK;
}

HRESULT RegisterTypeLibrary(const GUID& libId, const std::wstring& version, const std::wstring& name,
                            const std::wstring& serverPath)
{
    const std::wstring versionKey = L"TypeLib\\" + GuidToString(libId) + L"\\" + version;
    const std::size_t slash = serverPath.rfind(L'/');
    const bool ok = SetDefault(versionKey, name) &&
                    SetDefault(versionKey + L"\\HELPDIR",
                               slash != std::wstring::npos && slash > 0 ? serverPath.substr(0, slash) : L"");
    return ok ? S_OK : SELFREG_E_CLASS;
}

void UnregisterTypeLibrary(const GUID& libId) { DeleteTree(L"TypeLib\\" + GuidToString(libId)); }

HRESULT RegisterAppId(const GUID& appId, const std::wstring& name, const std::wstring& executableName)
{
    const std::wstring id = GuidToString(appId);
    const bool ok =
        SetDefault(L"AppID\\" + id, name) && SetValue(L"AppID\\" + executableName, L"AppID", id);
    return ok ? S_OK : SELFREG_E_CLASS;
}

HRESULT UnregisterAppId(const GUID& appId, const std::wstring& executableName)
{
    DeleteTree(L"AppID\\" + GuidToString(appId));
    DeleteTree(L"AppID\\" + executableName);
    return S_OK;
}

ServerCommand ParseServerCommandLine(std::wstring_view line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != L'-' && line[i] != L'/')
            continue;
        std::size_t end = i + 1;
        while (end < line.size() && line[end] != L' ' && line[end] != L'\t')
            ++end;
        const std::wstring_view word = line.substr(i + 1, end - i - 1);
        if (EqualsNoCase(word, L"UnregServer"))
            return ServerCommand::Unregister;
        if (EqualsNoCase(word, L"RegServer"))
            return ServerCommand::Register;
    }
    return ServerCommand::Run;
}

std::wstring JoinCommandLine(int argc, char** argv)
{
    std::wstring line;
    for (int i = 0; i < argc; ++i) {
        if (i)
            line += L' ';
        line += AnsiToWide(argv[i]);
    }
    return line;
}

}  // namespace kirva::com
