// The event log file: its line format, marks of deleted lines written in
// place, short and long lines, and appends from several threads.
#include "monitor/core/EventFiles.h"
#include "monitor/core/EventLog.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace kirva::monitor;
namespace fs = std::filesystem;

namespace {

class EventLogTest : public ::testing::Test
{
protected:
    EventLogTest()
    {
        SetEventsFolder(m_home.path() + "/Events/");
        fs::create_directories(EventsFolder());
    }
    ~EventLogTest() override { SetEventsFolder(""); }
    static std::string Content()
    {
        std::ifstream in(EventLogPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void SetContent(const std::string& content) { std::ofstream(EventLogPath(), std::ios::binary) << content; }
    // Every record as "id:text" (an unusable id as "?").
    static std::vector<std::string> Records(bool skipDeleted)
    {
        std::vector<std::string> out;
        std::FILE* file = OpenEventLog(0);
        std::string text;
        for (std::int64_t id; (id = ReadEventLogRecord(file, text, skipDeleted)) != -1;)
            out.push_back((id == kUnusableLogId ? std::string("?") : std::to_string(id)) + ":" + text);
        if (file)
            std::fclose(file);
        return out;
    }

    kirva::testing::TempHome m_home;
};

}  // namespace

TEST_F(EventLogTest, RecordsAreEightHexDigitsACommaAndTheText)
{
    EXPECT_EQ(EventLogPath(), EventsFolder() + "../vtlog.txt");
    AppendEventLog(31, "10:00 01/12/26,Starting,Analyze site,Nightly");
    AppendEventLog(kDialupLogId, "10:01 01/12/26,Dialing...,Dial-up,Office");
    AppendEventLog(7, "two\nlines\r");
    EXPECT_EQ(Content(), "0000001f,10:00 01/12/26,Starting,Analyze site,Nightly\n"
                         "000fffff,10:01 01/12/26,Dialing...,Dial-up,Office\n"
                         "00000007,two lines \n");
    EXPECT_EQ(Records(true), (std::vector<std::string>{"31:10:00 01/12/26,Starting,Analyze site,Nightly",
                                                       "1048575:10:01 01/12/26,Dialing...,Dial-up,Office",
                                                       "7:two lines "}));
    DeleteEventLog();
    EXPECT_FALSE(fs::exists(EventLogPath()));
    EXPECT_TRUE(Records(false).empty());
    EXPECT_EQ(OpenEventLog(0), nullptr);
    MarkEventLogDeleted(31);  // no file: nothing happens
    EXPECT_FALSE(fs::exists(EventLogPath()));
}

TEST_F(EventLogTest, DeletedLinesAreMarkedInPlace)
{
    AppendEventLog(5, "a");
    AppendEventLog(6, "b");
    AppendEventLog(5, "c");
    const auto size = fs::file_size(EventLogPath());
    MarkEventLogDeleted(5);
    EXPECT_EQ(Content(), "*0000005,a\n00000006,b\n*0000005,c\n");
    EXPECT_EQ(fs::file_size(EventLogPath()), size);
    EXPECT_EQ(Records(true), (std::vector<std::string>{"6:b"}));
    EXPECT_EQ(Records(false), (std::vector<std::string>{"?:a", "6:b", "?:c"}));
    // A line written after the marking is a new one.
    AppendEventLog(5, "d");
    MarkEventLogDeleted(5);
    EXPECT_EQ(Content(), "*0000005,a\n00000006,b\n*0000005,c\n*0000005,d\n");
}

TEST_F(EventLogTest, ShortLinesEndTheReadingAndLongOnesAreCut)
{
    const struct
    {
        const char* what;
        std::string content;
        std::vector<std::string> records;
    } cases[] = {
        {"nine characters", "0000001f\n00000002,x\n", {"31:", "2:x"}},
        {"a shorter line stops the rest", "00000001,a\n0000001\n00000002,b\n", {"1:a"}},
        {"an empty line stops too", "00000001,a\n\n00000002,b\n", {"1:a"}},
        {"the last line without its line feed", "00000001,a\n00000002,bc", {"1:a", "2:bc"}},
        {"an over-long line", "00000001," + std::string(3000, 'x') + "\n00000002,b\n",
         {"1:" + std::string(2038, 'x'), "2:b"}},
        {"a line that is no record", "garbage!,x\n00000002,b\n", {"?:x", "2:b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetContent(c.content);
        EXPECT_EQ(Records(true), c.records);
    }
}

TEST_F(EventLogTest, LinesFromEightThreadsNeverMix)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            const std::string text = std::string(1500, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                AppendEventLog(static_cast<std::uint32_t>(t), text);
        });
    for (auto& thread : threads)
        thread.join();
    std::vector<int> counts(kThreads);
    std::FILE* file = OpenEventLog(0);
    ASSERT_NE(file, nullptr);
    std::string text;
    int records = 0;
    for (std::int64_t id; (id = ReadEventLogRecord(file, text, true)) != -1; ++records) {
        ASSERT_GE(id, 0);
        ASSERT_LT(id, kThreads);
        ASSERT_EQ(text, std::string(1500, static_cast<char>('a' + id)));
        ++counts[static_cast<std::size_t>(id)];
    }
    std::fclose(file);
    EXPECT_EQ(records, kThreads * kLines);
    EXPECT_EQ(counts, std::vector<int>(kThreads, kLines));
}
