#include "common/db/ScriptTaskRow.h"
#include "common/db/tests/DbTestCatalog.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using kvtdb::testing::BackEndTest;

CStdStr DateText(const TDateTime& date)
{
    CStdStr text;
    date.format(text, false);
    return text;
}

class BoundTable : public BackEndTest
{
protected:
    void SetUp() override
    {
        BackEndTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_db.OpenConnection(30));
        exec(L"INSERT INTO TaskConfiguration VALUES (1, 'a_b', 60, '2026-03-04 05:06:07'), (2, 'axb', 70, NULL), "
             L"(3, 'a_c', 80, '2025-01-02 03:04:05')");
    }
    void exec(const CStdStr& sql, const kvtdb::DbParams& params = {})
    {
        long rows = 0;
        ASSERT_TRUE(m_db.ExecuteSql(sql, params, &rows, 30)) << kirva::WideToUtf8(sql);
    }
    void addScripts(int count)
    {
        for (int i = 1; i <= count; ++i)
            exec(L"INSERT INTO ScriptTasks (TaskConfigId, XMLScript) VALUES (?, ?)",
                {static_cast<long long>((i - 1) % 3 + 1), L"<script n=\"" + std::to_wstring(i) + L"\"/>"});
    }
    kvtdb::DbRows query(const CStdStr& sql, const kvtdb::DbParams& params = {})
    {
        return m_db.connection()->driver().query(sql, params, 0);
    }
    CConnString m_connString{true};
    CAdoDatabase m_db{m_connString};
};

TEST_P(BoundTable, SelectTextFromTheFieldDeclarations)
{
    CScriptTaskTable table(&m_db);
    EXPECT_EQ(table.SelectText({}),
        L"Select ScriptTasks.ScriptTaskId,ScriptTasks.TaskConfigId,ScriptTasks.XMLScript,TaskConfiguration.TaskDesc,"
        L"TaskConfiguration.MaxTaskTime,TaskConfiguration.LastModifiedDate FROM ScriptTasks,TaskConfiguration "
        L"WHERE (ScriptTasks.TaskConfigId = TaskConfiguration.TaskConfigId) ");
    CScriptTaskRow row;
    row.m_description = L"x'y";
    const CDataKey key = row.makeKey(CScriptTaskRow::keyTaskDesc, CDataKey::eq);
    EXPECT_TRUE(
        table.SelectText(key).ends_with(L"TaskConfiguration.TaskConfigId)  AND (TaskConfiguration.TaskDesc = ?)"));
    ASSERT_EQ(key.params.size(), 1u);
    EXPECT_EQ(kvtdb::ValueText(key.params[0]), L"x'y") << "the value is bound, never spliced";
}

TEST_P(BoundTable, RetrieveReadsEveryJoinedRow)
{
    addScripts(3);
    CScriptTaskTable table(&m_db);
    table.SetOrderBy(0, true);
    ASSERT_EQ(table.Retrieve(nullptr), S_OK);
    ASSERT_EQ(table.rowCount(), 3u);
    const CScriptTaskRow& first = table.at(0);
    EXPECT_EQ(first.m_taskConfigId, 1u);
    EXPECT_EQ(first.m_script, L"<script n=\"1\"/>");
    EXPECT_EQ(first.m_description, L"a_b");
    EXPECT_EQ(first.m_maxTaskTime, 60u);
    EXPECT_EQ(DateText(first.m_lastModified), L"2026-03-04 05:06:07");
    EXPECT_EQ(first.recordPosition(), 0);
    EXPECT_TRUE(table.at(1).m_lastModified.isNull()) << "NULL reads as the null date";
    EXPECT_EQ(table.at(2).recordPosition(), 2);
}

TEST_P(BoundTable, FilterByKeys)
{
    addScripts(3);
    struct Case
    {
        int field;
        int op;
        std::wstring value;
        std::vector<DWORD> configs;  // expected, ordered by config id
    } cases[] = {
        {CScriptTaskRow::keyTaskDesc, CDataKey::eq, L"a_b", {1}},       // "_" is only itself under "="
        {CScriptTaskRow::keyTaskDesc, CDataKey::like, L"a_%", {1, 3}},  // and under LIKE too
        {CScriptTaskRow::keyTaskDesc, CDataKey::notLike, L"a_%", {2}},
        {CScriptTaskRow::keyTaskDesc, CDataKey::eq, L"nothing", {}},
        {CScriptTaskRow::keyTaskDesc, CDataKey::eq, L"' OR '1'='1", {}},
        {CScriptTaskRow::keyMaxTaskTime, CDataKey::ge, L"70", {2, 3}},
        {CScriptTaskRow::keyTaskConfigId, CDataKey::ne, L"2", {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kirva::WideToUtf8(c.value));
        CScriptTaskRow probe;
        probe.m_description = c.value;
        probe.m_maxTaskTime = static_cast<DWORD>(std::wcstoul(c.value.c_str(), nullptr, 10));
        probe.m_taskConfigId = probe.m_maxTaskTime;
        CScriptTaskTable table(&m_db);
        table.SetOrderBy(1, true);
        ASSERT_EQ(table.Retrieve(probe.makeKey(c.field, c.op)), S_OK) << kirva::WideToUtf8(table.lastError());
        std::vector<DWORD> got;
        for (std::size_t i = 0; i < table.rowCount(); ++i)
            got.push_back(table.at(i).m_taskConfigId);
        EXPECT_EQ(got, c.configs);
        long count = -1;
        EXPECT_EQ(table.Count(count, probe.makeKey(c.field, c.op)), S_OK);
        EXPECT_EQ(count, static_cast<long>(c.configs.size()));
        EXPECT_EQ(table.rowCount(), 0u) << "Count drops the rows";
    }
}

TEST_P(BoundTable, OrderDescending)
{
    addScripts(3);
    CScriptTaskTable table(&m_db);
    table.SetOrderBy(std::vector<int>{3}, false);
    EXPECT_EQ(table.orderBy(), L" ORDER BY TaskConfiguration.TaskDesc DESC ");
    ASSERT_EQ(table.Retrieve(nullptr), S_OK);
    ASSERT_EQ(table.rowCount(), 3u);
    EXPECT_EQ(table.at(0).m_description, L"axb");
    EXPECT_EQ(table.at(2).m_description, L"a_b");
    table.SetOrderBy(std::vector<int>{}, true);
    EXPECT_EQ(table.orderBy(), L"");
}

TEST_P(BoundTable, WriteCutsTheDescriptionAndKeepsOddValues)
{
    addScripts(1);
    CScriptTaskTable table(&m_db);
    ASSERT_EQ(table.Retrieve(nullptr), S_OK);
    ASSERT_EQ(table.rowCount(), 1u);
    const std::wstring script = L"<s a=\"it's\">; DROP TABLE ScriptTasks; -- ? $1 %s</s>";
    table.at(0).m_description = std::wstring(200, L'd');
    table.at(0).m_script = script;
    ASSERT_EQ(table.FlushToDatabase(), S_OK) << kirva::WideToUtf8(table.lastError());
    EXPECT_EQ(table.at(0).m_description, std::wstring(128, L'd')) << "cut in the row itself";
    const auto rows = query(L"SELECT XMLScript, TaskDesc FROM ScriptTasks, TaskConfiguration WHERE "
                            L"ScriptTasks.TaskConfigId = TaskConfiguration.TaskConfigId");
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(kvtdb::ValueText(rows.rows[0][0]), script);
    EXPECT_EQ(kvtdb::ValueText(rows.rows[0][1]), std::wstring(128, L'd'));
}

TEST_P(BoundTable, NewRowGetsTheKeyTheServerGave)
{
    addScripts(2);
    CScriptTaskTable table(&m_db);
    const std::size_t at = table.CreateRow();
    EXPECT_EQ(table.at(at).recordPosition(), -1);
    table.at(at).m_taskConfigId = 3;
    table.at(at).m_script = L"<new/>";
    table.at(at).m_scriptTaskId = 999;  // never written: the server chooses
    ASSERT_EQ(table.FlushToDatabase(at), S_OK) << kirva::WideToUtf8(table.lastError());
    const auto rows = query(L"SELECT ScriptTaskId FROM ScriptTasks WHERE XMLScript = ?", {L"<new/>"});
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(table.at(at).m_scriptTaskId, static_cast<DWORD>(kvtdb::ValueInteger(rows.rows[0][0])));
    EXPECT_EQ(table.at(at).m_scriptTaskId, 3u);
    EXPECT_EQ(table.at(at).m_description, L"a_c") << "the joined values were read back";
    EXPECT_EQ(table.at(at).recordPosition(), 0);
}

TEST_P(BoundTable, NullDateIsWrittenBackAsNull)
{
    addScripts(2);
    CScriptTaskTable table(&m_db);
    table.SetOrderBy(0, true);
    ASSERT_EQ(table.Retrieve(nullptr), S_OK);
    ASSERT_TRUE(table.at(1).m_lastModified.isNull());
    table.at(0).m_lastModified = TDateTime();
    ASSERT_EQ(table.FlushToDatabase(), S_OK) << kirva::WideToUtf8(table.lastError());
    const auto rows = query(L"SELECT COUNT(*) FROM TaskConfiguration WHERE LastModifiedDate IS NULL");
    EXPECT_EQ(kvtdb::ValueInteger(rows.rows[0][0]), 2);
}

TEST_P(BoundTable, RemoveRenumbersTheRowsBehind)
{
    addScripts(3);
    CScriptTaskTable table(&m_db);
    table.SetOrderBy(0, true);
    ASSERT_EQ(table.Retrieve(nullptr), S_OK);
    ASSERT_EQ(table.RemoveFromDatabase(1), S_OK) << kirva::WideToUtf8(table.lastError());
    ASSERT_EQ(table.rowCount(), 3u);
    EXPECT_EQ(table.at(0).recordPosition(), 0);
    EXPECT_EQ(table.at(1).recordPosition(), -1);
    EXPECT_EQ(table.at(2).recordPosition(), 1);
    EXPECT_EQ(kvtdb::ValueInteger(query(L"SELECT COUNT(*) FROM ScriptTasks").rows[0][0]), 2);
    EXPECT_EQ(kvtdb::ValueInteger(query(L"SELECT COUNT(*) FROM TaskConfiguration").rows[0][0]), 3)
        << "joined rows stay";
    // The row behind still writes to its own record.
    table.at(2).m_script = L"<third/>";
    ASSERT_EQ(table.FlushToDatabase(2), S_OK) << kirva::WideToUtf8(table.lastError());
    EXPECT_EQ(
        kvtdb::ValueInteger(
            query(L"SELECT COUNT(*) FROM ScriptTasks WHERE XMLScript = '<third/>' AND TaskConfigId = 3").rows[0][0]),
        1);
    EXPECT_EQ(table.RemoveFromDatabase(1), S_OK) << "a row without record is left alone";
}

TEST_P(BoundTable, RequeryDropsRowsFromTheFront)
{
    addScripts(5);
    CScriptTaskTable table(&m_db);
    table.SetOrderBy(0, true);
    ASSERT_EQ(table.Retrieve(nullptr), S_OK);
    ASSERT_EQ(table.rowCount(), 5u);
    const CDataRow* third = &table.row(2);
    exec(L"DELETE FROM ScriptTasks WHERE XMLScript IN ('<script n=\"1\"/>', '<script n=\"4\"/>')");
    ASSERT_EQ(table.Requery(), S_OK) << kirva::WideToUtf8(table.lastError());
    ASSERT_EQ(table.rowCount(), 3u);
    EXPECT_EQ(&table.row(0), third) << "the first two row objects were deleted";
    EXPECT_EQ(table.at(0).m_script, L"<script n=\"2\"/>");
    EXPECT_EQ(table.at(1).m_script, L"<script n=\"3\"/>");
    EXPECT_EQ(table.at(2).m_script, L"<script n=\"5\"/>");
    EXPECT_EQ(table.at(2).recordPosition(), 2);
}

TEST_P(BoundTable, RowChangedBySomeoneElseIsNotOverwritten)
{
    addScripts(1);
    CScriptTaskTable table(&m_db);
    ASSERT_EQ(table.Retrieve(nullptr), S_OK);
    exec(L"UPDATE ScriptTasks SET XMLScript = '<theirs/>'");
    table.at(0).m_script = L"<mine/>";
    EXPECT_TRUE(FAILED(table.FlushToDatabase()));
    EXPECT_NE(table.lastError().find(L"Row cannot be located for updating"), std::wstring::npos)
        << kirva::WideToUtf8(table.lastError());
    EXPECT_EQ(kvtdb::ValueText(query(L"SELECT XMLScript FROM ScriptTasks").rows[0][0]), L"<theirs/>");
    EXPECT_EQ(
        kvtdb::ValueText(query(L"SELECT TaskDesc FROM TaskConfiguration WHERE TaskConfigId = 1").rows[0][0]), L"a_b")
        << "the whole write was rolled back";
}

TEST_P(BoundTable, ClosedDatabaseGivesAbort)
{
    CAdoDatabase closed(m_connString);
    CScriptTaskTable table(&closed);
    long count = 7;
    const std::function<void()> calls[] = {[&] { table.Retrieve(nullptr); }, [&] { table.Count(count); }};
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no COM error";
        } catch (const kvtdb::CDbError& e) {
            EXPECT_EQ(e.code(), E_ABORT);
        }
    }
    EXPECT_EQ(count, 0);
}

KIRVA_DB_BACKENDS(BoundTable);

}  // namespace
