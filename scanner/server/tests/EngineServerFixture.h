// Tests of the engine executable: each test registers the server in a home
// folder of its own (registry, runtime folder, log) and is the client process
// that activates it.
#pragma once

#include "EngineSink.h"

#include "common/runtime/Registry.h"
#include "platform/com/Com.h"
#include "testing/ComServers.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

inline pid_t EnginePid() { return kirva::testing::LocalServerPid(engine_identity::kClassId); }

// Every log file the engine processes wrote into the home folder.
inline std::string LogText(const std::string& home)
{
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (entry.is_regular_file() && entry.path().extension() == ".log") {
            std::ifstream in(entry.path(), std::ios::binary);
            text.append(std::istreambuf_iterator<char>(in), {});
        }
    return text;
}

// Polls the sink until it holds `count` records, for at most 20 seconds.
inline std::vector<BSTR> RecordsOnceThereAre(EngineSink& sink, std::size_t count)
{
    using namespace std::chrono_literals;
    for (int i = 0; i < 400 && sink.records().size() < count; ++i)
        std::this_thread::sleep_for(50ms);
    return sink.records();
}

class EngineServerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace std::chrono_literals;
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        kirva::com::SetCallTimeout(10s);
        kirva::com::SetActivationTimeout(10s);
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_ENGINE_SERVER, "-RegServer"})), 0);
    }

    static kirva::com::ComPtr<IKIRVAScriptable> Create(HRESULT expected = S_OK)
    {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(L"Rivodarozu2.KirvaScanner_vt", &clsid), S_OK);
        kirva::com::ComPtr<IKIRVAScriptable> engine;
        EXPECT_EQ(kirva::com::CreateInstance(clsid, CLSCTX_LOCAL_SERVER, engine), expected);
        return engine;
    }
    static kirva::com::ComPtr<EngineSink> Advise(const kirva::com::ComPtr<IKIRVAScriptable>& engine)
    {
        kirva::com::ComPtr<IConnectionPointContainer> container;
        kirva::com::ComPtr<IConnectionPoint> point;
        EXPECT_EQ(engine.as(container), S_OK);
        EXPECT_EQ(container->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put()), S_OK);
        auto sink = kirva::com::MakeComObject<EngineSink>();
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sink.get(), &cookie), S_OK);
        EXPECT_EQ(cookie, 1u);
        return sink;
    }

    // The engine's log goes to a file in the home, with the warnings and the
    // traces of the given categories.
    void LogToFile(DWORD trace = 0, DWORD warnings = 0x10)
    {
        CRegistry settings(L"Software\\KIRVA Software Inc.\\RivOdarozu2\\Runtime");
        ASSERT_TRUE(settings.setString(L"RunTimeOutput", L"logfile"));
        ASSERT_TRUE(settings.setString(L"RunTimeLogFile", CStdStr((m_home.path() + "/engine.log").c_str())));
        ASSERT_TRUE(settings.setDword(L"RunTimeCatWarnings", warnings));
        ASSERT_TRUE(settings.setDword(L"RunTimeCatTrace", trace));
    }

    kirva::testing::TempHomeForChildren m_home;
};
