// What the task queue's tests share: a manual clock, an empty event list and
// task array with recording ports, and the window's scan lock.
#pragma once

#include "common/runtime/kirvathreads.h"
#include "monitor/core/ActiveTasks.h"
#include "monitor/core/EventFiles.h"
#include "monitor/core/MonitorSettings.h"
#include "monitor/core/ServerCheck.h"
#include "platform/kernel/Clock.h"

#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sys/wait.h>

namespace kirva::monitor::testing {

inline constexpr std::int64_t kStart = 1782907200;  // 2026-07-01 12:00 UTC

class FakeList final : public CEventListCtrl
{
public:
    int FindRow(const std::string& name) const override
    {
        int index = 0;
        for (const auto& event : EventList()) {
            if (event.name == name)
                return index;
            ++index;
        }
        return -1;
    }
    void SetCellText(int row, int column, const std::string& text) override { cells[{row, column}] = text; }
    std::map<std::pair<int, int>, std::string> cells;
};

class FakeSound final : public SoundPort
{
public:
    void PlayAlias(const std::string& alias) override { played.push_back(alias); }
    std::vector<std::string> played;
};

// A task that runs until told to stop; a scan holds the scanner as the real
// ones do and gives it back with the lock when deleted.
class FakeTask final : public CActiveTask
{
public:
    FakeTask(CEventInfo& event, int runKind = 0, int release = 1, CEventListCtrl* list = nullptr)
        : CActiveTask(event, runKind, release, list)
    {
        if (event.type == CEventInfo::typeAnalyzeSite || event.type == CEventInfo::typeCompareSites) {
            m_array.setScanTaskID(static_cast<int>(event.id));
            scan = true;
        }
    }
    ~FakeTask() override
    {
        m_array.removeTask(this);
        if (scan) {
            m_array.setScanTaskID(-1);
            if (m_array.ports.releaseScanLock)
                m_array.ports.releaseScanLock();
        }
    }
    bool IsRunning() override { return running; }
    bool running = true;
    bool scan = false;
};

// A second process that holds the scan lock until killed (it joins
// `children`); -1 when it could not take the lock.
inline pid_t SpawnScanLockHolder(std::vector<pid_t>& children)
{
    int out = -1;
    const pid_t pid = kirva::testing::Spawn({KIRVA_LOCK_HOLDER, "KIRVAMasterMonitorMutex"}, &out);
    char ready[6];
    const bool ok = pid > 0 && ::read(out, ready, sizeof ready) == 6;
    ::close(out);
    if (pid > 0)
        children.push_back(pid);
    return ok ? pid : -1;
}

class TaskTest : public ::testing::Test
{
protected:
    TaskTest()
    {
        kirva::kernel::SetProcessClock(&testClock);
        SetEventsFolder(home.path() + "/Events/");
        std::filesystem::create_directories(EventsFolder());
        EventList().clear();
        Settings() = MonitorSettings();
        Settings().playDefault = 0;
        ServerCheckEnvironment() = CheckEnvironment();
        ServerCheckEnvironment().pause = [](std::chrono::milliseconds) {};
        auto& ports = ActiveTasks().ports;
        ports = TaskPorts();
        ports.sound = &sound;
        ports.sendMail = [this](const CEventInfo& event) { mailed.push_back(event.id); };
        ports.sleep = [this](std::chrono::milliseconds wait) { waits.push_back(wait); };
        ports.tryScanLock = [this] {
            const DWORD got = scanLock.lock(0);
            return got == WAIT_OBJECT_0 || got == WAIT_ABANDONED;
        };
        ports.releaseScanLock = [this] { scanLock.unlock(); };
        ports.scanTasks = [](CEventInfo& event, CEventListCtrl* list) -> CActiveTask* {
            return new FakeTask(event, 0, 1, list);
        };
        ActiveTasks().applicationClosing = false;
        ActiveTasks().setScanTaskID(-1);
    }
    ~TaskTest() override
    {
        auto& tasks = ActiveTasks();
        tasks.applicationClosing = true;
        while (tasks.GetSize() > 0) {
            delete tasks.GetAt(tasks.GetSize() - 1);
        }
        tasks.deliverPending();
        while (tasks.dialupRefs() > 0)
            tasks.releaseDialupRef();
        tasks.setConnected(false);
        tasks.setScanTaskID(-1);
        tasks.applicationClosing = false;
        tasks.ports = TaskPorts();
        ServerCheckEnvironment() = CheckEnvironment();
        CloseInternet();
        Settings() = MonitorSettings();
        for (pid_t child : children) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        EventList().clear();
        SetEventsFolder("");
        kirva::kernel::SetProcessClock(nullptr);
    }

    CEventInfo& Add(int type, const std::string& name)
    {
        CEventInfo event;
        event.type = type;
        event.name = name;
        event.scheduleKind = 1;
        event.intervalCount = 1;
        event.intervalUnit = 1;
        return EventList().AddTail(event);
    }
    CEventInfo& AddLaunch(const std::string& name)
    {
        CEventInfo& event = Add(CEventInfo::typeLaunch, name);
        event.launchCommand.programPath = "/bin/true";
        return event;
    }
    pid_t HoldScanLockElsewhere() { return SpawnScanLockHolder(children); }
    void KillChild(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        std::erase(children, pid);
    }
    // The traces of one category, in order.
    std::vector<std::wstring> Traces(DWORD category) const
    {
        std::vector<std::wstring> out;
        for (const auto& record : log.records())
            if (record.level == kirva::log::TRACE && record.category == category)
                out.emplace_back(record.text.c_str());
        return out;
    }
    bool Traced(const std::wstring& text) const { return log.contains(kirva::log::TRACE, text); }

    kirva::testing::TempHome home;
    kirva::kernel::ManualClock testClock{kStart * 1000, 1000};
    kirva::testing::LogCapture log;
    TMutex scanLock{L"KIRVAMasterMonitorMutex"};
    FakeSound sound;
    FakeList list;
    std::vector<std::uint32_t> mailed;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<pid_t> children;
};

}  // namespace kirva::monitor::testing
