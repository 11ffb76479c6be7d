// The one export of the proxy auto-configuration library (libkirva_pac.so),
// declared once for the library and for its caller.
#pragma once

#include <cstdint>
#include <string>

// The states the export reports.
enum PacState : std::int32_t {
    PacNothingYet = 0,
    PacDirect = 1,
    PacNoStaticSettings = 2,
    PacStaticProxy = 3,
    PacScriptProxy = 4,
    PacFailed = 5,
};

// Finds the proxy for a URL; the out strings belong to the caller, the state is written at the end.
extern "C" using GetPacFunction = bool(const wchar_t* url, std::wstring& proxy, std::wstring& bypass,
                                       std::int32_t* state);

constexpr const char* kPacLibraryName = "libkirva_pac.so";
constexpr const char* kPacExportName = "get_pac";
