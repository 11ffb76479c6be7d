// The engine's COM identity and the interfaces its clients call: task control
// (`IKIRVAScriptable`, also offered by the script player), the event entry
// (`IKirvaScanner`), the clients' event sink (`IKIRVAScriptableSink`) and the
// scan's views and commands (`IVantrel`).
#pragma once

#include "platform/com/ConnectionPoint.h"

#include <vector>

// Operations after the seven of IDispatch.
#define KIRVA_IKIRVASCRIPTABLE(M)                                                \
    M(Start, (const BSTR& startup, LONG taskId, VARIANT_BOOL* ok), (startup, taskId, ok)) \
    M(Stop, (LONG timeoutMs, VARIANT_BOOL * ok), (timeoutMs, ok))                \
    M(Pause, (VARIANT_BOOL * ok), (ok))                                          \
    M(Resume, (VARIANT_BOOL * ok), (ok))                                         \
    M(GetResults, (BSTR * results), (results))                                   \
    M(GetStatus, (LONG * status), (status))                                      \
    M(GetReturnCode, (LONG * code), (code))                                      \
    M(Terminate, (), ())                                                         \
    M(Detach, (), ())
KIRVA_REMOTE_INTERFACE(IKIRVAScriptable, IDispatch, "{9D4EDD45-7BDD-4AF4-906A-61144185EE42}",
                       KIRVA_IKIRVASCRIPTABLE);

// The sink's one operation: an event record.
#define KIRVA_IKIRVASCRIPTABLESINK(M) M(OnEvent, (const BSTR& record), (record))
KIRVA_REMOTE_INTERFACE(IKIRVAScriptableSink, IDispatch, "{8FDBF7E1-94ED-4D3C-9E48-D43B21BFB77E}",
                       KIRVA_IKIRVASCRIPTABLESINK);

#define KIRVA_IKIRVASCANNER(M) M(FireEvents, (const BSTR& message), (message))
KIRVA_REMOTE_INTERFACE(IKirvaScanner, IDispatch, "{EBA2EB50-375B-49A5-B572-DF1E19DEE7C0}", KIRVA_IKIRVASCANNER);

// The views and commands of a scan. Only the event subscription is offered so
// far; the queries and commands join after it in their slot order.
#define KIRVA_IVANTREL(M) M(SetSubscribeList, (LONG count, const std::vector<LONG>& ids), (count, ids))
KIRVA_REMOTE_INTERFACE(IVantrel, IUnknown, "{EBA2EB50-375B-49A5-B572-DF1E19DEE7CC}", KIRVA_IVANTREL);

namespace engine_identity {
constexpr GUID kAppId = kirva::com::GuidLiteral("{58ADE2BC-4745-4a0c-9D03-43604E186683}");
constexpr CLSID kClassId = kirva::com::GuidLiteral("{FA7F5128-E5B2-4f81-8186-F32AF24B8672}");
constexpr GUID kTypeLibrary = kirva::com::GuidLiteral("{5DEEE38A-DB22-42C3-B549-AD1F5EEA41B8}");
inline constexpr const wchar_t* kProgId = L"Rivodarozu2.KirvaScanner_vt.2";
inline constexpr const wchar_t* kVersionIndependentProgId = L"Rivodarozu2.KirvaScanner_vt";
inline constexpr const wchar_t* kDescription = L"KirvaScanner_vt Class";
inline constexpr const wchar_t* kAppName = L"KIRVAScanTask_vt";
inline constexpr const wchar_t* kExecutableName = L"KIRVAScanTask_vt.exe";
inline constexpr const wchar_t* kTypeLibraryName = L"Rivodarozu2 2.0 Type Library";
}  // namespace engine_identity
