#include "monitor/core/DialupTask.h"

#include "common/runtime/KirvaRunTime.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/Schedule.h"
#include "platform/kernel/Folders.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace kirva::monitor {

namespace {

constexpr const char* kFunctions[] = {"RasDialA", "RasGetEntryDialParamsA", "RasEnumEntriesA", "RasHangUpA"};
constexpr unsigned kNotLoaded = 1;

std::mutex g_bindingLock;
std::shared_ptr<DialupProvider> g_provider;

std::shared_ptr<DialupProvider> Provider()
{
    std::lock_guard lock(g_bindingLock);
    return g_provider;
}

// One attempt at a time: the notifier writes the state before the end flag,
// the worker reads the flag before the state.
std::atomic<std::uintptr_t> g_handle{0};
std::atomic<int> g_state{-1};
std::atomic<bool> g_ended{false};

struct Texts
{
    std::mutex lock;
    bool loaded = false;
    std::map<int, std::string> states;
    std::map<unsigned, std::string> errors;
};

Texts& TextTable()
{
    static Texts texts;
    return texts;
}

void EnsureTexts()
{
    {
        std::lock_guard lock(TextTable().lock);
        if (TextTable().loaded)
            return;
    }
    LoadDialupTexts(kernel::InstallDataFolder() + "/monitor/dialup-texts.txt");
}

}  // namespace

void LoadRasLibrary(std::shared_ptr<DialupProvider> provider)
{
    bool complete = provider != nullptr;
    for (const char* function : kFunctions)
        complete = complete && provider->Has(function);
    std::lock_guard lock(g_bindingLock);
    g_provider = complete ? std::move(provider) : nullptr;
}

void LoadRasLibrary()
{
    const std::string nmcli = FindNmcli();
    LoadRasLibrary(nmcli.empty() ? nullptr : MakeNmcliDialupProvider(nmcli));
}

void UnloadRasLibrary()
{
    std::lock_guard lock(g_bindingLock);
    g_provider.reset();
}

bool IsRasLoaded() { return Provider() != nullptr; }

unsigned DialupDial(const DialParams& params, std::uintptr_t& handle, DialNotify notify)
{
    const auto provider = Provider();
    return provider ? provider->Dial(params, handle, std::move(notify)) : kNotLoaded;
}

unsigned DialupGetEntryParams(DialParams& params)
{
    const auto provider = Provider();
    return provider ? provider->GetEntryParams(params) : kNotLoaded;
}

unsigned DialupEnumEntries(std::vector<std::string>& entries)
{
    const auto provider = Provider();
    return provider ? provider->EnumEntries(entries) : kNotLoaded;
}

unsigned DialupHangUp(std::uintptr_t handle)
{
    const auto provider = Provider();
    return provider ? provider->HangUp(handle) : kNotLoaded;
}

bool LoadDialupTexts(const std::string& path)
{
    std::map<int, std::string> states;
    std::map<unsigned, std::string> errors;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (line.empty() || line[0] == '#' || second == std::string::npos)
            continue;
        const std::string kind = line.substr(0, first);
        const std::string number = line.substr(first + 1, second - first - 1);
        char* end = nullptr;
        const long value = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0')
            continue;
        if (kind == "state")
            states[static_cast<int>(value)] = line.substr(second + 1);
        else if (kind == "error")
            errors[static_cast<unsigned>(value)] = line.substr(second + 1);
    }
    const bool read = in.eof() && (!states.empty() || !errors.empty());
    std::lock_guard lock(TextTable().lock);
    TextTable().states = std::move(states);
    TextTable().errors = std::move(errors);
    TextTable().loaded = true;
    return read;
}

std::string DialupStateText(int state)
{
    EnsureTexts();
    std::lock_guard lock(TextTable().lock);
    const auto found = TextTable().states.find(state);
    return found == TextTable().states.end() ? std::string() : found->second;
}

std::string DialupErrorText(unsigned error)
{
    EnsureTexts();
    std::lock_guard lock(TextTable().lock);
    const auto found = TextTable().errors.find(error);
    return found == TextTable().errors.end() ? std::string() : found->second;
}

std::string CurrentDialupStateText() { return DialupStateText(g_state.load(std::memory_order_acquire)); }

void LogDialupStatus(const std::string& status)
{
    AppendEventLog(kDialupLogId, FormatEventTime(MonitorNow()) + "," + status + ",Dial-up connection,");
}

bool StartDial()
{
    const MonitorSettings& settings = Settings();
    DialParams params{settings.dialupConnectionName, settings.dialupUserName, settings.dialupPassword,
                      settings.dialupDomain};
    std::uintptr_t handle = 0;
    g_handle = 0;
    const unsigned result = DialupDial(params, handle, RasDialNotify);
    g_handle = handle;
    if (result == kDialupAlreadyOpen) {
        g_state.store(kDialupStateConnected, std::memory_order_relaxed);
        g_ended.store(true, std::memory_order_release);
        return true;
    }
    return result == 0;
}

void RasDialNotify(unsigned /*message*/, int state, unsigned error)
{
    g_state.store(state, std::memory_order_relaxed);
    CKirvaRunTime::Trace(0x1, L"Dialup status: %s\n", DialupStateText(state));
    if (error != 0) {
        LogDialupStatus(DialupErrorText(error));
        g_ended.store(true, std::memory_order_release);
    } else if (state & kDialupStateConnected) {
        LogDialupStatus(DialupStateText(state));
        g_ended.store(true, std::memory_order_release);
    } else if (state == kDialupStateAuthenticated) {
        LogDialupStatus(DialupStateText(kDialupStateConnected));
        g_ended.store(true, std::memory_order_release);
    }
}

void HangUpDialup()
{
    const std::uintptr_t handle = g_handle.load();
    if (handle == 0 || DialupHangUp(handle) != 0)
        return;
    LogDialupStatus(kDialupClosedText);
    // A password prompt of the attempt would be closed here; the providers
    // of this platform show none.
    g_handle = 0;
}

std::uintptr_t DialupConnectionHandle() { return g_handle.load(); }
int DialupCurrentState() { return g_state.load(std::memory_order_acquire); }
bool DialupEnded() { return g_ended.load(std::memory_order_acquire); }

void ResetDialupState()
{
    g_handle = 0;
    g_state = -1;
    g_ended = false;
}

CDialupTask::CDialupTask(CEventInfo& pseudoEvent, std::chrono::milliseconds waitLimit)
    : CThreadedTask(pseudoEvent, 1, 0, nullptr)
{
    CKirvaRunTime::Trace(0x1, L"*** Dialup task ***\n");
    CActiveTaskArray* tasks = &m_array;
    startWorker([tasks, waitLimit](const std::shared_ptr<Shared>& shared) {
        {
            std::lock_guard lock(shared->lock);
            if (shared->state != TASK_WAITING) {
                CKirvaRunTime::Trace(0x1, L"Thread for dialup task stopped before first run\n");
                shared->state = TASK_DONE;
                return;
            }
            shared->state = TASK_RUNNING;
        }
        g_ended.store(false, std::memory_order_release);
        bool connected = false;
        if (!StartDial()) {
            g_state = kDialupStateDisconnected;
        } else {
            constexpr auto step = std::chrono::milliseconds(100);
            for (auto waited = std::chrono::milliseconds(0);
                 !g_ended.load(std::memory_order_acquire) && waited < waitLimit && !shared->cancel; waited += step)
                std::this_thread::sleep_for(step);
            const bool ended = g_ended.load(std::memory_order_acquire);
            const int state = g_state.load(std::memory_order_relaxed);
            connected = ended && (state == kDialupStateConnected || state == kDialupStateAuthenticated);
        }
        if (connected) {
            CKirvaRunTime::Trace(0x1, L"Online true\n");
            tasks->setConnected(true);
        } else {
            CKirvaRunTime::Trace(0x1, L"Empty queue\n");
        }
        std::lock_guard lock(shared->lock);
        // A task given up at exit hands nothing to the queue that is going.
        if (!shared->abandoned)
            tasks->flushPending(connected);
        CKirvaRunTime::Trace(0x1, L"Exit thread\n");
        shared->state = TASK_DONE;
    });
}

bool CDialupTask::IsRunning()
{
    syncState();
    return state != TASK_DONE;
}

void CDialupSession::StartSession(CActiveTaskArray& /*tasks*/, CEventInfo& pseudoEvent)
{
    new CDialupTask(pseudoEvent);
}

void CDialupSession::HangUp() { HangUpDialup(); }

}  // namespace kirva::monitor
