// The player's side of the dialog detector: the mailslot the library writes
// a record into for each dialog of the browser, the library's hook set on
// each browser the worker starts, and the two ways the worker answers a
// dialog: an unexpected one is closed and noted in the result log, an
// expected one (announced by a step) is waited for and its button pressed.
#pragma once

#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/dialogdetector/DialogDetector.h"
#include "platform/kernel/DatagramMailslot.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/ThreadMessageQueue.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace dralcet {

class CPlayBackMain;

// The button ids of a dialog: these accept it, every other one dismisses it.
inline constexpr int IDOK = 1;
inline constexpr int IDYES = 6;

class CDialogDetectorDrvr
{
public:
    CDialogDetectorDrvr() = default;
    ~CDialogDetectorDrvr();
    CDialogDetectorDrvr(const CDialogDetectorDrvr&) = delete;
    CDialogDetectorDrvr& operator=(const CDialogDetectorDrvr&) = delete;

    // Creates the mailslot and the event the library sets after a record.
    bool Init();
    // Loads the library from the player's folder and takes its hook.
    bool InstallHook();
    bool Unhook();
    bool Hooked() const { return m_hook != nullptr; }
    // Sets the hook on a browser the worker started.
    void Attach(browser::BrowserEngine& engine);

    // Set while a record waits in the mailslot (the worker waits on it).
    kirva::kernel::Event& DialogEvent() { return m_ready; }
    // One record: the dialog it names is closed and noted in the result log.
    void ReadUnexpectedDialog(browser::BrowserEngine* engine, const std::wstring& logName);
    // Waits (30 looks) for the expected dialog and presses its button; the
    // worker's other messages go to `dispatch` meanwhile. `done` is set at the
    // end unless the interpreter ended the wait.
    using Dispatch = std::function<void(kirva::kernel::ThreadMessage&)>;
    void HandleExpectedDialogEvent(const std::wstring& title, const std::wstring& button, kirva::kernel::Event* done,
                                   const std::wstring& logName, CPlayBackMain* playback,
                                   kirva::kernel::ThreadMessageQueue& queue, browser::BrowserEngine* engine,
                                   const Dispatch& dispatch);

private:
    void Bridge();

    void* m_library = nullptr;
    dialogdetector::DetectIEDialogProc m_hook = nullptr;
    std::unique_ptr<kirva::kernel::DatagramMailslot> m_mailSlot;
    kirva::kernel::Event m_ready{false};
    std::atomic<bool> m_stop{false};
    std::thread m_bridge;
};

// The library's hook while a worker holds it (for the crash filter).
bool DialogHookInstalled();

}  // namespace dralcet
