// The monitor thread of the run time: polls QCRUpdateNotification of the
// run-time key, reloads the settings or runs a registered event handler, and
// clears the value so each notification is acted on once. Only the process
// that owns the run-time mailslot of an application key runs it.
#include "common/runtime/KirvaRunTime.h"

#include "common/runtime/QCRReg.h"
#include "common/runtime/RunTimeState.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/ThreadName.h"
#include "platform/registry/Registry.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace kirva::runtime {
namespace {

std::string AsciiLowerNarrow(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void RunEvent(const std::string& name, const std::string& arguments)
{
    EventEntry entry;
    {
        TCriticalSectionLock lock(MapsLock());
        auto it = State().eventHandlers.find(name);
        if (it != State().eventHandlers.end())
            entry = it->second;
    }
    // The handler runs without the run-time lock: other threads keep logging.
    if (entry.handler)
        entry.handler(arguments.c_str(), entry.context);
    else
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"No handler found for event: %S", name);
}

void HandleNotification(const std::string& text)
{
    if (EqualsNoCase(AnsiToWide(text), State().runtimeKey)) {
        CKirvaRunTime::LoadSettings();
        return;
    }
    if (text.size() < 6 || AsciiLowerNarrow(text.substr(0, 6)) != "qcrce~")
        return;
    const auto tilde = text.find('~', 6);
    if (tilde == std::string::npos)
        return;
    RunEvent(text.substr(6, tilde - 6), text.substr(tilde + 1));
}

void MonitorLoop(std::shared_ptr<MonitorThread> monitor, CStdStr runtimeKey)
{
    kirva::kernel::SetCurrentThreadName(L"KIRVA monitor");
    {
        QCRReg reg(runtimeKey);
        unsigned long long seen = ~0ull;
        while (monitor->stop.Wait(State().monitorPollMs) == WAIT_TIMEOUT) {
            try {
                // The change counter is cheap; the value is read only after a write.
                const unsigned long long counter = kirva::reg::RegChangeCounter(kirva::reg::HKEY_LOCAL_MACHINE);
                if (counter == seen)
                    continue;
                seen = counter;
                const CStdStr text = reg.GetUpdateNotification();
                if (text.empty())
                    continue;
                KIRVA_VERIFY(reg.SetUpdateNotification(L""));
                HandleNotification(WideToAnsi(text));
            } catch (...) {
                // A failing poll or handler never ends the monitor.
            }
        }
    }
    monitor->finished.Set();
}

}  // namespace

// A process may end without StopRuntime: the monitor thread must be gone
// before the statics it reads are destroyed.
void StopMonitorAtExit()
{
    if (CKirvaRunTime::HasRunTime())
        StopMonitor(CKirvaRunTime::GetRunTime().kernel().monitor);
}

void StartMonitor(CKirvaRunTime::Kernel& kernel)
{
    kernel.mailslot = kirva::kernel::Mailslot::Create(CKirvaRunTime::GetMailslotName());
    if (!kernel.mailslot)
        return;  // another process of this application runs the monitor
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(StopMonitorAtExit); });
    kernel.monitor = std::make_shared<MonitorThread>();
    kernel.monitor->thread = std::thread(MonitorLoop, kernel.monitor, State().runtimeKey);
}

void StopMonitor(std::shared_ptr<MonitorThread>& monitor)
{
    if (!monitor)
        return;
    monitor->stop.Set();
    if (monitor->finished.Wait(State().monitorStopTimeoutMs) == WAIT_OBJECT_0) {
        monitor->thread.join();
    } else {
        // Threads are never killed here: the hung monitor is left behind and
        // ends on its own once its handler returns.
        CKirvaRunTime::Warning(8, L"~CKirvaRunTime() - Monitoring thread timed out. Forcing termination.");
        monitor->thread.detach();
    }
    monitor.reset();
}

}  // namespace kirva::runtime

using kirva::runtime::State;

void CKirvaRunTime::RegisterEventHandler(const char* eventName, EventHandler handler, void* context)
{
    const std::string name(eventName ? eventName : "");
    if (!State().runtimeKey.empty()) {
        const CStdStr eventKey = State().runtimeKey + L"\\Events\\" + CStdStr(kirva::AnsiToWide(name));
        CRegistry(eventKey.c_str(), kirva::reg::KEY_ALL_ACCESS, kirva::reg::HKEY_LOCAL_MACHINE, true);
    }
    TCriticalSectionLock lock(kirva::runtime::MapsLock());
    State().eventHandlers[name] = {handler, context};
}

CStdStr CKirvaRunTime::GetMailslotName()
{
    CStdStr key = State().runtimeKey;
    key.MakeLower();
    const std::wstring maker = L"kirva software inc.\\";
    const auto at = key.find(maker);
    if (at != std::wstring::npos)
        key.erase(0, at + maker.size());
    const auto slash = key.find(L'\\');
    if (slash != std::wstring::npos)
        key.erase(slash);
    return L"\\\\.\\mailslot\\runtime\\" + key;
}

bool CKirvaRunTime::MonitorRunning()
{
    auto* instance = State().instance.load();
    return instance && instance->kernel().monitor != nullptr;
}

void CKirvaRunTime::SetMonitorTimings(DWORD pollMs, DWORD stopTimeoutMs)
{
    State().monitorPollMs = pollMs;
    State().monitorStopTimeoutMs = stopTimeoutMs;
}
