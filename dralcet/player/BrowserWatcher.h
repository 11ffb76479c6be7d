// The browser watcher (the spy thread): it traps each browser the worker
// starts and waits on the crash semaphore while it watches; a release raises
// the run's crash flag and ends the thread.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/ThreadMessageQueue.h"

#include <atomic>

namespace dralcet {

struct WatcherStart
{
    kirva::kernel::Event* started = nullptr;  // set once the queue exists
    DWORD* threadId = nullptr;
    std::atomic<bool>* crashFlag = nullptr;
};
// The thread's body; the start block is read before `started` is set.
void RunBrowserWatcher(WatcherStart start);

// Every message the worker (watcher false) and the watcher (true) take.
void ObserveMessage(bool watcher, const kirva::kernel::ThreadMessage& message);

}  // namespace dralcet
