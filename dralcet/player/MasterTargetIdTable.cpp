#include "dralcet/player/MasterTargetIdTable.h"
#include "dralcet/player/PlaybackSentrels.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/browser/CdpBrowser.h"
#include "common/cookie/CookieManager.h"
#include "common/cookie/CookieParsing.h"
#include "common/uri/Uri.h"
#include "common/xtree/XTree.h"
#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/PlaybackWorker.h"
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

bool ScannerMode()
{
    std::lock_guard guard(dralcet::ProcessState().lock);
    return dralcet::ProcessState().scannerMode;
}

constexpr DWORD kCatHandOver = 0x40000000;
constexpr std::size_t kLargeTraceSlice = 3500;

void LargeTrace(const std::wstring& text)
{
    try {
        if (!CKirvaRunTime::IsEnabled(kCatHandOver, kirva::log::TRACE))
            return;
        const std::wstring shown = browsertap::RedactSecrets(text);
        for (std::size_t at = 0; at < shown.size(); at += kLargeTraceSlice)
            CKirvaRunTime::Trace(kCatHandOver, L"%s", shown.substr(at, kLargeTraceSlice));
    } catch (...) {
        CKirvaRunTime::Trace(kCatHandOver, L"LARGE_TRACE threw :-(");
    }
}

const wchar_t* AttributeOf(const CXTreeNode* node, const wchar_t* name)
{
    const wchar_t* value = node ? node->getAttribute(name) : nullptr;
    return value ? value : L"";
}

CXTreeNode* ChildOf(CXTreeNode* node, const wchar_t* name)
{
    return node ? CXTree::findChild(node, name, nullptr, nullptr, nullptr, true) : nullptr;
}

// A node with all that lies below it, as the last child of `parent`.
CXTreeNode* CopyBelow(CXTreeNode& parent, const CXTreeNode& node)
{
    CXTreeNode* copy = parent.appendChildCopy(node);
    if (copy)
        for (const CXTreeNode* child = node.firstChild(); child; child = child->nextSibling())
            CopyBelow(*copy, *child);
    return copy;
}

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
    m_tap.reset();
}

bool CMasterTargetIdTable::ResetCollection(std::wstring& window)
{
    Trace(L"CMasterTargetIdTable::ResetCollection()");
    Trace(L"CMasterTargetIdTable::ResetCollection() - Destroying Collection");
    DestroyCollection();
    m_engine.reset();
    {
        std::lock_guard guard(m_lock);
        m_tap.reset();
        m_windowCount = 0;
    }
    Trace(L"CSIEObjCollection::ResetCollection() - Creating new IE");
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
    // The capture object is in the browser from its first request on.
    if (auto* cdp = dynamic_cast<browser::CdpBrowser*>(m_engine.get())) {
        browsertap::ChannelNames names;
        names.mailslot[browsertap::kTransactionChannel] = kPilferMailslot;
        names.mailslot[browsertap::kCountChannel] = kReqRespMailslot;
        names.event[browsertap::kTransactionChannel] = &PilferEvent();
        names.event[browsertap::kCountChannel] = &ReqRespEvent();
        auto tap = std::make_unique<browsertap::BrowserTap>(std::move(names));
        tap->Attach(*cdp);
        std::lock_guard guard(m_lock);
        m_tap = std::move(tap);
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

std::wstring CMasterTargetIdTable::TakePilfer()
{
    std::lock_guard guard(m_lock);
    std::wstring pilfer;
    pilfer.swap(m_pilfer);
    return pilfer;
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
        if (auto browser = WindowCookieTable::Instance().Get(object->GetCookie())) {
            TraverseFrameSet(browser, std::to_wstring(i));
            // The package's rules look at top-level pages only.
            if (!ScannerMode())
                EvaluateSentrelsOnPage(*this, browser);
            // The engine gets what this window's pages did, and the pages
            // are not offered again.
            if (ScannerMode()) {
                GetReqResponseBuffersForScanner();
                std::lock_guard guard(m_lock);
                m_scannedPages.clear();
            }
        }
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

void CMasterTargetIdTable::AppendPilfer(const std::wstring& text)
{
    std::lock_guard guard(m_lock);
    if (m_pilfer.capacity() < 1024)
        m_pilfer.reserve(1024);
    m_pilfer += text;
}

std::size_t CMasterTargetIdTable::PilferLength() const
{
    std::lock_guard guard(m_lock);
    return m_pilfer.size();
}

void CMasterTargetIdTable::AppendReqResp(const std::wstring& text)
{
    std::lock_guard guard(m_reqRespLock);
    m_reqResp += text;
}

std::wstring CMasterTargetIdTable::TakeReqResp()
{
    std::lock_guard guard(m_reqRespLock);
    std::wstring taken;
    taken.swap(m_reqResp);
    return taken;
}

bool CMasterTargetIdTable::RequestsInFlight() const
{
    std::lock_guard guard(m_lock);
    return m_tap && m_tap->OpenRequests() > 0;
}

void CMasterTargetIdTable::FlushCapture()
{
    if (m_tap)
        m_tap->Flush();
}

std::wstring CMasterTargetIdTable::HandOverText() const
{
    std::lock_guard guard(m_lock);
    return m_handOver;
}

void CMasterTargetIdTable::GetReqResponseBuffersForScanner()
{
    CKirvaRunTime::Trace(kCatHandOver, L"GetReqResponseBuffersForScanner");
    TCookieManager& cookies = TCookieManager::getInstance();
    std::wstring pilfer;
    std::vector<PageRecord> pages;
    {
        std::lock_guard guard(m_lock);
        pilfer.swap(m_pilfer);
        pages = m_scannedPages;
    }
    CKirvaRunTime::Trace(kCatHandOver, L"From BHO ");
    LargeTrace(pilfer);
    CXTree input;
    input.parse(pilfer);

    // The cookies in force after each transaction, in the order the browser
    // made them.
    std::map<std::wstring, std::uint32_t> setOfUrl;
    std::uint32_t inForce = 0;
    for (CXTreeIterator it = input.begin(); it != input.end(); it = it->nextSibling()) {
        if (!it->isNamed(L"transaction"))
            continue;
        const std::wstring url = AttributeOf(it.node(), L"url");
        CKirvaRunTime::Trace(kCatHandOver, L"transaction url %s", url);
        const auto uri = createURIObject(url, {}, false, false, 0);
        if (!uri)
            continue;
        CXTreeNode* request = ChildOf(it.node(), L"request");
        CXTreeNode* response = ChildOf(it.node(), L"response");
        const CStdStr requestHeaders = request ? request->text() : CStdStr();
        CStdStr responseHeaders = response ? response->text() : CStdStr();
        CKirvaRunTime::Trace(kCatHandOver, L"response headers %s", browsertap::RedactSecrets(responseHeaders));
        // The cookies the request carried stand for Set-Cookie lines of its
        // host, so that the set in force holds them too; the response's own
        // lines come after and win.
        const CStdStr derived = addStartupCookies(requestHeaders, *uri);
        CKirvaRunTime::Trace(kCatHandOver, L" ReverseEngineerCookie request header  %s",
                             browsertap::RedactSecrets(requestHeaders));
        if (!derived.empty()) {
            CKirvaRunTime::Trace(kCatHandOver, L" cookie found in request  %s", browsertap::RedactSecrets(derived));
            responseHeaders = derived + responseHeaders;
        }
        inForce = cookies.setCookie(responseHeaders, *uri, inForce).second;
        setOfUrl[url] = inForce;
    }

    CXTree output;
    CXTreeNode* nodes = output.insertElement(L"nodes", L"", output.ensureRoot(), true);
    for (CXTreeIterator it = input.begin(); nodes && it != input.end(); it = it->nextSibling()) {
        if (!it->isNamed(L"transaction"))
            continue;
        const std::wstring url = AttributeOf(it.node(), L"url");
        const auto uri = createURIObject(url, {}, false, false, 0);
        if (!uri)
            continue;
        CKirvaRunTime::Trace(kCatHandOver, L"processing BHO uri  %s", url);
        CXTreeNode* response = ChildOf(it.node(), L"response");
        const int code = static_cast<int>(std::wcstol(AttributeOf(response, L"code"), nullptr, 10));
        const bool redirect = code >= 300 && code <= 399;
        const PageRecord* page = nullptr;
        if (redirect) {
            CKirvaRunTime::Trace(kCatHandOver, L"redirected to  %s", AttributeOf(response, L"redirecturl"));
        } else if (code == 200) {
            for (const PageRecord& candidate : pages) {
                CKirvaRunTime::Trace(kCatHandOver, L"uri from playback %s", candidate.url);
                const auto played = createURIObject(candidate.url, {}, false, false, 0);
                if (played && played->equals(*uri, 0)) {
                    page = &candidate;
                    break;
                }
            }
            if (!page)
                continue;  // an image, a script: not a page of the playback
        } else {
            continue;
        }
        // insertNode: the transaction as captured, then the page, then the cookies.
        const auto set = setOfUrl.find(url);
        const std::uint32_t id = set == setOfUrl.end() ? 0 : set->second;
        CXTreeNode* copy = CopyBelow(*nodes, *it);
        CKirvaRunTime::Trace(kCatHandOver, L"insertNode %d %d", code, static_cast<int>(id));
        if (!copy || !ChildOf(copy, L"response"))
            continue;
        if (!redirect)
            copy->appendChild(L"HTMLBuffer", page->html);
        if (const TCookieSet* cookieSet = id ? cookies.findCookieSet(id) : nullptr) {
            CKirvaRunTime::Trace(kCatHandOver, L"Cookie set %s", L"<cookie_set>(redacted)</cookie_set>");
            cookieSet->writeTags(output, id, copy);
        }
    }
    CStdStr text;
    output.getXML(text, false);
    CKirvaRunTime::Trace(kCatHandOver, L"output NODES for scanner");
    LargeTrace(text);
    std::lock_guard guard(m_lock);
    m_handOver += text;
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
