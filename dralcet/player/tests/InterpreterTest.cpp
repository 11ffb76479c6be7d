// The package interpreter inside the player's object and worker: packages read
// by the registered package parser, steps from a cued step table, results in
// the XML log, the master run log, the client's feedback and the return code.
#include "dralcet/player/Interpreter.h"
#include "dralcet/player/PlaybackWorker.h"

#include "common/db/tests/DbTestCatalog.h"
#include "platform/com/InprocServer.h"
#include "platform/kernel/Folders.h"
#include "testing/LogCapture.h"

#include "InterpreterTesting.h"
#include "PlayerTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace dralcet;
using interpreter_test::Count;
using interpreter_test::CuedSteps;
using interpreter_test::ReadFile;
using interpreter_test::WellFormed;
using kirva::kernel::ThreadMessage;
using player_test::Eventually;
using player_test::Sink;
namespace fs = std::filesystem;

namespace {

std::wstring Step(const std::wstring& id, const std::wstring& cue = L"pass")
{
    return L"<BROWSETO id=\"" + id + L"\" cue=\"" + cue + L"\"/>";
}

std::wstring Script(const std::wstring& name, const std::wstring& steps, const std::wstring& attributes = L"")
{
    return L"<SCRIPT NAME=\"" + name + L"\" " + attributes + L"><ACTION>" + steps + L"</ACTION></SCRIPT>";
}

std::wstring Package(const std::wstring& attributes, const std::wstring& body)
{
    return L"<Package " + attributes + L">" + body + L"</Package>";
}

struct Seen
{
    bool watcher;
    UINT message;
    kirva::kernel::MessageParam wParam, lParam;
};

// A player object whose runs are watched: the worker's and the watcher's
// messages, the client's feedback and the steps played.
struct Harness
{
    void Begin()
    {
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY), S_OK);
        Waits().secondMs = 10;
        Waits().scriptEndMs = 1;
        SetStepTable(m_steps.table());
        SetBrowserStarter(m_browsers.starter());
        SetMessageObserver([this](bool watcher, const ThreadMessage& m) {
            std::lock_guard guard(m_lock);
            m_seen.push_back({watcher, m.message, m.wParam, m.lParam});
        });
        NewPlayer();
    }
    void End()
    {
        m_player.reset();
        SetStepTable({});
        SetBrowserStarter(nullptr);
        SetMessageObserver(nullptr);
        SetSystemFailureWatcher(nullptr);
        Waits() = PlayerWaits{};
    }
    void NewPlayer()
    {
        m_player.reset();
        m_player = kirva::com::MakeComObject<CPlayBackMain>();
        ASSERT_EQ(m_player->FinalConstruct(), S_OK);
        m_sink = kirva::com::MakeComObject<Sink>();
        kirva::com::ComPtr<IConnectionPoint> point;
        ASSERT_EQ(m_player->FindConnectionPoint(IKIRVAScriptableSink::iid, point.put()), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(static_cast<IKIRVAScriptableSink*>(m_sink.get()), &cookie), S_OK);
        std::lock_guard guard(m_lock);
        m_seen.clear();
    }
    LONG Status()
    {
        LONG status = 0;
        m_player->GetStatus(&status);
        return status;
    }
    // Plays the package to its end; the return code.
    LONG Play(const std::wstring& package, LONG task = 0)
    {
        return player_test::PlayToEnd(*m_player, package, task);
    }
    std::string Log() { return player_test::ResultsOf(*m_player); }
    int Messages(UINT message, bool watcher = false)
    {
        std::lock_guard guard(m_lock);
        int n = 0;
        for (const Seen& s : m_seen)
            n += s.message == message && s.watcher == watcher;
        return n;
    }
    std::vector<Seen> Seen_(UINT message)
    {
        std::lock_guard guard(m_lock);
        std::vector<Seen> found;
        for (const Seen& s : m_seen)
            if (s.message == message)
                found.push_back(s);
        return found;
    }
    bool Fed(const std::wstring& text) { return player_test::Fed(*m_sink, text); }
    std::vector<std::wstring> MasterLines(const std::string& folder) { return interpreter_test::MasterLines(folder); }
    std::string MasterFolder()
    {
        const std::string folder = kirva::kernel::DataFolder() + "/master";
        fs::create_directories(folder);
        return folder;
    }
    std::wstring Metadata(const std::wstring& packageName, const std::string& masterFolder,
                          const std::wstring& more = L"")
    {
        return L"<metadata><PackageName>" + packageName + L"</PackageName><masterlogfile>" +
               kirva::AnsiToWide(masterFolder) + L"/Master.csv</masterlogfile>" + more + L"</metadata>";
    }

    std::wstring CurrentLog()
    {
        std::lock_guard guard(ProcessState().lock);
        return ProcessState().currentLogName;
    }

    CuedSteps m_steps;
    interpreter_test::MemoryBrowsers m_browsers;
    std::mutex m_lock;
    std::vector<Seen> m_seen;
    kirva::com::ComPtr<CPlayBackMain> m_player;
    kirva::com::ComPtr<Sink> m_sink;
};

class InterpreterRun : public ::testing::Test, public Harness
{
protected:
    void SetUp() override { Begin(); }
    void TearDown() override { End(); }

    // The master logs and result logs of the test alone: an earlier test of
    // the process leaves its own in its home.
    kirva::testing::TempHome m_home;
};

TEST_F(InterpreterRun, ThreeAttemptsWarnTwiceThenFailAndTheNextScriptStillRuns)
{
    kirva::testing::LogCapture capture;
    const std::string master = MasterFolder();
    const LONG code = Play(Package(L"script_attempts=\"3\"",
                                   Metadata(L"Shop", master) + Script(L"login", Step(L"a1") + Step(L"a2", L"fail")) +
                                       Script(L"browse", Step(L"b1"))));
    EXPECT_EQ(code, 2);
    EXPECT_EQ(m_steps.steps(), (std::vector<std::wstring>{L"a1", L"a2", L"a1", L"a2", L"a1", L"a2", L"b1"}));
    const std::string log = Log();
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_EQ(Count(log, "<Description> Script attempt: 1 Failed will be retried 2 more times.</Description>"), 1u);
    EXPECT_EQ(Count(log, "<Description> Script attempt: 2 Failed will be retried 1 more times.</Description>"), 1u);
    EXPECT_EQ(Count(log, "<Severity> Warning</Severity>"), 2u);
    EXPECT_EQ(Count(log, "<Severity> Failed</Severity>"), 1u);
    EXPECT_EQ(Count(log, "<Severity> Passed</Severity>"), 1u);
    EXPECT_NE(log.find("<PackageResult> Failed</PackageResult>"), std::string::npos);
    EXPECT_NE(log.find("<PackageName> Shop</PackageName>"), std::string::npos);
    EXPECT_TRUE(log.ends_with("</KIRVALog> \n")) << log;
    EXPECT_TRUE(Fed(L"Package: Failed"));
    EXPECT_TRUE(capture.contains(kirva::log::TRACE, L"Script failed therefor package has failed."));
    // The warnings write no master line; the end of each script does.
    const std::vector<std::wstring> lines = MasterLines(master);
    const std::wstring logName = CurrentLog();
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"login,Shop," + logName + L",Failed",
                                                L"browse,Shop," + logName + L",Passed"}));
}

TEST_F(InterpreterRun, PackageLevelRestartAsksForABrowserPerExtraAttemptAndReplaysFromTheFirstScript)
{
    const struct
    {
        const wchar_t* attempts;
        std::vector<std::wstring> steps;
        int browserStarts;  // one per first script played, one per restart
    } cases[] = {
        {L"3", {L"a", L"b", L"a", L"b", L"a", L"b"}, 5},
        {L"1", {L"a", L"b"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.attempts));
        m_steps.reset();
        NewPlayer();
        const LONG code = Play(Package(L"ierestart=\"PACKAGE\" script_attempts=\"" + std::wstring(c.attempts) + L"\"",
                                       Script(L"one", Step(L"a")) + Script(L"two", Step(L"b", L"fail"))));
        EXPECT_EQ(code, 2);
        EXPECT_EQ(m_steps.steps(), c.steps);
        EXPECT_EQ(Messages(WM_STARTBROWSER_MSG), c.browserStarts);
        EXPECT_EQ(Messages(WM_SETRESTART_AT_PACKAGELEVEL), 1);
    }
}

TEST_F(InterpreterRun, ScriptWithZeroAttemptsIsSkipped)
{
    const std::string master = MasterFolder();
    const LONG code = Play(Package(L"", Metadata(L"P", master) + Script(L"off", Step(L"x"), L"SCRIPT_ATTEMPTS=\"0\"")));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(m_steps.steps().empty());
    const std::string log = Log();
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_NE(log.find("<Severity> Skipped</Severity>"), std::string::npos);
    EXPECT_NE(log.find("<Description> The script was skipped because the script_attempts attribute was set to "
                       "zero.</Description>"),
              std::string::npos);
    EXPECT_EQ(Messages(WM_STOPWATCHING_MSG, true), 0);
    EXPECT_EQ(Messages(WM_CURRENTSCRIPT_COMPLETE), 0);
    const auto lines = MasterLines(master);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(L"off,P,")) << kirva::WideToUtf8(lines[0]);
    EXPECT_TRUE(lines[0].ends_with(L".xml,")) << "an empty result field";
    EXPECT_TRUE(Fed(L"Script: off number: 1 is being skipped"));
}

TEST_F(InterpreterRun, ScriptNameWithMarkupLeavesAWellFormedLogAndFourMasterColumns)
{
    const std::string master = MasterFolder();
    Play(Package(L"", Metadata(L"P,Q", master) + Script(L"a&quot;b&lt;c", Step(L"x"))));
    const std::string log = Log();
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_NE(log.find("<Script Name=\"a&quot;b&lt;c\" >"), std::string::npos) << log;
    const auto lines = MasterLines(master);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with(L"\"a\"\"b<c\",\"P,Q\",")) << kirva::WideToUtf8(lines[0]);
    EXPECT_TRUE(lines[0].ends_with(L".xml,Passed"));
}

TEST_F(InterpreterRun, MetadataOptionsKeepTheirCaseRules)
{
    const struct
    {
        const wchar_t* element;
        const wchar_t* value;
        bool warn, visible, silent, dump;
        std::optional<int> idle;
    } cases[] = {
        {L"warnonurlvalidation", L"Yes", false, false, false, false, {}},
        {L"warnonurlvalidation", L"yes", true, false, false, false, {}},
        {L"warnonurlvalidation", L"true", true, false, false, false, {}},
        {L"ievisible", L"true", false, true, false, false, {}},
        {L"ievisible", L"YES", false, false, false, false, {}},
        {L"runsilent", L"YES", false, false, true, false, {}},
        {L"runsilent", L"no", false, false, false, false, {}},
        {L"dumpbuffers", L"true", false, false, false, false, {}},
        {L"dumpbuffers", L"Yes", false, false, false, true, {}},
        {L"dumpbuffers", L"YES", false, false, false, false, {}},
        {L"settimeout", L"0", false, false, false, false, 0},
        {L"settimeout", L"12", false, false, false, false, 12},
    };
    for (const auto& c : cases) {
        const std::wstring element = c.element;
        SCOPED_TRACE(kirva::WideToUtf8(element + L"=" + c.value));
        m_steps.reset();
        NewPlayer();
        Play(Package(L"", L"<metadata><" + element + L">" + c.value + L"</" + element + L"></metadata>" +
                              Script(L"s", Step(L"x"))));
        EXPECT_EQ(m_steps.lastWarnOnUrlValidation(), c.warn);
        const BrowserSettings settings = m_steps.lastSettings();
        EXPECT_EQ(settings.visible, c.visible);
        EXPECT_EQ(settings.runSilent, c.silent);
        EXPECT_EQ(settings.dumpBuffers, c.dump);
        EXPECT_EQ(settings.idleLimitSeconds, c.idle);
    }
}

TEST_F(InterpreterRun, MasterRunLogFollowsTheMetadata)
{
    // Without metadata the default name, kept with the run's logs.
    Play(Package(L"", Script(L"s", Step(L"x"))));
    bool found = false;
    for (const auto& entry : fs::directory_iterator(kirva::WideToUtf8(PlayerTempFolder())))
        found = found || entry.path().filename().string().starts_with("MasterRunLog01");
    EXPECT_TRUE(found);
    EXPECT_EQ(Log().find("<MasterLogFile>"), std::string::npos) << "no metadata: no header";
    // Metadata without the element: no master log at all.
    NewPlayer();
    const std::string master = MasterFolder();
    Play(Package(L"", L"<metadata><author>me</author></metadata>" + Script(L"s", Step(L"x"))));
    const std::string log = Log();
    EXPECT_EQ(log.find("<MasterLogFile>"), std::string::npos);
    EXPECT_NE(log.find("<Author> me</Author>"), std::string::npos);
    EXPECT_TRUE(MasterLines(master).empty());
}

TEST_F(InterpreterRun, SystemFailureBlockGivesContactsAndTheTimeLimit)
{
    kirva::testing::LogCapture capture;
    Play(Package(L"", L"<metadata><systemfailure>"
                      L"<email><server>mail.test</server><to>ops@test</to><from>kirva@test</from>"
                      L"<subject>down</subject></email>"
                      L"<email><to>other@test</to><from>kirva@test</from></email>"
                      L"<max_execution_time>600</max_execution_time>"
                      L"</systemfailure></metadata>" +
                          Script(L"s", Step(L"x"))));
    const auto contacts = SystemFailureContacts();
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].to, L"ops@test");
    EXPECT_EQ(contacts[0].from, L"kirva@test");
    EXPECT_EQ(contacts[0].server, L"mail.test");
    EXPECT_EQ(contacts[0].subject, L"down");
    int warnings = 0;
    for (const auto& r : capture.records())
        warnings += r.level == kirva::log::WARNING &&
                    r.text.find(L"CInterpreter::AddToSystemFailureContactList() has an invalid structure.") !=
                        std::wstring::npos;
    EXPECT_EQ(warnings, 1);
    const auto limits = Seen_(WM_SETMAXEXECUTIONTIME_MSG);
    ASSERT_EQ(limits.size(), 1u);
    EXPECT_EQ(limits[0].lParam, 600u);
}

TEST_F(InterpreterRun, SystemFailureContactsAreThoseOfTheRunningPackageAlone)
{
    const std::wstring withContact = Package(L"", L"<metadata><systemfailure><email><server>mail.test</server>"
                                                  L"<to>ops@test</to><from>kirva@test</from></email>"
                                                  L"</systemfailure></metadata>" + Script(L"s", Step(L"x")));
    const std::wstring without = Package(L"", Script(L"s", Step(L"x")));
    const struct
    {
        const wchar_t* name;
        const std::wstring& package;
        std::size_t contacts;
    } runs[] = {{L"with a contact", withContact, 1}, {L"the same again", withContact, 1}, {L"without", without, 0}};
    for (const auto& run : runs) {
        SCOPED_TRACE(kirva::WideToUtf8(run.name));
        NewPlayer();
        Play(run.package);
        EXPECT_EQ(SystemFailureContacts().size(), run.contacts);
    }
}

TEST_F(InterpreterRun, CrashInScriptThreeOfFiveResumesThere)
{
    kirva::testing::LogCapture capture;
    std::wstring body;
    for (int i = 1; i <= 5; ++i) {
        const std::wstring n = std::to_wstring(i);
        body += Script(L"s" + n, Step(L"s" + n + L"a", i == 3 ? L"crash" : L"pass") + Step(L"s" + n + L"b"));
    }
    const LONG code = Play(Package(L"", L"<metadata><packagename>five</packagename></metadata>" + body));
    EXPECT_EQ(code, 0);
    // The crash stops the script after the step that crashed.
    EXPECT_EQ(m_steps.steps(), (std::vector<std::wstring>{L"s1a", L"s1b", L"s2a", L"s2b", L"s3a", L"s3a", L"s3b",
                                                          L"s4a", L"s4b", L"s5a", L"s5b"}));
    EXPECT_EQ(Messages(WM_IECRASHED_MSG), 1);
    EXPECT_TRUE(capture.contains(kirva::log::TRACE, L"CInterpreter::BeginPackage skipping script: 1"));
    EXPECT_TRUE(capture.contains(kirva::log::TRACE, L"CInterpreter::BeginPackage skipping script: 2"));
    EXPECT_FALSE(capture.contains(kirva::log::TRACE, L"CInterpreter::BeginPackage skipping script: 3"));
    const std::string log = Log();
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_NE(log.find("<Severity> Internet Explorer Crashed</Severity>\n<Description> Internet Explorer had an "
                       "irrecoverable error.</Description>\n</ScriptResult> \n<StopTimeStamp>"),
              std::string::npos)
        << log;
    EXPECT_EQ(Count(log, "<PackageName>"), 1u) << "no second header";
    EXPECT_EQ(Count(log, "<KIRVALog"), 1u);
    EXPECT_EQ(Count(log, "<Severity> Passed</Severity>"), 5u);
    EXPECT_TRUE(Fed(L"Intenet Explorer has crashed, Please wait while Dralcet Resets."));
}

TEST_F(InterpreterRun, StopEndsTheRunningBlockAndThePackageReportsNoResult)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(Package(L"", Script(L"s", Step(L"a", L"until-stop") + Step(L"b"))), 0, &ok), S_OK);
    ASSERT_TRUE(Eventually([&] { return m_steps.waiting(); }));
    ASSERT_EQ(m_player->Stop(1000, &ok), S_OK);
    ASSERT_TRUE(Eventually([&] { return Status() == 3; }));
    EXPECT_EQ(m_steps.steps(), std::vector<std::wstring>{L"a"});
    EXPECT_TRUE(Fed(L"Script Stopped Prematurely."));
    EXPECT_FALSE(Fed(L"Package: Succeeded"));
    EXPECT_EQ(Messages(WM_CURRENTSCRIPT_COMPLETE), 0);
    const std::string log = Log();
    EXPECT_TRUE(WellFormed(log)) << log;
}

TEST_F(InterpreterRun, EachBrowserRequestStartsAFreshBrowserThatIsClosedWhenThePackageEnds)
{
    const LONG code = Play(Package(L"ierestart=\"PACKAGE\" script_attempts=\"2\"",
                                   Script(L"one", Step(L"a")) + Script(L"two", Step(L"b", L"fail"))));
    EXPECT_EQ(code, 2);
    // A browser for each first script played and one for the restart, none left open.
    EXPECT_EQ(Messages(WM_STARTBROWSER_MSG), 3);
    EXPECT_EQ(m_browsers.starts, 3);
    EXPECT_EQ(m_browsers.open, 0);
    EXPECT_FALSE(m_browsers.lastVisible);
}

TEST_F(InterpreterRun, NoBrowserProgramEndsTheRunWithCodeFourInsteadOfWaitingForIt)
{
    kirva::testing::LogCapture capture;
    // The interpreter's own wait for a browser stays at its full minute: the
    // run must not need it to end.
    m_browsers.fail = true;
    const std::string master = MasterFolder();
    const LONG code = Play(Package(L"script_attempts=\"3\"", Metadata(L"Shop", master) + Script(L"one", Step(L"a")) +
                                                                  Script(L"two", Step(L"b"))));
    EXPECT_EQ(code, 4);
    EXPECT_EQ(m_browsers.starts, 1);
    EXPECT_TRUE(m_steps.steps().empty());
    EXPECT_TRUE(Eventually([&] { return Fed(L"Unable to Automate Internet Explorer."); }));
    EXPECT_TRUE(capture.containsError(L"Unable to Automate Internet Explorer."));
    EXPECT_FALSE(Fed(L"Package: Succeeded"));
    const std::string log = Log();
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_NE(log.find("Initialize Script Block -I.E. in a bad state?"), std::string::npos) << log;
}

TEST_F(InterpreterRun, RejectedPackageEndsTheRunWithCodeFourAndNoBrowser)
{
    kirva::testing::LogCapture capture;
    EXPECT_EQ(Play(L"<Package><SCRIPT>"), 4);
    EXPECT_EQ(Messages(WM_STARTBROWSER_MSG), 0);
    EXPECT_TRUE(capture.contains(kirva::log::TRACE, L"parser initialization failed"));
    EXPECT_TRUE(m_steps.steps().empty());
}

TEST_F(InterpreterRun, UnregisteredParserIsReported)
{
    kirva::testing::LogCapture capture;
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_SCRIPTPARSER_LIBRARY, true), S_OK);
    EXPECT_EQ(Play(Package(L"", Script(L"s", Step(L"x")))), 4);
    EXPECT_TRUE(capture.contains(kirva::log::ERROR,
                                 L"InitializeXMLParser() - Unable to create the Script Parser. Has it been properly "
                                 L"registered?"));
}

TEST_F(InterpreterRun, StepDispatchTable)
{
    // Two action blocks, the first failing at its second step; an unknown
    // word between known ones; a failing completion only warns; date tests.
    const LONG code = Play(Package(
        L"", L"<SCRIPT NAME=\"s\"><ACTION>" + Step(L"1") + Step(L"2", L"fail") + Step(L"3") +
                 L"</ACTION><ACTION><unknown id=\"u\"/><SingleClick id=\"4\"/><MouseOver id=\"5\"/>"
                 L"<Form id=\"6\"/><SLEEP id=\"7\"/><TEST name=\"t--x\"><image id=\"8\"/><TextString id=\"9\"/>"
                 L"<date><type>BD</type><format>dd</format></date><date><type>today</type><format>mm</format>"
                 L"</date></TEST></ACTION><ACTION/></SCRIPT>"
                 L"<SCRIPT><ACTION><TEST><date><type>week</type><format>dd</format></date></TEST>" +
                 Step(L"never") + L"</ACTION></SCRIPT>"));
    EXPECT_EQ(code, 2);
    EXPECT_EQ(m_steps.steps(), (std::vector<std::wstring>{L"1", L"2", L"4", L"5", L"6", L"7", L"8", L"9", L"date:dd",
                                                          L"date:mm"}));
    const std::string log = Log();
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_NE(log.find("<!-- Test Name: t- -x -->"), std::string::npos);
    EXPECT_NE(log.find("<Script Name=\"No script name provided.\" >"), std::string::npos);
    EXPECT_TRUE(Fed(L"Running Script: No script name provided."));
    EXPECT_TRUE(Fed(L"ScriptResult : Failed"));
}

TEST_F(InterpreterRun, LoginSessionPlaysThePackageOfEachAddressIntoOneLog)
{
    const std::wstring package =
        L"<CCorviskScripts><Package><SCRIPT NAME=\"one\"><ACTION><BROWSETO id=\"p1\" "
        L"URLREFERENCE=\"http://a.test/one\"/></ACTION></SCRIPT></Package><Package><SCRIPT NAME=\"two\"><ACTION>"
        L"<BROWSETO id=\"p2\" URLREFERENCE=\"http://a.test/two\"/></ACTION></SCRIPT></Package></CCorviskScripts>";
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(package, -1, &ok), S_OK);
    const auto handOvers = [&](int n) {
        return Eventually([&] { return Messages(WM_RETURNSINGLESCRIPTINFO_MSG) == n; });
    };
    ASSERT_TRUE(handOvers(1));
    ASSERT_EQ(m_player->RunScriptForUrl(L"http://a.test/none"), S_OK);
    ASSERT_TRUE(handOvers(2)) << "no package for the address: the results are handed over again";
    LONG code = 0;
    m_player->GetReturnCode(&code);
    EXPECT_EQ(code, 4);
    ASSERT_EQ(m_player->RunScriptForUrl(L"http://a.test/two"), S_OK);
    ASSERT_TRUE(handOvers(3));
    EXPECT_EQ(m_steps.steps(), (std::vector<std::wstring>{L"p1", L"p2"}));
    // The session's end closes the log, which holds both packages.
    const std::string file = kirva::WideToUtf8(CurrentLog());
    ASSERT_EQ(m_player->RunScriptForUrl(L""), S_OK);
    ASSERT_TRUE(Eventually([&] { return ReadFile(file).ends_with("</KIRVALog> \n"); }));
    const std::string log = ReadFile(file);
    EXPECT_TRUE(WellFormed(log)) << log;
    EXPECT_EQ(Count(log, "<PackageResult> Success</PackageResult>"), 2u);
    EXPECT_EQ(Count(log, "</KIRVALog>"), 1u);
}

TEST_F(InterpreterRun, ARunAfterALoginSessionOfTheServerIsARunOfItsOwn)
{
    const std::string file = kirva::kernel::DataFolder() + "/later.xml";
    std::ofstream(file) << kirva::WideToUtf8(Package(L"", Script(L"later", Step(L"b"))));
    const std::wstring log = kirva::AnsiToWide(kirva::kernel::DataFolder() + "/later-log.xml");
    const struct
    {
        const char* name;
        std::function<bool(CPlayBackMain&)> start;
    } laterRuns[] = {
        {"a database task", [&](CPlayBackMain& player) {
             VARIANT_BOOL ok = VARIANT_FALSE;
             return player.Start(Package(L"", Script(L"later", Step(L"b"))), 5, &ok) == S_OK;
         }},
        {"a package file", [&](CPlayBackMain& player) {
             return player.RunScript(kirva::AnsiToWide(file), log, 0) == S_OK;
         }},
    };
    for (const auto& later : laterRuns) {
        SCOPED_TRACE(later.name);
        // The scan's login session, played and ended, in this process.
        NewPlayer();
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(m_player->Start(L"<CCorviskScripts>" + Package(L"", Script(L"login", Step(L"a"))) +
                                      L"</CCorviskScripts>",
                                  -1, &ok),
                  S_OK);
        ASSERT_TRUE(Eventually([&] { return Messages(WM_RETURNSINGLESCRIPTINFO_MSG) == 1; }));
        const std::string session = kirva::WideToUtf8(CurrentLog());
        ASSERT_EQ(m_player->RunScriptForUrl(L""), S_OK);
        ASSERT_TRUE(Eventually([&] { return ReadFile(session).ends_with("</KIRVALog> \n"); }));

        // A later object's run plays to its end without waiting for the
        // scan's next address, and its results are its whole log.
        NewPlayer();
        ASSERT_TRUE(later.start(*m_player));
        EXPECT_TRUE(Eventually([&] { return Status() == 3; })) << "the run ended";
        const std::string results = Log();
        EXPECT_TRUE(WellFormed(results)) << results;
        EXPECT_NE(results.find("<Script Name=\"later\" >"), std::string::npos) << results;
        EXPECT_EQ(results.find("<Script Name=\"login\" >"), std::string::npos) << results;
        EXPECT_TRUE(results.ends_with("</KIRVALog> \n")) << results;
    }
}

// ScriptDetails rows of database tasks, on each back end.
class ScriptDetailsRun : public kvtdb::testing::BackEndTest, public Harness
{
protected:
    void SetUp() override
    {
        BackEndTest::SetUp();
        if (!IsSkipped())
            Begin();
    }
    void TearDown() override
    {
        End();
        BackEndTest::TearDown();
    }
};
KIRVA_DB_BACKENDS(ScriptDetailsRun);

TEST_P(ScriptDetailsRun, DatabaseTaskWritesOneRowWithTheWholeLog)
{
    EXPECT_EQ(Play(Package(L"", L"<metadata><packagename>p</packagename></metadata>" + Script(L"first", Step(L"a")) +
                                    Script(L"second", Step(L"b", L"fail"))),
                   5),
              2);
    const auto rows = interpreter_test::ScriptDetailsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], L"5");
    EXPECT_EQ(rows[0][1], L"second");
    EXPECT_EQ(rows[0][2], L"Unknown");
    EXPECT_EQ(rows[0][3], L"Cued");
    EXPECT_EQ(rows[0][4], L"step b");
    EXPECT_NE(rows[0][5], L"<null>");
    EXPECT_EQ(kirva::WideToUtf8(rows[0][6]), ReadFile(kirva::WideToUtf8(CurrentLog())));
    EXPECT_TRUE(rows[0][6].ends_with(L"</KIRVALog> \n"));
}

TEST_P(ScriptDetailsRun, NoRowOutsideDatabaseTasks)
{
    Play(Package(L"", Script(L"s", Step(L"a"))), 0);
    EXPECT_TRUE(interpreter_test::ScriptDetailsRows().empty());
    NewPlayer();
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(m_player->Start(L"<CCorviskScripts>" + Package(L"", Script(L"s", Step(L"a"))) + L"</CCorviskScripts>",
                              -1, &ok),
              S_OK);
    ASSERT_TRUE(Eventually([&] { return Messages(WM_RETURNSINGLESCRIPTINFO_MSG) == 1; }));
    EXPECT_TRUE(interpreter_test::ScriptDetailsRows().empty());
}

TEST_P(ScriptDetailsRun, UnreadableLogIsNamedInTheRow)
{
    // The package's completion block takes the log away before the row is written.
    Play(Package(L"", Script(L"s", Step(L"a")) + L"<completion cue=\"remove-log\"/>"), 5);
    const auto rows = interpreter_test::ScriptDetailsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][6], L"Failed to read log file from disk.");
}

TEST_P(ScriptDetailsRun, RunContinuedAfterABrowserCrashWritesItsRow)
{
    EXPECT_EQ(Play(Package(L"", L"<metadata><packagename>p</packagename></metadata>" +
                                    Script(L"one", Step(L"a", L"crash")) + Script(L"two", Step(L"b"))),
                   5),
              0);
    EXPECT_EQ(m_steps.steps(), (std::vector<std::wstring>{L"a", L"a", L"b"}));
    const auto rows = interpreter_test::ScriptDetailsRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], L"two");
    EXPECT_NE(rows[0][6].find(L"Internet Explorer Crashed"), std::wstring::npos);
}

// The result block of a script, written through an interpreter on its own.
TEST(ScriptResultBlock, SeverityWords)
{
    const std::string file = kirva::kernel::DataFolder() + "/block.xml";
    const struct
    {
        int severity;
        const wchar_t* description;
        const char* block;
    } cases[] = {
        {0, L"", "<Severity> Passed</Severity>\n</ScriptResult> \n"},
        {1, L"why", "<Severity> Failed</Severity>\n<Description> why</Description>\n</ScriptResult> \n"},
        {2, L"", "<Severity> Skipped</Severity>\n</ScriptResult> \n"},
        {3, L"", "<Severity> Stopped</Severity>\n</ScriptResult> \n"},
        {4, L"a<b", "<Severity> Warning</Severity>\n<Description> a&lt;b</Description>\n</ScriptResult> \n"},
        {7, L"", "<Severity/>\n</ScriptResult> \n"},
    };
    BrowserSettings settings;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.severity);
        std::filesystem::remove(file);
        {
            CInterpreter interpreter;
            const bool continuation = true;  // appends to the file as named
            ASSERT_TRUE(interpreter.Initialize(kirva::AnsiToWide(file), continuation, &settings));
            EXPECT_TRUE(interpreter.WriteScriptResult(c.severity, c.description));
        }
        const std::string text = ReadFile(file);
        EXPECT_EQ(text.substr(0, text.find("<StopTimeStamp>")), std::string("<ScriptResult> \n") + c.block);
        EXPECT_TRUE(text.ends_with("</StopTimeStamp>\n</Script> \n")) << text;
    }
    CInterpreter interpreter;
    EXPECT_FALSE(interpreter.Initialize(L"", false, &settings));
    EXPECT_FALSE(interpreter.Initialize(kirva::AnsiToWide(file), false, nullptr));
}

}  // namespace
