#include "scanner/export/IndiceGen.h"

#include "ExportDbFixture.h"

#include <set>
#include <thread>

namespace {

using export_tests::ExportDbTest;
using kirva::testing::LogCapture;

class IndiceGen : public ExportDbTest
{
protected:
    long long nextKey(const wchar_t* table)
    {
        return number(L"SELECT NextValidIndice FROM ValidIndicies WHERE TableName = ?", {std::wstring(table)});
    }
};

TEST_P(IndiceGen, FirstCallCreatesTheRow)
{
    LogCapture log;
    CIndiceGen scans(L"SiteProperties");
    EXPECT_EQ(scans.getNewKeys(1), CIndiceGen::Keys(1, 1));
    EXPECT_EQ(nextKey(L"SiteProperties"), 2);
    EXPECT_EQ(scans.firstKey(), 1u);
    EXPECT_EQ(scans.lastKey(), 1u);
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Creating new row in ValidIndicies: SiteProperties = 2"));
    EXPECT_EQ(scans.getNewKeys(1), CIndiceGen::Keys(2, 2));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"Setting existing row in ValidIndicies: SiteProperties = 3"));
}

TEST_P(IndiceGen, StoredNextKeyStartsTheBlock)
{
    struct Case
    {
        long long stored;
        int count;
        CIndiceGen::Keys keys;
        long long next;
    };
    const Case cases[] = {{100, 5, {100, 104}, 105}, {0, 3, {1, 3}, 4}, {-7, 2, {1, 2}, 3}};
    for (const Case& c : cases) {
        execute(L"DELETE FROM ValidIndicies");
        execute(L"INSERT INTO ValidIndicies VALUES ('ResourceProperties', " + std::to_wstring(c.stored) + L")");
        CIndiceGen resources(L"ResourceProperties");
        EXPECT_EQ(resources.getNewKeys(c.count), c.keys) << c.stored;
        EXPECT_EQ(nextKey(L"ResourceProperties"), c.next) << c.stored;
    }
}

TEST_P(IndiceGen, NothingAskedTouchesNoDatabase)
{
    nameCatalog(L"kirva_no_such_catalog");
    LogCapture log;
    CIndiceGen resources(L"ResourceProperties");
    EXPECT_EQ(resources.getNewKeys(0), CIndiceGen::Keys(0, 0));
    EXPECT_EQ(resources.getNewKeys(-3), CIndiceGen::Keys(0, 0));
    EXPECT_FALSE(log.contains(kirva::log::ERROR, L"CIndiceGen"));
    CIndiceGen unnamed(L"");
    EXPECT_EQ(unnamed.getNewKeys(4), CIndiceGen::Keys(0, 0));
    EXPECT_TRUE(log.containsError(L"CIndiceGen::getNewKeys called with empty table name!"));
}

TEST_P(IndiceGen, UnreachableDatabaseGivesNoKeys)
{
    if (postgres())
        nameCatalog(m_catalog->params().catalog, L"/nonexistent/kirva-socket-folder");  // no server there
    else
        nameCatalog(L"no such catalog");
    LogCapture log;
    CIndiceGen scans(L"SiteProperties");
    EXPECT_EQ(scans.getNewKeys(1), CIndiceGen::Keys(0, 0));
    EXPECT_TRUE(log.containsError(L"CIndiceGen::getNewKeys failed to open a connection."));
}

// A write the database refuses reserves nothing: the keys computed are not
// handed out, and the row stays as it was.
TEST_P(IndiceGen, RefusedWriteHandsOutNothing)
{
    execute(L"INSERT INTO ValidIndicies VALUES ('ResourceProperties', 40)");
    if (postgres())
        execute(L"CREATE FUNCTION kirva_refuse() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN RAISE EXCEPTION "
                L"'refused'; END$$; CREATE TRIGGER kirva_refuse BEFORE UPDATE ON ValidIndicies FOR EACH ROW "
                L"EXECUTE FUNCTION kirva_refuse()");
    else
        execute(L"CREATE TRIGGER kirva_refuse BEFORE UPDATE ON ValidIndicies BEGIN SELECT RAISE(ABORT, 'refused'); "
                L"END");
    LogCapture log;
    CIndiceGen resources(L"ResourceProperties");
    EXPECT_EQ(resources.getNewKeys(5), CIndiceGen::Keys(0, 0));
    EXPECT_EQ(nextKey(L"ResourceProperties"), 40);
    CIndiceGen scans(L"SiteProperties");
    EXPECT_EQ(scans.getNewKeys(1), CIndiceGen::Keys(0, 0));
    EXPECT_EQ(nextKey(L"SiteProperties"), -1) << "the new row went with the refused write";
    EXPECT_TRUE(log.containsError(L"CIndiceGen::getNewKeys failed to reserve keys in ValidIndicies"));
}

// Reservations made at the same time from several connections never share a key.
TEST_P(IndiceGen, ConcurrentReservationsNeverOverlap)
{
    constexpr int kThreads = 4;
    constexpr int kCalls = 15;
    std::vector<std::vector<CIndiceGen::Keys>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i)
                blocks[t].push_back(CIndiceGen(L"ResourceProperties").getNewKeys(3));
        });
    for (auto& thread : threads)
        thread.join();
    std::set<DWORD> keys;
    for (const auto& list : blocks)
        for (const auto& [first, last] : list) {
            ASSERT_EQ(last, first + 2);
            for (DWORD k = first; k <= last; ++k)
                EXPECT_TRUE(keys.insert(k).second) << "key " << k << " handed out twice";
        }
    EXPECT_EQ(keys.size(), std::size_t{kThreads * kCalls * 3});
    EXPECT_EQ(*keys.begin(), 1u);
    EXPECT_EQ(nextKey(L"ResourceProperties"), kThreads * kCalls * 3 + 1);
}

KIRVA_DB_BACKENDS(IndiceGen);

}  // namespace
