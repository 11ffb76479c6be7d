#include "platform/registry/Registry.h"

#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

using namespace kirva::reg;

namespace {

class RegistryTest : public ::testing::Test
{
protected:
    // A key below HKCU, closed at the end of the test.
    HKEY Create(const std::wstring& path, DWORD access = KEY_ALL_ACCESS)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, access, key), ERROR_SUCCESS);
        m_keys.push_back(key);
        return key;
    }
    HKEY Open(const std::wstring& path, DWORD access)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, access, key), ERROR_SUCCESS);
        m_keys.push_back(key);
        return key;
    }
    static DWORD SetText(HKEY key, const std::wstring& name, const std::wstring& text)
    {
        const auto data = StringData(text);
        return RegSetValueEx(key, name, REG_SZ, data.data(), data.size());
    }
    // Every call on `root` (keys) and `key` (values) fails with `error`.
    static void ExpectEveryCallGives(HKEY root, HKEY key, DWORD error)
    {
        HKEY other = nullptr;
        DWORD type = 0;
        std::vector<BYTE> data;
        std::vector<std::wstring> names{L"stale"};
        EXPECT_EQ(RegCreateKeyEx(root, L"Software", KEY_ALL_ACCESS, other), error);
        EXPECT_EQ(RegOpenKeyEx(root, L"Software", KEY_READ, other), error);
        EXPECT_EQ(other, nullptr);
        EXPECT_EQ(RegDeleteTree(root, L"Software"), error);
        EXPECT_EQ(RegQueryValueEx(key, L"v", type, data), error);
        EXPECT_EQ(SetText(key, L"v", L"1"), error);
        EXPECT_EQ(RegDeleteValue(key, L"v"), error);
        EXPECT_EQ(RegEnumKeys(key, names), error);
        EXPECT_TRUE(names.empty());
        names = {L"stale"};
        EXPECT_EQ(RegEnumValues(key, names), error);
        EXPECT_TRUE(names.empty());
    }
    ~RegistryTest() override
    {
        for (HKEY key : m_keys)
            RegCloseKey(key);
    }

    kirva::testing::TempHome m_home;
    std::vector<HKEY> m_keys;
};

}  // namespace

TEST_F(RegistryTest, ValuesAreStoredReadAndDeleted)
{
    HKEY key = Create(L"Software\\Kirva\\Test");
    ASSERT_EQ(SetText(key, L"Name", L"value"), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(RegQueryValueEx(key, L"NAME", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(DataToString(data), L"value");
    EXPECT_EQ(RegDeleteValue(key, L"name"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(key, L"Name", type, data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(key, L"Name"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, ReadStringValueReadsOnlyStringsAndMakesNoKey)
{
    HKEY key = Create(L"Software\\Kirva\\Strings");
    ASSERT_EQ(SetText(key, L"Text", L"value"), ERROR_SUCCESS);
    const DWORD number = 7;
    ASSERT_EQ(RegSetValueEx(key, L"Number", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
    EXPECT_EQ(ReadStringValue(HKEY_CURRENT_USER, L"Software\\Kirva\\Strings", L"Text"), L"value");
    EXPECT_FALSE(ReadStringValue(HKEY_CURRENT_USER, L"Software\\Kirva\\Strings", L"Number"));
    EXPECT_FALSE(ReadStringValue(HKEY_CURRENT_USER, L"Software\\Kirva\\Strings", L"Missing"));
    EXPECT_FALSE(ReadStringValue(HKEY_CURRENT_USER, L"Software\\Kirva\\Absent", L"Text"));
    HKEY absent = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Absent", KEY_READ, absent), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, KeysAreCreatedOpenedAndListed)
{
    HKEY key = nullptr;
    bool existed = true;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\B", KEY_ALL_ACCESS, key, &existed), ERROR_SUCCESS);
    m_keys.push_back(key);
    EXPECT_FALSE(existed);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"software\\kirva\\b", KEY_READ, key, &existed), ERROR_SUCCESS);
    m_keys.push_back(key);
    EXPECT_TRUE(existed);
    Create(L"Software\\Kirva\\A");
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\C", KEY_READ, key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    HKEY parent = Open(L"Software\\Kirva", KEY_READ);
    std::vector<std::wstring> names{L"stale"};
    ASSERT_EQ(RegEnumKeys(parent, names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A", L"B"}));
    HKEY b = Create(L"Software\\Kirva\\B");
    SetText(b, L"y", L"2");
    SetText(b, L"x", L"1");
    ASSERT_EQ(RegEnumValues(b, names), ERROR_SUCCESS);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"x", L"y"}));
}

TEST_F(RegistryTest, ReadOnlyHandlesCannotWrite)
{
    Create(L"Software\\Kirva\\R");
    HKEY key = Open(L"Software\\Kirva\\R", KEY_READ);
    EXPECT_EQ(SetText(key, L"v", L"1"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(key, L"v"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(key, L"Sub", KEY_ALL_ACCESS, sub), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyEx(key, L"Sub", KEY_READ, sub), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, TreeIsDeletedWithItsValuesButRootsStay)
{
    HKEY key = Create(L"Software\\Kirva\\T\\Deep");
    SetText(key, L"v", L"1");
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Kirva\\T"), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\T\\Deep", KEY_READ, gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetText(key, L"v", L"2"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Kirva\\T"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, L""), ERROR_ACCESS_DENIED);
}

namespace {

// "name=value;" of every value of the key, then each subkey as "name{...}",
// in name order; "gone" when the key is missing.
std::wstring Dump(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, key) != ERROR_SUCCESS)
        return L"gone";
    std::wstring out;
    std::vector<std::wstring> names;
    RegEnumValues(key, names);
    for (const auto& name : names) {
        DWORD type = 0;
        std::vector<BYTE> data;
        RegQueryValueEx(key, name, type, data);
        out += name + L"=" + (type == REG_SZ ? DataToString(data) : std::to_wstring(data.size()) + L" bytes") + L";";
    }
    RegEnumKeys(key, names);
    RegCloseKey(key);
    for (const auto& name : names)
        out += name + L"{" + Dump(path + L"\\" + name) + L"}";
    return out;
}

}  // namespace

TEST_F(RegistryTest, TreeCopyTakesValuesAndSubkeysAndLeavesTheSource)
{
    SetText(Create(L"Software\\K\\Src"), L"a", L"1");
    HKEY deep = Create(L"Software\\K\\Src\\Deep\\Deeper");
    const BYTE bytes[] = {1, 2, 3};
    ASSERT_EQ(RegSetValueEx(deep, L"bin", REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
    SetText(Create(L"Software\\K\\Dst"), L"a", L"old");
    SetText(Create(L"Software\\K\\Dst"), L"keep", L"2");
    const std::wstring source = Dump(L"Software\\K\\Src");

    ASSERT_EQ(RegCopyTree(HKEY_CURRENT_USER, L"Software\\K\\Src", HKEY_CURRENT_USER, L"Software\\K\\Dst"),
              ERROR_SUCCESS);
    EXPECT_EQ(Dump(L"Software\\K\\Dst"), L"a=1;keep=2;Deep{Deeper{bin=3 bytes;}}");
    EXPECT_EQ(Dump(L"Software\\K\\Src"), source);
    // A target that does not exist yet is made.
    ASSERT_EQ(RegCopyTree(HKEY_CURRENT_USER, L"Software\\K\\Src", HKEY_CURRENT_USER, L"Software\\K\\New\\Copy"),
              ERROR_SUCCESS);
    EXPECT_EQ(Dump(L"Software\\K\\New\\Copy"), source);

    const struct
    {
        const wchar_t* from;
        const wchar_t* to;
        DWORD error;
    } refused[] = {
        {L"Software\\K\\Missing", L"Software\\K\\Other", ERROR_FILE_NOT_FOUND},
        {L"Software\\K\\Src", L"Software\\K\\Src\\Deep\\Inside", ERROR_INVALID_PARAMETER},
        {L"Software\\K\\Src", L"Software\\K\\Src", ERROR_INVALID_PARAMETER},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.to);
        EXPECT_EQ(RegCopyTree(HKEY_CURRENT_USER, r.from, HKEY_CURRENT_USER, r.to), r.error);
        EXPECT_EQ(Dump(L"Software\\K\\Src"), source);
    }
    EXPECT_EQ(Dump(L"Software\\K\\Other"), L"gone");
    EXPECT_EQ(Dump(L"Software\\K\\Src\\Deep\\Inside"), L"gone");
}

TEST_F(RegistryTest, RenamedKeyMovesWholeAndReplacesOnlyWhenAsked)
{
    HKEY moving = Create(L"Software\\K\\Temp");
    SetText(moving, L"Task0000", L"new");
    SetText(Create(L"Software\\K\\Temp\\Sub"), L"s", L"1");
    SetText(Create(L"Software\\K\\Store"), L"Task0000", L"old");
    SetText(Create(L"Software\\K\\Store"), L"Task0001", L"old too");

    EXPECT_EQ(RegRenameKey(HKEY_CURRENT_USER, L"Software\\K\\Temp", L"Software\\K\\Store"), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Dump(L"Software\\K\\Store"), L"Task0000=old;Task0001=old too;");
    ASSERT_EQ(RegRenameKey(HKEY_CURRENT_USER, L"Software\\K\\Temp", L"Software\\K\\Store", true), ERROR_SUCCESS);
    EXPECT_EQ(Dump(L"Software\\K\\Store"), L"Task0000=new;Sub{s=1;}");
    EXPECT_EQ(Dump(L"Software\\K\\Temp"), L"gone");
    // The handle follows its key to the new name.
    ASSERT_EQ(SetText(moving, L"Task0001", L"later"), ERROR_SUCCESS);
    EXPECT_EQ(Dump(L"Software\\K\\Store"), L"Task0000=new;Task0001=later;Sub{s=1;}");
    // Into a new parent, made on the way.
    ASSERT_EQ(RegRenameKey(HKEY_CURRENT_USER, L"Software\\K\\Store", L"Software\\L\\M\\Store"), ERROR_SUCCESS);
    EXPECT_EQ(Dump(L"Software\\L\\M\\Store"), L"Task0000=new;Task0001=later;Sub{s=1;}");

    const struct
    {
        const wchar_t* from;
        const wchar_t* to;
        DWORD error;
    } refused[] = {
        {L"Software\\K\\Missing", L"Software\\K\\X", ERROR_FILE_NOT_FOUND},
        {L"Software\\L", L"Software\\L\\M\\Inside", ERROR_INVALID_PARAMETER},
        {L"Software\\L", L"", ERROR_INVALID_PARAMETER},
        {L"", L"Software\\X", ERROR_ACCESS_DENIED},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.to);
        EXPECT_EQ(RegRenameKey(HKEY_CURRENT_USER, r.from, r.to, true), r.error);
    }
    EXPECT_EQ(Dump(L"Software\\L\\M\\Store"), L"Task0000=new;Task0001=later;Sub{s=1;}");
}

TEST_F(RegistryTest, ChangeCounterMovesOnWritesOnly)
{
    HKEY key = Create(L"Software\\Kirva\\Count");
    const auto before = RegChangeCounter(HKEY_CURRENT_USER);
    SetText(key, L"v", L"1");
    const auto afterWrite = RegChangeCounter(HKEY_CURRENT_USER);
    EXPECT_GT(afterWrite, before);
    DWORD type = 0;
    std::vector<BYTE> data;
    RegQueryValueEx(key, L"v", type, data);
    Create(L"Software\\Kirva\\Count");
    EXPECT_EQ(RegChangeCounter(HKEY_CURRENT_USER), afterWrite);
    RegDeleteValue(key, L"v");
    EXPECT_GT(RegChangeCounter(HKEY_CURRENT_USER), afterWrite);
}

TEST_F(RegistryTest, MissingHandleIsInvalid)
{
    ExpectEveryCallGives(nullptr, nullptr, ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

// A file where the registry folder should be: no call reaches a store.
TEST_F(RegistryTest, UnopenableStoreDeniesAccess)
{
    HKEY key = Create(L"Software\\Kirva\\U");
    const std::string blocked = m_home.path() + "/blocked";
    std::ofstream(blocked) << "x";
    ::setenv("KIRVA_HOME", blocked.c_str(), 1);
    ExpectEveryCallGives(HKEY_CURRENT_USER, key, ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegChangeCounter(HKEY_CURRENT_USER), 0u);
}

// The registry stays in its folder: one that is a link, open to others or
// another user's is refused, and nothing is written through it.
TEST_F(RegistryTest, FolderNotPrivateToTheUserIsRefused)
{
    HKEY key = Create(L"Software\\Kirva\\P");
    const std::string target = m_home.path() + "/target";
    const std::string folder = m_home.path() + "/settings";
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases{
        {"link", [&] { std::filesystem::create_directory_symlink(target, folder); }},
        {"open to others", [&] { ::mkdir(folder.c_str(), 0700), ::chmod(folder.c_str(), 0755); }},
        {"another user's", [&] { ::mkdir(folder.c_str(), 0700), ::chown(folder.c_str(), 65534, 65534); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's" && ::geteuid() != 0) {
            std::cout << "case skipped: giving a folder to another user needs root\n";
            continue;
        }
        c.prepare();
        ::setenv("KIRVA_HOME", folder.c_str(), 1);
        ExpectEveryCallGives(HKEY_CURRENT_USER, key, ERROR_ACCESS_DENIED);
        ::setenv("KIRVA_HOME", m_home.path().c_str(), 1);
        std::filesystem::remove_all(folder);
    }
    EXPECT_TRUE(std::filesystem::is_empty(target));
}

namespace {

// A store whose statements fail where a trigger or a damaged table makes them:
// every failure reaches the caller, and a failed write leaves nothing behind.
class RegistryFaultTest : public RegistryTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open((m_home.path() + "/registry.db").c_str(), &m_raw), SQLITE_OK);
        m_key = Create(L"Software\\Kirva\\Top\\Deep");
        ASSERT_EQ(SetText(m_key, L"v", L"1"), ERROR_SUCCESS);
        ASSERT_EQ(SetText(Create(L"Software\\Kirva\\Other"), L"v", L"other"), ERROR_SUCCESS);
    }
    void TearDown() override { sqlite3_close(m_raw); }
    void Break(const char* sql) { ASSERT_EQ(sqlite3_exec(m_raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    // What the key Deep holds now: "gone", or its value v.
    std::wstring Deep()
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Top\\Deep", KEY_READ, key) != ERROR_SUCCESS)
            return L"gone";
        m_keys.push_back(key);
        DWORD type = 0;
        std::vector<BYTE> data;
        return RegQueryValueEx(key, L"v", type, data) == ERROR_SUCCESS ? DataToString(data) : L"no value";
    }

    sqlite3* m_raw = nullptr;
    HKEY m_key = nullptr;
};

TEST_F(RegistryFaultTest, FailedWritesReportTheirErrorAndChangeNothing)
{
    const char* stuckCounter =
        "CREATE TRIGGER stuck BEFORE UPDATE ON reg_meta BEGIN SELECT RAISE(ABORT, 'stuck'); END;";
    struct Case
    {
        const char* what;
        const char* fault;
        std::function<DWORD()> call;
    };
    const std::vector<Case> cases{
        {"tree delete whose top key stays", "CREATE TRIGGER stuck BEFORE DELETE ON reg_keys WHEN old.name = 'Top' "
                                            "BEGIN SELECT RAISE(ABORT, 'stuck'); END;",
         [] { return RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Kirva\\Top"); }},
        {"tree delete without its change count", stuckCounter,
         [] { return RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Kirva\\Top"); }},
        {"value write without its change count", stuckCounter, [this] { return SetText(m_key, L"v", L"2"); }},
        {"tree copy whose last write fails", stuckCounter,
         [] {
             return RegCopyTree(HKEY_CURRENT_USER, L"Software\\Kirva\\Other", HKEY_CURRENT_USER,
                                L"Software\\Kirva\\Top\\Deep\\New");
         }},
        {"replacing rename whose last write fails", stuckCounter,
         [] {
             return RegRenameKey(HKEY_CURRENT_USER, L"Software\\Kirva\\Other", L"Software\\Kirva\\Top\\Deep", true);
         }},
        {"value delete without its change count", stuckCounter, [this] { return RegDeleteValue(m_key, L"v"); }},
        {"key creation without its change count", stuckCounter,
         [] {
             HKEY key = nullptr;
             const DWORD error = RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Top\\Deep\\New", KEY_ALL_ACCESS, key);
             RegCloseKey(key);
             return error;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Break(c.fault);
        const auto counter = RegChangeCounter(HKEY_CURRENT_USER);
        EXPECT_EQ(c.call(), ERROR_WRITE_FAULT);
        Break("DROP TRIGGER stuck;");
        EXPECT_EQ(Deep(), L"1");
        HKEY created = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Top\\Deep\\New", KEY_READ, created),
                  ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegChangeCounter(HKEY_CURRENT_USER), counter);
    }
}

TEST_F(RegistryFaultTest, FailedReadsAreNotMissingKeys)
{
    Break("ALTER TABLE reg_keys RENAME TO broken_keys;");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Top", KEY_READ, key), ERROR_READ_FAULT);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Software\\Kirva\\Top", KEY_ALL_ACCESS, key), ERROR_READ_FAULT);
    std::vector<std::wstring> names{L"stale"};
    EXPECT_EQ(RegEnumKeys(m_key, names), ERROR_READ_FAULT);
    EXPECT_TRUE(names.empty());
    Break("ALTER TABLE reg_values RENAME TO broken_values;");
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(RegQueryValueEx(m_key, L"v", type, data), ERROR_READ_FAULT);
    EXPECT_EQ(SetText(m_key, L"v", L"2"), ERROR_READ_FAULT);  // the key cannot be looked up
}

}  // namespace
