// The static proxy settings of the desktop: Internet Explorer's values in the
// registry, else the Mozilla preferences of the user's default profile.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/registry/Registry.h"

namespace kirva::pac {

// HKCU "Software\Microsoft\Windows\CurrentVersion\Internet Settings", opened
// for reading only: a missing key stays missing.
class CInternetSettingsKey
{
public:
    CInternetSettingsKey();
    ~CInternetSettingsKey();
    CInternetSettingsKey(const CInternetSettingsKey&) = delete;
    CInternetSettingsKey& operator=(const CInternetSettingsKey&) = delete;

    bool isOpen() const { return m_key != nullptr; }
    // True only when the value exists with that type.
    bool queryDword(const wchar_t* name, DWORD& value) const;
    bool queryString(const wchar_t* name, CStdStr& value) const;

private:
    kirva::reg::HKEY m_key = nullptr;
};

// The browser key's values. False when the key cannot be opened; else true, the proxy (the "http=" entry of a
// per-protocol list) and bypass texts filled when ProxyEnable is set.
bool get_proxy_from_IE(CStdStr& proxy, CStdStr& bypass);

// Reads the proxy settings out of a prefs.js text (always true).
bool get_proxy_from_jsfile(const CStdStr& text, CStdStr& proxy, CStdStr& bypass);

// The prefs.js of the first profile named "*.default*" (else "*.<user name>")
// in the Mozilla profiles folder; false when there is none or it cannot be read.
bool get_proxy_from_mozilla(CStdStr& proxy, CStdStr& bypass);

// The profiles folder: KIRVA_MOZILLA_PROFILES when set, else
// $HOME/.mozilla/firefox; empty when neither names a folder.
CStdStr MozillaProfilesFolder();

}  // namespace kirva::pac
