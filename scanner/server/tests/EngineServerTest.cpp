// The engine executable, started through activation in a registry and runtime
// folder of its own per test.
#include "EngineServerFixture.h"

#include "common/runtime/Registry.h"
#include "common/startup/StartupParms2.h"
#include "platform/com/Com.h"
#include "platform/registry/Registry.h"
#include "testing/ComServers.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

using namespace kirva::com;
using namespace std::chrono_literals;
using kirva::testing::ExitStatus;
using kirva::testing::ReadAll;
using kirva::testing::Spawn;
using kirva::testing::WaitForExit;

namespace {

bool LocalServerRegistered()
{
    kirva::reg::HKEY key = nullptr;
    const std::wstring path = L"CLSID\\" + GuidToString(engine_identity::kClassId) + L"\\LocalServer32";
    if (kirva::reg::RegOpenKeyEx(kirva::reg::HKEY_CLASSES_ROOT, path, kirva::reg::KEY_READ, key) != ERROR_SUCCESS)
        return false;
    kirva::reg::RegCloseKey(key);
    return true;
}

class EngineServer : public EngineServerFixture
{
};

TEST_F(EngineServer, RegistrationWordsOnTheCommandLine)
{
    EXPECT_TRUE(LocalServerRegistered());
    EXPECT_EQ(ExitStatus(Spawn({KIRVA_ENGINE_SERVER, "-UNREGSERVER"})), 0);
    EXPECT_FALSE(LocalServerRegistered());
    EXPECT_EQ(ExitStatus(Spawn({KIRVA_ENGINE_SERVER, "/regserver"})), 0);
    EXPECT_TRUE(LocalServerRegistered());
}

struct CommandLineCase
{
    std::vector<std::string> args;
    int exitCode;
    std::string output;  // the start of standard output
    std::string errors;  // all of standard error
};

TEST_F(EngineServer, CommandLineAnswersHelpAndRefusesWhatItDoesNotKnow)
{
    const std::string usage = "Usage: KirvaScanTask [-RegServer | -UnregServer | -Embedding | -Automation]\n";
    const CommandLineCase cases[] = {
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"-Embedding", "--help"}, 0, usage, ""},
        {{"-bogus"}, 2, "", "KirvaScanTask: unknown option \"-bogus\" (see --help)\n"},
        {{"/RegServerX"}, 2, "", "KirvaScanTask: unknown option \"/RegServerX\" (see --help)\n"},
        {{"-Embedding", "RegServer"}, 2, "", "KirvaScanTask: unknown option \"RegServer\" (see --help)\n"},
        {{"-"}, 2, "", "KirvaScanTask: unknown option \"-\" (see --help)\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{KIRVA_ENGINE_SERVER};
        args.insert(args.end(), c.args.begin(), c.args.end());
        int output = -1, errors = -1;
        const pid_t pid = Spawn(args, &output, &errors);
        const std::string out = ReadAll(output), err = ReadAll(errors);
        EXPECT_EQ(ExitStatus(pid), c.exitCode) << c.args[0];
        EXPECT_EQ(out.substr(0, c.output.size()), c.output) << c.args[0];
        EXPECT_EQ(err, c.errors) << c.args[0];
        if (c.exitCode == 0) {
            for (const char* word : {"-RegServer", "-UnregServer", "-Embedding", "-Automation", "-h, --help"})
                EXPECT_NE(out.find(std::string("\n  ") + word), std::string::npos) << word;
        }
    }
    EXPECT_EQ(EnginePid(), -1);  // none of them started a server
    EXPECT_TRUE(LocalServerRegistered());
}

TEST_F(EngineServer, WithoutOptionsItSaysItRunsAsTheServer)
{
    int errors = -1;
    const pid_t pid = Spawn({KIRVA_ENGINE_SERVER}, nullptr, &errors);
    std::string line;
    char c = 0;
    while (::read(errors, &c, 1) == 1 && c != '\n')
        line += c;
    ::close(errors);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(line, "KirvaScanTask: no option given: running as the engine server until its last engine object is "
                    "released (see --help)");
}

TEST_F(EngineServer, SecondCopySaysWhyItEndsAndBothTraceTheScannerMutex)
{
    LogToFile(0x10);  // the lock traces
    std::filesystem::remove(m_home.path() + "/run/mutex-KIRVAScannerMutex");  // left by the registration
    auto engine = Create();
    ASSERT_TRUE(engine);
    int errors = -1;
    const pid_t second = Spawn({KIRVA_ENGINE_SERVER, "-Embedding"}, nullptr, &errors);
    EXPECT_EQ(ReadAll(errors), "KirvaScanTask: the engine's class object could not be registered (0x80080005 Server "
                               "execution failed); is another engine server of this user running?\n");
    EXPECT_EQ(ExitStatus(second), 5);
    // The log runs before the scanner mutex is made, in both processes.
    const std::string log = LogText(m_home.path());
    EXPECT_NE(log.find("Created mutex named \"KIRVAScannerMutex\""), std::string::npos);
    EXPECT_NE(log.find("Mutex named \"KIRVAScannerMutex\" already exists"), std::string::npos);
}

TEST_F(EngineServer, OnlyTheFirstLiveObjectWorksAndTheLastReleaseEndsTheProcess)
{
    LogToFile();
    auto first = Create();
    ASSERT_TRUE(first);
    const pid_t pid = EnginePid();
    ASSERT_GT(pid, 0);
    Create(E_PENDING);
    EXPECT_NE(LogText(m_home.path()).find("Instance of scanner already exists: "), std::string::npos);
    first.reset();
    auto next = Create();  // the same process, or a new one after the first ended
    ASSERT_TRUE(next);
    const pid_t nextPid = EnginePid();
    if (nextPid != pid) {
        EXPECT_EQ(WaitForExit(pid, 5s), 0);
    }
    next.reset();
    EXPECT_EQ(WaitForExit(nextPid, 5s), 0);
}

// The engine process has no database: the scan's start checks fail it, and
// the client sees that through its events, status and return code.
TEST_F(EngineServer, TaskControlAndEvents)
{
    auto engine = Create();
    ASSERT_TRUE(engine);
    const auto sink = Advise(engine);
    ComPtr<IVantrel> views;
    ASSERT_EQ(engine.as(views), S_OK);
    EXPECT_EQ(views->SetSubscribeList(2, {26, 27}), S_OK);
    LONG status = -5, code = -5;
    EXPECT_EQ(engine->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(engine->GetReturnCode(&code), S_OK);
    EXPECT_EQ(code, 4);

    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(engine->Start(L"http://localhost/a&b", 7, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    const std::vector<BSTR> expected = {
        L"<E><C>1</C><D>Initializing Master Controler.</D></E>",
        L"<E><C>3</C><D>The scanner machine environment is invalid or the network/database was not "
        L"available.</D></E>"};
    EXPECT_EQ(RecordsOnceThereAre(*sink, expected.size()), expected);
    EXPECT_EQ(engine->GetStatus(&status), S_OK);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(engine->GetReturnCode(&code), S_OK);
    EXPECT_EQ(code, 3);
    BSTR results;
    EXPECT_EQ(engine->GetResults(&results), S_OK);
    EXPECT_NE(std::wstring(results).find(L"http://localhost/a&amp;b"), std::wstring::npos);

    // Control of a finished scan changes nothing; a new start runs again.
    EXPECT_EQ(engine->Pause(&ok), S_OK);
    EXPECT_EQ(engine->Stop(-1, &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(engine->Start(L"http://localhost/", 8, &ok), S_OK);
    EXPECT_EQ(RecordsOnceThereAre(*sink, 4).size(), 4u);

    // After Detach no event reaches the client any more.
    EXPECT_EQ(engine->Detach(), S_OK);
    EXPECT_EQ(engine->Start(L"http://localhost/", 9, &ok), S_OK);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sink->records().size(), 4u);
}

TEST_F(EngineServer, StartTakesASettingsDocumentOrAPlainUrl)
{
    auto engine = Create();
    ASSERT_TRUE(engine);
    const auto sink = Advise(engine);
    CStartupParms2 settings;
    settings.start_URI = L"http://127.0.0.2/site/";
    settings.task_id = 99;
    CStdStr document;
    settings.writeText(document);
    VARIANT_BOOL ok = VARIANT_FALSE;
    EXPECT_EQ(engine->Start(document, 5, &ok), S_OK);
    EXPECT_EQ(RecordsOnceThereAre(*sink, 2).size(), 2u);
    BSTR results;
    EXPECT_EQ(engine->GetResults(&results), S_OK);
    EXPECT_NE(std::wstring(results).find(L"<starting_uri>http://127.0.0.2/site/</starting_uri>"), std::wstring::npos);
}

TEST_F(EngineServer, TerminateEndsTheProcessWithExitCode3)
{
    auto engine = Create();
    ASSERT_TRUE(engine);
    const auto sink = Advise(engine);
    const pid_t pid = EnginePid();
    EXPECT_TRUE(FAILED(engine->Terminate()));  // the answer never comes: the process is gone
    EXPECT_EQ(WaitForExit(pid, 5s), 3);
    EXPECT_TRUE(sink->records().empty());
}

TEST_F(EngineServer, ClientThatDiesMidScanDoesNotKeepTheEngine)
{
    int output = -1;
    const pid_t holder = Spawn({KIRVA_ENGINE_HOLDER}, &output);
    char line[16] = {};
    ASSERT_GT(::read(output, line, sizeof line - 1), 0);
    ::close(output);
    ASSERT_STREQ(line, "ready\n");
    const pid_t pid = EnginePid();
    ASSERT_GT(pid, 0);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(WaitForExit(pid, 5s), 0);
}

}  // namespace
