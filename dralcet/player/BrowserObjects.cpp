#include "dralcet/player/BrowserObjects.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/PlayBackMain.h"
#include "platform/core/TextConv.h"

namespace dralcet::playback {
std::wstring WideText(const std::string& text)
{
    std::wstring wide;
    if (!kirva::TryUtf8ToWide(text, wide))
        wide = kirva::Cp1252ToWide(text);
    return wide;
}

namespace {

constexpr DWORD kCatSink = 0x8000000;
constexpr DWORD kCatAlways = 0xFFFFFFFF;

bool ScannerMode()
{
    std::lock_guard guard(dralcet::ProcessState().lock);
    return dralcet::ProcessState().scannerMode;
}

}  // namespace

WindowCookieTable& WindowCookieTable::Instance()
{
    static WindowCookieTable table;
    return table;
}

WindowCookie WindowCookieTable::Register(const WindowPtr& window)
{
    if (!window)
        return kNoCookie;
    std::lock_guard guard(m_lock);
    while (m_next == kNoCookie || m_windows.count(m_next))
        ++m_next;
    const WindowCookie cookie = m_next++;
    m_windows[cookie] = window;
    return cookie;
}

WindowPtr WindowCookieTable::Get(WindowCookie cookie) const
{
    std::lock_guard guard(m_lock);
    auto it = m_windows.find(cookie);
    return it == m_windows.end() ? nullptr : it->second;
}

bool WindowCookieTable::Revoke(WindowCookie cookie)
{
    std::lock_guard guard(m_lock);
    return m_windows.erase(cookie) == 1;
}

std::size_t WindowCookieTable::size() const
{
    std::lock_guard guard(m_lock);
    return m_windows.size();
}

// ---- the sink

bool CIEEvents::advise(int unadvise, const WindowPtr& browser)
{
    if (!browser)
        return false;
    if (!unadvise) {
        CKirvaRunTime::Trace(kCatSink, L"CIEEvents::advise() spConnectionPoint %d, this(CIEEvents) %d",
                             reinterpret_cast<std::uintptr_t>(browser.get()), reinterpret_cast<std::uintptr_t>(this));
        m_connected = browser->Advise(this);
        return m_connected;
    }
    CKirvaRunTime::Trace(kCatSink, L"CIEEvents::Unadvise() spConnectionPoint %d, this(CIEEvents) %d",
                         reinterpret_cast<std::uintptr_t>(browser.get()), reinterpret_cast<std::uintptr_t>(this));
    const bool dropped = browser->Unadvise(this);
    if (!dropped)
        CKirvaRunTime::Warning(kCatAlways, L"Failed to drop sink");
    m_connected = false;
    return dropped;
}

void CIEEvents::BeforeNavigate(const std::string& url)
{
    const std::wstring wide = WideText(url);
    CKirvaRunTime::Trace(kCatSink, L"this=%lx CIEEvents::OnBeforeNavigate2() -> %s",
                         reinterpret_cast<std::uintptr_t>(this), wide);
    m_owner->notify(NC_BEFORENAVIGATE, nullptr, wide);
}

void CIEEvents::NavigateComplete(const std::string& url)
{
    const std::wstring wide = WideText(url);
    CKirvaRunTime::Trace(kCatSink, L"CIEEvents::NavigateComplete2() -> %s\n", wide);
    m_owner->notify(NC_NAVIGATECOMPLETE, nullptr, wide);
}

bool CIEEvents::NewWindow(const WindowPtr& window)
{
    CKirvaRunTime::Trace(kCatSink, L"CIEEvents::New Window2()\n");
    if (!window) {
        CKirvaRunTime::Trace(kCatSink, L"CIEEvents::OnNewWindow2() - Critical Error!");
        return false;
    }
    m_owner->notify(NC_NEWWINDOW, window, L"junk");
    return true;
}

void CIEEvents::DocumentComplete(const WindowPtr& source, const std::string& url)
{
    const std::wstring wide = WideText(url);
    if (source && source == m_browser) {
        CKirvaRunTime::Trace(kCatSink, L"CIEEvents::DocumentComplete() URL -> %s\n", wide);
        m_owner->notify(NC_DOCUMENTCOMPLETE, nullptr, wide);
    } else {
        CKirvaRunTime::Trace(kCatSink, L"CIEEvents::DocumentComplete() Frame Loaded -> %s\n", wide);
        m_owner->notify(NC_FRAMECOMPLETE, source, wide);
    }
}

void CIEEvents::Visible(bool /*visible*/) { m_owner->notify(NC_VISIBLE, nullptr, L""); }

void CIEEvents::Quit() { CKirvaRunTime::Trace(kCatSink, L"CIEEvents::OnQuit() recieved"); }

void CIEEvents::Other(const std::string& /*event*/) {}

// ---- the window object

CSIEobject::CSIEobject() { CKirvaRunTime::Trace(256, L"CSIEobject::CSIEobject()"); }

bool CSIEobject::Initialize(WindowPtr browser, CMasterTargetIdTable* table, const std::wstring& targetId)
{
    if (!browser || !table || targetId.empty()) {
        CKirvaRunTime::Warning(128, L"Someone called CSIEObject without providing enough information.");
        return false;
    }
    m_browser = std::move(browser);
    m_targetId = targetId;
    m_table = table;
    m_cookie = WindowCookieTable::Instance().Register(m_browser);
    CKirvaRunTime::Trace(4, L"RegisterInterfaceInGlobal %lx cookie = %lx",
                         reinterpret_cast<std::uintptr_t>(m_browser.get()), m_cookie);
    if (m_cookie == kNoCookie) {
        CKirvaRunTime::Warning(128, L"Unable to add IWebBrowser2* into the GIT");
        return false;
    }
    // Frames report through their top-level window's sink.
    if (m_browser->IsFrame()) {
        CKirvaRunTime::Trace(4, L"WebBrowser Sink connected Successfully.");
        return true;
    }
    auto sink = std::make_unique<CIEEvents>(this, m_browser);
    if (!sink->advise(0, m_browser)) {
        CKirvaRunTime::Warning(128, L"CSIEobject::Initialize() - failed to setup sink.");
        return false;
    }
    m_sink = std::move(sink);
    CKirvaRunTime::Trace(4, L"WebBrowser Sink connected Successfully.");
    return true;
}

std::wstring CSIEobject::GetIEHWND()
{
    auto browser = WindowCookieTable::Instance().Get(m_cookie);
    const std::wstring handle = browser ? WideText(browser->Handle()) : std::wstring();
    if (handle.empty())
        CKirvaRunTime::Trace(128, L"CSIEobject::GetIEHWND() failed to find hwnd.");
    return handle;
}

std::wstring CSIEobject::GetDocumentURL()
{
    auto browser = WindowCookieTable::Instance().Get(m_cookie);
    return browser ? WideText(browser->DocumentUrl()) : std::wstring();
}

std::string CSIEobject::GetDocumentUnknown()
{
    auto browser = WindowCookieTable::Instance().Get(m_cookie);
    return browser ? browser->DocumentId() : std::string();
}

void CSIEobject::ForgetBrowser()
{
    if (m_sink)
        (void)m_sink.release();  // not unadvised: the browser is gone
    m_browser.reset();
}

void CSIEobject::notify(int code, const WindowPtr& browser, std::wstring /*url*/)
{
    try {
        switch (code) {
        case NC_DOCUMENTCOMPLETE:
            if (ScannerMode() && m_table && m_table->GetHTMLBufferForScannerOrSentrel(m_browser)) {
                PageRecord page{WideText(m_browser->DocumentUrl()), m_table->CurrentPageHtml()};
                CKirvaRunTime::Trace(0x40000000, L"containing window (non frame) uri %s", page.url);
                m_table->AddScannedPage(std::move(page));
            }
            if (m_table)
                m_table->DocumentCompleteRecieved();
            break;
        case NC_NEWWINDOW:
            if (m_table)
                m_table->CreateCSIEObjectForNewWindow(browser);
            break;
        case NC_FRAMECOMPLETE: {
            if (!m_table)
                break;
            std::wstring id;
            if (!m_table->InTable(browser, id)) {
                auto frame = std::make_unique<CSIEobject>();
                frame->Initialize(browser, m_table, L"placeholder");
                m_table->AddToNewFrameList(std::move(frame));
            }
            m_table->DocumentCompleteRecieved();
            break;
        }
        case NC_VISIBLE:
            if (m_table && !m_table->GetBrowserVisible() && m_browser)
                m_browser->SetVisible(false);
            break;
        default:
            break;
        }
    } catch (...) {
        CKirvaRunTime::Warning(0x20000000, L"CSIEobject::notify() - exception thrown.");
    }
}

CSIEobject::~CSIEobject()
{
    CKirvaRunTime::Trace(512, L"CSIEobject::~CSIEobject() TargetId: %s", m_targetId);
    try {
        if (m_browser && !m_browser->Stop())
            CKirvaRunTime::Warning(kCatAlways, L"CSIEobject::~CSIEobject()");
        if (m_sink) {
            if (m_sink->advise(1, m_browser))
                CKirvaRunTime::Trace(512, L"CSIEobject::~CSIEobject() TargetId: %s - Destroying the IEEvents Object",
                                     m_targetId);
            m_sink.reset();
        }
        if (m_browser) {
            CKirvaRunTime::Trace(512, L"CSIEobject::~CSIEobject() - TargetId: %s  Releasing the WebBrowser2 pointer %x",
                                 m_targetId, reinterpret_cast<std::uintptr_t>(m_browser.get()));
            if (!m_browser->Quit())
                CKirvaRunTime::Warning(kCatAlways, L"~CSIEobject() - Quit() failed.");
            m_browser.reset();
        }
    } catch (...) {
        CKirvaRunTime::Error(L"Failed to destroy a CSIEObject");
    }
    // The cookie names nothing once the window object is gone.
    if (m_cookie != kNoCookie)
        WindowCookieTable::Instance().Revoke(m_cookie);
    m_cookie = kNoCookie;
    CKirvaRunTime::Trace(512, L"CSIEobject::~CSIEobject() - TargetId: %s Successfully destroyed", m_targetId);
}

}  // namespace dralcet::playback
