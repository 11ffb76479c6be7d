// The recorder's side of the message trapper: the library loaded from the
// recorder's folder, the two events it is commanded through, the numbers by
// which it knows the browser windows and their page views, and the way a
// view's mode reaches its page.
#pragma once

#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/msgtrapper/MsgTrapper.h"
#include "platform/kernel/Event.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace dralcet::recorder {

class TrapperLink
{
public:
    static TrapperLink& Instance();

    // The library beside the program, unless a test named another.
    std::string LibraryPath() const;
    void SetLibraryPath(std::string path) { m_libraryPath = std::move(path); }
    // Loads the library once and starts its thread; its request block, or
    // null when the library is missing or could not start.
    MsgTrapperRequest* Load();
    MsgTrapperRequest* request() const { return m_request; }

    // "KIRVAMSGTRAPPER" and "KIRVABUFFERFREE" of this process.
    void CreateEvents();
    void CloseEvents();
    kirva::kernel::Event* trapperEvent() const { return m_trapper.get(); }
    kirva::kernel::Event* bufferFreeEvent() const { return m_bufferFree.get(); }
    DWORD attachTimeoutMs = 2000;

    // The number of a browser main window (made on first sight); its page view is the next number.
    uint32_t HandleOf(const browser::WindowPtr& top);
    browser::WindowPtr WindowOfView(uint32_t view);
    bool Known(uint32_t mainWindow);

    // The thread whose queue hears of mode changes (WM_RECORDER_VIEW_MODE).
    void SetUiThread(DWORD thread) { m_uiThread = thread; }
    // What makes a page follow a mode: called on the user-interface thread.
    using ModeApplier = std::function<void(const browser::WindowPtr& top, uint8_t mode)>;
    void SetModeApplier(ModeApplier applier) { m_applier = std::move(applier); }
    void ApplyViewMode(uint32_t view, uint8_t mode);
    // The page script of a mode, from the library (empty without it).
    std::string PageScript(uint8_t mode) const;

private:
    TrapperLink() = default;
    std::string m_libraryPath;
    void* m_library = nullptr;
    MsgTrapperRequest* m_request = nullptr;
    const char* (*m_pageScript)(uint8_t) = nullptr;
    std::shared_ptr<kirva::kernel::Event> m_trapper;
    std::shared_ptr<kirva::kernel::Event> m_bufferFree;
    mutable std::mutex m_lock;
    std::map<uint32_t, std::weak_ptr<browser::BrowserWindow>> m_windows;
    uint32_t m_nextHandle = 0x10;
    DWORD m_uiThread = 0;
    ModeApplier m_applier;
    friend struct TrapperHostCalls;
};

}  // namespace dralcet::recorder
