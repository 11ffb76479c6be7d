// The script player (`PlayBackMain`), a local server of its own that replays
// recorded browser scripts for the engine: `IPlayBackMain` addresses scripts by
// URL, and its task control is `IKIRVAScriptable` (EngineInterfaces.h).
//
// The engine's contract with the player:
// - `IKIRVAScriptable::Start` (script package text, mode, ok) plays the
//   package's first script; the engine passes mode -2 without the scans
//   database and -1 with it. `IPlayBackMain::RunScriptForUrl` plays the script
//   for a URL in the running session; an empty URL ends the session.
// - The results of each played script travel back over the same
//   authenticated connection: `IKIRVAScriptable::GetResults` answers an empty
//   text until they are in, then, once, one XML text (root "nodes") with one
//   "transaction" element per request the browser made.
// - `IKIRVAScriptable::GetReturnCode` gives the run code of the last script
//   (2: it failed); `IKIRVAScriptable::Stop` (time-out in ms, ok) ends the playback.
#pragma once

#include "scanner/EngineInterfaces.h"

// `RunScript` plays a package file and writes its result log to the named
// file, with the browser shown when `ieVisible` is non-zero.
#define KIRVA_IPLAYBACKMAIN(M)                                                                          \
    M(RunScript, (const BSTR& script, const BSTR& logFileName, LONG ieVisible), (script, logFileName, ieVisible)) \
    M(RunScriptForUrl, (const BSTR& url), (url))
KIRVA_REMOTE_INTERFACE(IPlayBackMain, IDispatch, "{D440CF76-9715-4E78-A3FF-F22EF4B5CA3F}", KIRVA_IPLAYBACKMAIN);

namespace player_identity {
inline constexpr CLSID kClassId = kirva::com::GuidLiteral("{AEE1C4FC-D5A6-40F2-AE59-5EEFDB88AFB6}");
inline constexpr GUID kAppId = kirva::com::GuidLiteral("{4AF4E456-BD7A-4523-8A6C-A5B711E3CFFD}");
inline constexpr GUID kTypeLibrary = kirva::com::GuidLiteral("{FC0B59B4-7AE7-4A3D-973F-199AA51D5416}");
inline constexpr const wchar_t* kDescription = L"PlayBackMain_vt Class";
inline constexpr const wchar_t* kProgId = L"PlayBackLS.PlayBackMain_vt.2";
inline constexpr const wchar_t* kVersionIndependentProgId = L"PlayBackLS.PlayBackMain_vt";
inline constexpr const wchar_t* kAppName = L"PlayBackLS";
inline constexpr const wchar_t* kExecutableName = L"KirvaScriptTask";
inline constexpr const wchar_t* kTypeLibraryName = L"PLAYBACKLSLib";
}
