#include "dralcet/player/NavigationWait.h"

#include "common/runtime/KirvaRunTime.h"

#include <chrono>
#include <thread>

namespace dralcet {

int FirstCount(const std::wstring& records)
{
    const std::size_t open = records.find(L"<count>");
    if (open == std::wstring::npos)
        return -1;
    const std::size_t start = open + 7;
    const std::size_t close = records.find(L"</count>", start);
    if (close == std::wstring::npos)
        return -1;
    const std::wstring digits = records.substr(start, close - start);
    wchar_t* end = nullptr;
    const long value = std::wcstol(digits.c_str(), &end, 10);
    return end == digits.c_str() ? 0 : static_cast<int>(value);
}

int WaitForNavigation(playback::CMasterTargetIdTable& table, kirva::kernel::Event* stop, DWORD cycleMs,
                      DWORD reportMs, const std::function<void(int cycle)>& beforeLook)
{
    CKirvaRunTime::Trace(16, L"CInterpreter::WaitForNavigationToComplete(). Timeout: %d milliseconds",
                         static_cast<int>(cycleMs));
    table.ResetDocCompletesReceived();
    int lastCount = -1;
    int quiet = -1;
    auto lastReport = std::chrono::steady_clock::now();
    for (int cycle = 1;; ++cycle) {
        table.ResetDocCompletesReceived();
        const bool stopped = stop ? stop->Wait(cycleMs) == WAIT_OBJECT_0
                                  : (std::this_thread::sleep_for(std::chrono::milliseconds(cycleMs)), false);
        if (stopped) {
            CKirvaRunTime::Trace(0x40000000,
                                 L"WaitForNavigationToComplete() - Stop issued from controller stopping playback.");
            return kNavigationNotDone;
        }
        if (beforeLook)
            beforeLook(cycle);
        const std::wstring records = table.TakeReqResp();
        const int idleLimit = table.IdleLimit();
        if (!records.empty()) {
            CKirvaRunTime::Trace(0x40000000, L"GetReqResponseBuffersForScanner %s", records);
            lastCount = FirstCount(records);
            CKirvaRunTime::Trace(0x40000000,
                                 L"CInterpreter::WaitForNavigationToComplete() - Browser activity wait some more. %d ",
                                 static_cast<int>(table.PilferLength()));
            if (lastCount != 0)
                quiet = 0;
            lastReport = std::chrono::steady_clock::now();
            continue;
        }
        if (lastCount == 0 && quiet == idleLimit) {
            CKirvaRunTime::Trace(0x40000000,
                                 L"CInterpreter::WaitForNavigationToComplete() - IE seems to be done loading pages reqs "
                                 L"= %d  timeouts %d",
                                 lastCount, quiet);
            return kNavigationDone;
        }
        // Requests still open are the browser's to report (a busy machine may
        // take a while to start the page's process and read its document): the
        // quiet counts only once the browser held them past its answer time.
        if (lastCount != 0 && table.RequestsInFlight() &&
            std::chrono::steady_clock::now() - lastReport < std::chrono::milliseconds(reportMs)) {
            CKirvaRunTime::Trace(0x40000000,
                                 L"CInterpreter::WaitForNavigationToComplete() - requests in flight, waiting for "
                                 L"their report.");
            continue;
        }
        ++quiet;
        CKirvaRunTime::Trace(0x40000000,
                             L"CInterpreter::WaitForNavigationToComplete() - Waiting for WaitForMultipleObjects timed "
                             L"out.no activity in last cycle reqs = %d  timeouts %d max waits %d",
                             lastCount, quiet, idleLimit);
        if (quiet > idleLimit)
            return kNavigationNotDone;
    }
}

}  // namespace dralcet
