// The recorder's side of the dialog detector: a thread of its own owns the
// mailslot that KirvaIEDD writes a "title;button id" record into for each
// button the user presses in a browser dialog, and the library's report
// hook; each record goes to the tool bar's queue as WM_RECORDER_DIALOG_POPPED.
// The browser side hands each answered page dialog to the installed hook.
#pragma once

#include "dralcet/dialogdetector/DialogDetector.h"
#include "platform/kernel/DatagramMailslot.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/ThreadMessageQueue.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace dralcet::recorder {

// The folder the library is loaded from: the program's, unless a test named
// another (empty puts the program's back).
std::string DialogDetectorFolder();
void SetDialogDetectorFolder(std::string folder);

// The library's report, process-wide while a detector thread has it
// installed; null otherwise.
dialogdetector::RecorderReportDialogClickProc InstalledDialogHook();
// Hands a browser message to the hook when it tells of a page dialog the
// user answered: accepted is the OK button (1), dismissed Cancel (2). The
// message is only looked at. True when the click's record was written.
bool ReportAnsweredDialog(const kirva::kernel::ThreadMessage& message);

class CDialogDetectorDrvr
{
public:
    CDialogDetectorDrvr() = default;
    ~CDialogDetectorDrvr();
    CDialogDetectorDrvr(const CDialogDetectorDrvr&) = delete;
    CDialogDetectorDrvr& operator=(const CDialogDetectorDrvr&) = delete;

    bool Init();
    bool StartDetecting();
    // True when the hook was removed.
    bool StopDetecting();
    // Posts every record waiting in the mailslot to `dialog`, without
    // waiting for any; the number posted.
    int ReadRecords(DWORD dialog);
    bool HasRecord() const { return m_hMailSlot && m_hMailSlot->NextMessageSize().has_value(); }

private:
    void* m_hModule = nullptr;
    std::unique_ptr<kirva::kernel::DatagramMailslot> m_hMailSlot;
};

// What the thread shares with the session that started it: the session's
// queue and the table's thread done event, which the session takes back
// when it gives up waiting, so that a late end touches nothing of it.
struct DialogDetectorLink
{
    std::mutex lock;
    DWORD dialog = 0;
    DWORD thread = 0;  // the detector thread's queue, once it has one
    kirva::kernel::Event* done = nullptr;
};

// The thread procedure; always 0.
unsigned DialogDetectorThreadProc(std::shared_ptr<DialogDetectorLink> link, kirva::kernel::Event* started);

// The session's handle on the thread.
class DialogDetectorThread
{
public:
    DialogDetectorThread() = default;
    ~DialogDetectorThread() { Stop(); }
    DialogDetectorThread(const DialogDetectorThread&) = delete;
    DialogDetectorThread& operator=(const DialogDetectorThread&) = delete;

    // Starts the thread for the tool bar's queue `dialog`; it sets `done`
    // when it ends. Returns once the thread has its queue.
    void Start(DWORD dialog, kirva::kernel::Event& done);
    // Posts WM_QUIT to the thread and waits at most `waitMs` for its end.
    void Stop(DWORD waitMs = 5000);
    DWORD threadId() const { return m_threadId; }
    bool running() const { return m_thread.joinable(); }

private:
    std::thread m_thread;
    DWORD m_threadId = 0;
    std::shared_ptr<DialogDetectorLink> m_link;
};

}  // namespace dralcet::recorder
