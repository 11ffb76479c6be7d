#include "platform/com/ServerModule.h"

#include "platform/com/Com.h"

#include <mutex>

namespace kirva::com {
namespace {

struct ModuleState
{
    std::mutex lock;
    LONG count = 0;
    bool used = false;  // a lock was ever taken
    bool stopping = false;
    std::function<void()> onZero;
};
ModuleState& State()
{
    static ModuleState state;
    return state;
}

// Stops the server when no lock was ever taken.
bool StopIfNeverUsed()
{
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (s.used)
        return false;
    s.stopping = true;
    return true;
}

}  // namespace

LONG ModuleLock()
{
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.used = true;
    return ++s.count;
}

LONG ModuleUnlock()
{
    auto& s = State();
    std::function<void()> handler;
    LONG n;
    {
        std::lock_guard guard(s.lock);
        n = --s.count;
        if (n == 0 && s.onZero) {
            s.stopping = true;
            handler = s.onZero;
        }
    }
    if (handler)
        handler();
    return n;
}

LONG ModuleLockCount()
{
    auto& s = State();
    std::lock_guard guard(s.lock);
    return s.count;
}

bool ModuleLockIfRunning()
{
    auto& s = State();
    std::lock_guard guard(s.lock);
    if (s.stopping)
        return false;
    s.used = true;
    ++s.count;
    return true;
}

void SetModuleZeroHandler(std::function<void()> handler)
{
    auto& s = State();
    std::lock_guard guard(s.lock);
    s.onZero = std::move(handler);
    s.stopping = false;
}

CComServerModule::CComServerModule()
{
    SetModuleZeroHandler([this] { PostQuit(); });
}

CComServerModule::~CComServerModule() { SetModuleZeroHandler(nullptr); }

void CComServerModule::PostQuit()
{
    std::lock_guard guard(m_lock);
    m_quit = true;
    m_quitPosted.notify_all();
}

void CComServerModule::RunMessageLoop()
{
    std::unique_lock guard(m_lock);
    // A server that no client reaches within the activation time (the client
    // that started it died meanwhile) ends as if its last client had gone.
    if (!m_quitPosted.wait_for(guard, ActivationTimeout(), [this] { return m_quit; }) && StopIfNeverUsed())
        return;
    m_quitPosted.wait(guard, [this] { return m_quit; });
}

}  // namespace kirva::com
