// The HKEY_CLASSES_ROOT entries of a class and of an application id, as a
// server's registration writes them, and the server command line's
// "RegServer"/"UnregServer" words.
#pragma once

#include "platform/com/Com.h"

#include <optional>
#include <string>
#include <string_view>

namespace kirva::com {

struct ClassRegistration
{
    CLSID clsid;
    std::wstring description;
    std::wstring progId;                    // versioned, e.g. "Lib.Class.2"
    std::wstring versionIndependentProgId;  // e.g. "Lib.Class"
    std::wstring serverPath;
    bool localServer = false;               // LocalServer32, else InprocServer32
    std::wstring threadingModel;            // InprocServer32 only, when not empty
    std::optional<GUID> appId;
    std::optional<GUID> typeLib;
    bool programmable = false;              // the Programmable key, always there for a local server
};

// HKCR\<ProgID> (with CLSID), HKCR\<version-independent ProgID> (CLSID,
// CurVer), and HKCR\CLSID\{...} replaced whole (ProgID,
// VersionIndependentProgID, Programmable for a local server, the server key,
// TypeLib, AppID).
HRESULT RegisterClassEntries(const ClassRegistration& registration);
// Removes what RegisterClassEntries wrote.
HRESULT UnregisterClassEntries(const ClassRegistration& registration);

// There is no binary type library on this platform: HKCR\TypeLib\{...}\<version>
// names the library, and its HELPDIR the folder of the server's file.
HRESULT RegisterTypeLibrary(const GUID& libId, const std::wstring& version, const std::wstring& name,
                            const std::wstring& serverPath);
void UnregisterTypeLibrary(const GUID& libId);  // absent is fine

// HKCR\AppID\{...} = name, and HKCR\AppID\<executable name> with value AppID.
HRESULT RegisterAppId(const GUID& appId, const std::wstring& name, const std::wstring& executableName);
HRESULT UnregisterAppId(const GUID& appId, const std::wstring& executableName);

// Writes one string value under HKEY_CLASSES_ROOT, creating the key ("" names
// the default value).
bool SetClassesRootValue(const std::wstring& path, const std::wstring& name, const std::wstring& value);

enum class ServerCommand { Run, Register, Unregister };
// Every word after "-" or "/" is compared without case, first with
// "UnregServer", then with "RegServer"; the first match decides.
ServerCommand ParseServerCommandLine(std::wstring_view commandLine);
// The process's arguments joined with blanks, program path first.
std::wstring JoinCommandLine(int argc, char** argv);

}  // namespace kirva::com
