#include "dralcet/player/MasterTargetIdTable.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/browser/CdpBrowser.h"
#include "dralcet/player/PlayBackMain.h"
#include "platform/registry/Registry.h"

#include <algorithm>
#include <cwchar>
#include <thread>

namespace dralcet::playback {
namespace {

constexpr DWORD kCatTable = 1;
constexpr const wchar_t* kHelperObjectsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
constexpr const wchar_t* kCaptureObjectKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\"
    L"{583074E9-2265-461f-A2F3-7E0BEC4E591D}";

template <typename... A>
void Trace(const wchar_t* format, const A&... a)
{
    CKirvaRunTime::Trace(kCatTable, format, a...);
}

bool IsFrameId(const std::wstring& id) { return id.find(L'.') != std::wstring::npos; }

}  // namespace

bool IsValidTargetId(const std::wstring& id)
{
    if (id.empty())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = id.find(L'.', start);
        const std::wstring part = id.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start);
        if (part.empty())
            return false;
        if (part != L"0") {
            // A part reads as a number from its first character on, as the
            // script's ids were always read; it must not read as 0.
            wchar_t* end = nullptr;
            const long value = std::wcstol(part.c_str(), &end, 10);
            if (value == 0 || end == part.c_str())
                return false;
        }
        if (dot == std::wstring::npos)
            return true;
        start = dot + 1;
    }
}

bool RegisterCaptureObject()
{
    using namespace kirva::reg;
    // The registry store of a new installation has no Explorer key: the path
    // is made, so that the browser is not refused for want of it.
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kHelperObjectsKey, KEY_ALL_ACCESS, key) != 0) {
        CKirvaRunTime::Warning(1, L"could not open required registry key for login script");
        return false;
    }
    RegCloseKey(key);
    HKEY capture = nullptr;
    const DWORD rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, kCaptureObjectKey, KEY_ALL_ACCESS, capture);
    Trace(L"RegCreateKeyEx for BHO %d", static_cast<int>(rc));
    if (capture)
        RegCloseKey(capture);
    return true;
}

DWORD RemoveCaptureObject() { return kirva::reg::RegDeleteTree(kirva::reg::HKEY_LOCAL_MACHINE, kCaptureObjectKey); }

CMasterTargetIdTable::BrowserStarter CMasterTargetIdTable::ChromiumStarter()
{
    return [](bool visible, std::string& error) -> std::unique_ptr<browser::BrowserEngine> {
        browser::LaunchOptions options;
        options.visible = visible;
        return browser::CdpBrowser::Start(options, error);
    };
}

CMasterTargetIdTable::CMasterTargetIdTable(BrowserStarter starter) : m_starter(std::move(starter))
{
    Trace(L"CMasterTargetIdTable::CMasterTargetIdTable()");
}

CMasterTargetIdTable::~CMasterTargetIdTable()
{
    DestroyCollection();
    m_engine.reset();
}

bool CMasterTargetIdTable::ResetCollection(std::wstring& window)
{
    Trace(L"CMasterTargetIdTable::ResetCollection()");
    Trace(L"CMasterTargetIdTable::ResetCollection() - Destroying Collection");
    DestroyCollection();
    m_engine.reset();
    Trace(L"CSIEObjCollection::ResetCollection() - Creating new IE");
    {
        std::lock_guard guard(m_lock);
        m_windowCount = 0;
    }
    if (!RegisterCaptureObject())
        return false;
    std::string error;
    m_engine = m_starter ? m_starter(m_visible, error) : nullptr;
    WindowPtr first = m_engine ? m_engine->FirstWindow() : nullptr;
    if (!first) {
        if (!error.empty())
            Trace(L"%s", WideText(error));
        CKirvaRunTime::Error(L"Unable to Automate Internet Explorer.");
        m_engine.reset();
        return false;
    }
    if (m_visible)
        first->SetVisible(true);
    auto object = std::make_unique<CSIEobject>();
    if (!object->Initialize(first, this, L"0"))
        return false;
    window = object->GetIEHWND();
    if (!AddToIndex(L"0", std::move(object)))
        return false;
    Trace(L"CSIEObjCollection::ResetCollection() - Sucessfully Complete");
    return true;
}

std::pair<CMasterTargetIdTable::Index, CMasterTargetIdTable::FrameList> CMasterTargetIdTable::TakeAll()
{
    // The objects are destroyed outside the lock: their browsers' calls may take a while.
    std::lock_guard guard(m_lock);
    std::pair<Index, FrameList> taken{std::move(m_index), std::move(m_newFrames)};
    m_index.clear();
    m_newFrames.clear();
    return taken;
}

void CMasterTargetIdTable::DestroyCollection()
{
    Trace(L"CMasterTargetIdTable::DestroyCollection()");
    auto [index, frames] = TakeAll();
    for (auto& [id, object] : index) {
        Trace(L"CMasterTargetIdTable::RemoveFrameWindow() - Deleting CSIEObject: %s, TargetID: %s",
              object->GetDocumentURL(), id);
        object.reset();
    }
}

void CMasterTargetIdTable::DestroyCollectionIECrashed()
{
    Trace(L"CMasterTargetIdTable::DestroyCollectionIECrashed()");
    auto [index, frames] = TakeAll();
    for (auto& [id, object] : index) {
        Trace(L"RemoveFrameWindowIECrashed() - Deleting CSIEObject: %s, TargetID: %s", std::wstring(), id);
        object->ForgetBrowser();
        object.reset();
    }
    for (auto& object : frames)
        object->ForgetBrowser();
}

bool CMasterTargetIdTable::AddToIndex(const std::wstring& id, std::unique_ptr<CSIEobject> object)
{
    if (id.empty() || !object || !IsValidTargetId(id))
        return false;
    std::lock_guard guard(m_lock);
    if (m_index.count(id) && !RemoveFromIndex(id))
        CKirvaRunTime::Warning(1, L"Verify failed at\n%s\nLine %d", L"MasterTargetIndex", 139);
    Trace(L"AddToIndex %s", id);
    const bool inserted = m_index.emplace(id, std::move(object)).second;
    // Frames are told by their dotted ids, not by length: "10" is a window.
    if (inserted && !IsFrameId(id))
        m_windowCount = std::max(m_windowCount, static_cast<int>(std::wcstol(id.c_str(), nullptr, 10)) + 1);
    return inserted;
}

bool CMasterTargetIdTable::RemoveFromIndex(const std::wstring& id)
{
    if (id.empty() || !IsValidTargetId(id)) {
        Trace(L"CMasterTargetIdTable::RemoveFromIndex() - failed. An invalid or empty target id was used.");
        return false;
    }
    std::unique_ptr<CSIEobject> removed;
    bool erased = false;
    {
        std::lock_guard guard(m_lock);
        auto it = m_index.find(id);
        if (it != m_index.end()) {
            removed = std::move(it->second);
            m_index.erase(it);
            erased = true;
        }
    }
    Trace(L"CMasterTargetIdTable::RemoveFromIndex() - Removing TargetId %s Successfull: %d", id, erased ? 1 : 0);
    return erased;
}

CSIEobject* CMasterTargetIdTable::Find(const std::wstring& id)
{
    if (id.empty() || !IsValidTargetId(id))
        return nullptr;
    std::lock_guard guard(m_lock);
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : it->second.get();
}

WindowCookie CMasterTargetIdTable::GetWindowFrameCookie(const std::wstring& id)
{
    if (id.empty() || !IsValidTargetId(id)) {
        CKirvaRunTime::Warning(1, L"CMasterTargetIdTable::GetWindowFrameCookie() invalid targetid: %s specified", id);
        return kNoCookie;
    }
    auto* object = Find(id);
    return object ? object->GetCookie() : kNoCookie;
}

bool CMasterTargetIdTable::InTable(const WindowPtr& browser, std::wstring& id)
{
    std::lock_guard guard(m_lock);
    for (auto& [key, object] : m_index)
        if (object->HoldsBrowser(browser)) {
            id = key;
            Trace(L"CMasterTargetIdTable::InTable() - found matching csieobject: %s ", id);
            return true;
        }
    id.clear();
    return false;
}

bool CMasterTargetIdTable::CreateCSIEObjectForNewWindow(const WindowPtr& browser)
{
    Trace(L"CMasterTargetIdTable::CreateCSIEObjectForNewWindow() - start");
    if (!browser)
        return false;
    // Nothing to do for silence: the browser shows no dialogs of its own.
    std::wstring id;
    {
        // Numbered by the windows made so far, so no window takes the id of
        // another however many a run opens.
        std::lock_guard guard(m_lock);
        id = std::to_wstring(m_windowCount);
    }
    auto object = std::make_unique<CSIEobject>();
    if (!object->Initialize(browser, this, id))
        return false;
    return AddToIndex(id, std::move(object));
}

void CMasterTargetIdTable::AddToNewFrameList(std::unique_ptr<CSIEobject> object)
{
    if (!object) {
        CKirvaRunTime::Warning(1, L"CMasterTargetIdTable::AddToNewFrameList(). The caller passed in a NULL pointer.");
        return;
    }
    std::lock_guard guard(m_lock);
    m_newFrames.push_front(std::move(object));
}

CSIEobject* CMasterTargetIdTable::FindMatchingFramePlaceHolder(const std::string& document)
{
    if (document.empty())
        return nullptr;
    std::lock_guard guard(m_lock);
    for (auto& object : m_newFrames)
        if (object && object->GetDocumentUnknown() == document) {
            Trace(L"FindMatchingFramePlaceHolder Matched");
            return object.get();
        }
    return nullptr;
}

void CMasterTargetIdTable::SynchronizeNewFrames()
{
    Trace(L"CMasterTargetIdTable::SynchronizeNewFrames()");
    int count;
    {
        std::lock_guard guard(m_lock);
        count = m_windowCount;
    }
    for (int i = 0; i < count; ++i) {
        auto* object = Find(std::to_wstring(i));
        if (!object)
            continue;
        if (auto browser = WindowCookieTable::Instance().Get(object->GetCookie()))
            TraverseFrameSet(browser, std::to_wstring(i));
    }
    // Placeholders no frame matched are of frames gone meanwhile.
    std::list<std::unique_ptr<CSIEobject>> stale;
    {
        std::lock_guard guard(m_lock);
        stale.swap(m_newFrames);
    }
}

void CMasterTargetIdTable::TraverseFrameSet(const WindowPtr& browser, const std::wstring& id)
{
    if (!browser) {
        CKirvaRunTime::Error(L"CMasterTargetIdTable::TraverseFrameSet(). The caller passed in a NULL pointer.");
        return;
    }
    const std::string document = browser->DocumentId();
    if (document.empty())
        return;
    if (IsFrameId(id)) {
        Trace(L"calling FindMatchingFramePlaceHolder %s %s", WideText(browser->DocumentUrl()), id);
        std::lock_guard guard(m_lock);
        auto* match = FindMatchingFramePlaceHolder(document);
        if (match) {
            match->SetTargetId(id);
            auto it = std::find_if(m_newFrames.begin(), m_newFrames.end(),
                                   [&](const auto& object) { return object.get() == match; });
            std::unique_ptr<CSIEobject> owned = std::move(*it);
            m_newFrames.erase(it);
            AddToIndex(id, std::move(owned));
        } else {
            Trace(L" could not find match");
        }
    }
    const auto objects = browser->EmbeddedObjects();
    for (std::size_t n = 0; n < objects.size(); ++n)
        if (objects[n])
            TraverseFrameSet(objects[n], id + L"." + std::to_wstring(n));
}

void CMasterTargetIdTable::SetExpectedDocCompletes(unsigned count)
{
    std::lock_guard guard(m_lock);
    m_expectedDocCompletes = count;
    Trace(L"CMasterTargetIdTable::SetExpectedDocCompletes() waiting for %d doccompletes", static_cast<int>(count));
}

void CMasterTargetIdTable::DocumentCompleteRecieved()
{
    std::lock_guard guard(m_lock);
    if (m_expectedDocCompletes > 0)
        --m_expectedDocCompletes;
    ++m_docCompletesReceived;
    Trace(L"CMasterTargetIdTable::DocumentCompleteRecieved() count is: %d", static_cast<int>(m_expectedDocCompletes));
}

unsigned CMasterTargetIdTable::ExpectedDocCompletes() const
{
    std::lock_guard guard(m_lock);
    return m_expectedDocCompletes;
}

int CMasterTargetIdTable::DocCompletesReceived() const
{
    std::lock_guard guard(m_lock);
    return m_docCompletesReceived;
}

void CMasterTargetIdTable::ResetDocCompletesReceived()
{
    std::lock_guard guard(m_lock);
    m_docCompletesReceived = 0;
}

void CMasterTargetIdTable::RunSilent(const bool& silent)
{
    m_runSilent = silent;
    Trace(L"CMasterTargetIdTable::RunSilent set to %d", silent ? 1 : 0);
}

bool CMasterTargetIdTable::GetHTMLBufferForScannerOrSentrel(const WindowPtr& browser)
{
    if (!browser)
        return false;
    auto html = browser->OuterHtml();
    if (!html)
        return false;
    std::lock_guard guard(m_lock);
    m_pageHtml = WideText(*html);
    return true;
}

std::wstring CMasterTargetIdTable::CurrentPageHtml() const
{
    std::lock_guard guard(m_lock);
    return m_pageHtml;
}

void CMasterTargetIdTable::AddScannedPage(PageRecord page)
{
    std::lock_guard guard(m_lock);
    auto it = std::find_if(m_scannedPages.begin(), m_scannedPages.end(),
                           [&](const PageRecord& p) { return p.url == page.url; });
    if (it != m_scannedPages.end())
        m_scannedPages.erase(it);
    m_scannedPages.push_back(std::move(page));
}

std::vector<PageRecord> CMasterTargetIdTable::ScannedPages() const
{
    std::lock_guard guard(m_lock);
    return m_scannedPages;
}

std::vector<std::wstring> CMasterTargetIdTable::Ids() const
{
    std::lock_guard guard(m_lock);
    std::vector<std::wstring> ids;
    for (auto& [id, object] : m_index)
        ids.push_back(id);
    return ids;
}

int CMasterTargetIdTable::TopLevelWindowCount() const
{
    std::lock_guard guard(m_lock);
    return m_windowCount;
}

std::size_t CMasterTargetIdTable::NewFrameCount() const
{
    std::lock_guard guard(m_lock);
    return m_newFrames.size();
}

}  // namespace dralcet::playback
