// The scanner adaptor object: one engine object of the engine server per
// adaptor, the calls of its clients forwarded to it, and the engine's events
// turned into the clients' notifications.
#pragma once

#include "adaptor/AdaptorInterfaces.h"
#include "common/startup/StartupParms2.h"
#include "platform/com/ComObject.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// The engine's event records as they arrive on the runtime's reader thread,
// waiting for the client's thread to take them.
class CEngineEventQueue
{
public:
    CEngineEventQueue();
    ~CEngineEventQueue();
    CEngineEventQueue(const CEngineEventQueue&) = delete;
    CEngineEventQueue& operator=(const CEngineEventQueue&) = delete;

    void push(const CStdStr& record);
    // Every waiting record, after waiting up to timeoutMs (-1: no limit) for the first.
    std::deque<CStdStr> take(LONG timeoutMs);
    // Readable while records wait.
    int descriptor() const { return m_fd; }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<CStdStr> m_records;
    int m_fd = -1;
};

// The adaptor's sink on the engine. The engine holds it besides the adaptor;
// only while it does does the sink keep the library loaded.
class CScannerFeedBack final : public kirva::com::NoLateBinding<IKIRVAScriptableSink>
{
public:
    explicit CScannerFeedBack(std::shared_ptr<CEngineEventQueue> queue) : m_queue(std::move(queue)) {}

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT OnEvent(const BSTR& record) override;

private:
    ~CScannerFeedBack() = default;
    std::atomic<ULONG> m_refs{0};
    std::shared_ptr<CEngineEventQueue> m_queue;
};

#define KIRVA_DETAIL_ADAPTOR_DECLARE(name, params, args) HRESULT name params override;

// The report lists of one client object of the adaptor: each QueryInterface
// of the adaptor for IFields2 or IFieldRows gives a new one, with a report
// client of its own in the engine, so that two clients of one adaptor (the
// desktop's grid, the report generator) page at once without moving each
// other's rows. IUnknown and the other interfaces are the adaptor's.
class CAdaptorFields final : public IFields2, public IFieldRows
{
public:
    CAdaptorFields(kirva::com::ComPtr<IUnknown> adaptor, kirva::com::ComPtr<IFields2> fields,
                   kirva::com::ComPtr<IFieldRows> rows);
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override;
#define KIRVA_DETAIL_ADAPTOR_CLIENT(name, params, args) \
    HRESULT name params override { return m_fields->name args; }
    KIRVA_IFIELDS2(KIRVA_DETAIL_ADAPTOR_CLIENT)
#undef KIRVA_DETAIL_ADAPTOR_CLIENT
    HRESULT EnumNextRows(LONG maxRows, VARIANT* cells, VARIANT* widths) override;

private:
    ~CAdaptorFields() = default;
    std::atomic<ULONG> m_refs{0};
    kirva::com::ComPtr<IUnknown> m_adaptor;
    kirva::com::ComPtr<IFields2> m_fields;
    kirva::com::ComPtr<IFieldRows> m_rows;  // none from an engine without it
};

class CRovIvirovi final
    : public kirva::com::ComObject<IRivOdarozu2, ISite1Manager2, IWebSiteModified2, IConnectionPointContainer,
                                   IAdaptorEvents>
{
public:
    CRovIvirovi();
    // The object's final release: the engine connection is taken down in order.
    ~CRovIvirovi() override;
    // Connects to the engine; a failure refuses the creation with its code.
    HRESULT FinalConstruct();

    // IFields2 and IFieldRows: a new CAdaptorFields for each query.
    HRESULT QueryInterface(REFIID riid, void** object) override;

    KIRVA_IRIVODAROZU2(KIRVA_DETAIL_ADAPTOR_DECLARE)
    KIRVA_ISITE1MANAGER2(KIRVA_DETAIL_ADAPTOR_DECLARE)
    KIRVA_IWEBSITEMODIFIED2(KIRVA_DETAIL_ADAPTOR_DECLARE)
    KIRVA_IADAPTOREVENTS(KIRVA_DETAIL_ADAPTOR_DECLARE)

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // One engine event record, on the client's thread.
    void OnEngineEvent(const CStdStr& record);

private:
    HRESULT ConnectToEngine();
    void ReleaseEngine(bool detach);
    void FireSubscriberEvent(INT message, const CStdStr& text);
    void FireProgressDetails(const CStdStr& details);

    kirva::com::ModuleLockHolder m_moduleLock;
    kirva::com::ConnectionPoint m_point{*this, ISubscriber2::iid};
    kirva::com::ComPtr<IKIRVAScriptable> m_pScriptable;
    kirva::com::ComPtr<CScannerFeedBack> m_pScannerFeedBackObject;
    DWORD m_dwEngineCookie = 0;
    kirva::com::ComPtr<IVantrel> m_pVantrel;
    CStartupParms2 m_startupParms;
    kirva::com::ComPtr<IFields2> m_pEngineFields;
    kirva::com::ComPtr<IFieldRows> m_pEngineRows;  // none from an engine without it
    kirva::com::ComPtr<IFieldClients> m_pEngineClients;  // none from an engine without it: one shared cursor
    std::shared_ptr<CEngineEventQueue> m_events = std::make_shared<CEngineEventQueue>();
};
