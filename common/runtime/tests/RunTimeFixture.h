// A run time of its own for each test: a fresh KIRVA_HOME, the settings of the
// test application key, and StartRuntime/StopRuntime around the test.
#pragma once

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "common/runtime/UnhandledExceptions.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Clock.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace kirva::testing {

inline constexpr const wchar_t* kTestAppKey = L"Software\\KIRVA Software Inc.\\RunTimeTest";
inline constexpr const wchar_t* kTestRuntimeKey = L"Software\\KIRVA Software Inc.\\RunTimeTest\\Runtime";

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunTimeTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        while (CKirvaRunTime::HasRunTime())
            CKirvaRunTime::StopRuntime();
        // The threads' application states outlive the run time; the next
        // test's dump shows only its own threads.
        ReleaseCrashHandler();
        kirva::kernel::SetProcessClock(nullptr);
    }

    // A manual clock is the process clock until the test has ended, also
    // when an assertion ends the test early.
    kirva::kernel::ManualClock& useClock(std::int64_t epochMs, std::uint64_t tickMs = 0)
    {
        m_clock = std::make_unique<kirva::kernel::ManualClock>(epochMs, tickMs);
        kirva::kernel::SetProcessClock(m_clock.get());
        return *m_clock;
    }

    CRegistry& settings()
    {
        if (!m_settings)
            m_settings = std::make_unique<CRegistry>(kTestRuntimeKey);
        return *m_settings;
    }
    // Settings that write every record of the given masks to a log file in the home.
    void useLogFile(DWORD warnings = 0, DWORD trace = 0)
    {
        settings().setString(L"RunTimeOutput", L"logfile");
        settings().setString(L"RunTimeLogFile", CStdStr(logBase().c_str()));
        settings().setDword(L"RunTimeCatWarnings", warnings);
        settings().setDword(L"RunTimeCatTrace", trace);
    }
    std::string logBase() const { return m_home.path() + "/KIRVARunTimeLog.log"; }
    bool start(const wchar_t* environment = L"server", const char* module = nullptr)
    {
        return CKirvaRunTime::StartRuntime(kTestAppKey, environment, module);
    }
    std::string currentLog() const { return kirva::WideToUtf8(CKirvaRunTime::CurrentLogFile()); }

    TempHome m_home;
    std::unique_ptr<CRegistry> m_settings;
    std::unique_ptr<kirva::kernel::ManualClock> m_clock;
};

}  // namespace kirva::testing
