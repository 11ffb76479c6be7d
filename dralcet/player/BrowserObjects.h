// The player's browser windows: a window object per window or frame the run
// knows, the sink that turns the browser's events into notifications for it,
// and the cookie table through which any thread names a window. The recorder
// has classes of the same names with other rules; these are the player's own.
#pragma once

#include "dralcet/browser/BrowserWindow.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace dralcet::playback {

using browser::WindowPtr;

// The browser's UTF-8 texts as the player's wide texts.
std::wstring WideText(const std::string& text);

// Window cookies: a process-wide table from 32-bit cookies to windows.
using WindowCookie = std::uint32_t;
inline constexpr WindowCookie kNoCookie = 0xFFFFFFFFu;

class WindowCookieTable
{
public:
    static WindowCookieTable& Instance();
    WindowCookie Register(const WindowPtr& window);
    WindowPtr Get(WindowCookie cookie) const;
    bool Revoke(WindowCookie cookie);
    std::size_t size() const;

private:
    mutable std::mutex m_lock;
    std::map<WindowCookie, WindowPtr> m_windows;
    WindowCookie m_next = 1;
};

// Notification codes of the window objects (6 is not used).
enum : int {
    NC_DOCUMENTCOMPLETE = 1,
    NC_BEFORENAVIGATE = 2,
    NC_NAVIGATECOMPLETE = 3,
    NC_NEWWINDOW = 4,
    NC_FRAMECOMPLETE = 5,
    NC_VISIBLE = 7,
};

class CNotification
{
public:
    virtual ~CNotification() = default;
    virtual void notify(int code, const WindowPtr& browser, std::wstring url) = 0;
};

// Listens to one top-level window and tells its window object.
class CIEEvents : public browser::WindowEvents
{
public:
    CIEEvents(CNotification* owner, WindowPtr browser) : m_owner(owner), m_browser(std::move(browser)) {}
    // 0 connects, anything else disconnects; whether it worked.
    bool advise(int unadvise, const WindowPtr& browser);

    void BeforeNavigate(const std::string& url) override;
    void NavigateComplete(const std::string& url) override;
    bool NewWindow(const WindowPtr& window) override;
    void DocumentComplete(const WindowPtr& source, const std::string& url) override;
    void Visible(bool visible) override;
    void Quit() override;
    void Other(const std::string& event) override;

private:
    CNotification* m_owner;
    WindowPtr m_browser;
    bool m_connected = false;
};

class CMasterTargetIdTable;

class CSIEobject : public CNotification
{
public:
    CSIEobject();
    ~CSIEobject() override;
    CSIEobject(const CSIEobject&) = delete;
    CSIEobject& operator=(const CSIEobject&) = delete;

    bool Initialize(WindowPtr browser, CMasterTargetIdTable* table, const std::wstring& targetId);
    // The window's name in its browser; empty when there is none.
    std::wstring GetIEHWND();
    std::wstring GetDocumentURL();
    // A text naming the current document; empty without one.
    std::string GetDocumentUnknown();
    WindowCookie GetCookie() const { return m_cookie; }
    bool HoldsBrowser(const WindowPtr& browser) const { return browser && browser == m_browser; }
    void SetTargetId(const std::wstring& targetId) { m_targetId = targetId; }
    const std::wstring& TargetId() const { return m_targetId; }
    // After a crash: drop the browser and the sink without calling either.
    void ForgetBrowser();
    bool HasBrowser() const { return m_browser != nullptr; }

    void notify(int code, const WindowPtr& browser, std::wstring url) override;

private:
    std::unique_ptr<CIEEvents> m_sink;
    WindowCookie m_cookie = kNoCookie;
    WindowPtr m_browser;
    std::wstring m_targetId;
    CMasterTargetIdTable* m_table = nullptr;
};

}  // namespace dralcet::playback
