// A browser window or frame as the player's and the recorder's window objects
// see it, whatever drives it: Chromium over the DevTools pipe, or the
// in-memory pages of browser-free tests. One object stands for one window or
// frame for its whole life, so comparing pointers tells windows apart.
#pragma once

#include "dralcet/browser/DomDocument.h"
#include "platform/core/WinTypes.h"
#include "platform/kernel/ThreadMessageQueue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dralcet::browser {

class BrowserWindow;
using WindowPtr = std::shared_ptr<BrowserWindow>;

// What happens in a top-level window, frames included. Called on the thread
// that owns the browser.
class WindowEvents
{
public:
    virtual ~WindowEvents() = default;
    virtual void BeforeNavigate(const std::string& url) = 0;
    virtual void NavigateComplete(const std::string& url) = 0;
    // A page of this window opened `window`, already under control; null when
    // it could not be taken over. False: the new window is closed again.
    virtual bool NewWindow(const WindowPtr& window) = 0;
    // The document of `source` completed: the window's own or a frame's.
    virtual void DocumentComplete(const WindowPtr& source, const std::string& url) = 0;
    virtual void Visible(bool visible) = 0;
    virtual void Quit() = 0;
    // Anything else the browser reports, by name; ignored by default.
    virtual void Other(const std::string& /*event*/) {}
};

class BrowserWindow
{
public:
    virtual ~BrowserWindow() = default;

    virtual bool IsFrame() const = 0;
    // One sink per window; frames report through their top-level window.
    virtual bool Advise(WindowEvents* sink) = 0;
    virtual bool Unadvise(WindowEvents* sink) = 0;

    // The current document's URL, and a text that names that document (it
    // changes with every navigation); empty without a document.
    virtual std::string DocumentUrl() = 0;
    virtual std::string DocumentId() = 0;
    // The document's iframe, frame, object and embed elements in document
    // order: the frame windows, null for an element that holds no document.
    virtual std::vector<WindowPtr> EmbeddedObjects() = 0;
    virtual std::optional<std::string> OuterHtml() = 0;

    virtual bool Navigate(const std::string& url) = 0;
    // A navigation that reads nothing from the cache: S_OK once it started,
    // else the failure (0x800706BA while the browser does not answer).
    virtual HRESULT NavigateNoCache(const std::string& url) { return Navigate(url) ? S_OK : E_FAIL; }
    // The current document's elements for the player's actions and element
    // search; null without a document.
    virtual DocumentPtr Document() { return nullptr; }
    virtual bool Stop() = 0;
    // Closes a top-level window; a frame is left alone.
    virtual bool Quit() = 0;
    virtual bool SetVisible(bool visible) = 0;
    // The name of the top-level window in its browser; empty when gone.
    virtual std::string Handle() = 0;
    // The DevTools session of the window's page and the frame's id in it, by
    // which page scripts' reports name their document; empty where there is
    // no such browser.
    virtual std::string SessionId() const { return {}; }
    virtual std::string FrameId() const { return {}; }
};

// The browser process behind the windows.
class BrowserEngine
{
public:
    virtual ~BrowserEngine() = default;
    virtual WindowPtr FirstWindow() = 0;
    // False once the browser process is gone.
    virtual bool Alive() = 0;
    // Takes a message of the owner thread's queue when it is the browser's.
    virtual bool Dispatch(const kirva::kernel::ThreadMessage& /*message*/) { return false; }
};

}  // namespace dralcet::browser
