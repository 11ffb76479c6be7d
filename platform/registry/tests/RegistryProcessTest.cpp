// The registry shared by several processes: kirvareg children read and write
// beside this test process, which can also hold the write lock itself.
#include "platform/registry/Registry.h"

#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace kirva::reg;
using namespace std::chrono_literals;

namespace {

constexpr const char* kKey = "HKCU\\Software\\Kirva\\Shared";

struct Child
{
    Child(pid_t p, int o) : pid(p), output(o) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid;
    int output;
    bool ended = false;

    // The exit code (-1 while it still runs after `limit`) and what it wrote.
    std::pair<int, std::string> finish(std::chrono::milliseconds limit)
    {
        if (pid <= 0)
            return {-2, "not started"};
        const int code = kirva::testing::WaitForExit(pid, limit);
        std::string text;
        if (code != -1) {
            ended = true;
            char buffer[512];
            for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<std::size_t>(n));
        }
        return {code, text};
    }
    ~Child()
    {
        if (pid > 0 && !ended) {
            ::kill(pid, SIGKILL);
            kirva::testing::ExitStatus(pid);
        }
        ::close(output);
    }
};

std::unique_ptr<Child> Tool(std::vector<std::string> args)
{
    args.insert(args.begin(), KIRVA_REG_TOOL);
    int output = -1;
    const pid_t pid = kirva::testing::Spawn(args, &output);
    return std::make_unique<Child>(pid, output);
}

class RegistryProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Shared", KEY_ALL_ACCESS, key), ERROR_SUCCESS);
        const auto data = StringData(L"before");
        ASSERT_EQ(RegSetValueEx(key, L"Name", REG_SZ, data.data(), data.size()), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static std::wstring Name()
    {
        HKEY key = nullptr;
        DWORD type = 0;
        std::vector<BYTE> data;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Shared", KEY_READ, key) == ERROR_SUCCESS)
            RegQueryValueEx(key, L"Name", type, data);
        RegCloseKey(key);
        return DataToString(data);
    }

    kirva::testing::TempHome m_home;
};

// A fresh process reads while another connection holds the write lock, and a
// writer waits for it instead of failing.
TEST_F(RegistryProcessTest, ReadersGoOnWhileAnotherProcessWritesAndWritersWait)
{
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((m_home.path() + "/registry.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; UPDATE reg_meta SET changes = changes WHERE id = 1;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);

    auto reader = Tool({"query", kKey, "/v", "Name"});
    auto writer = Tool({"add", kKey, "/v", "Name", "/d", "after", "/f"});
    const auto [readCode, readText] = reader->finish(30s);
    EXPECT_EQ(readCode, 0);
    EXPECT_NE(readText.find("Name    REG_SZ    before"), std::string::npos) << readText;
    EXPECT_EQ(writer->finish(100ms).first, -1) << "the writer did not wait for the lock";

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    EXPECT_EQ(writer->finish(30s).first, 0);
    EXPECT_EQ(Name(), L"after");
}

// Fresh readers beside a crowd of writers: every call of every process succeeds.
TEST_F(RegistryProcessTest, FreshReadersAndManyWritersAllSucceed)
{
    constexpr int kWriters = 8;
    constexpr int kWritesEach = 6;
    constexpr int kReaders = 40;
    std::atomic<int> failedWrites{0};
    std::atomic<int> failedReads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kWritesEach; ++i) {
                const std::string data = "w" + std::to_string(w) + "-" + std::to_string(i);
                if (Tool({"add", kKey, "/v", "Writer" + std::to_string(w), "/d", data, "/f"})->finish(120s).first != 0)
                    ++failedWrites;
            }
        });
    for (int r = 0; r < 4; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < kReaders / 4; ++i) {
                auto [code, text] = Tool({"query", kKey, "/v", "Name"})->finish(120s);
                if (code != 0 || text.find("before") == std::string::npos)
                    ++failedReads;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failedWrites, 0);
    EXPECT_EQ(failedReads, 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Shared", KEY_READ, key), ERROR_SUCCESS);
    for (int w = 0; w < kWriters; ++w) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(RegQueryValueEx(key, L"Writer" + std::to_wstring(w), type, data), ERROR_SUCCESS);
        EXPECT_EQ(DataToString(data), L"w" + std::to_wstring(w) + L"-" + std::to_wstring(kWritesEach - 1));
    }
    RegCloseKey(key);
}

}  // namespace
