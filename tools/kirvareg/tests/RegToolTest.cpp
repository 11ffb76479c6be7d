#include "tools/kirvareg/RegTool.h"

#include "common/runtime/KirvaRunTime.h"
#include "platform/registry/Registry.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace kirva::reg;

namespace {

constexpr const char* kKey = "HKCU\\Software\\Kirva\\Tool";

struct Result
{
    int code;
    std::string out;
    std::string err;
};

class RegToolTest : public ::testing::Test
{
protected:
    static Result Tool(std::vector<std::string> args, const std::string& answers = "")
    {
        std::istringstream in(answers);
        std::ostringstream out;
        std::ostringstream err;
        const int code = kirva::regtool::Run(args, in, out, err);
        return {code, out.str(), err.str()};
    }
    // The value as the registry holds it; type REG_NONE with no data when missing.
    static std::pair<DWORD, std::vector<BYTE>> Value(const std::wstring& path, const std::wstring& name)
    {
        HKEY key = nullptr;
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key) == ERROR_SUCCESS) {
            RegQueryValueEx(key, name, type, data);
            RegCloseKey(key);
        }
        return {type, data};
    }

    kirva::testing::TempHome m_home;
};

TEST_F(RegToolTest, AddStoresEachTypeAsTheRegistryDoes)
{
    struct Case
    {
        const char* type;
        const char* data;
        DWORD stored;
        std::vector<BYTE> bytes;
        const char* shown;
    };
    const std::vector<Case> cases{
        {"REG_SZ", "logfile", REG_SZ, StringData(L"logfile"), "REG_SZ    logfile"},
        {"reg_expand_sz", "%HOME%/x", REG_EXPAND_SZ, StringData(L"%HOME%/x"), "REG_EXPAND_SZ    %HOME%/x"},
        {"REG_MULTI_SZ", "a\\0b", REG_MULTI_SZ, MultiStringData({L"a", L"b"}), "REG_MULTI_SZ    a\\0b"},
        {"REG_DWORD", "0x10", REG_DWORD, {0x10, 0, 0, 0}, "REG_DWORD    0x10"},
        {"REG_DWORD", "4294967295", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "REG_DWORD    0xffffffff"},
        {"REG_QWORD", "0x100000000", REG_QWORD, {0, 0, 0, 0, 1, 0, 0, 0}, "REG_QWORD    0x100000000"},
        {"REG_BINARY", "00fF10", REG_BINARY, {0x00, 0xFF, 0x10}, "REG_BINARY    00FF10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data);
        const Result added = Tool({"add", kKey, "/v", "V", "/t", c.type, "/d", c.data, "/f"});
        EXPECT_EQ(added.code, 0) << added.err;
        EXPECT_EQ(added.out, "The operation completed successfully.\n");
        EXPECT_EQ(Value(L"Software\\Kirva\\Tool", L"v"), std::make_pair(c.stored, c.bytes));
        const Result shown = Tool({"query", kKey, "/v", "v"});
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_EQ(shown.out, "\nHKEY_CURRENT_USER\\Software\\Kirva\\Tool\n    V    " + std::string(c.shown) + "\n");
    }
    // Without /t the value is a string; /s names another separator; /ve the unnamed value.
    EXPECT_EQ(Tool({"ADD", kKey, "-v", "Plain", "-d", "x"}).code, 0);
    EXPECT_EQ(Value(L"Software\\Kirva\\Tool", L"Plain"), std::make_pair(REG_SZ, StringData(L"x")));
    EXPECT_EQ(Tool({"add", kKey, "/v", "M", "/t", "REG_MULTI_SZ", "/s", ";", "/d", "a;b;c"}).code, 0);
    EXPECT_EQ(Value(L"Software\\Kirva\\Tool", L"M").second, MultiStringData({L"a", L"b", L"c"}));
    EXPECT_EQ(Tool({"add", kKey, "/ve", "/d", "default"}).code, 0);
    EXPECT_EQ(Tool({"query", kKey, "/ve"}).out, "\nHKEY_CURRENT_USER\\Software\\Kirva\\Tool\n    (Default)    REG_SZ    default\n");
}

TEST_F(RegToolTest, QueryShowsValuesAndSubkeys)
{
    ASSERT_EQ(Tool({"add", "HKLM\\Software\\Q\\Runtime", "/v", "RunTimeOutput", "/d", "debugger"}).code, 0);
    ASSERT_EQ(Tool({"add", "HKLM\\Software\\Q\\Runtime\\Events\\Memory Usage"}).code, 0);
    ASSERT_EQ(Tool({"add", "HKLM\\Software\\Q", "/v", "Level", "/t", "REG_DWORD", "/d", "3"}).code, 0);

    EXPECT_EQ(Tool({"query", "hkey_local_machine\\Software\\Q\\"}).out,
              "\nHKEY_LOCAL_MACHINE\\Software\\Q\n    Level    REG_DWORD    0x3\n\n"
              "HKEY_LOCAL_MACHINE\\Software\\Q\\Runtime\n");
    EXPECT_EQ(Tool({"query", "HKLM\\Software\\Q", "/s"}).out,
              "\nHKEY_LOCAL_MACHINE\\Software\\Q\n    Level    REG_DWORD    0x3\n"
              "\nHKEY_LOCAL_MACHINE\\Software\\Q\\Runtime\n    RunTimeOutput    REG_SZ    debugger\n"
              "\nHKEY_LOCAL_MACHINE\\Software\\Q\\Runtime\\Events\n"
              "\nHKEY_LOCAL_MACHINE\\Software\\Q\\Runtime\\Events\\Memory Usage\n");
    const Result search = Tool({"query", "HKLM\\Software", "/v", "runtimeoutput", "/s"});
    EXPECT_EQ(search.code, 0);
    EXPECT_EQ(search.out, "\nHKEY_LOCAL_MACHINE\\Software\\Q\\Runtime\n    RunTimeOutput    REG_SZ    debugger\n"
                          "End of search: 1 match(es) found.\n");
}

TEST_F(RegToolTest, DeleteRemovesValuesAndTreesAfterAsking)
{
    ASSERT_EQ(Tool({"add", "HKCU\\Software\\D\\Sub", "/v", "a", "/d", "1"}).code, 0);
    ASSERT_EQ(Tool({"add", "HKCU\\Software\\D\\Sub", "/v", "b", "/d", "2"}).code, 0);

    // Overwriting and deleting ask first without /f; "no" leaves everything.
    Result r = Tool({"add", "HKCU\\Software\\D\\Sub", "/v", "a", "/d", "changed"}, "no\n");
    EXPECT_EQ(r.out, "Value a exists, overwrite (Yes/No)? The operation was canceled by the user.\n");
    EXPECT_EQ(Value(L"Software\\D\\Sub", L"a").second, StringData(L"1"));
    r = Tool({"delete", "HKCU\\Software\\D", "/f"}, "");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(Value(L"Software\\D\\Sub", L"a").second, std::vector<BYTE>{});

    ASSERT_EQ(Tool({"add", "HKCU\\Software\\D\\Sub", "/v", "a", "/d", "1"}).code, 0);
    ASSERT_EQ(Tool({"add", "HKCU\\Software\\D\\Sub", "/v", "b", "/d", "2"}).code, 0);
    r = Tool({"delete", "HKCU\\Software\\D\\Sub", "/v", "a"}, "y\n");
    EXPECT_EQ(r.out, "Delete the registry value a (Yes/No)? The operation completed successfully.\n");
    EXPECT_EQ(Value(L"Software\\D\\Sub", L"a").first, REG_NONE);
    EXPECT_EQ(Value(L"Software\\D\\Sub", L"b").first, REG_SZ);
    EXPECT_EQ(Tool({"delete", "HKCU\\Software\\D\\Sub", "/va", "/f"}).code, 0);
    EXPECT_EQ(Value(L"Software\\D\\Sub", L"b").first, REG_NONE);
    r = Tool({"delete", "HKCU\\Software\\D"}, "yes\n");
    EXPECT_EQ(r.out, "Permanently delete the registry key HKEY_CURRENT_USER\\Software\\D (Yes/No)? "
                     "The operation completed successfully.\n");
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\D", KEY_READ, gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegToolTest, FailuresAreWordedAsTheWindowsToolDoes)
{
    const std::string notFound = "ERROR: The system was unable to find the specified registry key or value.\n";
    struct Case
    {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"query", "HKCU\\Software\\Missing"}, 1, notFound},
        {{"query", "HKCU\\Software", "/v", "missing"}, 1, notFound},
        {{"delete", "HKCU\\Software\\Missing", "/f"}, 1, notFound},
        {{"delete", "HKCU\\Software", "/v", "missing", "/f"}, 1, notFound},
        {{"delete", "HKLM", "/f"}, 1, "ERROR: Access is denied.\n"},
    };
    ASSERT_EQ(Tool({"add", "HKCU\\Software"}).code, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const Result r = Tool(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(RegToolTest, WrongCommandLinesGetOneLineAndExitCodeTwo)
{
    const std::vector<std::vector<std::string>> wrong{
        {},
        {"/x"},
        {"list", kKey},
        {"query"},
        {"query", kKey, "/x"},
        {"query", kKey, "/d", "1"},
        {"query", kKey, "extra", "more"},
        {"query", "HKXX\\Software"},
        {"query", "\\\\machine\\HKLM\\Software"},
        {"add", kKey, "/v"},
        {"add", kKey, "/v", "a", "/v", "b"},
        {"add", kKey, "/v", "a", "/ve"},
        {"add", kKey, "/v", "a", "/t", "REG_TEXT"},
        {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "0x100000000"},
        {"add", kKey, "/v", "a", "/t", "REG_DWORD", "/d", "-1"},
        {"add", kKey, "/v", "a", "/t", "REG_BINARY", "/d", "ABC"},
        {"add", kKey, "/v", "a", "/t", "REG_BINARY", "/d", "GG"},
        {"add", kKey, "/v", "a", "/s", ";"},
        {"add", kKey, "/d", "x"},
        {"delete", kKey, "/va", "/v", "a"},
    };
    for (const auto& args : wrong) {
        std::string shown;
        for (const auto& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const Result r = Tool(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.starts_with("ERROR: Invalid syntax: ")) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Nothing was written by any of them.
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Tool", KEY_READ, key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegToolTest, HelpGoesToStandardOutputWithExitCodeZero)
{
    for (const char* help : {"--help", "-h", "/?", "-?"}) {
        SCOPED_TRACE(help);
        const Result general = Tool({help});
        EXPECT_EQ(general.code, 0);
        EXPECT_TRUE(general.out.starts_with("Usage: kirvareg <operation> <key> [options]\n"));
        for (const char* word : {"query", "add", "delete", "HKLM", "HKCU", "HKCR"})
            EXPECT_NE(general.out.find(word), std::string::npos) << word;
        EXPECT_EQ(general.err, "");
        const Result add = Tool({"add", help});
        EXPECT_EQ(add.code, 0);
        EXPECT_TRUE(add.out.starts_with("Usage: kirvareg add <key>"));
        for (const char* word : {"/v", "/ve", "/t", "/s", "/d", "/f", "REG_DWORD", "REG_MULTI_SZ"})
            EXPECT_NE(add.out.find(word), std::string::npos) << word;
    }
}

// The program itself: its exit codes and streams, and a running program (the
// run-time log of this process) taking up settings it writes.
TEST_F(RegToolTest, ProgramChangesReachARunningProgram)
{
    using namespace std::chrono_literals;
    std::string out;
    const auto run = [&out](std::vector<std::string> args) {
        args.insert(args.begin(), KIRVA_REG_TOOL);
        const int quiet = ::open("/dev/null", O_WRONLY);
        const int saved = ::dup(2);
        ::dup2(quiet, 2);
        int pipe = -1;
        const pid_t pid = kirva::testing::Spawn(args, &pipe);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(quiet);
        out.clear();
        char buffer[512];
        for (ssize_t n; (n = ::read(pipe, buffer, sizeof buffer)) > 0;)
            out.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe);
        return kirva::testing::WaitForExit(pid, 30s);
    };
    EXPECT_EQ(run({"--help"}), 0);
    EXPECT_TRUE(out.starts_with("Usage: kirvareg")) << out;
    EXPECT_EQ(run({"query", kKey, "/bogus"}), 2);
    EXPECT_EQ(run({"query", "HKCU\\Software\\Missing"}), 1);

    const std::string runtime = "HKLM\\Software\\KIRVA Software Inc.\\ToolTest\\Runtime";
    CKirvaRunTime::SetMonitorTimings(10, 5000);
    ASSERT_TRUE(CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\ToolTest", L"server"));
    ASSERT_TRUE(CKirvaRunTime::MonitorRunning());
    EXPECT_EQ(CKirvaRunTime::TraceMask(), 0u);
    EXPECT_EQ(run({"add", runtime, "/v", "RunTimeCatTrace", "/t", "REG_DWORD", "/d", "0x10", "/f"}), 0);
    EXPECT_EQ(run({"add", runtime, "/v", "QCRUpdateNotification", "/d",
                   "Software\\KIRVA Software Inc.\\ToolTest\\Runtime", "/f"}),
              0);
    bool reloaded = false;
    for (int i = 0; i < 1000 && !reloaded; ++i) {
        reloaded = CKirvaRunTime::TraceMask() == 0x10;
        std::this_thread::sleep_for(5ms);
    }
    while (CKirvaRunTime::HasRunTime())
        CKirvaRunTime::StopRuntime();
    CKirvaRunTime::SetMonitorTimings(1000, 5000);
    EXPECT_TRUE(reloaded);
}

}  // namespace
