// The events in the registry: order and numbering, the settings blocks, the
// backup, failures on the way, and a save killed half-way in another process.
#include "monitor/core/EventStore.h"

#include "desktop/tests/DesktopTestSupport.h"
#include "platform/core/TextConv.h"
#include "platform/registry/Registry.h"
#include "testing/LogCapture.h"
#include "testing/Process.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>

using namespace kirva::monitor;
using namespace kirva::reg;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStopAtVariable = "KIRVA_TEST_SAVE_STOPS_AT";

CEventInfo Event(std::uint32_t id, const std::string& name, std::int32_t type = CEventInfo::typeCheckServer)
{
    CEventInfo e;
    e.id = id;
    e.name = name;
    e.type = type;
    e.site.site = "http://www.example.com/" + name;
    if (type == CEventInfo::typeAnalyzeSite || type == CEventInfo::typeCompareSites)
        e.site.StoreSettingsText("<site name=\"" + name + "\"/>");
    if (type == CEventInfo::typeCompareSites)
        e.comparisonSite.StoreSettingsText("<other/>");
    return e;
}

CEventInfoList Events(const std::vector<std::string>& names)
{
    CEventInfoList list;
    std::uint32_t id = 100;
    for (const auto& name : names) {
        list.AddTail(Event(id, name, static_cast<std::int32_t>(id % 3 + 1)));
        ++id;
    }
    return list;
}

std::vector<std::string> Names(const CEventInfoList& list)
{
    std::vector<std::string> names;
    for (const auto& e : list)
        names.push_back(e.name);
    return names;
}

// The value names of a key, "gone" alone when it is missing.
std::vector<std::wstring> ValueNames(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
        return {L"gone"};
    std::vector<std::wstring> names;
    RegEnumValues(key, names);
    RegCloseKey(key);
    return names;
}

CEventInfoList Loaded()
{
    CEventInfoList list;
    LoadTasks(list);
    return list;
}

class EventStoreTest : public ::testing::Test
{
protected:
    void Break(const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((m_home.path() + "/registry.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
        sqlite3_close(db);
    }

    kirva::testing::TempHome m_home;
    kirva::desktop::testing::RecordingMessageBox m_box;
};

}  // namespace

TEST_F(EventStoreTest, TenEventsComeBackInTheirOrderWithTheirBlocks)
{
    const CEventInfoList saved = Events({"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9"});
    ASSERT_TRUE(SaveTasks(saved, &m_box));
    const auto names = ValueNames(kStoreKey);
    for (int n = 0; n < 10; ++n) {
        wchar_t name[16];
        std::swprintf(name, 16, L"Task%.4d", n);
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << n;
    }
    EXPECT_EQ(std::find(names.begin(), names.end(), L"Task0010"), names.end());

    const CEventInfoList loaded = Loaded();
    ASSERT_EQ(Names(loaded), Names(saved));
    auto a = saved.begin();
    for (auto b = loaded.begin(); b != loaded.end(); ++a, ++b) {
        SCOPED_TRACE(a->name);
        std::string ra, rb;
        a->ToRecord(ra);
        b->ToRecord(rb);
        EXPECT_EQ(ra, rb);
        EXPECT_EQ(b->site.settings, a->site.settings);
        EXPECT_EQ(b->comparisonSite.settings, a->comparisonSite.settings);
    }
    EXPECT_TRUE(m_box.texts.empty());
    EXPECT_EQ(ValueNames(kSavingKey), std::vector<std::wstring>{L"gone"});
}

TEST_F(EventStoreTest, DeletingTheThirdOfFiveLeavesNoFifthRecord)
{
    CEventInfoList list = Events({"a", "b", "c", "d", "e"});
    ASSERT_TRUE(SaveTasks(list, &m_box));
    list.erase(std::next(list.begin(), 2));
    ASSERT_TRUE(SaveTasks(list, &m_box));
    const auto names = ValueNames(kStoreKey);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::wstring& n) { return n.size() == 8; }), 4);
    EXPECT_EQ(std::find(names.begin(), names.end(), L"Task0004"), names.end());
    EXPECT_EQ(Names(Loaded()), (std::vector<std::string>{"a", "b", "d", "e"}));
    // The backup holds the five of the save before.
    const auto backup = ValueNames(kBackupKey);
    EXPECT_NE(std::find(backup.begin(), backup.end(), L"Task0004"), backup.end());
}

TEST_F(EventStoreTest, MissingBlocksLoadEmptyAndUnreadableRecordsEndTheList)
{
    CEventInfoList list;
    list.AddTail(Event(1, "check"));
    list.AddTail(Event(2, "analysis", CEventInfo::typeAnalyzeSite));
    list.AddTail(Event(3, "compare", CEventInfo::typeCompareSites));
    list.AddTail(Event(4, "last"));
    ASSERT_TRUE(SaveTasks(list, &m_box));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kStoreKey, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValue(key, L"Task0001-0"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValue(key, L"Task0002-1"), ERROR_SUCCESS);
    CEventInfoList loaded = Loaded();
    ASSERT_EQ(Names(loaded), (std::vector<std::string>{"check", "analysis", "compare", "last"}));
    EXPECT_EQ(std::next(loaded.begin())->site.settings, "");
    EXPECT_NE(std::next(loaded.begin(), 2)->site.settings, "");
    EXPECT_EQ(std::next(loaded.begin(), 2)->comparisonSite.settings, "");

    const DWORD number = 7;
    ASSERT_EQ(RegSetValueEx(key, L"Task0002", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Names(Loaded()), (std::vector<std::string>{"check", "analysis"}));
}

TEST_F(EventStoreTest, TheFirstSaveMakesNoBackupAndAMissingStoreLoadsTheBackup)
{
    EXPECT_TRUE(Loaded().empty());
    ASSERT_TRUE(SaveTasks(Events({"first"}), &m_box));
    EXPECT_EQ(ValueNames(kBackupKey), std::vector<std::wstring>{L"gone"});
    ASSERT_TRUE(SaveTasks(Events({"second", "more"}), &m_box));
    EXPECT_NE(ValueNames(kBackupKey), std::vector<std::wstring>{L"gone"});

    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, kStoreKey), ERROR_SUCCESS);
    kirva::testing::LogCapture log;
    EXPECT_EQ(Names(Loaded()), std::vector<std::string>{"first"});
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"read from the backup"));
    EXPECT_FALSE(HasOldSchedulingKey());
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, kBackupKey), ERROR_SUCCESS);
    HKEY old = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kOldStoreKey, KEY_ALL_ACCESS, old), ERROR_SUCCESS);
    RegCloseKey(old);
    EXPECT_TRUE(HasOldSchedulingKey());
    // An empty list is a store too: it stays empty rather than coming back from the backup.
    ASSERT_TRUE(SaveTasks(Events({"x"}), &m_box));
    ASSERT_TRUE(SaveTasks(CEventInfoList(), &m_box));
    EXPECT_TRUE(Loaded().empty());
    EXPECT_FALSE(HasOldSchedulingKey());
}

TEST_F(EventStoreTest, FailedSavesKeepTheStoredEvents)
{
    ASSERT_TRUE(SaveTasks(Events({"a", "b", "c"}), &m_box));
    ASSERT_TRUE(SaveTasks(Events({"a", "b", "c"}), &m_box));
    const CEventInfoList next = Events({"x", "y", "z", "w"});
    struct Case
    {
        const char* what;
        const char* fault;
        std::vector<int> answers;
        const wchar_t* warning;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"no backup", "CREATE TRIGGER stuck BEFORE INSERT ON reg_values WHEN new.name = 'Task0001' AND "
                      "new.key IN (SELECT id FROM reg_keys WHERE name = 'Backup') BEGIN SELECT RAISE(ABORT, 'x'); END;",
         {}, L"Unable to backup tasks skipping save.", {}},
        {"a record that cannot be written",
         "CREATE TRIGGER stuck BEFORE INSERT ON reg_values WHEN new.name = 'Task0002' AND "
         "new.key IN (SELECT id FROM reg_keys WHERE name LIKE '%(saving)') BEGIN SELECT RAISE(ABORT, 'x'); END;",
         {}, L"exception thrown. Restored Backup: Success", {}},
        {"no key to write into, restored on Yes",
         "CREATE TRIGGER stuck BEFORE INSERT ON reg_keys WHEN new.name LIKE '%(saving)' BEGIN "
         "SELECT RAISE(ABORT, 'x'); END;",
         {kirva::desktop::kIdYes}, nullptr,
         {"Unable to save the tasks. Restore from the backup?", "Restore failed."}},
        {"no key to write into, left on No",
         "CREATE TRIGGER stuck BEFORE INSERT ON reg_keys WHEN new.name LIKE '%(saving)' BEGIN "
         "SELECT RAISE(ABORT, 'x'); END;",
         {kirva::desktop::kIdNo}, nullptr, {"Unable to save the tasks. Restore from the backup?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Break(c.fault);
        m_box.texts.clear();
        m_box.answers.assign(c.answers.begin(), c.answers.end());
        kirva::testing::LogCapture log;
        EXPECT_FALSE(SaveTasks(next, &m_box));
        Break("DROP TRIGGER stuck;");
        EXPECT_EQ(Names(Loaded()), (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(ValueNames(kSavingKey), std::vector<std::wstring>{L"gone"});
        if (c.warning) {
            EXPECT_TRUE(log.contains(kirva::log::WARNING, c.warning));
        }
        EXPECT_EQ(m_box.texts, c.shown);
    }
    EXPECT_TRUE(SaveTasks(next, &m_box));
    EXPECT_EQ(Names(Loaded()), (std::vector<std::string>{"x", "y", "z", "w"}));
}

// The child's half of the test below: saves three new events and stops
// itself at the stage it is told.
TEST(EventStoreChild, SavesUntilItIsStopped)
{
    const char* stage = std::getenv(kStopAtVariable);
    if (!stage)
        GTEST_SKIP() << "runs as a child process of SaveKilledHalfWayLeavesEveryEvent";
    SetSaveStageHook([](const char* now) {
        if (std::string(now) == std::getenv(kStopAtVariable))
            std::raise(SIGSTOP);
    });
    EXPECT_TRUE(SaveTasks(Events({"new1", "new2", "new3"}), nullptr));
    SetSaveStageHook(nullptr);
}

TEST_F(EventStoreTest, SaveKilledHalfWayLeavesEveryEvent)
{
    const std::vector<std::string> before{"a", "b", "c", "d", "e"};
    for (const char* stage : {"backed up", "cleared", "written", "never"}) {
        SCOPED_TRACE(stage);
        ASSERT_TRUE(SaveTasks(Events(before), &m_box));
        int output = -1;
        pid_t child = -1;
        {
            kirva::testing::ScopedEnvironment environment(kStopAtVariable, stage);
            child = kirva::testing::Spawn({std::filesystem::read_symlink("/proc/self/exe").string(),
                                           "--gtest_filter=EventStoreChild.SavesUntilItIsStopped"},
                                          &output);
        }
        ASSERT_GT(child, 0);
        // Until it stops at its stage, or ends when it has none.
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (::waitpid(child, &status, WUNTRACED | WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        const bool stopped = WIFSTOPPED(status);
        ::kill(child, SIGKILL);
        if (stopped || !WIFEXITED(status))
            ::waitpid(child, &status, 0);
        const std::string said = kirva::testing::ReadAll(output);
        if (std::string(stage) == "never") {
            EXPECT_FALSE(stopped) << said;
            EXPECT_EQ(Names(Loaded()), (std::vector<std::string>{"new1", "new2", "new3"})) << said;
            continue;
        }
        ASSERT_TRUE(stopped) << said;
        EXPECT_EQ(Names(Loaded()), before);
        // The next save starts afresh.
        ASSERT_TRUE(SaveTasks(Events({"after"}), &m_box));
        EXPECT_EQ(Names(Loaded()), std::vector<std::string>{"after"});
        EXPECT_EQ(ValueNames(kSavingKey), std::vector<std::wstring>{L"gone"});
    }
}
