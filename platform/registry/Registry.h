// The registry stand-in: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT in one SQLite file per user, safe for several processes.
// Key paths use "\" between names; key and value names compare without case.
// Results are Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).
#pragma once

#include "platform/core/WinTypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kirva::reg {

struct KeyHandle;
using HKEY = KeyHandle*;

// The predefined roots are fixed handles that need no closing.
extern const HKEY HKEY_CLASSES_ROOT;
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Creates the key (and its parents) when missing; `existed` tells which.
DWORD RegCreateKeyEx(HKEY root, const std::wstring& path, DWORD access, HKEY& key, bool* existed = nullptr);
DWORD RegOpenKeyEx(HKEY root, const std::wstring& path, DWORD access, HKEY& key);
DWORD RegCloseKey(HKEY key);

// Value data as the Windows registry stores it: strings as UTF-16LE with a
// terminator (REG_MULTI_SZ with the extra terminator), DWORD as 4 bytes LE.
DWORD RegQueryValueEx(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data);
DWORD RegSetValueEx(HKEY key, const std::wstring& name, DWORD type, const void* data, std::size_t size);
DWORD RegDeleteValue(HKEY key, const std::wstring& name);
// Deletes the key with everything below it.
DWORD RegDeleteTree(HKEY root, const std::wstring& path);
// Copies the values and subkeys of one key into another (made when missing;
// values of the same name are replaced), all in one write: a failure or a
// crash leaves the target as it was. A target inside the source is refused
// (ERROR_INVALID_PARAMETER).
DWORD RegCopyTree(HKEY sourceRoot, const std::wstring& sourcePath, HKEY targetRoot, const std::wstring& targetPath);
// Moves the key with everything below it to `newPath` (below the same root;
// missing parents are made). An existing key at `newPath` gives
// ERROR_ALREADY_EXISTS, unless `replace` is set: then it is deleted in the
// same write, so readers see either the old key or the moved one. Handles
// of the moved key stay valid.
DWORD RegRenameKey(HKEY root, const std::wstring& path, const std::wstring& newPath, bool replace = false);

DWORD RegEnumKeys(HKEY key, std::vector<std::wstring>& names);
DWORD RegEnumValues(HKEY key, std::vector<std::wstring>& names);

// A number that changes whenever anything below `root` is written, for
// settings that are polled for changes.
unsigned long long RegChangeCounter(HKEY root);

// Typed conveniences on top of the calls above.
std::vector<BYTE> StringData(const std::wstring& text);
std::vector<BYTE> MultiStringData(const std::vector<std::wstring>& texts);
std::wstring DataToString(const std::vector<BYTE>& data);
std::vector<std::wstring> DataToMultiString(const std::vector<BYTE>& data);
// A string value (REG_SZ or REG_EXPAND_SZ), read without making the key;
// nothing when the key, the value or a string is not there.
std::optional<std::wstring> ReadStringValue(HKEY root, const std::wstring& path, const std::wstring& name);

// The folder that holds the registry file (KIRVA_HOME, else
// $XDG_CONFIG_HOME/kirva, else ~/.config/kirva). Tests point KIRVA_HOME at a
// fresh folder; the handle cache follows a change of it.
std::string RegistryFolder();

}  // namespace kirva::reg
