// Orphan files of a local folder: found after the crawl, stored or fetched as
// the scan's settings say, and kept in the site map as "Orphans".
#include "ScanFixture.h"

#include "common/crypt/MD5.h"
#include "scanner/master/Orphans.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace master_tests;

namespace {

class Orphans : public ScanFixture
{
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        for (const char* folder : {"site", "site/lonely", "site/mixed", "site/private", "site/empty"})
            std::filesystem::create_directory(m_home.path() + "/" + folder);
        WriteFile("site/index.html", "<html><body><a href=\"a.html\">a</a> <a href=\"mixed/linked.html\">m</a> "
                                     "<a href=\"private/secret.html\">p</a></body></html>");
        WriteFile("site/a.html", "<html><body>a</body></html>");
        WriteFile("site/mixed/linked.html", "<html><body>linked</body></html>");
        WriteFile("site/mixed/o.html", "<html><body>o</body></html>");
        WriteFile("site/orphan.html", "<html><body><a href=\"gone.html\">gone</a></body></html>");
        WriteFile("site/lonely/x.html", "<html><body>x</body></html>");
        WriteFile("site/lonely/y.gif", "GIF89a");
        WriteFile("site/lonely/z.xyz", "not read: a kind that is not parsed");
        WriteFile("site/private/secret.html", "<html><body>secret</body></html>");
        WriteFile("site/private/other.html", "<html><body>other</body></html>");
        WriteFile("outside.html", "<html><body>outside</body></html>");
        // Neither a link out of the site nor a FIFO is ever read.
        ::symlink((m_home.path() + "/outside.html").c_str(), (m_home.path() + "/site/link.html").c_str());
        ::symlink(m_home.path().c_str(), (m_home.path() + "/site/up").c_str());
        ::mkfifo((m_home.path() + "/site/pipe.html").c_str(), 0600);
    }
    CStartupParms2 SiteSettings(bool parseOrphans)
    {
        CStartupParms2 parameters = Settings(FileUrl("site/index.html"));
        parameters.parse_orphans = parseOrphans;
        parameters.exclude_paths2.push_back({L"*/private/*", 0, 0});
        return parameters;
    }
    std::wstring Path(const std::string& path) { return kirva::AnsiToWide(m_home.path() + "/" + path); }
    CStdStr Md5OfText(const std::string& text)
    {
        CDynBinBuffer buffer;
        buffer.append(text.data(), static_cast<DWORD>(text.size()));
        return MD5HexOfBuffer(buffer);
    }
    static std::wstring Entry(const std::wstring& path, const std::wstring& md5, bool file)
    {
        return L"<orphan><path>" + path + L"</path>" + (md5.empty() ? L"<md5/>" : L"<md5>" + md5 + L"</md5>") +
               L"<bParsed>" + (file ? L"1" : L"0") +
               L"</bParsed></orphan>";
    }
    // The request type of the record's one request row; -1 without one.
    LONG RequestType(const std::string& url)
    {
        const auto uri = createURIObject(kirva::AnsiToWide(url), L"", true, true, 0);
        ResourceIndexEntry entry;
        CDataCaddy* record = nullptr;
        if (!uri || !Store().getIndexEntryByUri(uri->key(), entry) || !Store().findById(entry.m_nResourceId, record))
            return -1;
        CXTreeNode* row = record->getTree().findFirst(L"request");
        const CXTreeNode* type = row ? CXTree::findChild(row, L"request_type", nullptr, nullptr, nullptr, true) : nullptr;
        const LONG value = type ? type->asLong() : -1;
        Store().releaseCaddy(record);
        return value;
    }
};

TEST_F(Orphans, StoredAtOnceAndListed)
{
    ASSERT_TRUE(m_engine->start(1, SiteSettings(false)));
    EXPECT_EQ(Final(), (Event{7, L"Scan completed normally."}));

    const auto unparsed = createURIObject(Path("site/lonely/z.xyz"), L"", true, false, 0);
    const std::wstring expected =
        L"<orphans>" + Entry(Path("site/empty/"), L"", false) +
        Entry(Path("site/lonely/x.html"), Md5OfText("<html><body>x</body></html>"), true) +
        Entry(Path("site/lonely/y.gif"), Md5OfText("GIF89a"), true) +
        Entry(Path("site/lonely/z.xyz"), MD5HexOfText(unparsed->key().c_str()), true) +
        Entry(Path("site/lonely/"), L"", false) +
        Entry(Path("site/mixed/o.html"), Md5OfText("<html><body>o</body></html>"), true) +
        Entry(Path("site/orphan.html"), Md5OfText("<html><body><a href=\"gone.html\">gone</a></body></html>"), true) +
        L"</orphans>";
    EXPECT_EQ(kirva::WideToUtf8(Store().loadOrphans()), kirva::WideToUtf8(expected));

    for (const char* orphan : {"site/lonely/x.html", "site/lonely/y.gif", "site/mixed/o.html", "site/orphan.html"}) {
        EXPECT_EQ(Field(FileUrl(orphan), L"status"), 1) << orphan;
        EXPECT_EQ(RequestType(FileUrl(orphan)), 4) << orphan;
        EXPECT_EQ(Field(FileUrl(orphan), L"is_orphan"), 1) << orphan;
    }
    EXPECT_FALSE(Stored(FileUrl("site/gone.html"))) << "a stored orphan is not parsed";
    EXPECT_FALSE(Stored(FileUrl("site/private/other.html")));
    EXPECT_FALSE(Stored(FileUrl("site/link.html")));
    EXPECT_GT(Store().getVirtualHierarchy().numChildren(Path("site/lonely/"), nullptr), -1)
        << "orphan folders join the folder tree";
}

TEST_F(Orphans, QueuedToBeFetchedAndParsed)
{
    ASSERT_TRUE(m_engine->start(1, SiteSettings(true)));
    EXPECT_EQ(Final(), (Event{7, L"Scan completed normally."}));
    EXPECT_EQ(Field(FileUrl("site/orphan.html"), L"status"), 1);
    EXPECT_EQ(Field(FileUrl("site/gone.html"), L"status"), 0) << "the orphan's links were followed";
    EXPECT_EQ(Field(FileUrl("site/lonely/x.html"), L"status"), 1);
    EXPECT_EQ(Field(FileUrl("site/orphan.html"), L"is_orphan"), 1);
    EXPECT_EQ(Field(FileUrl("site/a.html"), L"is_orphan"), 0);
    EXPECT_NE(Store().loadOrphans().find(Entry(Path("site/lonely/"), L"", false)), CStdStr::npos);
}

TEST_F(Orphans, NoPassForAWebScan)
{
    CDataStore store;
    ASSERT_TRUE(store.open(Path("orphans.kdb")));
    CStartupParms2 parameters = Settings("http://127.0.0.1:1/index.html");
    OrphanList list;
    bool done = true;
    COrphanPass pass(store, parameters);
    EXPECT_FALSE(pass.ProcessOrphans(done, list));
    EXPECT_FALSE(done);
    EXPECT_TRUE(list.empty());
    pass.PublishOrphans(list);
    EXPECT_EQ(store.loadOrphans(), L"") << "no \"Orphans\" record";
}

}  // namespace
