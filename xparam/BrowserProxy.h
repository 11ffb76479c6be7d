// The proxy settings of the system's default browser, for the Proxy page:
// which browser is the default (the desktop's setting, else the registry's
// http command or the program that opens .html files) and where each kind
// keeps its proxy (registry keys, a prefs.js or an Opera settings file).
#pragma once

#include <string>

namespace xparam {

enum class BrowserKind : int {
    None = -1,
    InternetExplorer = 0,
    Mozilla = 1,
    Netscape6 = 2,
    NetscapeNavigator = 3,
    Netscape7 = 4,
    Opera = 5,
    Firefox = 6,
};

struct DefaultBrowser
{
    BrowserKind kind = BrowserKind::None;
    std::wstring name = L"Default Browser";
};

struct ProxyValues
{
    std::wstring address, exceptions, userName, password;
};

DefaultBrowser RecognizeDefaultBrowser();

// Fills `values` from the browser's settings; false when they could not be
// found (then nothing is changed).
bool ReadBrowserProxy(BrowserKind kind, ProxyValues& values);

// A browser preferences file (prefs.js, 8-bit or UTF-16). True when it could
// be read; the values change only for a manual proxy (type 1).
bool ReadPrefsFile(const std::string& path, ProxyValues& values);

// The default profile folder of Firefox below a home folder (profiles.ini),
// empty when there is none.
std::string FirefoxProfileFolder(const std::string& home);

}  // namespace xparam
