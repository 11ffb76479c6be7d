// Start-up of the monitor: the switches, one instance per user (a second
// process forwards its request), the folders, the failure-sound keys and the
// move of the Events folder.
#include "monitor/core/MonitorApp.h"
#include "monitor/core/EventFiles.h"
#include "monitor/core/MonitorSettings.h"

#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace kirva::monitor;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a second process; its exit status.
template <class F>
int InSecondProcess(F body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string DefaultValue(const std::wstring& path, bool* exists = nullptr)
{
    using namespace kirva::reg;
    HKEY key = nullptr;
    if (exists)
        *exists = false;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
        return "(no key)";
    if (exists)
        *exists = true;
    DWORD type = 0;
    std::vector<BYTE> data;
    const bool ok = RegQueryValueEx(key, L"", type, data) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok ? kirva::WideToAnsi(DataToString(data)) : "(no value)";
}

}  // namespace

TEST(MonitorStartup, SwitchesAndForwardedRequests)
{
    struct Case
    {
        const char* line;
        bool hide, setup, run;
        int forwarded;
    };
    const Case cases[] = {
        {"", false, false, false, kMsgShow},
        {"/hide", true, false, false, 0},
        {"/HIDE now", true, false, false, 0},
        {"/hideaway", true, false, false, 0},    // only the beginning is compared
        {"/hidden", false, false, false, kMsgShow},  // "/hidd..." does not begin with "/hide"
        {"/SetupLogEvent", false, true, false, kMsgSetupLogEvent},
        {"/runlogevent extra", false, false, true, kMsgRunLogEvent},
        {"other /hide", false, false, false, kMsgShow},
    };
    for (const Case& c : cases) {
        const StartupSwitches s = ReadSwitches(c.line);
        EXPECT_EQ(s.hide, c.hide) << c.line;
        EXPECT_EQ(s.setupLogEvent, c.setup) << c.line;
        EXPECT_EQ(s.runLogEvent, c.run) << c.line;
        EXPECT_EQ(ForwardedMessage(c.line), c.forwarded) << c.line;
    }
}

TEST(MonitorStartup, SecondInstanceForwardsItsRequestAndEnds)
{
    kirva::testing::TempHome home;
    InstanceChannel first;
    ASSERT_TRUE(first.Claim());
    const struct
    {
        const char* line;
        int received;
    } cases[] = {{"/runlogevent", kMsgRunLogEvent}, {"/setuplogevent", kMsgSetupLogEvent}, {"", kMsgShow},
                 {"/hide", 0}};
    for (const auto& c : cases) {
        const std::string line = c.line;
        // The second process runs the real start-up and ends without a window.
        const int status = InSecondProcess([&] {
            KVTLApp app;
            bool dialog = false;
            app.runDialog = [&](KVTLApp&) { dialog = true; };
            app.InitInstance(line);
            return app.forwarded && !dialog && !app.instance.owned() ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << line;
        EXPECT_EQ(first.TakeRequest(), c.received) << line;
    }
    EXPECT_EQ(first.TakeRequest(), 0) << "nothing more waits";
}

TEST(MonitorStartup, NameOfADeadInstanceIsTakenOverAndReleased)
{
    kirva::testing::TempHome home;
    // A process that claimed the name and died without cleaning up.
    EXPECT_EQ(InSecondProcess([] {
                  static InstanceChannel channel;  // never destroyed: the socket file stays
                  return channel.Claim() ? 0 : 1;
              }),
              0);
    ASSERT_TRUE(fs::exists(InstanceChannel::SocketPath()));
    {
        InstanceChannel channel;
        EXPECT_TRUE(channel.Claim());
        EXPECT_EQ(InSecondProcess([] {
                      InstanceChannel other;
                      return other.Claim() ? 1 : 0;
                  }),
                  0)
            << "a live instance keeps the name";
    }
    EXPECT_FALSE(fs::exists(InstanceChannel::SocketPath()));
    EXPECT_FALSE(ForwardToRunningInstance(kMsgShow));
}

TEST(MonitorStartup, DataFolderOnANetworkFilesystemFallsBack)
{
    kirva::testing::TempHome home;
    kirva::testing::ScopedEnvironment env("XDG_DATA_HOME", (home.path() + "/xdg").c_str());
    const MonitorFolders local = FixFolders([](const std::string&) { return false; });
    EXPECT_EQ(local.data, home.path() + "/");
    EXPECT_EQ(local.events, home.path() + "/Events/");
    EXPECT_TRUE(fs::is_directory(local.events));

    std::string asked;
    const MonitorFolders remote = FixFolders([&](const std::string& path) {
        asked = path;
        return true;
    });
    EXPECT_EQ(asked, home.path() + "/");
    EXPECT_EQ(remote.data, home.path() + "/xdg/kirva/vantrel/7.0/");
    EXPECT_EQ(remote.events, remote.data + "Events/");
    EXPECT_TRUE(fs::is_directory(remote.events));
    EXPECT_EQ(fs::current_path().string() + "/", remote.data);
    EXPECT_FALSE(remote.program.empty());
}

TEST(MonitorStartup, FirstStartRegistersTheFailureSoundAndLoadsSettings)
{
    kirva::testing::TempHome home;
    WriteProfileString("MailPrefs", "Recipient", "ops@example.com");
    WriteProfileInt("MailPrefs", "Mode", 2);
    KVTLApp app;
    app.programName = "Tarnoc";
    app.isNetworkOrCd = [](const std::string&) { return false; };
    bool dialog = false;
    app.runDialog = [&](KVTLApp& a) { dialog = a.instance.owned(); };
    EXPECT_FALSE(app.InitInstance("/hide"));
    EXPECT_TRUE(dialog);
    EXPECT_TRUE(app.switches.hide);
    EXPECT_EQ(Settings().mailMode, 2);

    EXPECT_EQ(DefaultValue(L"AppEvents\\Schemes\\Apps\\Tarnoc"), "KIRVA Tarnoc");
    EXPECT_EQ(DefaultValue(L"AppEvents\\Schemes\\Apps\\Tarnoc\\EventFailure"), "Event Failure");
    bool exists = false;
    EXPECT_EQ(DefaultValue(L"AppEvents\\Schemes\\Apps\\Tarnoc\\EventFailure\\.Current", &exists), "(no value)");
    EXPECT_TRUE(exists);
    EXPECT_EQ(DefaultValue(L"AppEvents\\EventLabels\\EventFailure"), "Event Failure");
    EXPECT_EQ(GetProfileString("MonitorSettings", "Events", ""), app.folders.events);
    // The event files and the event log follow the folder chosen at start-up.
    EXPECT_EQ(EventsFolder(), app.folders.events);
    EXPECT_NE(app.helpFilePath.find(">w95sec"), std::string::npos);

    Settings().playSound = 0;
    app.ExitInstance();
    EXPECT_EQ(GetProfileInt("MonitorSettings", "PlaySound", -1), 0);
    Settings() = MonitorSettings();
}

TEST(MonitorStartup, ForwardingInstanceLeavesTheSettingsAlone)
{
    kirva::testing::TempHome home;
    InstanceChannel first;
    ASSERT_TRUE(first.Claim());
    WriteProfileInt("MonitorSettings", "PlaySound", 0);
    KVTLApp second;
    EXPECT_FALSE(second.InitInstance("/hide"));
    EXPECT_FALSE(second.instance.owned());
    second.ExitInstance();
    EXPECT_EQ(GetProfileInt("MonitorSettings", "PlaySound", -1), 0);
}

TEST(MonitorStartup, EventsFolderMovesWithItsLog)
{
    kirva::testing::TempHome home;
    const std::string oldData = home.path() + "/old/";
    const std::string newData = home.path() + "/new/";
    fs::create_directories(oldData + "Events/sub");
    fs::create_directories(newData + "Events");
    std::ofstream(oldData + "Events/~t1a.xkvt") << "map";
    std::ofstream(oldData + "Events/~t26.txt") << "status";
    std::ofstream(oldData + "vtlog.txt") << "log";
    std::ofstream(newData + "Events/~t26.txt") << "stale";
    WriteProfileString("MonitorSettings", "Events", oldData + "Events/");

    MoveEventsFolder(newData + "Events/");
    EXPECT_TRUE(fs::exists(newData + "Events/~t1a.xkvt"));
    std::ifstream status(newData + "Events/~t26.txt");
    std::string text;
    status >> text;
    EXPECT_EQ(text, "status") << "the file of the same name is replaced";
    EXPECT_FALSE(fs::exists(oldData + "Events/~t1a.xkvt"));
    EXPECT_TRUE(fs::is_directory(oldData + "Events/sub")) << "folders stay";
    EXPECT_FALSE(fs::exists(newData + "Events/sub"));
    EXPECT_TRUE(fs::exists(newData + "vtlog.txt"));
    EXPECT_FALSE(fs::exists(oldData + "vtlog.txt"));
    EXPECT_EQ(GetProfileString("MonitorSettings", "Events", ""), newData + "Events/");

    // The same folder again moves nothing.
    std::ofstream(newData + "Events/keep") << "x";
    MoveEventsFolder(newData + "Events/");
    EXPECT_TRUE(fs::exists(newData + "Events/keep"));
}
