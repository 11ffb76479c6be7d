#include "dralcet/browser/CdpBrowser.h"

#include "dralcet/browser/BrowserActions.h"
#include "dralcet/browser/CdpDocument.h"

#include "common/runtime/KirvaRunTime.h"

#include <algorithm>
#include <cctype>

namespace dralcet::browser {

// Posted to the owner once a window's sink is set: the window shows.
constexpr const char* kVisibleEvent = "Kirva.windowVisible";

class CdpWindow : public BrowserWindow, public std::enable_shared_from_this<CdpWindow>
{
public:
    CdpWindow(CdpBrowser* browser, std::string session, std::string frame, bool frameWindow)
        : m_browser(browser), m_session(std::move(session)), m_frame(std::move(frame)), m_isFrame(frameWindow)
    {
    }

    bool IsFrame() const override { return m_isFrame; }
    bool Advise(WindowEvents* sink) override
    {
        auto guard = Lock();
        if (!Live() || !sink || m_sink)
            return false;
        m_sink = sink;
        if (!m_isFrame) {
            kirva::kernel::ThreadMessage visible;
            visible.message = kDevToolsEventMessage;
            visible.record = std::make_shared<Json>(Json{{"method", kVisibleEvent}, {"sessionId", m_session}});
            kirva::kernel::PostThreadMessage(kirva::kernel::CurrentThreadId(), std::move(visible));
        }
        return true;
    }
    bool Unadvise(WindowEvents* sink) override
    {
        auto guard = Lock();
        if (!sink || m_sink != sink)
            return false;
        m_sink = nullptr;
        return true;
    }
    std::string DocumentUrl() override
    {
        auto guard = Lock();
        auto* frame = FrameState();
        return frame ? frame->url : std::string();
    }
    std::string DocumentId() override
    {
        auto guard = Lock();
        auto* frame = FrameState();
        return frame ? frame->loader : std::string();
    }
    std::vector<WindowPtr> EmbeddedObjects() override;
    std::optional<std::string> OuterHtml() override
    {
        auto value = Evaluate("document.documentElement ? document.documentElement.outerHTML : ''");
        if (!value || !value->is_string())
            return std::nullopt;
        return value->get<std::string>();
    }
    // Not holding the state while the browser navigates, as CallFunction: a
    // script of the new page may open a dialog before the answer comes.
    bool Navigate(const std::string& url) override
    {
        auto guard = Lock();
        if (!Live())
            return false;
        const std::string frame = m_frame;
        return Unlocked(guard)->Call("Page.navigate", {{"url", url}, {"frameId", frame}}, m_session).has_value();
    }
    HRESULT NavigateNoCache(const std::string& url) override
    {
        auto guard = Lock();
        if (!Live())
            return kRpcServerUnavailable;
        const std::string frame = m_frame;
        auto browser = Unlocked(guard);
        auto& client = browser->m_browser->client();
        std::string error;
        auto result = [&error] {
            // A browser that is gone or does not answer is the busy server.
            if (error.find("pipe is closed") != std::string::npos || error.find("no answer") != std::string::npos)
                return kRpcServerUnavailable;
            if (error.find("invalid URL") != std::string::npos)
                return kInvalidArgument;
            return E_FAIL;
        };
        // The cache setting holds only while the page's network domain is on.
        for (const auto& [method, params] : {std::pair<const char*, Json>{"Network.enable", Json::object()},
                                             {"Network.setCacheDisabled", {{"cacheDisabled", true}}}})
            if (!client.Call(method, params, m_session, DevToolsClient::kDefaultTimeout, &error))
                return result();
        auto answer = client.Call("Page.navigate", {{"url", url}, {"frameId", frame}}, m_session,
                                  DevToolsClient::kDefaultTimeout, &error);
        if (!answer)
            return result();
        // A page that cannot be had still started its navigation (to the
        // browser's error page), as for a typed address.
        if (answer->contains("errorText"))
            CKirvaRunTime::Trace(0x8000000, L"navigation to %s: %s", url, answer->value("errorText", std::string()));
        return S_OK;
    }
    DocumentPtr Document() override
    {
        std::weak_ptr<CdpWindow> self = shared_from_this();
        return std::make_shared<CdpDocument>([self](const std::string& declaration, const Json& arguments) {
            auto window = self.lock();
            return window ? window->CallFunction(declaration, arguments) : std::nullopt;
        });
    }
    // One function of the page run by value: in the frame's own context when
    // it is known, else (a top-level page whose context has not been
    // reported yet) as an expression of the page.
    // The state is not held while the page runs the function: a dialog the
    // function opens holds its answer, and the owner must be free to see the
    // dialog and answer it.
    std::optional<Json> CallFunction(const std::string& declaration, const Json& arguments)
    {
        auto guard = Lock();
        auto* frame = FrameState();
        if (!frame)
            return std::nullopt;
        CdpBrowser* browser = m_browser;
        const std::string session = m_session;
        const int context = frame->context;
        CdpBrowser::CallOut out(*browser);
        guard.unlock();
        auto valueOf = [](const std::optional<Json>& answer) -> std::optional<Json> {
            if (!answer || answer->contains("exceptionDetails"))
                return std::nullopt;
            return (*answer)["result"].value("value", Json());
        };
        if (context) {
            Json args = Json::array();
            for (const auto& argument : arguments)
                args.push_back({{"value", argument}});
            bool answered = true;
            auto answer = browser->Call("Runtime.callFunctionOn",
                                        {{"functionDeclaration", declaration},
                                         {"executionContextId", context},
                                         {"arguments", args},
                                         {"returnByValue", true}},
                                        session, &answered);
            // A context of a document that has gone: the page's own below. A
            // function that got no answer may have run: it is not run again.
            if (answer || m_isFrame || !answered)
                return valueOf(answer);
        } else if (m_isFrame) {
            return std::nullopt;
        }
        return valueOf(browser->Call(
            "Runtime.evaluate",
            {{"expression", "(" + declaration + ").apply(null, " + arguments.dump() + ")"}, {"returnByValue", true}},
            session));
    }
    bool Stop() override
    {
        auto guard = Lock();
        if (!Live())
            return false;
        // A frame stops with its page; stopping it alone would wait on its script.
        if (m_isFrame)
            return true;
        return Unlocked(guard)->Call("Page.stopLoading", Json::object(), m_session).has_value();
    }
    bool Quit() override
    {
        auto guard = Lock();
        if (m_isFrame)
            return true;
        auto* page = Page();
        if (!page)
            return false;
        const std::string target = page->target;
        return Unlocked(guard)->Call("Target.closeTarget", {{"targetId", target}}, {}).has_value();
    }
    bool SetVisible(bool visible) override
    {
        auto guard = Lock();
        auto* page = Page();
        if (!page)
            return false;
        // A headless browser has no window to show or hide.
        if (!m_browser->visible() || m_isFrame)
            return true;
        const std::string target = page->target;
        auto browser = Unlocked(guard);
        auto window = browser->Call("Browser.getWindowForTarget", {{"targetId", target}}, {});
        if (!window)
            return false;
        return browser
            ->Call("Browser.setWindowBounds",
                   {{"windowId", (*window)["windowId"]},
                    {"bounds", {{"windowState", visible ? "normal" : "minimized"}}}},
                   {})
            .has_value();
    }
    std::string Handle() override
    {
        auto guard = Lock();
        auto* page = Page();
        return page ? page->target : std::string();
    }

    std::string SessionId() const override { return m_session; }
    std::string FrameId() const override { return m_frame; }
    WindowEvents* sink() const { return m_sink; }
    void Detach() { m_browser = nullptr; }
    const std::string& frameId() const { return m_frame; }
    void SetFrameId(std::string frame) { m_frame = std::move(frame); }

private:
    // Any thread may use a window it got through its cookie; the browser's
    // state is shared with the owner's dispatch.
    std::unique_lock<std::recursive_mutex> Lock() const
    {
        static std::recursive_mutex none;
        return std::unique_lock<std::recursive_mutex>(m_browser ? m_browser->m_stateLock : none);
    }
    // The browser, kept alive while the state is let go for a call of it
    // that may wait on the page (see CallFunction). `guard` holds the state.
    class Released
    {
    public:
        Released(CdpBrowser& browser, std::unique_lock<std::recursive_mutex>& guard) : m_browser(browser), m_out(browser)
        {
            guard.unlock();
        }
        CdpBrowser* operator->() const { return &m_browser; }

    private:
        CdpBrowser& m_browser;
        CdpBrowser::CallOut m_out;
    };
    Released Unlocked(std::unique_lock<std::recursive_mutex>& guard) const { return Released(*m_browser, guard); }
    bool Live() const { return m_browser && m_browser->Alive() && m_browser->PageOfSession(m_session); }
    CdpBrowser::Page* Page() const { return Live() ? m_browser->PageOfSession(m_session) : nullptr; }
    CdpBrowser::Frame* FrameState() const
    {
        auto* page = Page();
        if (!page)
            return nullptr;
        auto it = page->frames.find(m_frame);
        return it == page->frames.end() ? nullptr : &it->second;
    }
    // Not holding the state while the page runs it, as CallFunction.
    std::optional<Json> Evaluate(const std::string& expression)
    {
        auto guard = Lock();
        auto* frame = FrameState();
        if (!frame)
            return std::nullopt;
        Json params = {{"expression", expression}, {"returnByValue", true}};
        if (m_isFrame) {
            if (!frame->context)
                return std::nullopt;
            params["contextId"] = frame->context;
        }
        CdpBrowser* browser = m_browser;
        const std::string session = m_session;
        CdpBrowser::CallOut out(*browser);
        guard.unlock();
        auto answer = browser->Call("Runtime.evaluate", params, session);
        if (!answer || answer->contains("exceptionDetails"))
            return std::nullopt;
        return (*answer)["result"].value("value", Json());
    }

    CdpBrowser* m_browser;
    std::string m_session;
    std::string m_frame;
    bool m_isFrame;
    WindowEvents* m_sink = nullptr;
};

namespace {

bool IsFrameOwner(const Json& node)
{
    const std::string name = node.value("nodeName", "");
    return name == "IFRAME" || name == "FRAME" || name == "OBJECT" || name == "EMBED";
}

// The frame owners of one document in document order; their own documents
// are not entered.
void CollectOwners(const Json& node, std::vector<const Json*>& owners)
{
    if (!node.contains("children"))
        return;
    for (const auto& child : node["children"]) {
        if (IsFrameOwner(child))
            owners.push_back(&child);
        CollectOwners(child, owners);
    }
}

const Json* FindDocumentOf(const Json& node, const std::string& frameId)
{
    if (node.value("frameId", "") == frameId && node.contains("contentDocument"))
        return &node["contentDocument"];
    for (const char* key : {"children", "contentDocument"}) {
        if (!node.contains(key))
            continue;
        if (node[key].is_array()) {
            for (const auto& child : node[key])
                if (auto* found = FindDocumentOf(child, frameId))
                    return found;
        } else if (auto* found = FindDocumentOf(node[key], frameId)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<WindowPtr> CdpWindow::EmbeddedObjects()
{
    auto guard = Lock();
    std::vector<WindowPtr> objects;
    if (!Page())
        return objects;
    auto browser = Unlocked(guard);
    auto tree = browser->Call("DOM.getDocument", {{"depth", -1}, {"pierce", true}}, m_session);
    // The page may have gone while the state was free.
    guard.lock();
    auto* page = Page();
    if (!tree || !page)
        return objects;
    const Json& root = (*tree)["root"];
    const Json* document = m_isFrame ? FindDocumentOf(root, m_frame) : &root;
    if (!document)
        return objects;
    std::vector<const Json*> owners;
    CollectOwners(*document, owners);
    for (const Json* owner : owners) {
        const std::string frame = owner->value("frameId", "");
        if (!frame.empty() && page->frames.count(frame))
            objects.push_back(m_browser->FrameWindow(*page, frame));
        else
            objects.push_back(nullptr);
    }
    return objects;
}

std::unique_ptr<CdpBrowser> CdpBrowser::Start(const LaunchOptions& options, std::string& error)
{
    std::unique_ptr<CdpBrowser> engine(new CdpBrowser);
    engine->m_browser = Browser::Start(options, error);
    if (!engine->m_browser)
        return nullptr;
    const auto& args = ChromiumProcess::Arguments(options, {});
    engine->m_visible = std::find(args.begin(), args.end(), "--headless=new") == args.end();
    auto& page = engine->AddPage(engine->m_browser->firstSession(), engine->m_browser->firstTarget());
    auto tree = engine->Call("Page.getFrameTree", Json::object(), page.session);
    if (tree) {
        const auto& frame = (*tree)["frameTree"]["frame"];
        page.mainFrame = frame.value("id", "");
        page.frames[page.mainFrame] = Frame{{}, frame.value("url", ""), frame.value("loaderId", ""), 0, {}};
        page.top->SetFrameId(page.mainFrame);
    }
    return engine;
}

CdpBrowser::~CdpBrowser()
{
    {
        // A window's call in flight ends (answered or timed out) first.
        std::unique_lock guard(m_stateLock);
        m_callsDone.wait(guard, [this] { return m_callsOut == 0; });
    }
    for (auto& [session, page] : m_pages) {
        if (page.top)
            page.top->Detach();
        for (auto& [id, frame] : page.frames)
            if (auto window = frame.window.lock())
                window->Detach();
    }
    m_pages.clear();
}

WindowPtr CdpBrowser::FirstWindow()
{
    auto* page = PageOfSession(m_browser->firstSession());
    return page ? page->top : nullptr;
}

bool CdpBrowser::Alive() { return m_browser && !m_browser->client().Closed(); }

std::optional<Json> CdpBrowser::Call(const std::string& method, Json params, const std::string& session,
                                     bool* answered)
{
    if (!Alive())
        return std::nullopt;
    std::string error;
    auto answer = m_browser->client().Call(method, std::move(params), session, DevToolsClient::kDefaultTimeout, &error);
    if (!answer)
        CKirvaRunTime::Trace(0x8000000, L"DevTools call failed: %s", error);
    if (answered)
        *answered = answer || !error.ends_with(DevToolsClient::kNoAnswer);
    return answer;
}

CdpBrowser::CallOut::CallOut(CdpBrowser& browser) : m_browser(browser)
{
    std::lock_guard guard(m_browser.m_stateLock);
    ++m_browser.m_callsOut;
}

CdpBrowser::CallOut::~CallOut()
{
    std::lock_guard guard(m_browser.m_stateLock);
    --m_browser.m_callsOut;
    m_browser.m_callsDone.notify_all();
}

CdpBrowser::Page* CdpBrowser::PageOfSession(const std::string& session)
{
    auto it = m_pages.find(session);
    return it == m_pages.end() ? nullptr : &it->second;
}

CdpBrowser::Page* CdpBrowser::PageOfTarget(const std::string& target)
{
    for (auto& [session, page] : m_pages)
        if (page.target == target)
            return &page;
    return nullptr;
}

CdpBrowser::Page& CdpBrowser::AddPage(const std::string& session, const std::string& target)
{
    Page& page = m_pages[session];
    page.session = session;
    page.target = target;
    page.top = std::make_shared<CdpWindow>(this, session, std::string(), false);
    return page;
}

std::shared_ptr<CdpWindow> CdpBrowser::FrameWindow(Page& page, const std::string& frameId)
{
    if (frameId == page.mainFrame)
        return page.top;
    auto& frame = page.frames[frameId];
    auto window = frame.window.lock();
    if (!window) {
        window = std::make_shared<CdpWindow>(this, page.session, frameId, true);
        frame.window = window;
    }
    return window;
}

void CdpBrowser::Attached(const Json& params)
{
    const std::string session = params.value("sessionId", "");
    const Json& info = params["targetInfo"];
    const std::string target = info.value("targetId", "");
    auto& client = m_browser->client();
    // An attach of our own repeats as an event.
    if (PageOfSession(session))
        return;
    if (info.value("type", "") != "page" || PageOfTarget(target)) {
        // A second session of a page we follow, workers and the like.
        client.Send("Runtime.runIfWaitingForDebugger", Json::object(), session);
        client.Send("Target.detachFromTarget", {{"sessionId", session}});
        return;
    }
    Page* opener = PageOfTarget(info.value("openerId", ""));
    if (!opener)
        opener = PageOfSession(m_browser->firstSession());
    std::shared_ptr<CdpWindow> window;
    // A page in a process of its own (a link with target "_blank") answers
    // nothing until it runs: its events are asked for, then it is let run.
    const bool enabled = m_browser->QueueEnableSession(session);
    if (enabled && m_network)
        client.Send("Network.enable", Json::object(), session);
    client.Call("Runtime.runIfWaitingForDebugger", Json::object(), session);
    if (enabled) {
        auto& page = AddPage(session, target);
        auto tree = client.Call("Page.getFrameTree", Json::object(), session);
        if (tree) {
            const auto& frame = (*tree)["frameTree"]["frame"];
            page.mainFrame = frame.value("id", "");
            page.frames[page.mainFrame] = Frame{{}, frame.value("url", ""), frame.value("loaderId", ""), 0, {}};
            page.top->SetFrameId(page.mainFrame);
        }
        window = page.top;
    }
    WindowEvents* sink = opener && opener->top ? opener->top->sink() : nullptr;
    const bool kept = sink && sink->NewWindow(window) && window;
    if (!kept) {
        client.Call("Target.closeTarget", {{"targetId", target}}, {});
        Gone(session);
    }
}

void CdpBrowser::Gone(const std::string& session)
{
    DialogsGone(session);
    auto* page = PageOfSession(session);
    if (!page)
        return;
    auto top = page->top;
    WindowEvents* sink = top ? top->sink() : nullptr;
    if (top)
        top->Detach();
    for (auto& [id, frame] : page->frames)
        if (auto window = frame.window.lock())
            window->Detach();
    m_pages.erase(session);
    if (sink)
        sink->Quit();
}

void CdpBrowser::HandlePageEvent(Page& page, const std::string& method, const Json& params)
{
    WindowEvents* sink = page.top ? page.top->sink() : nullptr;
    if (method == "Page.frameNavigated") {
        const Json& frame = params["frame"];
        const std::string id = frame.value("id", "");
        auto& state = page.frames[id];
        state.parent = frame.value("parentId", "");
        state.url = frame.value("url", "") + frame.value("urlFragment", "");
        state.loader = frame.value("loaderId", "");
        if (state.parent.empty() && id != page.mainFrame) {
            page.mainFrame = id;
            page.top->SetFrameId(id);
        }
        if (sink)
            sink->NavigateComplete(state.url);
    } else if (method == "Page.frameStartedNavigating") {
        if (sink)
            sink->BeforeNavigate(params.value("url", ""));
    } else if (method == "Page.loadEventFired") {
        if (sink)
            sink->DocumentComplete(page.top, page.frames[page.mainFrame].url);
    } else if (method == "Page.frameStoppedLoading") {
        const std::string id = params.value("frameId", "");
        auto it = page.frames.find(id);
        if (id != page.mainFrame && it != page.frames.end() && sink)
            sink->DocumentComplete(FrameWindow(page, id), it->second.url);
    } else if (method == "Page.frameDetached") {
        const std::string id = params.value("frameId", "");
        auto it = page.frames.find(id);
        if (it != page.frames.end()) {
            if (auto window = it->second.window.lock())
                window->Detach();
            page.frames.erase(it);
        }
    } else if (method == "Runtime.executionContextCreated") {
        const Json& aux = params["context"]["auxData"];
        if (aux.value("isDefault", false)) {
            auto it = page.frames.find(aux.value("frameId", ""));
            if (it != page.frames.end())
                it->second.context = params["context"].value("id", 0);
        }
    } else if (method == "Runtime.bindingCalled" && m_binding) {
        const int context = params.value("executionContextId", 0);
        WindowPtr window = page.top;
        for (auto& [id, frame] : page.frames)
            if (frame.context == context && id != page.mainFrame)
                window = FrameWindow(page, id);
        m_binding(window, params.value("name", ""), params.value("payload", ""));
    } else if (method == kVisibleEvent) {
        if (sink)
            sink->Visible(true);
    } else if (method == "Page.javascriptDialogOpening") {
        DialogOpened(page.session);
        if (sink)
            sink->Other(method);
    } else if (method == "Page.javascriptDialogClosed") {
        DialogsGone(page.session, true);
        if (sink)
            sink->Other(method);
    } else if (method == "Inspector.targetCrashed") {
        if (m_crashHook)
            m_crashHook();
        if (sink)
            sink->Other(method);
    } else if (sink) {
        sink->Other(method);
    }
}

bool CdpBrowser::Dispatch(const kirva::kernel::ThreadMessage& message)
{
    std::lock_guard guard(m_stateLock);
    if (message.message == kDevToolsClosedMessage) {
        std::vector<std::string> sessions;
        for (auto& [session, page] : m_pages)
            sessions.push_back(session);
        for (auto& session : sessions)
            Gone(session);
        return true;
    }
    auto event = EventOf(message);
    if (!event)
        return false;
    const std::string method = event->value("method", "");
    const Json params = event->value("params", Json::object());
    const std::string session = event->value("sessionId", "");
    if (session.empty()) {
        if (method == "Target.attachedToTarget")
            Attached(params);
        else if (method == "Target.detachedFromTarget")
            Gone(params.value("sessionId", ""));
        else if (method == "Target.targetDestroyed") {
            if (auto* page = PageOfTarget(params.value("targetId", "")))
                Gone(page->session);
        } else if (method == "Target.targetCrashed" && m_crashHook && PageOfTarget(params.value("targetId", ""))) {
            m_crashHook();
        }
        return true;
    }
    if (m_network && method.starts_with("Network.")) {
        if (auto* page = PageOfSession(session)) {
            if (method == "Network.responseReceived" && IsChallenge(*page, params))
                DialogOpened(session, kAuthenticationDialogTitle);
            m_network(session, method, params);
        }
        return true;
    }
    if (auto* page = PageOfSession(session))
        HandlePageEvent(*page, method, params);
    return true;
}

void CdpBrowser::SetNetworkListener(NetworkListener listener)
{
    std::unique_lock guard(m_stateLock);
    const bool enable = listener && !m_network;
    m_network = std::move(listener);
    if (!enable)
        return;
    // A page attached from now on turns its events on itself.
    std::vector<std::string> sessions;
    for (auto& [session, page] : m_pages)
        sessions.push_back(session);
    CallOut out(*this);
    guard.unlock();
    for (const auto& session : sessions)
        Call("Network.enable", Json::object(), session);
}

// The browser asks nobody for a log-in: it gives the page its 401 answer, the
// challenge cancelled. The challenge of a page's own document stands for the
// log-in dialog a user would have had.
bool CdpBrowser::IsChallenge(const Page& page, const Json& params)
{
    if (params.value("type", "") != "Document" || params.value("frameId", "") != page.mainFrame)
        return false;
    const Json response = params.value("response", Json::object());
    if (response.value("status", 0) != 401)
        return false;
    const std::string wanted = "www-authenticate";
    const Json headers = response.value("headers", Json::object());
    for (const auto& [name, value] : headers.items())
        if (std::equal(name.begin(), name.end(), wanted.begin(), wanted.end(),
                       [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
            return true;
    return false;
}

void CdpBrowser::DialogOpened(const std::string& session, const char* title)
{
    const unsigned handle = m_nextDialog++;
    m_dialogs[handle] = Dialog{session, title};
    if (m_dialogHook)
        m_dialogHook(handle);
}

void CdpBrowser::DialogsGone(const std::string& session, bool pageDialogsOnly)
{
    std::erase_if(m_dialogs, [&](const auto& entry) {
        return entry.second.session == session && (!pageDialogsOnly || entry.second.title == kJavaScriptDialogTitle);
    });
}

void CdpBrowser::SetDialogHook(DialogHook hook)
{
    std::lock_guard guard(m_stateLock);
    m_dialogHook = std::move(hook);
}

std::optional<std::string> CdpBrowser::DialogTitle(unsigned handle)
{
    std::lock_guard guard(m_stateLock);
    auto it = m_dialogs.find(handle);
    if (it == m_dialogs.end())
        return std::nullopt;
    return it->second.title;
}

std::optional<unsigned> CdpBrowser::FindDialog(const std::string& title)
{
    std::lock_guard guard(m_stateLock);
    for (const auto& [handle, dialog] : m_dialogs)
        if (dialog.title == title)
            return handle;
    return std::nullopt;
}

bool CdpBrowser::AnswerDialog(unsigned handle, bool accept)
{
    std::unique_lock guard(m_stateLock);
    auto it = m_dialogs.find(handle);
    if (it == m_dialogs.end())
        return false;
    const std::string session = it->second.session;
    const bool challenge = it->second.title == kAuthenticationDialogTitle;
    m_dialogs.erase(it);
    // A log-in challenge was cancelled already by the browser.
    if (challenge)
        return true;
    CallOut out(*this);
    guard.unlock();
    return Call("Page.handleJavaScriptDialog", {{"accept", accept}}, session).has_value();
}

void CdpBrowser::SetCrashHook(CrashHook hook)
{
    std::lock_guard guard(m_stateLock);
    m_crashHook = std::move(hook);
}

int CdpBrowser::ProcessId()
{
    return m_browser ? static_cast<int>(m_browser->process().pid()) : 0;
}

bool CdpBrowser::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto* queue = kirva::kernel::ThreadMessageQueue::Current();
    if (!queue)
        return done();
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + timeout;
    std::vector<kirva::kernel::ThreadMessage> others;
    bool finished = done();
    while (!finished) {
        kirva::kernel::ThreadMessage message;
        while (!finished && queue->PeekMessage(message)) {
            if (!Dispatch(message))
                others.push_back(std::move(message));
            finished = done();
        }
        if (finished)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            break;
        queue->MsgWaitForMultipleObjects({}, static_cast<DWORD>(std::min<long long>(left.count(), 50)));
        // What another thread did meanwhile may have ended the wait without a message.
        finished = done();
    }
    for (auto& message : others)
        kirva::kernel::PostThreadMessage(queue->threadId(), std::move(message));
    return finished;
}

void CdpBrowser::SetBindingListener(BindingListener listener)
{
    std::lock_guard guard(m_stateLock);
    m_binding = std::move(listener);
}

std::optional<Json> CdpBrowser::CallInWindow(const WindowPtr& window, const std::string& functionDeclaration)
{
    auto cdp = std::dynamic_pointer_cast<CdpWindow>(window);
    if (!cdp)
        return std::nullopt;
    return cdp->CallFunction(functionDeclaration, Json::array());
}

WindowPtr CdpBrowser::WindowOfSession(const std::string& session)
{
    std::lock_guard guard(m_stateLock);
    auto* page = PageOfSession(session);
    return page ? page->top : nullptr;
}

std::string CdpBrowser::SessionOf(const WindowPtr& top)
{
    std::lock_guard guard(m_stateLock);
    for (auto& [session, page] : m_pages)
        if (page.top && page.top == top)
            return session;
    return {};
}

// The calls below are made without the state held: a script run in the page
// may open a dialog or wait on a load, whose events the owner thread must
// still dispatch meanwhile.
std::optional<std::string> CdpBrowser::AddPageScript(const WindowPtr& top, const std::string& binding,
                                                     const std::string& script)
{
    const std::string session = SessionOf(top);
    if (session.empty())
        return std::nullopt;
    std::optional<Json> added;
    {
        CallOut out(*this);
        if (!binding.empty() && !Call("Runtime.addBinding", {{"name", binding}}, session))
            return std::nullopt;
        added = Call("Page.addScriptToEvaluateOnNewDocument", {{"source", script}}, session);
    }
    if (!added)
        return std::nullopt;
    // A page that was attached after it started loading has its document already.
    RunInPage(top, script);
    return added->value("identifier", "");
}

bool CdpBrowser::RemovePageScript(const WindowPtr& top, const std::string& identifier)
{
    const std::string session = SessionOf(top);
    if (session.empty())
        return false;
    CallOut out(*this);
    return Call("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", identifier}}, session).has_value();
}

bool CdpBrowser::RunInPage(const WindowPtr& top, const std::string& expression)
{
    std::unique_lock guard(m_stateLock);
    const std::string session = SessionOf(top);
    auto* page = PageOfSession(session);
    if (!page)
        return false;
    std::vector<int> frameContexts;
    for (auto& [id, frame] : page->frames)
        if (id != page->mainFrame && frame.context)
            frameContexts.push_back(frame.context);
    CallOut out(*this);
    guard.unlock();
    bool ran = Call("Runtime.evaluate", {{"expression", expression}}, session).has_value();
    for (const int context : frameContexts)
        ran = Call("Runtime.evaluate", {{"expression", expression}, {"contextId", context}}, session).has_value() &&
              ran;
    return ran;
}

}  // namespace dralcet::browser
