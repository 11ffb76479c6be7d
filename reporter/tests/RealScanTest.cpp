// The Reporter attached to the real adaptor (its registered library) after
// the real engine executable scanned a site of the test's own HTTP server:
// the columns, rows, sort and filter of the engine's lists, and the HTML
// report set written with the shipped templates.
#include "reporter/tests/FakeScanningObject.h"
#include "reporter/tests/ReportFiles.h"

#include "adaptor/AdaptorInterfaces.h"
#include "common/startup/StartupParms2.h"
#include "common/xtree/XTree.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "platform/core/TextConv.h"
#include "reporter/CustomReports.h"
#include "reporter/HtmlReportSettings.h"
#include "testing/ComServers.h"
#include "testing/HttpTestServer.h"
#include "testing/Process.h"

#include <sys/prctl.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace reporter_test;
using namespace std::chrono_literals;
using kirva::testing::HttpRequest;
using kirva::testing::HttpResponse;
namespace fs = std::filesystem;

// The site below /site/: two pages hold broken links, one of them with "&" in
// its address; a redirection and an image.
const std::map<std::string, std::string>& SitePages()
{
    static const std::map<std::string, std::string> pages = {
        {"/site/index.htm",
         "<html><head><title>Home</title></head><body><a href=\"b.htm\">b</a><a href=\"c.htm\">c</a>"
         "<a href=\"gone.htm\">gone</a><a href=\"gone&amp;x.htm\">gone x</a><a href=\"moved.htm\">moved</a>"
         "<img src=\"logo.gif\"></body></html>"},
        {"/site/b.htm", "<html><head><title>B</title></head><body><a href=\"missing.htm\">m</a></body></html>"},
        {"/site/c.htm", "<html><head><title>C</title></head><body><a href=\"index.htm\">home</a></body></html>"},
    };
    return pages;
}

class ReporterOverARealScan : public Reporter
{
protected:
    void SetUp() override
    {
        Reporter::SetUp();
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        kirva::com::SetActivationTimeout(10s);
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_ENGINE_SERVER, "-RegServer"})), 0);
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_ADAPTOR_LIBRARY), S_OK);
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY), S_OK);
        for (const auto& [path, body] : SitePages()) {
            const std::string text = body;
            m_server.handle(path, [text](const HttpRequest&) { return HttpResponse::text(200, text); });
        }
        m_server.handle("/site/logo.gif", [](const HttpRequest&) { return HttpResponse::text(200, "GIF89a", "image/gif"); });
        m_server.handle("/site/moved.htm", [](const HttpRequest&) { return HttpResponse::redirect(301, "c.htm"); });
        m_reports = fs::path(home.path()) / "reports";
        scanThroughTheAdaptor();
    }
    // The engine process ends with the last release, before the test's
    // folder goes.
    void TearDown() override
    {
        const pid_t engine = kirva::testing::LocalServerPid(engine_identity::kClassId);
        reporter->ReleaseScanningObject();
        m_adaptor.reset();
        if (engine > 0) {
            EXPECT_EQ(kirva::testing::WaitForExit(engine, 20s), 0);
        }
        Reporter::TearDown();
    }

    std::string url(const std::string& page) const { return m_server.url("/site/") + page; }

    // Creates the adaptor as programs do and scans the site to its end; the
    // HTML reports of the scan go to m_reports.
    void scanThroughTheAdaptor()
    {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(L"adaptor.RovIvirovi", &clsid), S_OK);
        ASSERT_EQ(kirva::com::CreateInstance(clsid, CLSCTX_INPROC_SERVER, m_adaptor), S_OK);
        CStartupParms2 settings;
        settings.start_URI = kirva::AnsiToWide(url("index.htm"));
        settings.site_map = kirva::AnsiToWide(home.path() + "/site.xkvt");
        settings.num_scanning_threads = 2;
        CXTreeNode* location = settings.extended_settings.findIndexEntry(L"html_reportlocation");
        ASSERT_NE(location, nullptr);
        location->setText(CStdStr(m_reports.wstring()));
        CStdStr document;
        settings.writeText(document);
        ASSERT_EQ(m_adaptor->StartScan(document), S_OK);
        INT status = 0;
        for (int i = 0; i < 1200 && status != 5; ++i) {
            std::this_thread::sleep_for(50ms);
            ASSERT_EQ(m_adaptor->GetScanStatus(&status), S_OK);
        }
        ASSERT_EQ(status, 5) << "the scan did not end";
        ASSERT_EQ(reporter->SetScanningObject(m_adaptor.get()), S_OK);
    }

    // Every row of the current report, as the Reporter hands them.
    std::vector<std::vector<std::string>> rows()
    {
        std::vector<std::vector<std::string>> out;
        EXPECT_EQ(reporter->EnumReset(), S_OK);
        VARIANT row;
        INT image = 0;
        LONG item = 0;
        while (reporter->EnumNext(&row, &image, &item) == S_OK) {
            const auto* cells = row.get<SafeArray<BSTR>>();
            if (!cells)
                break;
            auto& texts = out.emplace_back();
            for (const BSTR& cell : *cells)
                texts.push_back(kirva::WideToUtf8(cell));
        }
        return out;
    }
    // The cells of one column of every row.
    std::set<std::string> column(std::size_t index)
    {
        std::set<std::string> cells;
        for (const auto& row : rows())
            if (index < row.size())
                cells.insert(row[index]);
        return cells;
    }

    kirva::testing::HttpTestServer m_server;
    ComPtr<IRivOdarozu2> m_adaptor;
    fs::path m_reports;
};

TEST_F(ReporterOverARealScan, EngineColumnsRowsSortAndFilterThroughTheAdaptor)
{
    // The engine's 28 columns under the report type's rules.
    ASSERT_EQ(reporter->SelectReport(5), S_OK);
    EXPECT_EQ(columnTitles(), (std::vector<CStdStr>{L"Path", L"File Name", L"Extension", L"Size", L"Last Modified",
                                                    L"Width", L"Height"}));
    EXPECT_EQ(flagged(&IReporter::IsFieldRequired), std::set<int>{0});
    EXPECT_EQ(flagged(&IReporter::IsFieldHidden), (std::set<int>{24, 25}));
    EXPECT_EQ(title(), L"Image Files");
    EXPECT_EQ(column(0), std::set<std::string>{url("logo.gif")});

    // The HTML pages (those not found among them) with the count the engine
    // reports, and a move of a column that the engine's rows follow: Path,
    // File Name, Extension, Title, Author ... becomes File Name, Extension,
    // Title, Author, Path ...
    ASSERT_EQ(reporter->SelectReport(3), S_OK);
    EXPECT_EQ(title(), L"HTML Pages");
    INT count = -1;
    EXPECT_EQ(reporter->NumberOfItemsInReport(&count), S_OK);
    EXPECT_EQ(count, 6);
    ASSERT_EQ(reporter->MoveColumn(0, 4), S_OK);
    INT id = -1;
    ASSERT_EQ(reporter->GetColumnIDFromPos(2, &id), S_OK);
    EXPECT_EQ(id, 4);
    ASSERT_EQ(reporter->GetColumnIDFromPos(4, &id), S_OK);
    EXPECT_EQ(id, 0);
    std::map<std::string, std::string> titles;
    for (const auto& row : rows())
        if (row.size() > 4)
            titles[row[4]] = row[2];
    EXPECT_EQ(titles, (std::map<std::string, std::string>{{url("index.htm"), "Home"},
                                                          {url("b.htm"), "B"},
                                                          {url("c.htm"), "C"},
                                                          {url("gone.htm"), "n/a"},
                                                          {url("gone&x.htm"), "n/a"},
                                                          {url("missing.htm"), "n/a"}}))
        << "the pages not found are listed with the pages";

    // Sorted by the title, then kept where the path equals b.htm: positions
    // are the display's, the engine gets the field ids.
    ASSERT_EQ(reporter->SortAndFilter(2, 99, L"", 2), S_OK);
    std::vector<std::string> sorted;
    for (const auto& row : rows())
        sorted.push_back(row.at(2));
    EXPECT_EQ(sorted, (std::vector<std::string>{"n/a", "n/a", "n/a", "Home", "C", "B"})) << "descending titles";
    ASSERT_EQ(reporter->SortAndFilter(2, 4, kirva::AnsiToWide(url("b.htm")), 1 | 4), S_OK);
    EXPECT_EQ(reporter->NumberOfItemsInReport(&count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(column(4), std::set<std::string>{url("b.htm")});

    // The links not found: the broken links of both pages with their codes.
    ASSERT_EQ(reporter->SelectReport(17), S_OK);
    std::map<std::string, std::string> codes;
    for (const auto& row : rows())
        if (row.size() > 1)
            codes[row[0]] = row[1];
    EXPECT_EQ(codes, (std::map<std::string, std::string>{
                         {url("gone.htm"), "404"}, {url("gone&x.htm"), "404"}, {url("missing.htm"), "404"}}));

    // The layouts and the session as they are stored.
    EXPECT_EQ(ini(L"Reporter Session", L"LastReport"), L"3");
    EXPECT_EQ(ini(L"HTML Pages", L"ci_version"), L"1");
    EXPECT_EQ(ini(L"HTML Pages", L"Size"), L"28");

    // A custom report on the links not found, in a new Reporter on the same
    // adaptor: it starts on the report left last and shows its base type's
    // rows.
    CustomReportArray custom(CReporter::GetIniFileName());
    custom.definitions().push_back({L"Missing pages", L"", 17, 45});
    custom.Store();
    const ComPtr<CReporter> next = MakeComObject<CReporter>();
    INT type = 0;
    ASSERT_EQ(next->get_ReportType(&type), S_OK);
    EXPECT_EQ(type, 3);
    ASSERT_EQ(next->SetScanningObject(m_adaptor.get()), S_OK);
    ASSERT_EQ(next->SelectReport(45), S_OK);
    BSTR name;
    ASSERT_EQ(next->get_Title(&name), S_OK);
    EXPECT_EQ(name, L"Missing pages");
    EXPECT_EQ(next->NumberOfItemsInReport(&count), S_OK);
    EXPECT_EQ(count, 3);
}

// The shipped templates over the scan: well-formed pages; the broken links
// are counted and named on the summary and in the lists it links to.
TEST_F(ReporterOverARealScan, ShippedTemplatesWriteTheReportSetOfTheScan)
{
    BSTR templates = html_reports::DefaultTemplateFolder();
    BSTR root = L"";
    ASSERT_EQ(reporter->GenerateHTMLReports(2, &templates, &root), S_OK);
    const std::set<std::string> expected = {"summary.html", "problems.html", "sitestats.html", "broken_links.html",
                                            "pgswbroken_links.html", "broken_anchors.html", "pgswbroken_anchors.html",
                                            "sentrels.html", "orphans.html", "permmoved.html", "slowpages.html"};
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(m_reports))
        if (entry.is_regular_file())
            written.insert(entry.path().filename().string());
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(fs::exists(m_reports / "Images" / "logo.svg"));

    const std::string site = url("");
    for (const std::string& page : expected) {
        SCOPED_TRACE(page);
        const std::string html = Read(m_reports / page);
        ASSERT_FALSE(html.empty());
        EXPECT_TRUE(IsWellFormedHtml(html));
        EXPECT_NE(html.find(site + "index.htm"), std::string::npos) << "every page names the scan's start";
    }
    const std::string summary = Read(m_reports / "summary.html");
    EXPECT_NE(summary.find("href=\"broken_links.html\""), std::string::npos);
    EXPECT_NE(summary.find("href=\"pgswbroken_links.html\""), std::string::npos);
    for (const std::string& broken : {site + "gone.htm", site + "gone&amp;x.htm", site + "missing.htm"})
        EXPECT_NE(summary.find("<td>" + broken + "</td>"), std::string::npos) << "the summary names " << broken;
    const std::string links = Read(m_reports / "broken_links.html");
    for (const std::string& broken : {site + "gone.htm", site + "gone&amp;x.htm", site + "missing.htm"})
        EXPECT_NE(links.find(broken), std::string::npos) << broken;
    const std::string pages = Read(m_reports / "pgswbroken_links.html");
    for (const std::string& page : {site + "index.htm", site + "b.htm"})
        EXPECT_NE(pages.find("<td>" + page + "</td>"), std::string::npos) << page;
    EXPECT_NE(Read(m_reports / "permmoved.html").find("<td>" + site + "moved.htm</td>"), std::string::npos);
    // The same list as report data: the engine's rows as XML text.
    BSTR data;
    ASSERT_EQ(reporter->DumpReportDataToXMLBuffer(&data, 33), S_OK);
    const std::string xml = kirva::WideToUtf8(data);
    EXPECT_NE(xml.find("<number_of_items>3</number_of_items>"), std::string::npos) << xml;
    for (const std::string& broken : {site + "gone.htm", site + "gone&amp;x.htm", site + "missing.htm"})
        EXPECT_NE(xml.find("<report_row><Path>" + broken + "</Path><HTTP_Code>404</HTTP_Code>"), std::string::npos)
            << broken;
    // The site's counts, recounted from the records at the end of the scan.
    EXPECT_NE(summary.find("<th>Broken links</th>\n<td>3</td>"), std::string::npos) << summary;
    EXPECT_NE(summary.find("<th>Pages with broken links</th>\n<td>2</td>"), std::string::npos);
    // The counts the Reporter takes from its own lists.
    EXPECT_NE(summary.find("<th>Permanently moved pages</th>\n<td>1</td>"), std::string::npos);
    EXPECT_NE(summary.find("<th>Slow pages</th>\n<td>0</td>"), std::string::npos);
}

}  // namespace
