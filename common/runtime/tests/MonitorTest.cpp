#include "ChildProcess.h"
#include "RunTimeFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace kirva::testing;

namespace {

// Polls until the condition holds or about five seconds have passed.
template <class Condition>
bool Eventually(Condition condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class MonitorTest : public RunTimeTest
{
protected:
    void SetUp() override { CKirvaRunTime::SetMonitorTimings(10, 5000); }
    void TearDown() override
    {
        RunTimeTest::TearDown();
        CKirvaRunTime::SetMonitorTimings(1000, 5000);
    }
    void notify(const wchar_t* text) { settings().setString(L"QCRUpdateNotification", text); }
    bool cleared()
    {
        CStdStr value;
        return settings().queryString(L"QCRUpdateNotification", value) && value.empty();
    }
};

struct Calls
{
    std::atomic<int> count{0};
    std::string arguments;
};

void CountCall(const char* arguments, void* context)
{
    auto* calls = static_cast<Calls*>(context);
    calls->arguments = arguments;
    ++calls->count;
}

TEST_F(MonitorTest, KeyPathInAnyCaseReloadsTheSettingsWithinASecond)
{
    CKirvaRunTime::SetMonitorTimings(1000, 5000);  // the real poll interval
    ASSERT_TRUE(start());
    ASSERT_TRUE(CKirvaRunTime::MonitorRunning());
    EXPECT_EQ(CKirvaRunTime::TraceMask(), 0u);
    settings().setDword(L"RunTimeCatTrace", 0x10);
    const auto written = std::chrono::steady_clock::now();
    notify(L"SOFTWARE\\KIRVA SOFTWARE INC.\\RUNTIMETEST\\RUNTIME");
    EXPECT_TRUE(Eventually([] { return CKirvaRunTime::TraceMask() == 0x10; }));
    EXPECT_LT(std::chrono::steady_clock::now() - written, std::chrono::milliseconds(2000));
    EXPECT_TRUE(Eventually([&] { return cleared(); }));
}

TEST_F(MonitorTest, EventNotificationsRunTheirHandler)
{
    ASSERT_TRUE(start());
    Calls calls;
    CKirvaRunTime::RegisterEventHandler("Memory Usage", CountCall, &calls);
    CRegistry events(L"Software\\KIRVA Software Inc.\\RunTimeTest\\Runtime\\Events");
    ASSERT_EQ(events.subKeys().size(), 1u);
    EXPECT_EQ(events.subKeys()[0], L"Memory Usage");

    notify(L"QCRCE~Memory Usage~x");
    ASSERT_TRUE(Eventually([&] { return calls.count == 1; }));
    EXPECT_EQ(calls.arguments, "x");
    EXPECT_TRUE(Eventually([&] { return cleared(); }));

    notify(L"qcrce~Memory Usage");  // no second tilde: nothing
    EXPECT_TRUE(Eventually([&] { return cleared(); }));

    LogCapture capture;
    notify(L"qcrce~memory usage~");  // the name compares with case
    EXPECT_TRUE(Eventually([&] {
        return capture.contains(kirva::log::WARNING, L"No handler found for event: memory usage");
    }));
    notify(L"QCRCE~Memory Usage~a~b");
    ASSERT_TRUE(Eventually([&] { return calls.count == 2; }));
    EXPECT_EQ(calls.arguments, "a~b");
}

std::atomic<bool> g_release{false};

void SlowHandler(const char*, void* context)
{
    *static_cast<std::atomic<bool>*>(context) = true;
    while (!g_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(MonitorTest, AHungHandlerIsLeftBehindAtStop)
{
    CKirvaRunTime::SetMonitorTimings(10, 50);
    ASSERT_TRUE(start());
    static std::atomic<bool> running{false};
    CKirvaRunTime::RegisterEventHandler("Threads State", SlowHandler, &running);
    notify(L"qcrce~Threads State~");
    ASSERT_TRUE(Eventually([] { return running.load(); }));
    LogCapture capture;
    CKirvaRunTime::StopRuntime();
    EXPECT_TRUE(capture.contains(kirva::log::WARNING,
                                 L"~CKirvaRunTime() - Monitoring thread timed out. Forcing termination."));
    g_release = true;
}

TEST_F(MonitorTest, ASecondProcessOfTheApplicationLogsWithoutMonitor)
{
    ASSERT_TRUE(start());
    ASSERT_TRUE(CKirvaRunTime::MonitorRunning());
    ChildProcess second({"second-runtime"});
    EXPECT_EQ(second.wait(), 0);
}

TEST_F(MonitorTest, MailslotNameIsTheApplicationsFirstKey)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(CKirvaRunTime::GetMailslotName(), L"\\\\.\\mailslot\\runtime\\runtimetest");
}

struct VersionCase
{
    DWORD platformId, major, minor;
    const wchar_t* text;
};

class WindowsVersions : public ::testing::TestWithParam<VersionCase>
{
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << kirva::WideToUtf8(c.text); }

TEST_P(WindowsVersions, Describe)
{
    const auto& c = GetParam();
    EXPECT_EQ(CKirvaRunTime::WindowsVersionString(c.platformId, c.major, c.minor), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsVersions,
                         ::testing::Values(VersionCase{2, 5, 1, L"Windows NT 5.1; .NET"},
                                           VersionCase{2, 5, 0, L"Windows NT 5"}, VersionCase{2, 5, 2, L"Windows NT 5.2"},
                                           VersionCase{2, 4, 0, L"Windows NT 4"}, VersionCase{1, 4, 0, L"Windows 95"},
                                           VersionCase{1, 4, 10, L"Windows 98"}, VersionCase{1, 4, 90, L"Windows Me"},
                                           VersionCase{2, 6, 0, L"Windows NT 6"}));

TEST_F(RunTimeTest, OperatingSystemFromUnameUnlessASettingSuppliesWindows)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(CKirvaRunTime::GetOSVersionString().rfind(L"Linux ", 0), 0u);
    CKirvaRunTime::StopRuntime();
    settings().setString(L"WindowsVersion", L"2 5 1");
    ASSERT_TRUE(start());
    EXPECT_EQ(CKirvaRunTime::GetOSVersionString(), L"Windows NT 5.1; .NET");
}

TEST_F(RunTimeTest, MachineFacts)
{
    ASSERT_TRUE(start());
    EXPECT_FALSE(CKirvaRunTime::GetComputerInfo().empty());
    EXPECT_GT(CKirvaRunTime::GetMemoryStatus(), 0);
    EXPECT_GT(CKirvaRunTime::GetFreeDiskSpace(), 0);
}

}  // namespace
