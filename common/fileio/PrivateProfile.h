// Settings files in the form of Windows private-profile files ("[section]"
// lines and "key=value" lines): section and key names compare without case,
// values are cut to the size the caller asks for, numbers are read as
// GetPrivateProfileInt reads them. Every call reads the file; a write replaces
// it atomically. The text is narrow (UTF-8, or windows-1252 when it is not).
#pragma once

#include "platform/core/WinTypes.h"

#include <string>
#include <utility>
#include <vector>

namespace kirva::profile {

// The value of key in section, else `defaultValue`, cut to size - 1
// characters (nothing for size 0); surrounding double quotes are dropped.
// Returns the number of characters given.
DWORD GetPrivateProfileString(const std::wstring& section, const std::wstring& key, const std::wstring& defaultValue,
                              std::wstring& value, DWORD size, const std::wstring& file);
// The value as a decimal number (leading blanks and a sign allowed, reading
// stops at the first other character; 0 when no digit follows); `defaultValue`
// when the key is missing.
UINT GetPrivateProfileInt(const std::wstring& section, const std::wstring& key, INT defaultValue,
                          const std::wstring& file);
// Sets the value (creating the file, the section and the key as needed); a
// null value removes the key, a null key the whole section. False when the
// file cannot be written.
bool WritePrivateProfileString(const std::wstring& section, const wchar_t* key, const wchar_t* value,
                               const std::wstring& file);

using ProfileEntries = std::vector<std::pair<std::wstring, std::wstring>>;

// The keys and values of a section in file order (values as
// GetPrivateProfileString gives them, uncut); empty when there is none.
ProfileEntries GetPrivateProfileSection(const std::wstring& section, const std::wstring& file);
// Replaces the section's lines by the entries (creating the section at the end).
bool WritePrivateProfileSection(const std::wstring& section, const ProfileEntries& entries, const std::wstring& file);
// A value read as GetPrivateProfileInt reads it.
UINT ProfileInt(const std::wstring& text);

// The path of a settings file of that name in the per-user settings folder.
std::wstring SettingsFilePath(const std::wstring& name);

}  // namespace kirva::profile
