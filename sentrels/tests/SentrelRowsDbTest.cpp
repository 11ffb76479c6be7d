// The rule and test rows as the scans database loads them.
#include "common/db/AdoDatabase.h"
#include "common/db/tests/DbTestCatalog.h"
#include "common/util/BinaryFile.h"
#include "sentrels/Sentrel.h"
#include "sentrels/SentrelTest.h"

#include <gtest/gtest.h>

TEST(SentrelRowsInTheDatabase, RuleAndTestRowsLoadIntoTheirTables)
{
    kirva::testing::TempHome home;
    kvtdb::testing::TestCatalog catalog(kvtdb::DbBackEnd::Sqlite);
    ASSERT_TRUE(catalog.ready());
    const ColumnSizes sizes = {{L"sentrelname", {64, 0}},      {L"sentreldescription", {256, 0}},
                                  {L"sentrelstatement", {256, 0}}, {L"sentrelcategory", {64, 0}},
                                  {L"testdescription", {256, 0}},  {L"regularexpression", {512, 0}}};
    CSentrel::Fields f;
    f.id = L"3";
    f.severity = L"2";
    f.name = std::wstring(80, L'n');
    f.description = L"two\r\nlines";
    f.statement = L"11 & 12";
    f.category = L"c";
    f.siteRule = L"5";
    const CSentrel rule(f);
    const CSentrelTest test(11, L"Presence of\tlink", L"<a\thref", 0, 2, 0, false, 1);

    const std::string rulesPath = home.path() + "/Sentrels.dat";
    const std::string testsPath = home.path() + "/SentrelTests.dat";
    {
        CBinaryFile rules(kirva::AnsiToWide(rulesPath), CBinaryFile::kWrite);
        ASSERT_TRUE(rule.appendBcpRow(rules, 42, L"\t", L"\r\n", sizes, MakeBcpSafe, 100));
        CBinaryFile tests(kirva::AnsiToWide(testsPath), CBinaryFile::kWrite);
        ASSERT_TRUE(test.appendBcpRow(tests, 42, L"\t", L"\r\n", sizes, MakeBcpSafe));
    }

    CConnString connection(true);
    CAdoDatabase db(connection);
    ASSERT_TRUE(db.OpenConnection(30));
    for (const auto& [table, path] : {std::pair{L"Sentrels", rulesPath}, std::pair{L"SentrelTests", testsPath}}) {
        long rows = 0;
        ASSERT_TRUE(db.ExecuteSql(kirva::fmt::Wide(L"BULK INSERT %s FROM '%S' WITH ( DATAFILETYPE = 'widechar', "
                                                   L"FIELDTERMINATOR = '\\t', MAXERRORS = 0,ROWTERMINATOR = '\\n' ) ",
                                                   table, path),
                                  &rows, 0));
        EXPECT_EQ(rows, 1) << table;
    }
    auto& driver = db.connection()->driver();
    const auto ruleRow = driver.query(L"SELECT SentrelID, ScanID, ResourceID, SentrelSeverity, SentrelName, "
                                      L"SentrelDescription, SentrelStatement, SentrelCategory FROM Sentrels",
                                      {}, 0);
    ASSERT_EQ(ruleRow.rows.size(), 1u);
    const auto& r = ruleRow.rows[0];
    EXPECT_EQ(kvtdb::ValueInteger(r[0]), 3);
    EXPECT_EQ(kvtdb::ValueInteger(r[1]), 42);
    EXPECT_EQ(kvtdb::ValueInteger(r[2]), 105);  // the stored id shifted by the caller's offset
    EXPECT_EQ(kvtdb::ValueText(r[4]), std::wstring(64, L'n'));
    EXPECT_EQ(kvtdb::ValueText(r[5]), L"two\rlines");
    EXPECT_EQ(kvtdb::ValueText(r[6]), L"11 & 12");

    const auto testRow = driver.query(L"SELECT SentrelTestID, ScanID, TestDescription, MatchCount, MatchOp, "
                                      L"RegexFlags, ChainedExpr, RegularExpression, Target FROM SentrelTests",
                                      {}, 0);
    ASSERT_EQ(testRow.rows.size(), 1u);
    const auto& t = testRow.rows[0];
    EXPECT_EQ(kvtdb::ValueInteger(t[0]), 11);
    EXPECT_EQ(kvtdb::ValueText(t[2]), L"Presence of link");
    EXPECT_EQ(kvtdb::ValueInteger(t[4]), 2);
    EXPECT_EQ(kvtdb::ValueText(t[7]), L"<a href");
    EXPECT_EQ(kvtdb::ValueInteger(t[8]), 1);
}
