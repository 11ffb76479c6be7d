// The recorder launch against a stand-in recorder program: what it is given on
// its command line, the result file in both encodings, a file that is not
// there or is a link, a recorder that ends or hangs without setting the
// event, and the names and programs the launch refuses.
#include "XparamTestSupport.h"

#include "platform/kernel/Folders.h"
#include "platform/kernel/NamedEvent.h"
#include "xparam/RecorderLaunch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace xparam::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RecorderLaunch : public XparamTest
{
protected:
    RecorderLaunch()
    {
        m_event = L"RECORDINGDONE-TEST-" + std::to_wstring(::getpid());
        m_env.set("KIRVA_FAKE_RECORDER_EVENT", kirva::WideToUtf8(m_event).c_str());
        m_env.set("KIRVA_FAKE_RECORDER_LOG", Log().c_str());
    }
    std::string Log() const { return home.path() + "/recorder-args"; }
    // The arguments the stand-in was started with.
    std::vector<std::string> Arguments() const
    {
        std::vector<std::string> args;
        const std::string all = ReadAll(Log());
        std::size_t start = 0;
        for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(all.substr(start, end - start));
        return args;
    }
    bool Record(const char* mode, const std::wstring& name, std::wstring& script, std::wstring& error,
                DWORD timeoutMs = 300000)
    {
        kirva::testing::ScopedEnvironment env("KIRVA_FAKE_RECORDER", mode);
        RecorderLaunchOptions launch;
        launch.program = kirva::AnsiToWide(KIRVA_FAKE_RECORDER);
        launch.eventName = m_event;
        launch.timeoutMs = timeoutMs;
        launch.pump = [this] { ++pumped; };
        return KIRVA_Recorder(L"http://www.shop.example/start?a=1&b=2", 68, name, L"", script, error, launch);
    }
    std::wstring ResultFile() const { return RecorderResultFile(RecorderResultFolder()); }

    std::wstring m_event;
    kirva::testing::ScopedEnvironment m_env;
    int pumped = 0;
};

TEST_F(RecorderLaunch, TheCommandLineCarriesTheFileTheOptionBitsAndTheValueBlock)
{
    EXPECT_EQ(RecorderValueBlock(L"http://x.example/", L"Shop", L"host\\user", L""),
              L"http://x.example/\n\"Shop\"\nhost\\user\n");
    const auto args = RecorderArguments(L"/t/KIRVARECORDER_1_2.XML", 68, L"block");
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], L"68");
    EXPECT_EQ(RecorderCommandLine(L"/p/KirvaRecorder", args), L"\"/p/KirvaRecorder\" /t/KIRVARECORDER_1_2.XML 68 block");

    std::wstring script, error;
    ASSERT_TRUE(Record("ansi", L"Shop", script, error));
    const auto seen = Arguments();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(kirva::AnsiToWide(seen[0]), ResultFile());
    EXPECT_EQ(seen[1], "68");
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string user = kirva::WideToUtf8(RecorderAccount()).substr(std::string(host).size() + 1);
    EXPECT_FALSE(user.empty());
    EXPECT_EQ(seen[2], "http://www.shop.example/start?a=1&b=2\n\"Shop\"\n" + std::string(host) + "\\" + user + "\n");
}

TEST_F(RecorderLaunch, BothEncodingsOfTheResultFileGiveTheSameScriptAndTheFileGoes)
{
    std::wstring texts[2];
    const char* modes[2] = {"utf16", "ansi"};
    for (int i = 0; i < 2; ++i) {
        std::wstring error = L"untouched";
        ASSERT_TRUE(Record(modes[i], L"Bücher & Shop", texts[i], error)) << modes[i];
        EXPECT_EQ(error, L"untouched");
        EXPECT_FALSE(fs::exists(kirva::WideToUtf8(ResultFile()))) << modes[i];
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_NE(texts[0].find(L"<PackageName>Bücher &amp; Shop</PackageName>"), std::wstring::npos)
        << kirva::WideToUtf8(texts[0]);
    EXPECT_TRUE(texts[0].starts_with(L"<Package>"));
}

TEST_F(RecorderLaunch, TheResultFolderIsPrivate)
{
    const std::string folder = kirva::WideToUtf8(RecorderResultFolder());
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(kirva::kernel::IsPrivateFolder(folder.substr(0, folder.size() - 1)));
    EXPECT_TRUE(folder.ends_with("/KIRVARecorder/"));
    EXPECT_NE(kirva::WideToUtf8(ResultFile()).find("KIRVARECORDER_" + std::to_string(::getpid()) + "_"),
              std::string::npos);
}

// A set without a readable file: the call fails with the record and deletes
// nothing; a file an earlier launch left there is not taken for this one.
TEST_F(RecorderLaunch, ASetWithoutAReadableFileFailsAndDeletesNothing)
{
    for (const char* mode : {"nofile", "link"}) {
        const std::string stale = kirva::WideToUtf8(ResultFile());
        std::ofstream(stale) << "<Package><SCRIPT><ACTION><BROWSETO URLREFERENCE=\"http://old/\"/></ACTION></SCRIPT></Package>";
        kirva::testing::LogCapture log;
        std::wstring script = L"before", error = L"untouched";
        EXPECT_FALSE(Record(mode, L"Shop", script, error)) << mode;
        EXPECT_TRUE(log.containsError(L"KIRVA_Recorder: invalid Recorder file")) << mode;
        EXPECT_EQ(script, L"before");
        EXPECT_EQ(error, L"untouched");
        if (std::string(mode) == "link") {
            EXPECT_TRUE(fs::is_symlink(stale)) << "the link is kept";
            fs::remove(stale);
        } else {
            EXPECT_FALSE(fs::exists(stale));
        }
    }
}

TEST_F(RecorderLaunch, ARecorderThatEndsWithoutSettingTheEventEndsTheWait)
{
    // A set left from an earlier recording is cleared before the start.
    auto stale = kirva::kernel::NamedEvent::CreateAutoReset(m_event);
    ASSERT_TRUE(stale);
    stale->Set();
    kirva::testing::LogCapture log;
    std::wstring script, error;
    EXPECT_FALSE(Record("exit", L"Shop", script, error, 300000));
    EXPECT_TRUE(log.containsError(L"Recorder.exe ended without finishing the recording."));
    EXPECT_TRUE(error.empty());
}

TEST_F(RecorderLaunch, ARecorderThatNeverSetsTheEventFailsAtTheTimeOutWhileTheCallerPumps)
{
    std::wstring script, error;
    EXPECT_FALSE(Record("hang", L"Shop", script, error, 200));
    EXPECT_GT(pumped, 0);
    const pid_t pid = std::stoi(ReadAll(Log() + ".pid"));
    ::kill(pid, SIGKILL);
}

TEST_F(RecorderLaunch, RefusalsSetTheErrorTextAndStartNothing)
{
    const struct
    {
        const wchar_t* name;
        const char* program;
        const wchar_t* error;
    } cases[] = {
        {L"say \"hi\"", KIRVA_FAKE_RECORDER, kTextBadPackageName},
        {L"two\nlines", KIRVA_FAKE_RECORDER, kTextBadPackageName},
        {L"Shop", "/nonexistent/KirvaRecorder", L"Could not created temporary file"},
    };
    for (const auto& c : cases) {
        fs::remove(Log());
        RecorderLaunchOptions launch;
        launch.program = kirva::AnsiToWide(c.program);
        launch.eventName = m_event;
        std::wstring script, error;
        EXPECT_FALSE(KIRVA_Recorder(L"http://x.example/", 68, c.name, L"", script, error, launch));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(fs::exists(Log())) << "nothing was started";
    }
}

TEST_F(RecorderLaunch, TheDefaultProgramIsNamedByTheEnvironmentOrSitsBesideTheModule)
{
    kirva::testing::ScopedEnvironment env("KIRVA_RECORDER", KIRVA_FAKE_RECORDER);
    kirva::testing::ScopedEnvironment mode("KIRVA_FAKE_RECORDER", "ansi");
    RecorderLaunchOptions launch;
    launch.eventName = m_event;
    std::wstring script, error;
    EXPECT_TRUE(KIRVA_Recorder(L"http://x.example/", 68, L"Shop", L"", script, error, launch));
    env.set("KIRVA_RECORDER", nullptr);
    error.clear();
    // No recorder stands beside the test program.
    EXPECT_FALSE(KIRVA_Recorder(L"http://x.example/", 68, L"Shop", L"", script, error, launch));
    EXPECT_EQ(error, kTextNoTemporaryFile);
}

}  // namespace
}  // namespace xparam::testing
