#include "dralcet/recorder/IEEvents.h"

#include "dralcet/recorder/IEObject.h"
#include "dralcet/recorder/RecordingFlags.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"

namespace dralcet::recorder {

namespace {
constexpr DWORD kSinkTraces = 1;
DWORD g_nextCookie = 1;
}  // namespace

CIEEvents::CIEEvents(CSIEobject* owner, browser::WindowPtr browser) : m_pOwner(owner), m_pBrowser(std::move(browser))
{
    CKirvaRunTime::Trace(128, L"new CIEEvents object created %lx browser = %lx", reinterpret_cast<uintptr_t>(this),
                         reinterpret_cast<uintptr_t>(m_pBrowser.get()));
}

CIEEvents::~CIEEvents()
{
    if (m_dwCookie)
        ManageConnection(true);
}

bool CIEEvents::ManageConnection(bool tearDown)
{
    if (!m_pBrowser)
        return false;
    if (!tearDown) {
        if (!m_pBrowser->Advise(this))
            return false;
        m_dwCookie = g_nextCookie++;
        CKirvaRunTime::Trace(kSinkTraces, L"Browser %lx ConnectionPoint setup %lx this(CIEEvents) %lx cookie %lx",
                             reinterpret_cast<uintptr_t>(m_pBrowser.get()), 0, reinterpret_cast<uintptr_t>(this),
                             m_dwCookie);
        return true;
    }
    const bool done = m_pBrowser->Unadvise(this);
    CKirvaRunTime::Trace(kSinkTraces, L"Tear down connection point  cookie %lx for this(CIEEvents) %lx hr = ",
                         m_dwCookie, reinterpret_cast<uintptr_t>(this));
    m_dwCookie = 0;
    return done;
}

void CIEEvents::OnBeforeNavigate2(const std::wstring& url, const std::optional<std::string>& postData, bool& cancel)
{
    CKirvaRunTime::Trace(kSinkTraces, L"this=%lx CIEEvents::OnBeforeNavigate2() -> pDispatch %lx %s notify %lx targetFrame %s",
                         reinterpret_cast<uintptr_t>(this), 0, url, reinterpret_cast<uintptr_t>(m_pOwner), L"");
    RecordingFlags& flags = Flags();
    if (flags.beforeNavigate && flags.beforeNavigate(m_pBrowser)) {
        CKirvaRunTime::Trace(kSinkTraces, L"Navigation cancelled by imagetest click");
        cancel = true;
    }
    auto record = std::make_unique<CElementRecord>();
    record->url = url;
    if (flags.corvisk && postData && !postData->empty()) {
        // The bytes up to the first zero, as the system's narrow text.
        record->postData = kirva::AnsiToWide(postData->substr(0, postData->find('\0')));
        CKirvaRunTime::Trace(kSinkTraces, L"active scan Post data %s", record->postData);
    }
    m_pOwner->notify(kNotifyBeforeNavigate, NotifyData{std::move(record), nullptr});
}

void CIEEvents::BeforeNavigate(const std::string& url)
{
    if (m_navigationsFromNetwork)
        return;
    bool cancel = false;
    OnBeforeNavigate2(kirva::AnsiToWide(url), std::nullopt, cancel);
    if (cancel && m_pBrowser)
        m_pBrowser->Stop();
}

void CIEEvents::NavigateComplete(const std::string& url)
{
    CKirvaRunTime::Trace(kSinkTraces, L"this=%lx CIEEvents::NavigateComplete2() -> pDispatch %lx %s",
                         reinterpret_cast<uintptr_t>(this), reinterpret_cast<uintptr_t>(m_pBrowser.get()),
                         kirva::AnsiToWide(url));
    m_pOwner->notify(kNotifyNavigateComplete, NotifyData{nullptr, m_pBrowser});
}

bool CIEEvents::NewWindow(const browser::WindowPtr& window)
{
    // The browser made the window already: we only take it over.
    if (!window) {
        CKirvaRunTime::Trace(kSinkTraces, L"CIEEvents::New Window2 CoCreateInstance failed %lx", 0);
        return false;
    }
    window->SetVisible(true);
    CKirvaRunTime::Trace(kSinkTraces, L"this=%lx CIEEvents::New Window2(),pIE = %lx", reinterpret_cast<uintptr_t>(this),
                         reinterpret_cast<uintptr_t>(window.get()));
    m_pOwner->notify(kNotifyNewWindow, NotifyData{nullptr, window});
    return true;
}

void CIEEvents::DocumentComplete(const browser::WindowPtr& source, const std::string& url)
{
    // The browser reports no download of its own: a document that completed
    // has finished its download first.
    m_pOwner->OnStateChange(kStateDownloadComplete);
    if (source == m_pBrowser) {
        CKirvaRunTime::Trace(kSinkTraces, L"CIEEvents %lx DocumentComplete() (non frame) > %s ",
                             reinterpret_cast<uintptr_t>(this), kirva::AnsiToWide(url));
        m_pOwner->OnStateChange(kStateDocumentComplete);
        return;
    }
    CKirvaRunTime::Trace(kSinkTraces, L"this=%lx, Browser = %lx, CIEEvents::DocumentComplete() Frame Loaded -> %s",
                         reinterpret_cast<uintptr_t>(this), reinterpret_cast<uintptr_t>(source.get()),
                         kirva::AnsiToWide(url));
    m_pOwner->notify(kNotifyFrameComplete, NotifyData{nullptr, source});
}

void CIEEvents::Quit() { CKirvaRunTime::Trace(kSinkTraces, L"CIEEvents::OnQuit() recieved"); }

}  // namespace dralcet::recorder
