// The scan tasks' tests: the window's controller and scan control on the
// manual loop, over the task queue's test fixture.
#pragma once

#include "TaskTestSupport.h"

#include "common/startup/StartupParms2.h"
#include "monitor/core/ScanControl.h"
#include "monitor/core/TarnocController.h"
#include "platform/core/TextConv.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace kirva::monitor::testing {

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScanTest : public TaskTest
{
protected:
    ScanTest()
    {
        control.onStatus = [this](const std::string& text) { statuses.push_back(text); };
    }
    ~ScanTest() override { EndTasks(); }

    // The tasks go while the scan control they use is still there.
    void EndTasks()
    {
        auto& tasks = ActiveTasks();
        tasks.applicationClosing = true;
        while (tasks.GetSize() > 0)
            delete tasks.GetAt(tasks.GetSize() - 1);
        Settle();
    }

    // Runs the posted messages and the background steps until none is left.
    void Settle()
    {
        for (int round = 0; round < 50; ++round) {
            control.WaitForBackground();
            loop.runUntilIdle();
            if (!control.BackgroundPending())
                return;
        }
        ADD_FAILURE() << "background steps did not end";
    }

    // A site-analysis event over `settings`, admitted as the window admits it.
    CEventInfo& AddScan(const std::string& name, CStartupParms2& settings)
    {
        CEventInfo& event = Add(CEventInfo::typeAnalyzeSite, name);
        event.site.site = WideToAnsi(settings.start_URI);
        event.site.StoreSettings(settings);
        return event;
    }
    bool Admit(CEventInfo& event)
    {
        ActiveTasks().admitFollower(event, &list);
        return ActiveTasks().findTaskIndex(event.id) != -1;
    }
    // True when another process can take the scan lock now.
    bool LockFree()
    {
        const pid_t other = HoldScanLockElsewhere();
        if (other <= 0)
            return false;
        KillChild(other);
        return true;
    }

    TestMonitorLoop loop{testClock};
    TarnocController controller{loop, &list};
    ScanControl control{controller, loop};
    std::vector<std::string> statuses;
};

}  // namespace kirva::monitor::testing
