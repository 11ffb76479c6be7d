// Dial-up through a provider that replays the notifications of a connection
// attempt: the outcome the task queue is told, the lines of the event log,
// the texts of the table file, the binding's all-or-nothing rule and the
// NetworkManager provider's command lines.
#include "monitor/core/DialupTask.h"
#include "monitor/core/EventLog.h"
#include "monitor/core/Schedule.h"
#include "monitor/core/tests/FakeDialupProvider.h"
#include "monitor/core/tests/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

namespace kirva::monitor {
namespace {

using testing::TaskTest;
using namespace std::chrono_literals;

using testing::Notice;
using testing::ReplayProvider;

class Dialup : public TaskTest
{
protected:
    Dialup()
    {
        EXPECT_TRUE(LoadDialupTexts(KIRVA_DIALUP_TEXTS));
        provider = std::make_shared<ReplayProvider>();
        LoadRasLibrary(provider);
        ResetDialupState();
        ActiveTasks().ports.dialup = &session;
        Settings().useDialup = 1;
        Settings().dialupConnectionName = "Office";
        Settings().dialupUserName = "ann";
        Settings().dialupPassword = "secret";
        Settings().dialupDomain = "corp";
    }
    ~Dialup() override
    {
        UnloadRasLibrary();
        ResetDialupState();
    }
    // Queues a launch event and lets the dial-up worker end; its outcome
    // waits for the next status tick.
    CEventInfo& RunAttempt()
    {
        CEventInfo& event = AddLaunch("After dialling");
        ActiveTasks().activateOrQueue(event, &list);
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (Traced(L"Exit thread\n") == false && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return event;
    }
    std::vector<std::string> DialupLines() const
    {
        std::vector<std::string> lines;
        std::FILE* file = OpenEventLog(0);
        if (!file)
            return lines;
        std::string text;
        for (std::int64_t id; (id = ReadEventLogRecord(file, text, true)) != -1;)
            if (id == kDialupLogId)
                lines.push_back(text);
        std::fclose(file);
        return lines;
    }
    std::string Line(const std::string& status) const
    {
        return FormatEventTime(MonitorNow()) + "," + status + ",Dial-up connection,";
    }

    std::shared_ptr<ReplayProvider> provider;
    CDialupSession session;
};

TEST_F(Dialup, AConnectionAlreadyUpCountsAsConnectedWithoutALogLine)
{
    provider->result = kDialupAlreadyOpen;
    CEventInfo& event = RunAttempt();
    EXPECT_TRUE(Traced(L"*** Dialup task ***\n"));
    EXPECT_TRUE(Traced(L"Online true\n"));
    EXPECT_EQ(DialupCurrentState(), kDialupStateConnected);
    EXPECT_TRUE(DialupLines().empty());
    ASSERT_EQ(provider->dialled.size(), 1u);
    EXPECT_EQ(provider->dialled[0].entry, "Office");
    EXPECT_EQ(provider->dialled[0].user, "ann");
    EXPECT_EQ(provider->dialled[0].password, "secret");
    EXPECT_EQ(provider->dialled[0].domain, "corp");
    // The waiting event ran on the connection.
    ActiveTasks().deliverPending();
    EXPECT_FALSE(ActiveTasks().isWaitingForDialup(event.id));
    EXPECT_NE(event.lastStart, 0);
}

TEST_F(Dialup, TheOutcomeOfEachLastNotification)
{
    struct Case
    {
        const char* name;
        std::vector<Notice> notices;
        bool connected;
        std::vector<std::string> lines;
        int finalState;
    };
    const Case cases[] = {
        {"connected", {{0, 0}, {2, 0}, {8192, 0}}, true, {"Connection established"}, 8192},
        {"authentication done and nothing more", {{2, 0}, {14, 0}}, true, {"Connection established"}, 14},
        {"an error", {{2, 0}, {5, 678}}, false, {"There is no answer"}, 5},
        {"disconnected", {{2, 0}, {8193, 0}}, false, {"Dial-up device disconnected"}, 8193},
        {"an unknown state with an unknown error", {{77, 999}}, false, {""}, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(EventLogPath().c_str());
        log.clear();
        ResetDialupState();
        provider->notices = c.notices;
        RunAttempt();
        EXPECT_EQ(Traced(L"Online true\n"), c.connected);
        EXPECT_EQ(Traced(L"Empty queue\n"), !c.connected);
        EXPECT_EQ(ActiveTasks().connected(), c.connected);
        EXPECT_EQ(DialupCurrentState(), c.finalState);
        std::vector<std::string> expected;
        for (const std::string& status : c.lines)
            expected.push_back(Line(status));
        EXPECT_EQ(DialupLines(), expected);
        ActiveTasks().deliverPending();
        while (ActiveTasks().GetSize() > 0)
            delete ActiveTasks().GetAt(0);
        while (ActiveTasks().dialupRefs() > 0)
            ActiveTasks().releaseDialupRef();
    }
}

TEST_F(Dialup, TheConnectionIsTakenDownWhenTheLastEventUsingItHasEnded)
{
    provider->notices = {{8192, 0}};
    CEventInfo& event = RunAttempt();
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (ActiveTasks().dialupRefs() > 0 && std::chrono::steady_clock::now() < until) {
        reapTasks();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(event.lastStart, 0);
    EXPECT_EQ(provider->hungUp, std::vector<std::uintptr_t>{0x51});
    EXPECT_EQ(DialupLines(), (std::vector<std::string>{Line("Connection established"), Line("Connection closed")}));
    EXPECT_FALSE(ActiveTasks().connected());
}

TEST_F(Dialup, AFailedDialEndsAtOnceAsDisconnected)
{
    provider->result = 633;
    provider->notices = {};
    CEventInfo& event = RunAttempt();
    EXPECT_TRUE(Traced(L"Empty queue\n"));
    EXPECT_EQ(DialupCurrentState(), kDialupStateDisconnected);
    EXPECT_TRUE(DialupLines().empty());
    // The waiting event is recorded as not completed and the line hung up.
    ActiveTasks().deliverPending();
    EXPECT_EQ(event.lastStart, 0);
    EXPECT_EQ(ActiveTasks().dialupRefs(), 0);
}

TEST_F(Dialup, HangingUpWritesClosedOnlyWithAHandleThatHungUp)
{
    HangUpDialup();
    EXPECT_TRUE(provider->hungUp.empty());
    EXPECT_TRUE(DialupLines().empty());

    provider->notices = {{8192, 0}};
    ASSERT_TRUE(StartDial());
    ASSERT_EQ(DialupConnectionHandle(), 0x51u);
    std::remove(EventLogPath().c_str());
    provider->hangUpResult = 6;
    HangUpDialup();
    EXPECT_TRUE(DialupLines().empty());
    EXPECT_EQ(DialupConnectionHandle(), 0x51u) << "a failed hang-up changes nothing";
    provider->hangUpResult = 0;
    HangUpDialup();
    EXPECT_EQ(DialupLines(), std::vector<std::string>{Line("Connection closed")});
    EXPECT_EQ(DialupConnectionHandle(), 0u);
    HangUpDialup();
    EXPECT_EQ(provider->hungUp.size(), 2u);
}

TEST_F(Dialup, TheTableFileHoldsEveryStateAndErrorText)
{
    for (int state : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 4097,
                      4098, 4099, 8192, 8193})
        EXPECT_FALSE(DialupStateText(state).empty()) << state;
    for (unsigned error = 601; error <= 752; ++error)
        EXPECT_FALSE(DialupErrorText(error).empty()) << error;
    EXPECT_EQ(DialupStateText(14), "Authentication done");
    EXPECT_EQ(DialupStateText(4097), "Authentication in progress...");
    EXPECT_EQ(DialupStateText(8193), "Dial-up device disconnected");
    EXPECT_EQ(DialupErrorText(603), "Caller's buffer is too small");
    EXPECT_EQ(DialupErrorText(752), "A syntax error was encountered while processing a script");
    for (int state : {-1, 24, 4096, 4100, 8194})
        EXPECT_EQ(DialupStateText(state), "") << state;
    for (unsigned error : {0u, 600u, 753u})
        EXPECT_EQ(DialupErrorText(error), "") << error;
    ResetDialupState();
    EXPECT_EQ(CurrentDialupStateText(), "");
    // A table that cannot be read leaves every text empty.
    EXPECT_FALSE(LoadDialupTexts(home.path() + "/no-such-table.txt"));
    EXPECT_EQ(DialupStateText(8192), "");
}

TEST_F(Dialup, ABindingWithoutAllFourCallsIsNotLoaded)
{
    EXPECT_TRUE(IsRasLoaded());
    for (const char* function : {"RasDialA", "RasGetEntryDialParamsA", "RasEnumEntriesA", "RasHangUpA"}) {
        SCOPED_TRACE(function);
        auto partial = std::make_shared<ReplayProvider>();
        partial->missing = {function};
        partial->entries = {"Office"};
        LoadRasLibrary(partial);
        EXPECT_FALSE(IsRasLoaded());
        std::vector<std::string> entries;
        EXPECT_NE(DialupEnumEntries(entries), 0u);
        EXPECT_TRUE(entries.empty());
    }
    LoadRasLibrary(nullptr);
    EXPECT_FALSE(IsRasLoaded());
    std::uintptr_t handle = 0;
    EXPECT_NE(DialupDial({}, handle, RasDialNotify), 0u);
}

// A stand-in nmcli that writes each argument on a line of its own and
// answers from files.
class NmcliProvider : public TaskTest
{
protected:
    NmcliProvider()
    {
        program = home.path() + "/nmcli";
        std::ofstream script(program);
        script << "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << home.path() << "/calls'\n"
                  "echo -- >> '" << home.path() << "/calls'\n"
                  "case \"$*\" in\n"
                  "  *--active*) cat '" << home.path() << "/active' 2>/dev/null ;;\n"
                  "  *'connection show'*) printf 'Office\\nHome\\\\:Net\\n' ;;\n"
                  "  *'connection up'*) exit $(cat '" << home.path() << "/up' 2>/dev/null || echo 0) ;;\n"
                  "esac\n"
                  "exit 0\n";
        script.close();
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    std::string Calls() const
    {
        std::ifstream in(home.path() + "/calls");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::string program;
};

TEST_F(NmcliProvider, EntriesDialAndHangUpAreArgumentVectors)
{
    auto nmcli = MakeNmcliDialupProvider(program);
    std::vector<std::string> entries;
    ASSERT_EQ(nmcli->EnumEntries(entries), 0u);
    EXPECT_EQ(entries, (std::vector<std::string>{"Office", "Home:Net"}));

    const std::string name = "Office; touch " + home.path() + "/owned $(id)";
    std::vector<int> states;
    std::mutex lock;
    std::uintptr_t handle = 0;
    ASSERT_EQ(nmcli->Dial({name, "", "", ""}, handle,
                          [&](unsigned, int state, unsigned) {
                              std::lock_guard guard(lock);
                              states.push_back(state);
                          }),
              0u);
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (!states.empty() && states.back() != 2)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), until);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(states, (std::vector<int>{2, kDialupStateConnected}));
    EXPECT_NE(Calls().find("connection\nup\nid\n" + name + "\n--\n"), std::string::npos) << Calls();
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/owned"));
    ASSERT_EQ(nmcli->HangUp(handle), 0u);
    EXPECT_NE(Calls().find("connection\ndown\nid\n" + name + "\n--\n"), std::string::npos);
    EXPECT_NE(nmcli->HangUp(handle + 1), 0u);

    // A connection that is already active answers "already open" at once.
    std::ofstream(home.path() + "/active") << "Office\n";
    std::uintptr_t second = 0;
    EXPECT_EQ(nmcli->Dial({"Office", "", "", ""}, second, [](unsigned, int, unsigned) {}), kDialupAlreadyOpen);
}

}  // namespace
}  // namespace kirva::monitor
