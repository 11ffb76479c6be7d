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
    std::optional<Json> Call(const std::string& method, Json params, const std::string& session);

    std::unique_ptr<Browser> m_browser;
    bool m_visible = false;
    std::recursive_mutex m_stateLock;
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
    void DialogOpened(const std::string& session);
    void DialogsGone(const std::string& session);
};

}  // namespace dralcet::browser
