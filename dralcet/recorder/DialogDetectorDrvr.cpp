#include "dralcet/recorder/DialogDetectorDrvr.h"

#include "dralcet/browser/BrowserWindow.h"
#include "dralcet/browser/DevToolsClient.h"
#include "dralcet/recorder/RecorderMessages.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedEvent.h"
#include "platform/kernel/ThreadName.h"

#include <atomic>
#include <cstring>

#include <dlfcn.h>

namespace dralcet::recorder {
namespace {

constexpr DWORD kDetectorTraces = 0x20000000;
constexpr DWORD kLibraryTraces = 4;
// How long one wait for the library's event lasts: the thread looks at its
// queue (and the mailslot, for a record whose event another reader took)
// between two waits.
constexpr DWORD kWaitCycleMs = 50;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

std::mutex& FolderLock()
{
    static std::mutex lock;
    return lock;
}

std::string& FolderOverride()
{
    static std::string folder;
    return folder;
}

std::atomic<dialogdetector::RecorderReportDialogClickProc>& Hook()
{
    static std::atomic<dialogdetector::RecorderReportDialogClickProc> hook{nullptr};
    return hook;
}

unsigned long Handle(const void* pointer) { return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace

std::string DialogDetectorFolder()
{
    {
        std::lock_guard guard(FolderLock());
        if (!FolderOverride().empty())
            return FolderOverride();
    }
    return kirva::kernel::ProgramFolder();
}

void SetDialogDetectorFolder(std::string folder)
{
    std::lock_guard guard(FolderLock());
    FolderOverride() = std::move(folder);
}

dialogdetector::RecorderReportDialogClickProc InstalledDialogHook() { return Hook().load(); }

bool ReportAnsweredDialog(const kirva::kernel::ThreadMessage& message)
{
    auto event = browser::EventOf(message);
    if (!event || event->value("method", "") != "Page.javascriptDialogClosed")
        return false;
    const auto hook = InstalledDialogHook();
    if (!hook)
        return false;
    const bool accepted = event->value("params", browser::Json::object()).value("result", false);
    // Every page dialog carries the one title the player looks for.
    const std::wstring title = kirva::AnsiToWide(browser::kJavaScriptDialogTitle);
    return hook(title.c_str(), accepted ? kIdOk : kIdCancel) == 1;
}

CDialogDetectorDrvr::~CDialogDetectorDrvr()
{
    // Only the mailslot goes with the object: the hook is removed by
    // StopDetecting alone, as the thread's end asks.
    m_hMailSlot.reset();
}

bool CDialogDetectorDrvr::Init()
{
    // Reads never wait: a set event need not come with a record.
    m_hMailSlot = kirva::kernel::DatagramMailslot::Create(dialogdetector::kDialogMailslot, 0);
    if (!m_hMailSlot) {
        CKirvaRunTime::Trace(kDetectorTraces, L"create mailslot failed ..%s", kirva::AnsiToWide(std::strerror(errno)));
        return false;
    }
    CKirvaRunTime::Trace(kDetectorTraces, L"CDialogDetectorDrvr::Init() -  createed mailslot. %lx",
                         Handle(m_hMailSlot.get()));
    return true;
}

bool CDialogDetectorDrvr::StartDetecting()
{
    const std::string folder = DialogDetectorFolder();
    const std::string path = folder.empty() ? std::string(dialogdetector::kLibraryName)
                                            : folder + "/" + dialogdetector::kLibraryName;
    // The hook may be called until the process ends: the library stays mapped.
    m_hModule = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!m_hModule) {
        CKirvaRunTime::Trace(kLibraryTraces, L"Failed to load KirvaIEDD.dll library.");
        return false;
    }
    auto report = reinterpret_cast<dialogdetector::RecorderReportDialogClickProc>(
        ::dlsym(m_hModule, dialogdetector::kRecorderReportDialogClick));
    if (!report) {
        CKirvaRunTime::Trace(kLibraryTraces, L"Failed to get the address for RecorderReportDialogClick.");
        return false;
    }
    Hook() = report;
    CKirvaRunTime::Trace(kDetectorTraces, L"setting  dialog click hook %lx", Handle(reinterpret_cast<void*>(report)));
    return true;
}

bool CDialogDetectorDrvr::StopDetecting()
{
    const auto hook = Hook().load();
    CKirvaRunTime::Trace(kDetectorTraces, L"StopDetecting %lx %lx", Handle(reinterpret_cast<void*>(hook)),
                         Handle(m_hMailSlot.get()));
    bool removed = false;
    if (hook) {
        auto expected = hook;
        removed = Hook().compare_exchange_strong(expected, nullptr);
        CKirvaRunTime::Trace(kDetectorTraces, removed ? L"Removed dialog click hook succeeded"
                                                      : L"Removed dialog click hook failed");
    }
    CKirvaRunTime::Trace(kDetectorTraces, L"Removing m_hMailSlot %lx", Handle(m_hMailSlot.get()));
    if (m_hMailSlot) {
        m_hMailSlot.reset();
        CKirvaRunTime::Trace(kDetectorTraces, L"Handle closed result is %d", 1);
    }
    return removed;
}

int CDialogDetectorDrvr::ReadRecords(DWORD dialog)
{
    if (!m_hMailSlot)
        return 0;
    int posted = 0;
    // Each read is sized from the message it takes, so a long title is read
    // whole and never holds up the records behind it.
    while (m_hMailSlot->NextMessageSize()) {
        std::vector<std::uint8_t> message;
        if (!m_hMailSlot->Read(message))
            break;
        std::wstring text = kirva::Utf16LEToWide(message.data(), message.size());
        if (text.empty())
            continue;
        if (kirva::kernel::PostThreadMessage(dialog, kirva::kernel::ThreadMessage{WM_RECORDER_DIALOG_POPPED, 0, 0,
                                                                                  std::move(text), {}}))
            ++posted;
    }
    return posted;
}

unsigned DialogDetectorThreadProc(std::shared_ptr<DialogDetectorLink> link, kirva::kernel::Event* started)
{
    kirva::kernel::SetCurrentThreadName(L"dialogdetector");
    kirva::kernel::ThreadMessageQueue queue;
    DWORD dialog = 0;
    {
        std::lock_guard guard(link->lock);
        link->thread = queue.threadId();
        dialog = link->dialog;
    }
    if (started)
        started->Set();
    // Opened when it is there, so that a set nobody took yet is kept; and
    // before the hook goes in, so that the first report finds it: an event
    // the library makes itself goes with the report, and its set with it.
    auto event = kirva::kernel::NamedEvent::Open(dialogdetector::kDialogEvent);
    if (!event)
        event = kirva::kernel::NamedEvent::CreateAutoReset(dialogdetector::kDialogEvent);
    CDialogDetectorDrvr detector;
    bool enabled = detector.Init();
    if (enabled) {
        enabled = detector.StartDetecting();
        CKirvaRunTime::Trace(kDetectorTraces, L"IE dialog detection enabled: %s", enabled ? L"True" : L"Flase");
    }
    if (!enabled) {
        CKirvaRunTime::Trace(kDetectorTraces, L"could not enable IE Dialog hook");
        // The box is the tool bar's: its thread shows it.
        kirva::kernel::PostThreadMessage(
            dialog, kirva::kernel::ThreadMessage{WM_RECORDER_DETECTION_FAILED, 0, 0,
                                                 L"could not load enable IE dialog detection", {}});
        // Stop need not wait for this thread.
        std::lock_guard guard(link->lock);
        link->done = nullptr;
        return 0;
    }
    for (;;) {
        kirva::kernel::ThreadMessage message;
        bool quit = false;
        while (!quit && queue.PeekMessage(message)) {
            if (message.message == kirva::kernel::kWmQuit)
                quit = true;
            else
                CKirvaRunTime::Trace(kDetectorTraces, L"Message received %d", static_cast<int>(message.message));
        }
        if (quit)
            break;
        if (event)
            event->Wait(kWaitCycleMs);
        else
            queue.MsgWaitForMultipleObjects({}, kWaitCycleMs);
        // Every record queued goes now: one set of the event may stand for several.
        if (detector.HasRecord())
            detector.ReadRecords(dialog);
    }
    CKirvaRunTime::Trace(kDetectorTraces, L"terminating worker thread");
    detector.StopDetecting();
    event.reset();
    std::lock_guard guard(link->lock);
    if (link->done)
        link->done->Set();
    // Its queue may outlive this for a moment: a Stop that comes later must
    // not post to it and wait for a done event already taken.
    link->done = nullptr;
    return 0;
}

void DialogDetectorThread::Start(DWORD dialog, kirva::kernel::Event& done)
{
    Stop();
    m_link = std::make_shared<DialogDetectorLink>();
    m_link->dialog = dialog;
    m_link->done = &done;
    auto started = std::make_shared<kirva::kernel::Event>(true);
    m_thread = std::thread([link = m_link, started] { DialogDetectorThreadProc(link, started.get()); });
    // WM_QUIT posted before the thread had its queue would be lost.
    started->Wait(5000);
    std::lock_guard guard(m_link->lock);
    m_threadId = m_link->thread;
}

void DialogDetectorThread::Stop(DWORD waitMs)
{
    if (!m_link)
        return;
    CKirvaRunTime::Trace(kDetectorTraces, L"Posting dialog thread to stop %lx", static_cast<unsigned long>(m_threadId));
    kirva::kernel::Event* done = nullptr;
    {
        std::lock_guard guard(m_link->lock);
        done = m_link->done;
    }
    bool ended = true;
    if (m_threadId != 0 && done) {
        // A thread whose queue is gone has ended already.
        if (kirva::kernel::PostThreadMessage(m_threadId, kirva::kernel::kWmQuit))
            ended = done->Wait(waitMs) == WAIT_OBJECT_0;
        CKirvaRunTime::Trace(kDetectorTraces, ended ? L" stopped IEDialogDectorThread" : L"could not stop IEDialogDectorThread");
    }
    {
        std::lock_guard guard(m_link->lock);
        m_link->done = nullptr;
    }
    if (m_thread.joinable()) {
        // A thread that did not end is left to itself; it holds nothing of the session's.
        if (ended)
            m_thread.join();
        else
            m_thread.detach();
    }
    m_link.reset();
    m_threadId = 0;
}

}  // namespace dralcet::recorder
