#include "dralcet/player/BrowserWatcher.h"

#include "common/runtime/KirvaRunTime.h"
#include "dralcet/player/HelperLibraries.h"
#include "dralcet/player/PlayBackMain.h"
#include "dralcet/player/ScriptLogger.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/NamedSemaphore.h"

#include <algorithm>

namespace dralcet {
namespace {

using kirva::kernel::Event;
using kirva::kernel::ThreadMessage;
using kirva::kernel::ThreadMessageQueue;

constexpr const wchar_t* kNoCrashNotice =
    L"Unable to setup notification mechanism for I.E. crash. Solution: Reboot server.";
// How often a watching watcher looks at its queue between looks at the semaphore.
constexpr DWORD kQueueLookMs = 100;

void SetIf(kirva::kernel::MessageParam param)
{
    if (auto* event = reinterpret_cast<Event*>(param))
        event->Set();
}

class Watcher
{
public:
    explicit Watcher(std::atomic<bool>* crashFlag) : m_crashFlag(crashFlag) {}
    void Run(ThreadMessageQueue& queue);

private:
    void Watch(const ThreadMessage& message);
    void StopTrapping()
    {
        ReleaseBrowser(m_browser);
        m_browser = 0;
    }
    // True when the semaphore was released within one cycle.
    bool Look(ThreadMessageQueue& queue, bool& messageWaiting);

    std::atomic<bool>* m_crashFlag;
    std::unique_ptr<kirva::kernel::NamedSemaphore> m_semaphore;
    bool m_running = true;
    bool m_watching = false;
    int m_browser = 0;
};

bool Watcher::Look(ThreadMessageQueue& queue, bool& messageWaiting)
{
    const DWORD cycle = Waits().watchCycleMs;
    DWORD waited = 0;
    do {
        const DWORD slice = std::min(kQueueLookMs, cycle - waited);
        if (m_semaphore->Wait(slice) == WAIT_OBJECT_0)
            return true;
        waited += slice;
        // A message ends the watch at once rather than after the whole cycle.
        if (queue.MsgWaitForMultipleObjects({}, 0) == WAIT_OBJECT_0) {
            messageWaiting = true;
            return false;
        }
    } while (waited < cycle);
    return false;
}

void Watcher::Watch(const ThreadMessage& message)
{
    if (!m_semaphore) {
        NotifySystemFailure(kNoCrashNotice);
        SetIf(message.wParam);
        return;
    }
    CKirvaRunTime::Group1Trace(L"IEWatcher Thread() -  WM_WATCHINTERNETEXPLORER_MSG recieved");
    StopTrapping();
    m_watching = true;
    const int browser = static_cast<int>(message.lParam);
    // A browser without a process of its own (pages in memory) has nothing to trap.
    if (browser > 0) {
        std::string path;
        if (!CrashTrapperLoaded(path) || !TrapBrowser(browser)) {
            CKirvaRunTime::Warning(1, L"IEWarcher Thread() - Unable to inject KIRVAIECT.dll :%s ", kirva::AnsiToWide(path));
            NotifySystemFailure(kNoCrashNotice);
        } else {
            m_browser = browser;
            CKirvaRunTime::Group1Trace(L" library injected into IE %s", kirva::AnsiToWide(path));
        }
    }
    SetIf(message.wParam);
}

void Watcher::Run(ThreadMessageQueue& queue)
{
    bool existed = false;
    m_semaphore = kirva::kernel::NamedSemaphore::Create(CrashSemaphoreName(), 0, 1, existed);
    if (!m_semaphore)
        CKirvaRunTime::Warning(1, L"IEWatcherThread() Unable to create named Mutex");
    // A count left by a browser that is gone already belongs to no run.
    while (m_semaphore && m_semaphore->Wait(0) == WAIT_OBJECT_0) {
    }
    while (m_running) {
        if (m_watching) {
            CKirvaRunTime::Group1Trace(L"IEWatcher Thread() - Testing if IE has crashed or is hung.");
            bool messageWaiting = false;
            if (Look(queue, messageWaiting)) {
                CKirvaRunTime::Group1Trace(L"IEWatcher Thread() - Flag has been raised. -> I.E. is a Dead Duck");
                if (m_crashFlag)
                    m_crashFlag->store(true);
                CKirvaRunTime::Group1Trace(L"IEWatcherThread - exiting due to IE crash.");
                m_browser = 0;
                m_semaphore.reset();
                return;
            }
            CKirvaRunTime::Group1Trace(L"IEWatcher Thread() - Flag has not been raised, IE Still Alive & Well.");
            if (messageWaiting) {
                CKirvaRunTime::Group1Trace(L"IEWatcher Thread() -Message Waiting");
                m_watching = false;
            }
            continue;
        }
        ThreadMessage message;
        if (!queue.GetMessage(message))
            break;
        ObserveMessage(true, message);
        switch (message.message) {
        case WM_WATCHINTERNETEXPLORER_MSG:
            Watch(message);
            break;
        case WM_EXITINTERNETEXPLORER_MSG:
            CKirvaRunTime::Group1Trace(L"IEWatcher Thread() - Goodbye Cruel World!");
            m_running = false;
            break;
        case WM_UPDATE_INTERPRETERTHREADID:
            CKirvaRunTime::Group1Trace(L"IEWatcher Thread - WM_UPDATE_INTERPRETERTHREADID recieved");
            break;
        case WM_STOPWATCHING_MSG:
            CKirvaRunTime::Group1Trace(L"IEWatcher Thread() - Stoped Spying. Awaiting Instructions");
            // The interpreter closes the browser next: that end is no crash.
            StopTrapping();
            m_watching = false;
            SetIf(message.wParam);
            break;
        default:
            queue.DispatchMessage(message);
            break;
        }
    }
    StopTrapping();
    m_semaphore.reset();
}

}  // namespace

void RunBrowserWatcher(WatcherStart start)
{
    CKirvaRunTime::Group1Trace(L"IEWatcher Thread() - I live!");
    ThreadMessageQueue queue;
    Watcher watcher(start.crashFlag);
    *start.threadId = queue.threadId();
    start.started->Set();
    watcher.Run(queue);
}

}  // namespace dralcet
