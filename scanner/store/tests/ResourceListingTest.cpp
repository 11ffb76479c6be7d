#include "StoreFixture.h"

#include "scanner/store/ResourceListing.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace store_tests;
using kirva::testing::LogCapture;

namespace {

class ResourceListingTest : public StoreTest
{
protected:
    void SetUp() override { ASSERT_TRUE(m_store.open(m_path)); }
    // Record n: status, kind, location and its one answer's code; it links to two pages.
    void add(LONG n, int status, LONG kind, LONG location, LONG code)
    {
        CDataCaddy record = MakeRecord(n);
        record.setStatus(status);
        record.setKind(kind);
        record.setField(L"location", &location, kFieldLong);
        record.addRemoteRequest(CDataCaddy::kGet, code, 0, {}, {}, {}, {}, {});
        record.addOutbound(MakeLink(n + 100));
        record.addOutbound(MakeLink(n + 200));
        ASSERT_TRUE(m_store.insert(record)) << n;
    }
    std::string listing(bool external)
    {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        PrintResourceListing(m_store, external, out);
        std::fclose(out);
        const std::unique_ptr<char, decltype(&std::free)> hold(text, &std::free);
        return std::string(text, size);
    }
    static std::string Page(LONG n) { return kirva::WideToUtf8(PageUri(n)); }
    CDataStore m_store;
};

// Every record once, in file order, whether read from the file or still in
// the cache: a parsed page has a PARSED line, an external record is listed
// only on request, a broken one counts; a damaged record is left out.
TEST_F(ResourceListingTest, ListsEveryRecordOnceInFileOrder)
{
    add(1, 1, 1, 0, 200);  // a page whose links were read
    add(2, 0, 1, 0, 404);  // broken
    add(3, 1, 4, 0, 200);  // an image
    add(4, 0, 1, 1, 0);    // external, broken
    add(5, 1, 1, 0, 301);
    add(6, 1, 1, 0, 200);
    m_store.cacheAll();
    // Record 2 outgrows its block and moves to the end of the file.
    CDataCaddy* grown = nullptr;
    ASSERT_TRUE(m_store.findById(2, grown));
    for (LONG target = 300; target < 400; ++target)
        grown->addOutbound(MakeLink(target));
    m_store.releaseCaddy(grown);
    ASSERT_TRUE(m_store.updateCaddy(2));
    m_store.releaseCache();
    CDynBinBuffer garbage;
    garbage.appendString(L"not a tree");
    ASSERT_TRUE(m_store.writeEntry(L"3", garbage));
    // Record 6 is visited in the cache, with a change not yet written.
    CDataCaddy* cached = nullptr;
    ASSERT_TRUE(m_store.findById(6, cached));
    cached->setStatus(0);
    m_store.releaseCaddy(cached);

    std::string order;
    m_store.beginEnumeration();
    for (CDataCaddy record; m_store.enumNext(record);)
        order += std::to_string(record.getResourceId());
    ASSERT_EQ(order, "14562");  // 3 is damaged

    LogCapture log;
    const auto expected = [&](bool external) {
        std::string lines;
        for (const char id : order)
        {
            const LONG n = id - '0';
            if (n == 4 && !external)
                continue;
            const char* code = n == 2 ? "404" : n == 4 ? "0" : n == 5 ? "301" : "200";
            lines += "STATUS " + std::string(code) + ' ' + Page(n) + '\n';
            if (n == 1 || n == 5)
                lines += "PARSED " + Page(n) + '\n';
        }
        return lines + (external ? "BROKEN 3\n" : "BROKEN 2\n");
    };
    EXPECT_EQ(listing(false), expected(false));
    EXPECT_EQ(listing(true), expected(true));
}

// Without external records the index's location of a record in the file
// decides whether it is read at all: it follows the record's last write, and
// a record still in the cache is judged by its own location.
TEST_F(ResourceListingTest, AnExternalRecordIsKnownByTheLocationLastWritten)
{
    add(1, 1, 4, 0, 200);
    add(2, 1, 4, 1, 200);
    add(3, 1, 4, 1, 200);
    add(4, 1, 4, 1, 200);
    m_store.cacheAll();
    m_store.releaseCache();
    const auto setLocation = [&](LONG id, LONG location) {
        CDataCaddy* record = nullptr;
        ASSERT_TRUE(m_store.findById(id, record));
        record->setField(L"location", &location, kFieldLong);
        m_store.releaseCaddy(record);
    };
    setLocation(1, 1);  // written: external from now on
    ASSERT_TRUE(m_store.updateCaddy(1));
    setLocation(4, 0);  // written: inside the site from now on
    ASSERT_TRUE(m_store.updateCaddy(4));
    m_store.releaseCache();
    setLocation(3, 0);  // inside the site, in the cache only

    const auto line = [](LONG n) { return "STATUS 200 " + Page(n) + '\n'; };
    EXPECT_EQ(listing(false), line(3) + line(4) + "BROKEN 0\n");
    EXPECT_EQ(listing(true), line(1) + line(2) + line(3) + line(4) + "BROKEN 0\n");
}

}  // namespace
