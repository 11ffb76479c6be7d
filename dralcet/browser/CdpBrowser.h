// The windows of a Chromium started over the DevTools pipe. Its events arrive
// on the owner thread's queue; the owner hands each message to Dispatch,
// which turns them into the window events of the windows' sinks:
//   Page.frameStartedNavigating      -> BeforeNavigate
//   Page.frameNavigated              -> NavigateComplete
//   Page.loadEventFired              -> DocumentComplete of the top document
//   Page.frameStoppedLoading (child) -> DocumentComplete of that frame
//   a page target with an opener     -> NewWindow (it is attached first)
//   target gone                      -> Quit
// and each window reports Visible once after its sink is set.
#pragma once

#include "dralcet/browser/Browser.h"
#include "dralcet/browser/BrowserWindow.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace dralcet::browser {

class CdpWindow;

class CdpBrowser : public BrowserEngine
{
public:
    // The calling thread owns the browser and must have a message queue.
    static std::unique_ptr<CdpBrowser> Start(const LaunchOptions& options, std::string& error);
    ~CdpBrowser() override;

    WindowPtr FirstWindow() override;
    bool Alive() override;
    Browser& browser() { return *m_browser; }
    bool visible() const { return m_visible; }

    // True when the message was the browser's (and was handled).
    bool Dispatch(const kirva::kernel::ThreadMessage& message) override;
    // Takes and dispatches messages of the calling thread's queue until `done`
    // answers true or the time ran out; other messages are put back after.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Hears every "Network." event of every page (frames included), on the
    // owner thread; setting one turns the network events on for the pages
    // there are and for each page attached later, before its first request.
    using NetworkListener =
        std::function<void(const std::string& session, const std::string& method, const Json& params)>;
    void SetNetworkListener(NetworkListener listener);

    void SetDialogHook(DialogHook hook) override;
    std::optional<std::string> DialogTitle(unsigned handle) override;
    std::optional<unsigned> FindDialog(const std::string& title) override;
    bool AnswerDialog(unsigned handle, bool accept) override;
    void SetCrashHook(CrashHook hook) override;
    int ProcessId() override;
    // Scripts a recorder puts into every document of a page: the page calls
    // the binding with a text, heard on the owner thread with the window
    // (frame or top) of the document that called it.
    using BindingListener =
        std::function<void(const WindowPtr& window, const std::string& name, const std::string& payload)>;
    void SetBindingListener(BindingListener listener);
    // Adds `binding` (when not empty) to the page of the top window `top`, and
    // `script` to each of its later documents and frames, and runs it in the
    // documents there are. The script's identifier, or nothing.
    std::optional<std::string> AddPageScript(const WindowPtr& top, const std::string& binding,
                                             const std::string& script);
    bool RemovePageScript(const WindowPtr& top, const std::string& identifier);
    // Runs an expression in every document of the page (frames included).
    bool RunInPage(const WindowPtr& top, const std::string& expression);
    // A function of the page run in the document of a window (frame or top),
    // its value; nothing when it threw or the window is not this browser's.
    std::optional<Json> CallInWindow(const WindowPtr& window, const std::string& functionDeclaration);
    // The top window of an attached page session, and a top window's session.
    WindowPtr WindowOfSession(const std::string& session);
    std::string SessionOf(const WindowPtr& top);

private:
    friend class CdpWindow;
    struct Frame
    {
        std::string parent;
        std::string url;
        std::string loader;
        int context = 0;
        std::weak_ptr<CdpWindow> window;
    };
    struct Page
    {
        std::string session;
        std::string target;
        std::string mainFrame;
        std::map<std::string, Frame> frames;
        std::shared_ptr<CdpWindow> top;
    };
    CdpBrowser() = default;
    Page* PageOfSession(const std::string& session);
    Page* PageOfTarget(const std::string& target);
    std::shared_ptr<CdpWindow> FrameWindow(Page& page, const std::string& frameId);
    Page& AddPage(const std::string& session, const std::string& target);
    void Attached(const Json& params);
    void Gone(const std::string& session);
    void HandlePageEvent(Page& page, const std::string& method, const Json& params);
    // `answered` tells a call the browser answered (an error too) from one
    // that got no answer in time.
    std::optional<Json> Call(const std::string& method, Json params, const std::string& session,
                             bool* answered = nullptr);
    // A window's call in flight without the state held: the browser outlives it.
    class CallOut
    {
    public:
        explicit CallOut(CdpBrowser& browser);
        ~CallOut();
        CallOut(const CallOut&) = delete;
        CallOut& operator=(const CallOut&) = delete;

    private:
        CdpBrowser& m_browser;
    };

    std::unique_ptr<Browser> m_browser;
    bool m_visible = false;
    std::recursive_mutex m_stateLock;
    int m_callsOut = 0;
    std::condition_variable_any m_callsDone;
    std::map<std::string, Page> m_pages;  // by session
    NetworkListener m_network;
    // The open JavaScript dialogs by handle (handles grow, so the oldest
    // comes first): the page's session and the title.
    struct Dialog
    {
        std::string session;
        std::string title;
    };
    std::map<unsigned, Dialog> m_dialogs;
    unsigned m_nextDialog = 0x1a2b00;
    DialogHook m_dialogHook;
    CrashHook m_crashHook;
    void DialogOpened(const std::string& session, const char* title = kJavaScriptDialogTitle);
    // Every dialog of the page, or only its JavaScript ones.
    void DialogsGone(const std::string& session, bool pageDialogsOnly = false);
    static bool IsChallenge(const Page& page, const Json& params);
    BindingListener m_binding;
};

}  // namespace dralcet::browser
