#include "desktop/AdaptorScanner.h"

#include "adaptor/AdaptorInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/ConnectionPoint.h"

namespace kirva::desktop {

namespace {

using kirva::com::ComObject;
using kirva::com::ComPtr;
using kirva::com::NoLateBinding;

// Turns the adaptor's notifications into calls on the document's sink.
class SubscriberBridge final : public ComObject<NoLateBinding<ISubscriber2>>
{
public:
    explicit SubscriberBridge(IScannerEvents& events) : m_events(events) {}
    HRESULT SentSubscriberEvent(LONG window, INT message, const BSTR& description, LONG lParam2) override
    {
        return m_events.SentSubscriberEvent(window, static_cast<UINT>(message), description.c_str(), lParam2);
    }
    HRESULT SentProgressDetails(const BSTR& detailsXml) override
    {
        return m_events.SentProgressDetails(detailsXml.c_str());
    }

private:
    IScannerEvents& m_events;
};

// Drops one reference and answers the count that is left.
template <class I>
ULONG ReleaseOne(ComPtr<I>& pointer)
{
    I* raw = pointer.detach();
    return raw ? raw->Release() : 0;
}

class AdaptorConnection final : public IScannerConnection
{
public:
    ComPtr<IRivOdarozu2> scanner;
    ComPtr<ISite1Manager2> siteManager;
    ComPtr<IWebSiteModified2> siteModified;

    HRESULT Advise(IScannerEvents* sink, DWORD& cookie) override
    {
        ComPtr<IConnectionPointContainer> container;
        HRESULT hr = scanner.as(container);
        if (FAILED(hr))
            return hr;
        hr = container->FindConnectionPoint(ISubscriber2::iid, m_point.put());
        if (FAILED(hr))
            return hr;
        ComPtr<ISubscriber2> bridge(new SubscriberBridge(*sink));
        return m_point->Advise(bridge.get(), &cookie);
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        if (!m_point)
            return E_POINTER;
        const HRESULT hr = m_point->Unadvise(cookie);
        m_point.reset();
        return hr;
    }
    HRESULT SetSubscribeList(long window, const std::vector<long>& events) override
    {
        const std::vector<INT> ids(events.begin(), events.end());
        return scanner->SetSubscribeList(window, static_cast<LONG>(ids.size()), ids);
    }
    HRESULT CancelSubscription(long window, long event) override { return scanner->CancelSubscription(window, event); }
    HRESULT GetScanStatus(int& status) override
    {
        INT value = 0;
        const HRESULT hr = scanner->GetScanStatus(&value);
        if (SUCCEEDED(hr))
            status = value;
        return hr;
    }
    HRESULT OpenSiteMap(const std::wstring& path) override { return scanner->OpenSiteMap(path); }
    ULONG ReleaseScanner() override
    {
        m_point.reset();
        return ReleaseOne(scanner);
    }
    ULONG ReleaseSiteManager() override { return ReleaseOne(siteManager); }
    ULONG ReleaseSiteModified() override { return ReleaseOne(siteModified); }
    // The adaptor does not tell which engine process serves it.
    pid_t EnginePid() override { return 0; }

private:
    ComPtr<IConnectionPoint> m_point;
};

}  // namespace

ScannerCreation AdaptorScannerFactory::Create()
{
    ScannerCreation result;
    auto connection = std::make_unique<AdaptorConnection>();
    result.created = kirva::com::CreateInstance(adaptor_identity::kClassId, CLSCTX_ALL, connection->scanner);
    if (FAILED(result.created))
        return result;
    result.scanner = S_OK;
    result.siteManager = connection->scanner.as(connection->siteManager);
    result.siteModified = connection->scanner.as(connection->siteModified);
    result.connection = std::move(connection);
    return result;
}

}  // namespace kirva::desktop
