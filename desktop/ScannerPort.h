// The document's view of the scanner adaptor: creating it with its three
// interfaces, the event connection point, the subscriptions and the few calls
// the document core makes. The adaptor binding implements it; tests use a
// test engine of their own.
#pragma once

#include "desktop/Ports.h"
#include "platform/core/WinTypes.h"

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace kirva::desktop {

// What the adaptor calls on the document's sink (any thread of the adaptor's).
class IScannerEvents
{
public:
    virtual ~IScannerEvents() = default;
    virtual HRESULT SentSubscriberEvent(long window, UINT message, const wchar_t* description, LPARAM lParam2) = 0;
    virtual HRESULT SentProgressDetails(const wchar_t* text) = 0;
};

class IScannerConnection
{
public:
    virtual ~IScannerConnection() = default;
    virtual HRESULT Advise(IScannerEvents* sink, DWORD& cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;
    virtual HRESULT SetSubscribeList(long window, const std::vector<long>& events) = 0;
    virtual HRESULT CancelSubscription(long window, long event) = 0;
    virtual HRESULT GetScanStatus(int& status) = 0;
    virtual HRESULT OpenSiteMap(const std::wstring& path) = 0;
    // Drop the document's reference of each interface; each answers the
    // adaptor's remaining count (0 once the adaptor object has gone).
    virtual ULONG ReleaseScanner() = 0;
    virtual ULONG ReleaseSiteManager() = 0;
    virtual ULONG ReleaseSiteModified() = 0;
    // The engine process this connection talks to (0 when unknown).
    virtual pid_t EnginePid() = 0;
};

// The result of creating the adaptor: the creation's own code, then the code
// of each interface query (scanner, site manager, site-modified).
struct ScannerCreation
{
    HRESULT created = E_FAIL;
    HRESULT scanner = E_NOINTERFACE;
    HRESULT siteManager = E_NOINTERFACE;
    HRESULT siteModified = E_NOINTERFACE;
    std::unique_ptr<IScannerConnection> connection;
};

class IScannerFactory
{
public:
    virtual ~IScannerFactory() = default;
    virtual ScannerCreation Create() = 0;
};

// The report generator's hold on the adaptor, released before the adaptor.
class IReporterHold
{
public:
    virtual ~IReporterHold() = default;
    virtual int ReleaseScanningObject() = 0;
    virtual int Release() = 0;
};

}  // namespace kirva::desktop
