// What the library keeps for the whole process: its application name (the
// caption of every message box), its profile under the programs' key, and the
// folders it reads its tips from and keeps site maps in.
#pragma once

#include "xparam/DialogModel.h"

#include <string>

namespace xparam {

inline constexpr const wchar_t* kProfileKey = L"Software\\KIRVA Software Inc.\\KIRVA Vantrel\\7.0";
inline constexpr const wchar_t* kRuntimeKey = L"software\\KIRVA Software Inc.\\xparam\\1.0";
inline constexpr const wchar_t* kVantrelName = L"KIRVA Vantrel";
inline constexpr const wchar_t* kMeridalName = L"KirvaMeridal";
// Help contexts are this base plus the dialog's id.
inline constexpr unsigned long kHelpContextBase = 0x20000;

// "KIRVA Vantrel" until a call with flag 0x4 changes it for the rest of the process.
const std::wstring& AppName();
void SetAppName(const std::wstring& name);

// A message box captioned with the application name.
int ShowMessage(IUiServices& ui, const std::wstring& text, unsigned flags);

// Profile values under HKEY_CURRENT_USER kProfileKey\<section>.
std::wstring GetProfileString(const wchar_t* section, const wchar_t* name, const std::wstring& fallback = {});
int GetProfileInt(const wchar_t* section, const wchar_t* name, int fallback);
bool WriteProfileString(const wchar_t* section, const wchar_t* name, const std::wstring& value);
bool WriteProfileInt(const wchar_t* section, const wchar_t* name, int value);

// The number a number-only edit holds; 0 for anything else.
int EditNumber(const std::wstring& text);

// The per-user data folder's "sites" folder, where bare site-map names go.
std::wstring SitesFolder();
// The tip document of a tip resource (install data), empty when it is missing.
std::wstring TipDocument(int tipResource);

}  // namespace xparam
