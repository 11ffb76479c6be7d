// The module of a local server: its lock count (every live object and every
// LockServer holds one) and the main thread's loop, which ends as soon as the
// count returns to zero; the process then revokes its classes and exits.
#pragma once

#include "platform/com/Unknown.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace kirva::com {

// Called when the lock count returns to zero; from then on the server refuses
// new objects (CO_E_SERVER_STOPPING) so none is created in a process that ends.
void SetModuleZeroHandler(std::function<void()> handler);
// Takes a lock unless the server is stopping.
bool ModuleLockIfRunning();

class CComServerModule
{
public:
    CComServerModule();
    virtual ~CComServerModule();
    CComServerModule(const CComServerModule&) = delete;
    CComServerModule& operator=(const CComServerModule&) = delete;

    LONG Lock() { return ModuleLock(); }
    LONG Unlock() { return ModuleUnlock(); }
    LONG GetLockCount() const { return ModuleLockCount(); }

    // WM_QUIT for the main thread.
    void PostQuit();
    // Returns once PostQuit was called, or after the activation time-out when
    // no object was ever made.
    void RunMessageLoop();

private:
    std::mutex m_lock;
    std::condition_variable m_quitPosted;
    bool m_quit = false;
};

}  // namespace kirva::com
