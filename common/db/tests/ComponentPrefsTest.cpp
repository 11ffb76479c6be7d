#include "common/db/AdoDatabase.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/tests/DbTestCatalog.h"

#include "common/xtree/XTree.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using kirva::testing::LogCapture;
using kvtdb::testing::BackEndTest;

class ComponentPrefs : public BackEndTest
{
protected:
    void SetUp() override
    {
        BackEndTest::SetUp();
        kvtprefs::resetProcessState();
    }
    void TearDown() override
    {
        kvtprefs::resetProcessState();
        BackEndTest::TearDown();
    }
    // What the table holds, read past the layer.
    std::wstring stored(long id, const std::wstring& machine)
    {
        CConnString cs(true);
        CAdoDatabase db(cs);
        EXPECT_TRUE(db.OpenConnection(30));
        const auto rows = db.connection()->driver().query(
            L"SELECT Preferences FROM Preferences WHERE PreferenceId = ? AND MachineName = ?",
            {static_cast<long long>(id), machine}, 0);
        return rows.rows.empty() ? L"<none>" : kvtdb::ValueText(rows.rows[0][0]);
    }
    void storeDirectly(long id, const std::wstring& machine, const std::wstring& text)
    {
        CConnString cs(true);
        CAdoDatabase db(cs);
        ASSERT_TRUE(db.OpenConnection(30));
        long rows = 0;
        ASSERT_TRUE(db.ExecuteSql(L"UPDATE Preferences SET Preferences = ? WHERE PreferenceId = ? AND MachineName = ?",
            {text, static_cast<long long>(id), machine}, &rows, 30));
        ASSERT_EQ(rows, 1);
    }
    CComponentPrefs m_prefs;
};

TEST_P(ComponentPrefs, WriteThenReadRoundTripsAnyText)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"GLOBAL", L"<NVXCentralTask_Preferences><EFCMode>WinWordCheckEFC</EFCMode></NVXCentralTask_Preferences>"},
        {L"O'Hare; DROP TABLE Preferences; --", L"it's \"quoted\"; SELECT * FROM Preferences WHERE 1=1 --"},
        {L"host?", L"? $1 %s %d \\ \t\n\u00e9\u4e2d"},
    };
    long id = 4;
    for (const auto& [machine, text] : cases) {
        ASSERT_EQ(m_prefs.setPreferences(id, machine.c_str(), text), kvtprefs::kOk);
        CStdStr read;
        EXPECT_EQ(m_prefs.getPreferences(id, machine.c_str(), read), kvtprefs::kOk);
        EXPECT_EQ(read, text);
        EXPECT_EQ(stored(id, machine), text);
        // Writing again (after this read) replaces the row.
        EXPECT_EQ(m_prefs.setPreferences(id, machine.c_str(), text + L"!"), kvtprefs::kOk);
        EXPECT_EQ(stored(id, machine), text + L"!");
    }
    EXPECT_EQ(stored(4, L"GLOBAL"), cases[0].second + L"!") << "no statement was changed by a value";
}

TEST_P(ComponentPrefs, MissingRowAndUnreachableDatabase)
{
    CStdStr text = L"unchanged";
    EXPECT_EQ(m_prefs.getPreferences(6, L"GLOBAL", text), kvtprefs::kMissing);
    EXPECT_EQ(text, L"unchanged");
    CRegistry key(kvtdb::kDefaultConnectionKey);
    key.setString(L"DbCatalogName", GetParam() == kvtdb::DbBackEnd::Postgres ? L"kirva_no_such_catalog" : L"no/such");
    EXPECT_EQ(m_prefs.getPreferences(6, L"GLOBAL", text), kvtprefs::kNotFound);
    EXPECT_EQ(m_prefs.setPreferences(6, L"GLOBAL", L"x"), kvtprefs::kNotFound);
    HRESULT error = S_OK;
    EXPECT_FALSE(m_prefs.canConnect(error));
    EXPECT_TRUE(FAILED(error));
}

TEST_P(ComponentPrefs, CanConnectToTheCatalog)
{
    HRESULT error = S_OK;
    EXPECT_TRUE(m_prefs.canConnect(error));
}

TEST_P(ComponentPrefs, CachedReadsAskTheDatabaseOnce)
{
    ASSERT_EQ(m_prefs.setPreferences(11, L"GLOBAL", L"<a/>"), kvtprefs::kOk);
    kvtprefs::enableReadCache();
    LogCapture log;
    CStdStr text;
    EXPECT_EQ(m_prefs.getPreferences(11, L"GLOBAL", text), kvtprefs::kOk);
    storeDirectly(11, L"GLOBAL", L"<b/>");
    EXPECT_EQ(m_prefs.getPreferences(11, L"GLOBAL", text), kvtprefs::kOk);
    EXPECT_EQ(text, L"<a/>") << "the second read came from the cache";
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"CachedPreferences: 1, Uncached: 1"));
    EXPECT_EQ(kvtprefs::cachedReads(), 1);
    EXPECT_EQ(kvtprefs::uncachedReads(), 1);
}

TEST_P(ComponentPrefs, FailedCachedReadStaysFailed)
{
    kvtprefs::enableReadCache();
    CStdStr text;
    EXPECT_EQ(m_prefs.getPreferences(7, L"GLOBAL", text), kvtprefs::kMissing);
    CConnString cs(true);
    CAdoDatabase db(cs);
    ASSERT_TRUE(db.OpenConnection(30));
    long rows = 0;
    ASSERT_TRUE(db.ExecuteSql(L"INSERT INTO Preferences VALUES (7, 'GLOBAL', '<late/>')", &rows, 30));
    EXPECT_EQ(m_prefs.getPreferences(7, L"GLOBAL", text), kvtprefs::kMissing);
}

// Another process writes the section between this process's read and write.
TEST_P(ComponentPrefs, WriteAfterAnotherProcessChangedTheRowIsRefused)
{
    ASSERT_EQ(m_prefs.setPreferences(5, L"Sentrels", L"<first/>"), kvtprefs::kOk);
    CStdStr text;
    ASSERT_EQ(m_prefs.getPreferences(5, L"Sentrels", text), kvtprefs::kOk);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CComponentPrefs theirs;
        ::_exit(theirs.setPreferences(5, L"Sentrels", L"<theirs/>"));
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), kvtprefs::kOk);
    EXPECT_EQ(m_prefs.setPreferences(5, L"Sentrels", L"<mine/>"), kvtprefs::kNotFound);
    EXPECT_EQ(stored(5, L"Sentrels"), L"<theirs/>");
    // After reading the new value this process may write again.
    ASSERT_EQ(m_prefs.getPreferences(5, L"Sentrels", text), kvtprefs::kOk);
    EXPECT_EQ(m_prefs.setPreferences(5, L"Sentrels", L"<mine/>"), kvtprefs::kOk);
}

TEST_P(ComponentPrefs, WriteOfASectionNeverReadIsAccepted)
{
    ASSERT_EQ(m_prefs.setPreferences(8, L"GLOBAL", L"<one/>"), kvtprefs::kOk);
    kvtprefs::resetProcessState();
    EXPECT_EQ(m_prefs.setPreferences(8, L"GLOBAL", L"<two/>"), kvtprefs::kOk);
    EXPECT_EQ(stored(8, L"GLOBAL"), L"<two/>");
}

TEST_P(ComponentPrefs, CachedWriteForAnUncachedMachineOfACachedSectionIsRefused)
{
    ASSERT_EQ(m_prefs.setPreferences(4, L"alpha", L"<a/>"), kvtprefs::kOk);
    ASSERT_EQ(m_prefs.setPreferences(4, L"beta", L"<b/>"), kvtprefs::kOk);
    kvtprefs::resetProcessState();
    kvtprefs::enableReadCache();
    CStdStr text;
    ASSERT_EQ(m_prefs.getPreferences(4, L"alpha", text), kvtprefs::kOk);
    EXPECT_EQ(m_prefs.setPreferences(4, L"beta", L"<b2/>"), kvtprefs::kNotFound);
    EXPECT_EQ(stored(4, L"beta"), L"<b/>");
    EXPECT_EQ(m_prefs.setPreferences(4, L"alpha", L"<a2/>"), kvtprefs::kOk);
}

TEST_P(ComponentPrefs, LongMachineNameIsCutTo63Characters)
{
    const std::wstring machine(70, L'm');
    ASSERT_EQ(m_prefs.setPreferences(4, machine.c_str(), L"<x/>"), kvtprefs::kOk);
    EXPECT_EQ(stored(4, machine.substr(0, 63)), L"<x/>");
    CStdStr text;
    EXPECT_EQ(m_prefs.getPreferences(4, machine.c_str(), text), kvtprefs::kOk);
    EXPECT_EQ(text, L"<x/>");
}

KIRVA_DB_BACKENDS(ComponentPrefs);

}  // namespace

namespace {

// The no-database mode: sections come from the local file "KIRVA.prvt".
class LocalPreferences : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvtprefs::resetProcessState();
        kvtprefs::setNoDatabase();
    }
    void TearDown() override { kvtprefs::resetProcessState(); }
    kirva::testing::TempHome m_home;
    CComponentPrefs m_prefs;
};

TEST_F(LocalPreferences, FileIsCreatedCompressedFromTheDefaults)
{
    const CStdStr path = CComponentPrefs::defaultsFilePath();
    EXPECT_EQ(path, CStdStr(m_home.path().c_str()) + L"/KIRVA.prvt");
    std::ifstream in(kirva::WideToUtf8(path), std::ios::binary);
    std::string head(16, '\0');
    in.read(head.data(), 16);
    EXPECT_EQ(head.substr(0, 10), std::string("0\nKIRVA_Z\n", 10));
    HRESULT error = E_FAIL;
    EXPECT_TRUE(m_prefs.canConnect(error));
}

TEST_F(LocalPreferences, SectionsServedByNumber)
{
    struct Case
    {
        long id;
        int result;
        const wchar_t* contains;
    } cases[] = {
        {2, kvtprefs::kOk, L"<scan_db_settings><version>2.0</version><plugin_scripts>"},
        {3, kvtprefs::kOk,
            L"<NVXCentralTask_Preferences><EFCMode>WinWordCheckEFC</EFCMode></NVXCentralTask_Preferences>"},
        {4, kvtprefs::kMissing, nullptr},  // the default has no startup_parameters
        {5, kvtprefs::kMissing, nullptr},
        {6, kvtprefs::kMissing, nullptr},
        {7, kvtprefs::kMissing, nullptr},
        {8, kvtprefs::kOk, L"<datastore_metrics><MaxCaddies>30</MaxCaddies></datastore_metrics>"},
        {11, kvtprefs::kOk, L"<req_free_disk_space>0</req_free_disk_space>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CStdStr text;
        EXPECT_EQ(m_prefs.getPreferences(c.id, L"GLOBAL", text), c.result);
        if (c.contains) {
            EXPECT_NE(text.find(c.contains), std::wstring::npos) << kirva::WideToUtf8(text);
        }
    }
    kirva::testing::LogCapture log;
    CStdStr text;
    EXPECT_EQ(m_prefs.getPreferences(6, L"GLOBAL", text), kvtprefs::kMissing);
    EXPECT_TRUE(log.containsError(L"Unrecognized preference request!"));
}

TEST_F(LocalPreferences, WritesReplaceTheSectionAndSurviveDeletion)
{
    const CStdStr rules =
        L"<sentrels_prefs nextRuleID=\"2\" nextTestID=\"1\"><sentrels/><sentrel_tests/></sentrels_prefs>";
    ASSERT_EQ(m_prefs.setPreferences(5, L"Sentrels", rules), kvtprefs::kOk);
    CStdStr text;
    ASSERT_EQ(m_prefs.getPreferences(5, L"Sentrels", text), kvtprefs::kOk);
    EXPECT_EQ(text, rules);
    ASSERT_EQ(m_prefs.getPreferences(8, L"GLOBAL", text), kvtprefs::kOk) << "the other sections stay";

    kirva::testing::LogCapture log;
    EXPECT_EQ(m_prefs.setPreferences(3, L"GLOBAL", L"<NVXCentralTask_Preferences/>"), kvtprefs::kMissing);
    EXPECT_EQ(m_prefs.setPreferences(6, L"GLOBAL", L"<x/>"), kvtprefs::kMissing);
    EXPECT_TRUE(log.containsError(L"Unrecognized preference!"));

    std::filesystem::remove(kirva::WideToUtf8(CComponentPrefs::defaultsFilePath()));
    EXPECT_EQ(m_prefs.getPreferences(5, L"Sentrels", text), kvtprefs::kMissing) << "recreated from the defaults";
    EXPECT_EQ(m_prefs.getPreferences(2, L"GLOBAL", text), kvtprefs::kOk);
}

TEST_F(LocalPreferences, PluginTableReadsAsATree)
{
    CXTree tree;
    ASSERT_EQ(m_prefs.getPreferences(2, L"GLOBAL", tree), kvtprefs::kOk);
    ASSERT_TRUE(tree.findFirst(L"plugin_settings"));
    EXPECT_STREQ(
        CXTree::findChild(tree.root(), L"plugin", nullptr, L"name", L"Read image data", false)->getAttribute(L"GUID"),
        L"E513710C-2E57-4884-81A6-D62299591E25");
}

}  // namespace
