// The engine object: one per client connection, and only the first live one
// of the process works (any later one is refused with E_PENDING). It drives
// one scan task and sends the engine's events to the advised sinks through
// its own IKirvaScanner, fetched from the Global Interface Table.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/GlobalInterfaceTable.h"
#include "scanner/EngineInterfaces.h"
#include "scanner/server/EngineEvents.h"
#include "scanner/server/ScanEngine.h"

#include <atomic>
#include <mutex>
#include <bitset>
#include <vector>

class CKirvaScanner final
    : public kirva::com::ComObject<kirva::com::NoLateBinding<IKIRVAScriptable>, kirva::com::NoLateBinding<IKirvaScanner>,
                                   ISupportErrorInfo, IConnectionPointContainer, IVantrel, IExternalConnection>
{
public:
    CKirvaScanner();
    ~CKirvaScanner() override;
    HRESULT FinalConstruct();

    HRESULT QueryInterface(REFIID riid, void** object) override;

    HRESULT Start(const BSTR& startup, LONG taskId, VARIANT_BOOL* ok) override;
    HRESULT Stop(LONG timeoutMs, VARIANT_BOOL* ok) override;
    HRESULT Pause(VARIANT_BOOL* ok) override;
    HRESULT Resume(VARIANT_BOOL* ok) override;
    HRESULT GetResults(BSTR* results) override;
    HRESULT GetStatus(LONG* status) override;
    HRESULT GetReturnCode(LONG* code) override;
    HRESULT Terminate() override;
    HRESULT Detach() override;

    HRESULT FireEvents(const BSTR& message) override;

    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // A client that goes away without Detach lets the object go with it.
    DWORD AddConnection(DWORD type, DWORD reserved) override;
    DWORD ReleaseConnection(DWORD type, DWORD reserved, BOOL lastReleaseCloses) override;

    // Optional events the client wants: those of the first `count` ids that
    // are optional event ids join the set, which only grows.
    HRESULT SetSubscribeList(LONG count, const std::vector<LONG>& ids) override;
    // The subscribed ids, in order.
    std::vector<LONG> subscriptions();

    // The engine's event callback, on any engine thread.
    void ReportEvent(int id, const CStdStr& text);
    // Optional events only for clients that subscribed to them.
    bool wantsEvent(int id);

private:
    struct RuntimeReference
    {
        RuntimeReference();
        ~RuntimeReference();
    };
    HRESULT RegisterInGIT();
    void RevokeFromGIT();

    // Released last, after the engine is gone, so the process cannot end while
    // the engine still closes its store.
    kirva::com::ModuleLockHolder m_moduleLock;
    RuntimeReference m_runtime;
    const DWORD m_scannerId;
    std::atomic<DWORD> m_gitCookie{0};
    std::mutex m_lock;  // subscriptions and the table
    std::bitset<kLastEvent - kFirstOptionalEvent + 1> m_subscribed;  // by id - kFirstOptionalEvent
    kirva::com::ComPtr<IGlobalInterfaceTable> m_git;
    std::atomic<DWORD> m_connections{0};
    CScanEngine m_engine;
    kirva::com::ConnectionPoint m_point;
};
