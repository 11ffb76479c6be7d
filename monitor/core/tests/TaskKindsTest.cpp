// The check, mail and launch tasks: what a run records in its event, the
// failure sound, the mail rules, a check whose server never answers being
// stopped, and programs started without a shell.
#include "TaskTestSupport.h"

#include "testing/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace kirva::monitor;
using namespace kirva::monitor::testing;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
using kirva::testing::HttpTestServer;

namespace {

class TaskKinds : public TaskTest
{
protected:
    // Waits (without limit of its own; the test's timeout is the bound) for
    // the task's worker.
    static void WaitUntilDone(CActiveTask* task)
    {
        while (task->IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    static bool WorkersEndWithin(std::chrono::seconds bound)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (CThreadedTask::LiveWorkers() > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return CThreadedTask::LiveWorkers() == 0;
    }
};

// A server that takes connections and never answers.
class SilentServer
{
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        socklen_t size = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    int m_fd = -1;
    int m_port = 0;
};

int UnusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace

TEST_F(TaskKinds, AServerCheckCountsASuccessOrAWarningWithTheFailureSound)
{
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "up"); });
    struct Case
    {
        const char* name;
        std::string url;
        int playDefault;
        int result, successes, warnings, alert;
        std::vector<std::string> sounds;
    };
    const std::string dead = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/";
    const Case cases[] = {
        {"alive", server.url("/"), 0, 0, 1, 0, 0, {}},
        {"dead", dead, 0, 1, 0, 1, 1, {"EventFailure"}},
        {"dead, default sound", dead, 1, 1, 0, 1, 1, {".Default"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sound.played.clear();
        Settings().playDefault = c.playDefault;
        CEventInfo& event = Add(CEventInfo::typeCheckServer, c.name);
        event.site.site = c.url;
        event.lastResult = 5;
        CActiveTask* task = ActiveTasks().activate(event, &list);
        ASSERT_NE(task, nullptr);
        WaitUntilDone(task);
        reapTasks();
        EXPECT_EQ(ActiveTasks().GetSize(), 0);
        EXPECT_EQ(event.lastResult, c.result);
        EXPECT_EQ(event.previousResult, 5);
        EXPECT_EQ(event.successes, c.successes);
        EXPECT_EQ(event.warnings, c.warnings);
        EXPECT_EQ(event.alert, c.alert);
        EXPECT_EQ(sound.played, c.sounds);
    }
    Settings().playSound = 0;
    CEventInfo& quiet = Add(CEventInfo::typeCheckServer, "quiet");
    quiet.site.site = dead;
    sound.played.clear();
    CActiveTask* task = ActiveTasks().activate(quiet, &list);
    WaitUntilDone(task);
    reapTasks();
    EXPECT_EQ(quiet.lastResult, 1);
    EXPECT_TRUE(sound.played.empty());
}

TEST_F(TaskKinds, ACheckWhoseServerNeverAnswersIsAbandonedAndItsWorkerEnds)
{
    SilentServer silent;
    struct Case
    {
        const char* name;
        int stopIfLonger;
        int result;
    };
    const Case cases[] = {{"stopped by the user", 0, 2}, {"over its time limit", 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        waits.clear();
        CEventInfo& event = Add(CEventInfo::typeCheckServer, c.name);
        event.site.site = silent.url();
        event.stopIfLonger = c.stopIfLonger;
        event.timeLimit = 30;
        CActiveTask* task = ActiveTasks().activate(event, &list);
        ASSERT_NE(task, nullptr);
        while (task->IsRunning() && task->state != TASK_RUNNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        testClock.Advance(31 * 1000);
        delete task;
        EXPECT_EQ(event.lastResult, c.result);
        EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(500)));
        std::vector<std::wstring> expected = {L"Task " + kirva::fmt::Wide(L"%lx", static_cast<unsigned long>(event.id)) +
                                              L" still running. "};
        for (int i = 0; i < 10; ++i)
            expected.push_back(L"...Waiting");
        expected.push_back(L"\n");
        expected.push_back(L"Killing task " + kirva::fmt::Wide(L"%lx", static_cast<unsigned long>(event.id)) + L"\n");
        std::vector<std::wstring> stopping;
        bool from = false;
        for (const auto& line : Traces(0x1)) {
            from = from || line.find(L"still running") != std::wstring::npos;
            if (from && line.find(L"Site ") != 0 && line.find(L"Http") != 0 && line != L"Task stopped\n")
                stopping.push_back(line);
        }
        stopping.resize(std::min(stopping.size(), expected.size()));
        EXPECT_EQ(stopping, expected);
        // Nothing of the abandoned worker reaches the event.
        EXPECT_TRUE(WorkersEndWithin(std::chrono::seconds(20)));
        EXPECT_EQ(event.lastResult, c.result);
        EXPECT_EQ(event.warnings, 0);
    }
}

TEST_F(TaskKinds, AFinishedCheckIsDeletedWithoutWaiting)
{
    HttpTestServer server;
    server.handle("/", [](const HttpRequest&) { return HttpResponse::text(200, "up"); });
    CEventInfo& event = Add(CEventInfo::typeCheckServer, "Ping");
    event.site.site = server.url("/");
    CActiveTask* task = ActiveTasks().activate(event, &list);
    WaitUntilDone(task);
    delete task;
    EXPECT_TRUE(WorkersEndWithin(std::chrono::seconds(20)));
    EXPECT_FALSE(Traced(L"still running"));
    EXPECT_EQ(event.successes, 1);
}

TEST_F(TaskKinds, MailRulesDecideTheResultMail)
{
    struct Case
    {
        int rule, previous, last;
        std::uint32_t sum, previousSum;
        bool mail;
    };
    std::vector<Case> cases = {
        {2, 0, 1, 0, 0, true},  {2, 1, 0, 0, 0, true},  {2, 0, 0, 0, 0, false}, {2, 1, 1, 5, 5, false},
        {2, 1, 1, 6, 5, true},  {3, 0, 0, 0, 0, true},  {3, 0, 2, 0, 0, false}, {0, 0, 1, 0, 0, false},
        {4, 0, 1, 0, 0, false},
    };
    for (int result : {0, 2, 7, 8, 9, 17, 18})
        cases.push_back({1, 0, result, 0, 0, false});
    for (int result : {1, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16})
        cases.push_back({1, 0, result, 0, 0, true});
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << c.rule << ", " << c.previous << " to " << c.last);
        mailed.clear();
        CEventInfo& event = Add(CEventInfo::typeCheckServer, "Ping");
        event.mailRule = c.rule;
        event.previousResult = c.previous;
        event.lastResult = c.last;
        event.resultSum = c.sum;
        event.previousResultSum = c.previousSum;
        auto* task = new FakeTask(event);
        task->notifyByMail();
        EXPECT_EQ(!mailed.empty(), c.mail);
        EXPECT_EQ(task->state == TASK_NOTIFYING, c.mail);
        delete task;
        reapTasks();
        EXPECT_EQ(ActiveTasks().GetSize(), 0);
    }
}

TEST_F(TaskKinds, TheMailIsSentWithoutTheTimeLimit)
{
    CEventInfo& event = AddLaunch("Tool");
    event.stopIfLonger = 1;
    int limitDuringMail = -1;
    ActiveTasks().ports.sendMail = [&](const CEventInfo& e) { limitDuringMail = e.stopIfLonger; };
    event.unsubscribed = 1;
    CSendMailTask mail(event, nullptr);
    EXPECT_EQ(limitDuringMail, 0);
    EXPECT_EQ(event.stopIfLonger, 1);
    EXPECT_EQ(event.unsubscribed, 0);
    EXPECT_FALSE(mail.IsRunning());
}

TEST(LaunchCommand, QuotedPathAndArguments)
{
    struct Case
    {
        const char* path;
        const char* arguments;
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"/opt/tool/run", "", "\"/opt/tool/run\"", {"/opt/tool/run"}},
        {"/opt/my tools/run", "-a b", "\"/opt/my tools/run\" -a b", {"/opt/my tools/run", "-a", "b"}},
        {"/bin/x", "\"two words\" ;rm $(id)", "\"/bin/x\" \"two words\" ;rm $(id)",
         {"/bin/x", "two words", ";rm", "$(id)"}},
        {"/bin/x", "\"\"", "\"/bin/x\" \"\"", {"/bin/x", ""}},
    };
    for (const auto& c : cases) {
        CLaunchCommand command;
        command.programPath = c.path;
        command.arguments = c.arguments;
        EXPECT_EQ(LaunchCommandLine(command), c.line);
        EXPECT_EQ(SplitCommandLine(c.line), c.words);
    }
}

TEST_F(TaskKinds, ALaunchStartsTheProgramWithoutAShell)
{
    const std::string folder = home.path() + "/out dir";
    std::filesystem::create_directories(folder);
    CEventInfo& event = Add(CEventInfo::typeLaunch, "Tool");
    event.launchCommand.programPath = "/usr/bin/touch";
    event.launchCommand.arguments = "\"" + folder + "/a b\" \"" + folder + "/$(id)\"";
    event.lastResult = 1;
    auto* task = static_cast<CProcessTask*>(ActiveTasks().activate(event, &list));
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(Traced(L"*** Launching Application ***\n"));
    EXPECT_EQ(task->state, TASK_DONE);
    EXPECT_EQ(event.lastResult, 0);
    EXPECT_EQ(event.previousResult, 1);
    EXPECT_EQ(event.successes, 1);
    EXPECT_GT(task->processId(), 0);
    reapTasks();
    EXPECT_EQ(ActiveTasks().GetSize(), 0);
    // The task does not wait for the program; the test does (the suite's timeout bounds it).
    while (!std::filesystem::exists(folder + "/a b") || !std::filesystem::exists(folder + "/$(id)"))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST_F(TaskKinds, AProgramThatCannotStartIsResult14AndAFailure)
{
    CEventInfo& event = Add(CEventInfo::typeLaunch, "Missing");
    event.launchCommand.programPath = home.path() + "/no such program";
    CActiveTask* task = ActiveTasks().activate(event, &list);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->state, TASK_DONE);
    EXPECT_EQ(event.lastResult, 14);
    EXPECT_EQ(event.failures, 1);
    EXPECT_EQ(event.alert, 1);
    reapTasks();
    EXPECT_EQ(ActiveTasks().GetSize(), 0);
}
