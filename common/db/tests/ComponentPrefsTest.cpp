#include "common/db/AdoDatabase.h"
#include "common/db/ComponentPrefs.h"
#include "common/db/tests/DbTestCatalog.h"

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
