// Comparing two scans held in two real stores: the node comparison table,
// local against web scans, orphans, page names, and the four pages written
// from templates of the test's own (and from the shipped ones).
#include "common/db/ComponentPrefs.h"
#include "common/db/ConnString.h"
#include "common/runtime/Registry.h"
#include "common/uri/Uri.h"
#include "platform/core/TextConv.h"
#include "scanner/compare/SiteComparison.h"
#include "scanner/record/DataCaddy.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/record/UriAnalyzer.h"
#include "scanner/report/VantrelReports.h"
#include "scanner/store/DataStore.h"
#include "testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>

using namespace vt_compare;
using vt_reports::CVantrelReports;

namespace {

constexpr std::int64_t kDay1 = 1700000000;
constexpr std::int64_t kDay2 = 1700086400;

// One scan: its settings, store, report data and the records to be stored.
struct Site
{
    CStartupParms2 parameters;
    CDataStore store;
    CVantrelReports reports{&store};
    std::list<CDataCaddy> records;
    SiteProperties properties;
};

struct Page
{
    const wchar_t* url;
    int status;
    LONG kind;
    LONG size;
    std::int64_t modified;
    const wchar_t* md5;
    int location = 0;
    LONG code = 0;  // of the one request made, if any
};

std::string Narrow(const CStdStr& text) { return kirva::WideToUtf8(text); }

// The first "<NAME>" of upper-case letters, digits and "_" in the text.
CStdStr LeftPlaceholder(const CStdStr& text)
{
    for (std::size_t open = text.find(L'<'); open != CStdStr::npos; open = text.find(L'<', open + 1))
    {
        std::size_t end = open + 1;
        while (end < text.size() && (std::iswupper(text[end]) || std::iswdigit(text[end]) || text[end] == L'_'))
            ++end;
        if (end > open + 1 && end < text.size() && text[end] == L'>')
            return text.substr(open, end - open + 1);
    }
    return {};
}

class CompareTest : public ::testing::Test
{
protected:
    CompareTest()
    {
        CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\RivOdarozu2", L"server");
        kvtprefs::resetProcessState();
        CRegistry(kvtdb::kDefaultConnectionKey).setString(L"DbCatalogName", L"compare_prefs");
        UriAnalyzer::reset();
        m_folder = CStdStr(m_home.path().c_str());
        std::filesystem::create_directories(m_home.path() + "/out");
        std::filesystem::create_directories(m_home.path() + "/local");
        std::filesystem::create_directories(m_home.path() + "/tpl");
    }
    ~CompareTest() override
    {
        m_base.store.close();
        m_comp.store.close();
        CDataCaddy::setStartupParameters(nullptr);
        UriAnalyzer::reset();
        kvtprefs::resetProcessState();
        CKirvaRunTime::StopRuntime();
    }

    void open(Site& site, const CStdStr& start, const wchar_t* file)
    {
        site.parameters.start_URI = start;
        site.parameters.resolveStartLocation();
        site.store.open(m_folder + L"/" + file);
    }
    CStdStr localUrl(const wchar_t* name) const { return m_folder + L"/local/" + name; }

    void add(Site& site, LONG id, const Page& page)
    {
        CDataCaddy::setStartupParameters(&site.parameters);
        LinkProperty link;
        link.m_pUri = createURIObject(page.url, {}, true, false, 0);
        link.m_nKind = page.kind;
        CDataCaddy& record = site.records.emplace_back(link);
        record.setResourceId(id);
        record.setStatus(page.status);
        int location = page.location;
        record.setField(L"location", &location, kFieldInt);
        record.setFileSize(static_cast<ULONG>(page.size));
        if (page.modified)
            record.setLastModified(page.modified);
        record.setMd5(page.md5);
        if (page.code)
            record.addRemoteRequest(CDataCaddy::kGet, page.code, 0, {}, {}, {}, {}, {});
    }
    // Stores settings, properties and records, then builds the report data.
    void build(Site& site, std::int64_t start)
    {
        CDataCaddy::setStartupParameters(&site.parameters);
        site.store.storeStartupParameters(site.parameters);
        for (CDataCaddy& record : site.records)
            ASSERT_TRUE(site.store.insert(record));
        site.records.clear();
        site.properties.scan_start_time.time = start;
        site.properties.scan_end_time.time = start + 60;
        site.store.storeSiteProperties(site.properties);
        // False only for a store without records.
        site.reports.buildFromStore();
    }
    // The same pages in both scans.
    void addBoth(LONG id, const Page& page)
    {
        add(m_base, id, page);
        add(m_comp, id, page);
    }

    std::unique_ptr<CSiteComparison> compare(const CStdStr& templates)
    {
        auto comparison = std::make_unique<CSiteComparison>(&m_base.store, &m_comp.store, &m_base.reports,
                                                            &m_comp.reports, &m_base.parameters, &m_comp.parameters,
                                                            m_folder + L"/out/");
        comparison->setReportHomePage(L"report.htm");
        m_mainPage = comparison->compareSites(templates);
        return comparison;
    }

    void writeTemplate(const char* name, const std::string& text)
    {
        std::ofstream(m_home.path() + "/tpl/" + name, std::ios::binary) << text;
    }
    // Templates whose every part can be told apart in the pages.
    void writeTestTemplates()
    {
        writeTemplate("tplcompare.htm",
                      "S<ADDED_HTML>,<ADDED_IMAGES>,<ADDED_ORPHAN>,<ADDED_EXTERNAL>,<ADDED_OTHER>,<ADDED_TOTAL>;"
                      "<DELETED_HTML>,<DELETED_IMAGES>,<DELETED_ORPHAN>,<DELETED_EXTERNAL>,<DELETED_OTHER>,"
                      "<DELETED_TOTAL>;<MODIFIED_HTML>,<MODIFIED_IMAGES>,<MODIFIED_ORPHAN>,<MODIFIED_EXTERNAL>,"
                      "<MODIFIED_OTHER>,<MODIFIED_TOTAL>;<TOTAL_TOTAL>|<BASELINE_LEVELS>/<COMPARISON_LEVELS>|"
                      "<BASELINE_HTML>/<COMPARISON_HTML>|<BASELINE_STARTTIME>");
        std::string list = "<!--HEADER-->H[<TITLESTRING>]<!--/HEADER-->ignored";
        for (const char* name : {"HTML", "IMAGES", "ORPHAN", "EXTERNAL", "OTHER"})
            list += std::string("<DO") + name + "><!--HEAD" + name + "-->(" + name + "<!--/HEAD" + name +
                    "--><REPEAT>[<" + (std::string(name) == "ORPHAN" ? "ORPHAN" : name == std::string("IMAGES") ? "IMAGE" : name) +
                    "LINK>|<REFERENCES>|<LINKSIZE>]</REPEAT><!--FOOT" + name + "-->)<!--/FOOT" + name + "--></DO" +
                    name + ">";
        list += "<!--FOOTER-->F<!--/FOOTER-->";
        writeTemplate("tplcompadded.htm", list);
        std::string modified = "<!--HEADER-->M<!--/HEADER-->";
        for (const char* name : {"HTML", "IMAGES", "ORPHAN", "EXTERNAL", "OTHER"})
            modified += std::string("<DO") + name + "><!--HEAD" + name + "-->(" + name + "<!--/HEAD" + name +
                        "--><REPEAT>[<HTMLLINK>|<LASTMODCHANGE>|<SIZECHANGE>|<RETURNCODECHANGE>]</REPEAT><!--FOOT" +
                        name + "-->)<!--/FOOT" + name + "--></DO" + name + ">";
        modified += "<!--FOOTER-->F<!--/FOOTER-->";
        writeTemplate("tplcompmodified.htm", modified);
    }

    // A page file: its byte-order mark checked, its text returned.
    CStdStr page(const CStdStr& path)
    {
        std::ifstream in(Narrow(path), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_GE(bytes.size(), 2u) << Narrow(path);
        if (bytes.size() < 2)
            return {};
        EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << Narrow(path);
        return CStdStr(kirva::Utf16LEToWide(bytes.data() + 2, bytes.size() - 2));
    }

    // The addresses of a list, one behind the other.
    static std::string Keys(const std::vector<CSiteComparison::Node>& nodes)
    {
        std::string keys;
        for (const auto& node : nodes)
            keys += Narrow(node.url()) + " ";
        return keys;
    }
    static std::string Keys(const std::vector<CSiteComparison::NodePair>& pairs)
    {
        std::string keys;
        for (const auto& pair : pairs)
            keys += Narrow(pair.first.url()) + " ";
        return keys;
    }

    kirva::testing::TempHome m_home;
    CStdStr m_folder;
    Site m_base;
    Site m_comp;
    CStdStr m_mainPage;
};

std::string Urls(std::initializer_list<CStdStr> urls)
{
    std::string text;
    for (const CStdStr& url : urls)
        text += Narrow(url) + " ";
    return text;
}

TEST_F(CompareTest, NodeComparisonTable)
{
    open(m_base, L"http://127.0.0.1/index.htm", L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm", L"comp.kdb");
    const wchar_t* h1 = L"11111111111111111111111111111111";
    const wchar_t* h2 = L"22222222222222222222222222222222";
    // Equal size and equal known date: not modified, whatever the digest.
    add(m_base, 1, {L"http://127.0.0.1/a.htm", 1, 1, 100, kDay1, h1});
    add(m_comp, 1, {L"http://127.0.0.1/a.htm", 1, 1, 100, kDay1, h2});
    // HTML of equal size with other dates: modified only by its digest.
    add(m_base, 2, {L"http://127.0.0.1/b.htm", 1, 1, 100, kDay1, h1});
    add(m_base, 3, {L"http://127.0.0.1/c.htm", 1, 1, 100, kDay1, h1});
    add(m_comp, 3, {L"http://127.0.0.1/c.htm", 1, 1, 100, kDay2, h2});
    add(m_comp, 2, {L"http://127.0.0.1/b.htm", 1, 1, 100, kDay2, h1});
    // An image in that case, and one without dates: modified.
    add(m_base, 4, {L"http://127.0.0.1/d.gif", 1, 3, 100, kDay1, h1, 0, 200});
    add(m_comp, 4, {L"http://127.0.0.1/d.gif", 1, 3, 100, kDay2, h1, 0, 203});
    addBoth(5, {L"http://127.0.0.1/e.png", 1, 30, 100, 0, h1});
    // Sizes: 0 against 50 is modified, 0 and 0 is not, 100 against 200 is.
    add(m_base, 6, {L"http://127.0.0.1/f.htm", 1, 1, 0, kDay1, h1});
    add(m_comp, 6, {L"http://127.0.0.1/f.htm", 1, 1, 50, kDay1, h1});
    addBoth(7, {L"http://127.0.0.1/g.htm", 1, 1, 0, kDay1, h1});
    add(m_base, 8, {L"http://127.0.0.1/n.pdf", 1, 6, 100, kDay1, h1});
    add(m_comp, 8, {L"http://127.0.0.1/n.pdf", 1, 6, 200, kDay1, h1});
    // Excluded by robots.txt in one scan: deleted, or added the other way round.
    add(m_base, 9, {L"http://127.0.0.1/h.htm", 1, 1, 100, kDay1, h1});
    add(m_comp, 9, {L"http://127.0.0.1/h.htm", 4, 1, 0, 0, L""});
    add(m_base, 10, {L"http://127.0.0.1/i.htm", 4, 1, 0, 0, L""});
    add(m_comp, 10, {L"http://127.0.0.1/i.htm", 1, 1, 100, kDay1, h1});
    // Broken in the baseline, fetched now: nothing.
    add(m_base, 11, {L"http://127.0.0.1/j.htm", 0, 1, 0, 0, L""});
    add(m_comp, 11, {L"http://127.0.0.1/j.htm", 1, 1, 100, kDay1, h1});
    // In one scan only.
    add(m_comp, 12, {L"http://127.0.0.1/k.htm", 1, 1, 100, kDay1, h1});
    add(m_base, 13, {L"http://127.0.0.1/l.zip", 1, 12, 100, kDay1, h1});
    add(m_comp, 14, {L"http://127.0.0.2/x.htm", 1, 1, 100, kDay1, h1, 1});
    add(m_base, 15, {L"http://127.0.0.1/m.jpg", 1, 4, 100, kDay1, h1});
    build(m_base, kDay1);
    build(m_comp, kDay2);

    writeTestTemplates();
    kirva::testing::LogCapture log;
    const auto comparison = compare(m_folder + L"/tpl");
    EXPECT_EQ(Keys(comparison->modified()[kHtml]), Urls({L"http://127.0.0.1/c.htm", L"http://127.0.0.1/f.htm"}));
    EXPECT_EQ(Keys(comparison->modified()[kImages]), Urls({L"http://127.0.0.1/d.gif", L"http://127.0.0.1/e.png"}));
    EXPECT_EQ(Keys(comparison->modified()[kOther]), Urls({L"http://127.0.0.1/n.pdf"}));
    EXPECT_TRUE(comparison->modified()[kExternal].empty());
    EXPECT_EQ(Keys(comparison->deleted()[kHtml]), Urls({L"http://127.0.0.1/h.htm"}));
    EXPECT_EQ(Keys(comparison->deleted()[kImages]), Urls({L"http://127.0.0.1/m.jpg"}));
    EXPECT_EQ(Keys(comparison->deleted()[kOther]), Urls({L"http://127.0.0.1/l.zip"}));
    EXPECT_EQ(Keys(comparison->added()[kHtml]), Urls({L"http://127.0.0.1/i.htm", L"http://127.0.0.1/k.htm"}));
    EXPECT_EQ(Keys(comparison->added()[kExternal]), Urls({L"http://127.0.0.2/x.htm"}));
    EXPECT_TRUE(comparison->added()[kOrphans].empty());
    EXPECT_TRUE(comparison->deleted()[kOrphans].empty());
    EXPECT_TRUE(comparison->modified()[kOrphans].empty());
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"report node  not found in site2: "));
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"compare looking for "));

    // The summary counts in the groups' category order, then the list pages.
    const CStdStr summary = page(m_mainPage);
    EXPECT_EQ(summary.substr(0, summary.find(L'|')), L"S2,0,0,1,0,3;1,1,0,0,1,3;2,2,0,0,1,5;11") << Narrow(summary);
    EXPECT_TRUE(comparison->failedPages().empty());

    const CStdStr added = page(comparison->addedPage());
    EXPECT_EQ(added.substr(0, 15), L"H[Added Files](") << Narrow(added);
    EXPECT_EQ(std::count(added.begin(), added.end(), L'('), 2);  // HTML and external heads, once each
    EXPECT_NE(added.find(L"||0.10 KB]\n"), CStdStr::npos) << Narrow(added);  // no references
    EXPECT_EQ(added.substr(added.size() - 1), L"F");
    const CStdStr modified = page(comparison->modifiedPage());
    // The size cell of the image with equal sizes stays plain; its dates differ and are red.
    EXPECT_NE(modified.find(L"[http://127.0.0.1/d.gif|<font color=#FF0000>"), CStdStr::npos) << Narrow(modified);
    EXPECT_NE(modified.find(L"|0.10 KB<br>0.10 KB|<font color=#FF0000>200<br>203</font>]"), CStdStr::npos)
        << Narrow(modified);
    EXPECT_NE(modified.find(L"[http://127.0.0.1/e.png|n/a<br>n/a|0.10 KB<br>0.10 KB|<br>]"), CStdStr::npos);
    EXPECT_NE(modified.find(L"|<font color=#FF0000>n/a<br>0.05 KB</font>|"), CStdStr::npos) << Narrow(modified);
}

TEST_F(CompareTest, IdenticalScansGiveZeroCountsAndEmptyLists)
{
    open(m_base, L"http://127.0.0.1/index.htm", L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm", L"comp.kdb");
    for (Site* site : {&m_base, &m_comp})
    {
        add(*site, 1, {L"http://127.0.0.1/index.htm", 1, 1, 1234, kDay1, L"1"});
        add(*site, 2, {L"http://127.0.0.1/logo.gif", 1, 3, 300, kDay1, L"2"});
        site->properties.num_levels = 2;
        site->properties.kind_counters[1] = 12345;
        build(*site, kDay1);
    }
    writeTestTemplates();
    const auto comparison = compare(m_folder + L"/tpl");
    const CStdStr summary = page(m_mainPage);
    const CStdStr expectedStart = CSiteComparison::formatTime(kDay1);
    EXPECT_EQ(summary, L"S0,0,0,0,0,0;0,0,0,0,0,0;0,0,0,0,0,0;0|2/2|12,345/12,345|" + expectedStart);
    EXPECT_EQ(page(comparison->addedPage()), L"H[Added Files]F");
    EXPECT_EQ(page(comparison->deletedPage()), L"H[Deleted Files]F");
    EXPECT_EQ(page(comparison->modifiedPage()), L"MF");
}

TEST_F(CompareTest, DifferentStartTimesAndValuesAreRed)
{
    open(m_base, L"http://127.0.0.1/index.htm", L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm", L"comp.kdb");
    addBoth(1, {L"http://127.0.0.1/index.htm", 1, 1, 10, kDay1, L"1"});
    m_base.properties.num_levels = 3;
    m_comp.properties.num_levels = 3;
    m_base.properties.kind_counters[1] = 999;
    m_comp.properties.kind_counters[1] = 1000;
    build(m_base, kDay1);
    build(m_comp, kDay2);
    writeTestTemplates();
    compare(m_folder + L"/tpl");
    const CStdStr summary = page(m_mainPage);
    EXPECT_NE(summary.find(L"|3/3|<font color=#FF0000>999</font>/<font color=#FF0000>1,000</font>|<font color=#FF0000>"),
              CStdStr::npos)
        << Narrow(summary);
}

TEST_F(CompareTest, LocalScanAgainstWebScanMatchesThroughRebasingAndSkipsOrphans)
{
    open(m_base, L"http://127.0.0.1/index.htm", L"base.kdb");
    open(m_comp, localUrl(L"index.htm"), L"comp.kdb");
    ASSERT_EQ(m_comp.parameters.home_page_type, 2);
    add(m_base, 1, {L"http://127.0.0.1/index.htm", 1, 1, 10, kDay1, L"1"});
    add(m_base, 2, {L"http://127.0.0.1/a.htm", 1, 1, 10, kDay1, L"2"});
    add(m_base, 3, {L"http://127.0.0.1/gone.htm", 1, 1, 10, kDay1, L"3"});
    add(m_base, 4, {L"http://127.0.0.2/out.htm", 1, 1, 10, kDay1, L"4", 1});
    add(m_comp, 1, {localUrl(L"index.htm").c_str(), 1, 1, 10, kDay1, L"1"});
    add(m_comp, 2, {localUrl(L"a.htm").c_str(), 1, 1, 10, kDay1, L"2"});
    add(m_comp, 3, {localUrl(L"new.htm").c_str(), 1, 1, 10, kDay1, L"5"});
    add(m_comp, 4, {L"http://127.0.0.2/out.htm", 1, 1, 10, kDay1, L"4", 1});
    add(m_comp, 5, {localUrl(L"lonely.htm").c_str(), 1, 1, 10, kDay1, L"6"});
    build(m_base, kDay1);
    build(m_comp, kDay1);
    // The orphan record names files by their "Path" column.
    const auto lonely = m_comp.reports.findNode(createURIObject(localUrl(L"lonely.htm"), {}, true, false, 0)->key());
    ASSERT_TRUE(lonely);
    ASSERT_TRUE(m_comp.store.saveOrphans(L"<orphans><file><path>" + lonely->column(vt_reports::kColPath) +
                                         L"</path></file></orphans>"));

    kirva::testing::LogCapture log;
    const auto comparison = compare(m_folder + L"/tpl");
    EXPECT_EQ(Keys(comparison->deleted()[kHtml]), Urls({L"http://127.0.0.1/gone.htm"}));
    EXPECT_EQ(Keys(comparison->added()[kHtml]), Urls({L"file://" + localUrl(L"new.htm")}));
    EXPECT_TRUE(comparison->added()[kExternal].empty());
    EXPECT_TRUE(comparison->deleted()[kExternal].empty());
    EXPECT_TRUE(log.contains(kirva::log::TRACE, L"converted to "));
}

TEST_F(CompareTest, WebScanAgainstLocalBaselineMatchesThroughRebasing)
{
    open(m_base, localUrl(L"index.htm"), L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm", L"comp.kdb");
    add(m_base, 1, {localUrl(L"index.htm").c_str(), 1, 1, 10, kDay1, L"1"});
    add(m_base, 2, {localUrl(L"old.htm").c_str(), 1, 1, 10, kDay1, L"2"});
    add(m_base, 3, {localUrl(L"a.htm").c_str(), 1, 1, 10, kDay1, L"3"});
    add(m_comp, 1, {L"http://127.0.0.1/index.htm", 1, 1, 10, kDay1, L"1"});
    add(m_comp, 2, {L"http://127.0.0.1/new.htm", 1, 1, 10, kDay1, L"4"});
    add(m_comp, 3, {L"http://127.0.0.1/a.htm", 1, 1, 20, kDay1, L"3"});
    build(m_base, kDay1);
    build(m_comp, kDay1);
    const auto comparison = compare(m_folder + L"/tpl");
    EXPECT_EQ(Keys(comparison->deleted()[kHtml]), Urls({L"file://" + localUrl(L"old.htm")}));
    EXPECT_EQ(Keys(comparison->added()[kHtml]), Urls({L"http://127.0.0.1/new.htm"}));
    EXPECT_EQ(Keys(comparison->modified()[kHtml]), Urls({L"file://" + localUrl(L"a.htm")}));
}

TEST_F(CompareTest, AddedPageShowsReferencesAndOrphanedReferences)
{
    open(m_base, L"http://127.0.0.1/index.htm", L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm", L"comp.kdb");
    add(m_base, 1, {L"http://127.0.0.1/index.htm", 1, 1, 10, kDay1, L"1"});
    add(m_comp, 1, {L"http://127.0.0.1/index.htm", 1, 1, 10, kDay1, L"1"});
    add(m_comp, 2, {L"http://127.0.0.1/new.htm", 1, 1, 10, kDay1, L"2"});
    add(m_comp, 3, {L"http://127.0.0.1/pic.gif", 1, 3, 2048, kDay1, L"3"});
    build(m_base, kDay1);
    build(m_comp, kDay1);
    ASSERT_TRUE(m_comp.reports.AddInbound(m_comp.reports.findNode(createURIObject(L"http://127.0.0.1/pic.gif", {}, true,
                                                                                   false, 0)->key())->key(),
                                          L"http://127.0.0.1/index.htm", L"", 1, {}));
    m_comp.reports.AddInbound(createURIObject(L"http://127.0.0.1/pic.gif", {}, true, false, 0)->key(),
                              L"http://127.0.0.1/new.htm", L"", 1, {});
    writeTestTemplates();
    const auto comparison = compare(m_folder + L"/tpl");
    const CStdStr added = page(comparison->addedPage());
    EXPECT_NE(added.find(L"(IMAGES["), CStdStr::npos) << Narrow(added);
    EXPECT_NE(added.find(L">http://127.0.0.1/index.htm</a><br>\nThis is an orphan.<br>\n|2.00 KB]"), CStdStr::npos)
        << Narrow(added);
}

TEST_F(CompareTest, PageNames)
{
    open(m_base, L"http://127.0.0.1/index.htm", L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm", L"comp.kdb");
    build(m_base, 0);
    struct Case
    {
        const wchar_t* output;
        const wchar_t* home;
        const wchar_t* main;
        const wchar_t* base;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"/srv/out/", L"home.htm", L"/srv/out/home.htm", L"/srv/out/home", L"/srv/out/"},
        {L"/srv/out/", L"/srv/reports/report", L"/srv/reports/report.htm", L"/srv/reports/report", L"/srv/reports/"},
        {L"/srv/out", L"/srv/r/index.html", L"/srv/r/index.html", L"/srv/r/index", L"/srv/r/"},
    };
    for (const Case& c : cases)
    {
        CSiteComparison comparison(&m_base.store, &m_comp.store, &m_base.reports, &m_comp.reports, &m_base.parameters,
                                   &m_comp.parameters, c.output);
        comparison.setReportHomePage(c.home);
        EXPECT_EQ(comparison.mainPage(), c.main);
        EXPECT_EQ(comparison.addedPage(), CStdStr(c.base) + L"_a.htm");
        EXPECT_EQ(comparison.deletedPage(), CStdStr(c.base) + L"_d.htm");
        EXPECT_EQ(comparison.modifiedPage(), CStdStr(c.base) + L"_m.htm");
        EXPECT_EQ(comparison.reportFolder(), c.folder);
    }
    // Without site properties the default names are not joined with the output path.
    CSiteComparison noProperties(&m_comp.store, &m_comp.store, &m_comp.reports, &m_comp.reports, &m_comp.parameters,
                                 &m_comp.parameters, L"/srv/out/");
    EXPECT_EQ(noProperties.mainPage(), L"comparison.htm");
    CSiteComparison joined(&m_base.store, &m_base.store, &m_base.reports, &m_base.reports, &m_base.parameters,
                           &m_base.parameters, L"/srv/out/");
    EXPECT_EQ(joined.mainPage(), L"/srv/out/comparison.htm");
    EXPECT_EQ(joined.deletedPage(), L"/srv/out/comparison_d.htm");
    // A missing store: nothing is compared or written.
    CSiteComparison missing(&m_base.store, nullptr, &m_base.reports, nullptr, &m_base.parameters, &m_base.parameters,
                            L"/srv/out/");
    EXPECT_TRUE(missing.compareSites(L"/nowhere").empty());
}

TEST_F(CompareTest, PageThatCannotBeCreatedIsSkippedAndReported)
{
    open(m_base, L"http://127.0.0.1/index.htm", L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm", L"comp.kdb");
    build(m_base, kDay1);
    build(m_comp, kDay1);
    writeTestTemplates();
    // The added page's name is taken by a folder.
    std::filesystem::create_directories(m_home.path() + "/out/report_a.htm");
    kirva::testing::LogCapture log;
    const auto comparison = compare(m_folder + L"/tpl");
    EXPECT_EQ(comparison->failedPages(), std::vector<CStdStr>{comparison->addedPage()});
    EXPECT_TRUE(log.contains(kirva::log::ERROR, L"report_a.htm"));
    EXPECT_EQ(page(comparison->deletedPage()), L"H[Deleted Files]F");
    EXPECT_EQ(page(comparison->modifiedPage()), L"MF");
}

TEST_F(CompareTest, MissingTemplatesGiveTheMarkAndOneLineFeedPerRow)
{
    open(m_base, L"http://127.0.0.1/index.htm", L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm", L"comp.kdb");
    add(m_base, 1, {L"http://127.0.0.1/a.htm", 1, 1, 10, kDay1, L"1"});
    add(m_base, 2, {L"http://127.0.0.1/b.gif", 1, 3, 10, kDay1, L"2"});
    build(m_base, kDay1);
    build(m_comp, kDay1);
    const auto comparison = compare(m_folder + L"/no-templates");
    EXPECT_EQ(page(m_mainPage), L"");
    EXPECT_EQ(page(comparison->addedPage()), L"");
    EXPECT_EQ(page(comparison->deletedPage()), L"\n\n");
    EXPECT_EQ(page(comparison->modifiedPage()), L"");
}

TEST_F(CompareTest, HostileAddressIsEncodedInEveryShippedPage)
{
    const CStdStr hostile = L"\"><script>alert(1)</script>";
    open(m_base, L"http://127.0.0.1/index.htm?q=" + hostile, L"base.kdb");
    open(m_comp, L"http://127.0.0.1/index.htm?q=" + hostile, L"comp.kdb");
    add(m_base, 1, {(L"http://127.0.0.1/del.htm?q=" + hostile).c_str(), 1, 1, 10, kDay1, L"1"});
    add(m_comp, 2, {(L"http://127.0.0.1/add.htm?q=" + hostile).c_str(), 1, 1, 10, kDay1, L"2"});
    add(m_base, 3, {(L"http://127.0.0.1/mod.htm?q=" + hostile).c_str(), 1, 3, 10, kDay1, L"3"});
    add(m_comp, 3, {(L"http://127.0.0.1/mod.htm?q=" + hostile).c_str(), 1, 3, 20, kDay1, L"3"});
    build(m_base, kDay1);
    build(m_comp, kDay2);
    const auto comparison = compare(CompareTemplateFolder());
    ASSERT_EQ(comparison->added()[kHtml].size(), 1u);
    ASSERT_EQ(comparison->deleted()[kHtml].size(), 1u);
    ASSERT_EQ(comparison->modified()[kImages].size(), 1u);
    for (const CStdStr& path : {comparison->mainPage(), comparison->addedPage(), comparison->deletedPage(),
                                comparison->modifiedPage()})
    {
        const CStdStr text = page(path);
        EXPECT_GT(text.size(), 200u) << Narrow(path);
        EXPECT_EQ(text.find(L"<script"), CStdStr::npos) << Narrow(text);
        // Every placeholder of the shipped templates is filled.
        EXPECT_EQ(Narrow(LeftPlaceholder(text)), "") << Narrow(text);
        EXPECT_NE(text.find(L"&lt;script&gt;"), CStdStr::npos) << Narrow(text);
    }
}

}  // namespace
