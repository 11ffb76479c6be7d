// The HTML report run, the one-page report and the event-log entry over the
// tests' scanning object, with the XMLEmitter library registered: small
// templates that echo their parameters, and the shipped templates.
#include "reporter/tests/FakeScanningObject.h"
#include "reporter/tests/ReportFiles.h"

#include "common/startup/StartupParms2.h"
#include "platform/com/InprocServer.h"
#include "platform/core/SystemMessage.h"
#include "platform/core/TextConv.h"
#include "testing/SmallFileSystem.h"

#include <filesystem>
#include <fstream>
#include <cctype>

#include "reporter/tests/ScriptedDialogUi.h"

namespace {

using namespace reporter_test;
namespace fs = std::filesystem;

// Every parameter a page may receive, echoed as name=[value].
const char* const kParameters[] = {
    "broken_links", "pgswbroken_links", "broken_anchors", "pgswbroken_anchors", "sentrels", "slowpages",
    "permmoved", "orphans", "num_orphans", "num_permmoved", "num_slowpages", "PagesWFailedSentrels",
    "current_time_date", "root_report", "num_entries", "total_num_pages", "page_number", "failed_rules", "images",
    "broken_links_data"};

std::string EchoTemplate(const std::string& extra = "")
{
    std::string xsl = "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                      "<xsl:output method='text'/>";
    for (const char* p : kParameters)
        xsl += std::string("<xsl:param name='") + p + "' select=\"'-'\"/>";
    xsl += "<xsl:template match='/'>root=[<xsl:value-of select='name(/*)'/>]"
           "rows=[<xsl:value-of select='count(/*/report_row)'/>]"
           "first=[<xsl:value-of select='/*/report_row[1]/*[1]'/>]"
           "items=[<xsl:value-of select='/*/number_of_items'/>]";
    for (const char* p : kParameters)
        xsl += std::string(p) + "=[<xsl:value-of select='$" + p + "'/>]";
    return xsl + extra + "</xsl:template></xsl:stylesheet>";
}

void Write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The name=[value] pairs of an echoed page.
std::map<std::string, std::string> Echoed(const fs::path& page)
{
    std::map<std::string, std::string> values;
    const std::string text = Read(page);
    for (std::size_t start = 0, open; (open = text.find("=[", start)) != std::string::npos;) {
        const std::size_t close = text.find(']', open);
        if (close == std::string::npos)
            break;
        values[text.substr(start, open - start)] = text.substr(open + 2, close - open - 2);
        start = close + 1;
    }
    return values;
}

// "Www Mmm dd hh:mm:ss yyyy\n".
bool IsTimeText(const std::string& text)
{
    const std::string form = "Aaa Aaa 00 00:00:00 0000\n";
    if (text.size() != form.size())
        return false;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const char f = form[i], c = text[i];
        const auto u = static_cast<unsigned char>(c);
        const bool ok = f == '0' ? std::isdigit(u) : f == 'A' ? std::isupper(u) : f == 'a' ? std::islower(u) : c == f;
        if (!ok)
            return false;
    }
    return true;
}

class HtmlReports : public Reporter
{
protected:
    void SetUp() override
    {
        Reporter::SetUp();
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY), S_OK);
        root = home.path();
        out = root / "out";
        tpl = root / "tpl";
        for (const char* name : {"broken_links", "pgswbroken_links", "broken_anchors", "pgswbroken_anchors", "sentrels",
                                 "orphans", "permmoved", "slowpages", "summary", "problems", "sitestats"})
            Write(tpl / (std::string(name) + ".xsl"), EchoTemplate());
        Write(tpl / "Images" / "logo.png", "new image");
        for (const char* type : {"display_brokeninternal", "display_brokenexternal", "display_pageswithbroken",
                                 "display_brokenanchors", "display_hasbrokenanchors", "display_orphans",
                                 "display_moved", "display_slowdownloads", "display_sentrels"})
            flags[type] = true;
        scanning->counts.m_pages_with_failed_global_Sentrels = 7;
    }
    // Hands the scan over with these settings.
    void attachScan(const std::string& startUri, const fs::path& location)
    {
        CStartupParms2 parms;
        parms.start_URI = kirva::AnsiToWide(startUri);
        parms.extended_settings.clear();
        parms.extended_settings.addElement(L"extended_settings", L"", L"", true);
        for (const auto& [name, on] : flags)
            parms.extended_settings.addElement(kirva::AnsiToWide(name), on ? L"1" : L"0", L"extended_settings", true);
        parms.extended_settings.addElement(L"html_reportlocation", kirva::AnsiToWide(location.string()),
                                           L"extended_settings", true);
        CStdStr text;
        parms.writeText(text);
        scanning->startupParams = text;
        attach();
    }
    HRESULT generate(INT method, const std::wstring& rootFile, BSTR* result = nullptr,
                     const std::wstring& templates = L"")
    {
        BSTR templatePath = templates.empty() ? BSTR(kirva::AnsiToWide(tpl.string())) : BSTR(templates);
        BSTR file = rootFile;
        const HRESULT hr = reporter->GenerateHTMLReports(method, &templatePath, &file);
        if (result)
            *result = file;
        return hr;
    }
    std::set<std::string> pages() const
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(out, ec))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path root, out, tpl;
    std::map<std::string, bool> flags;
};

TEST_F(HtmlReports, ListsArePagedAndNamedAndEveryPageGetsItsParameters)
{
    scanning->rowsOf = {{37, 101}, {33, 100}, {34, 0}, {40, 3}, {39, 4}};
    scanning->cell = [](int, int row, std::size_t) -> CStdStr { return L"row " + std::to_wstring(row + 1); };
    // The summary counts the rows of the broken links' data file it is given.
    Write(tpl / "summary.xsl",
          EchoTemplate("listed=[<xsl:value-of select='count(document($broken_links_data)/*/report_row)'/>]"));
    attachScan("http://site.test/", out);
    BSTR rootPath;
    ASSERT_EQ(generate(2, L"", &rootPath), S_OK);
    EXPECT_EQ(rootPath, kirva::AnsiToWide((out / "summary.html").string()));

    const std::set<std::string> expected = {
        "Images", "broken_links.html", "broken_links2.html", "pgswbroken_links.html", "broken_anchors.html",
        "pgswbroken_anchors.html", "sentrels.html", "orphans.html", "permmoved.html", "slowpages.html",
        "slowpages2.html", "slowpages3.html", "summary.html", "problems.html", "sitestats.html"};
    EXPECT_EQ(pages(), expected);

    const struct
    {
        const char* page;
        const char* number;
        const char* total;
        const char* rows;
        const char* first;
        const char* items;
    } paged[] = {{"slowpages.html", "1", "3", "50", "row 1", "101"},
                 {"slowpages2.html", "2", "3", "50", "row 51", "101"},
                 {"slowpages3.html", "3", "3", "1", "row 101", "101"},
                 {"broken_links.html", "1", "2", "50", "row 1", "100"},
                 {"broken_links2.html", "2", "2", "50", "row 51", "100"},
                 {"pgswbroken_links.html", "1", "1", "0", "", "0"}};
    for (const auto& c : paged) {
        SCOPED_TRACE(c.page);
        auto v = Echoed(out / c.page);
        EXPECT_EQ(v["root"], "KIRVA_report_data");
        EXPECT_EQ(v["rows"], c.rows) << "every page transforms the rows of that page";
        EXPECT_EQ(v["first"], c.first);
        EXPECT_EQ(v["items"], c.items) << "the count of the whole list";
        EXPECT_EQ(v["broken_links_data"], "-");
        EXPECT_EQ(v["page_number"], c.number);
        EXPECT_EQ(v["total_num_pages"], c.total);
        EXPECT_EQ(v["num_entries"], "50");
        EXPECT_EQ(v["root_report"], "summary.html");
        EXPECT_EQ(v["slowpages"], "1");
        EXPECT_EQ(v["orphans"], "1");
        EXPECT_TRUE(IsTimeText(v["current_time_date"])) << v["current_time_date"];
        EXPECT_EQ(v["num_slowpages"], "-") << "not a list's parameter";
    }

    auto summary = Echoed(out / "summary.html");
    EXPECT_EQ(summary["root"], "KIRVA_site_statistics");
    EXPECT_EQ(summary["num_slowpages"], "101");
    EXPECT_EQ(summary["num_orphans"], "3");
    EXPECT_EQ(summary["num_permmoved"], "4");
    EXPECT_EQ(summary["PagesWFailedSentrels"], "7");
    EXPECT_EQ(summary["broken_links"], "1");
    EXPECT_EQ(summary["root_report"], "-");
    EXPECT_EQ(summary["broken_links_data"], (out / "broken_links.xml").string()) << "beside the pages";
    EXPECT_EQ(summary["listed"], "50") << "the first page of the broken links";
    EXPECT_EQ(Echoed(out / "problems.html")["broken_links_data"], "-");
    auto problems = Echoed(out / "problems.html");
    EXPECT_EQ(problems["num_slowpages"], "101");
    EXPECT_EQ(problems["root_report"], "summary.html");
    EXPECT_EQ(problems["PagesWFailedSentrels"], "-");
    auto stats = Echoed(out / "sitestats.html");
    EXPECT_EQ(stats["root_report"], "summary.html");
    EXPECT_TRUE(IsTimeText(stats["current_time_date"]));
    EXPECT_EQ(stats["num_orphans"], "-");
    EXPECT_EQ(stats["broken_links"], "-");
}

// A list of more pages than are written at one time: each page still has
// its own number and its own rows, and every page is there.
TEST_F(HtmlReports, EveryPageOfALongListHasItsOwnRows)
{
    scanning->rowsOf = {{33, 420}};
    scanning->cell = [](int, int row, std::size_t) -> CStdStr { return L"row " + std::to_wstring(row + 1); };
    attachScan("http://site.test/", out);
    ASSERT_EQ(generate(2, L""), S_OK);
    for (int page = 1; page <= 9; ++page) {
        SCOPED_TRACE(page);
        auto v = Echoed(out / ("broken_links" + (page > 1 ? std::to_string(page) : "") + ".html"));
        EXPECT_EQ(v["page_number"], std::to_string(page));
        EXPECT_EQ(v["total_num_pages"], "9");
        EXPECT_EQ(v["first"], "row " + std::to_string(50 * (page - 1) + 1));
        EXPECT_EQ(v["rows"], page < 9 ? "50" : "20");
    }
    EXPECT_FALSE(fs::exists(out / "broken_links10.html"));
}

// The example settings ask for 20 rows a page: the lists are paged by them.
TEST_F(HtmlReports, ListsArePagedByTheRowsPerPageOfTheScanSettings)
{
    std::string example = Read(KIRVA_EXAMPLE_SETTINGS);
    const std::size_t begin = example.find("<startup_parameters>");
    const std::string end = "</startup_parameters>";
    const std::size_t stop = example.find(end);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(stop, std::string::npos);
    std::string settings = example.substr(begin, stop + end.size() - begin);
    ASSERT_NE(settings.find("<problems_perpage>20</problems_perpage>"), std::string::npos);
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@SITE@", "http://site.test"},
                                      {"@OUT@", out.string()}})
        for (std::size_t at; (at = settings.find(mark)) != std::string::npos;)
            settings.replace(at, mark.size(), value);
    scanning->startupParams = kirva::AnsiToWide(settings);
    scanning->rowsOf = {{33, 45}};
    scanning->cell = [](int, int row, std::size_t) -> CStdStr { return L"row " + std::to_wstring(row + 1); };
    attach();
    ASSERT_EQ(generate(2, L""), S_OK);
    const struct
    {
        const char* page;
        const char* rows;
        const char* first;
    } paged[] = {{"broken_links.html", "20", "row 1"},
                 {"broken_links2.html", "20", "row 21"},
                 {"broken_links3.html", "5", "row 41"}};
    for (const auto& c : paged) {
        SCOPED_TRACE(c.page);
        auto v = Echoed(out / c.page);
        EXPECT_EQ(v["rows"], c.rows);
        EXPECT_EQ(v["first"], c.first);
        EXPECT_EQ(v["num_entries"], "20");
        EXPECT_EQ(v["total_num_pages"], "3");
    }
    EXPECT_FALSE(fs::exists(out / "broken_links4.html"));
}

TEST_F(HtmlReports, UnselectedListsRootNameOldPagesAndImages)
{
    flags["display_slowdownloads"] = false;
    flags["display_moved"] = false;
    flags["display_brokeninternal"] = false;
    flags["display_brokenexternal"] = false;
    scanning->rowsOf = {{37, 5}, {39, 6}};
    Write(out / "old.html", "stale");
    Write(out / "keep.txt", "other kind");
    Write(out / "Images" / "logo.png", "user's image");
    Write(out / "Images" / "old.html", "not a page");
    attachScan("http://site.test/", out.string() + "/");
    kirva::testing::LogCapture log;
    BSTR rootPath;
    ASSERT_EQ(generate(2, L"reports/index.html", &rootPath), S_OK);
    EXPECT_EQ(rootPath, kirva::AnsiToWide((out / "index.html").string())) << "one separator, folder part cut";

    const std::set<std::string> names = pages();
    EXPECT_FALSE(names.count("old.html"));
    EXPECT_TRUE(names.count("keep.txt"));
    EXPECT_FALSE(names.count("slowpages.html"));
    EXPECT_FALSE(names.count("permmoved.html"));
    EXPECT_FALSE(names.count("summary.html"));
    EXPECT_TRUE(fs::exists(out / "Images" / "old.html"));
    auto index = Echoed(out / "index.html");
    EXPECT_EQ(index["slowpages"], "0");
    EXPECT_EQ(index["permmoved"], "0");
    EXPECT_EQ(index["num_slowpages"], "0");
    EXPECT_EQ(index["num_permmoved"], "0");
    EXPECT_EQ(index["broken_links"], "0");
    EXPECT_EQ(index["broken_links_data"], "-") << "no list, no data file";
    EXPECT_FALSE(names.count("broken_links.html"));
    EXPECT_EQ(Echoed(out / "orphans.html")["root_report"], "index.html");
    EXPECT_EQ(Echoed(out / "problems.html")["root_report"], "index.html");

    EXPECT_EQ(Read(out / "Images" / "logo.png"), "user's image") << "never overwritten";
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Failed to copy\n"));
    log.clear();
    ASSERT_EQ(generate(2, L"index.html"), S_OK);
    EXPECT_TRUE(log.contains(kirva::log::WARNING, L"Failed to copy\n")) << "on every run";
}

TEST_F(HtmlReports, WithoutTransformerNothingIsWrittenOrDeleted)
{
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY, true), S_OK);
    Write(out / "old.html", "stale");
    attachScan("http://site.test/", out);
    kirva::testing::LogCapture log;
    BSTR rootPath;
    EXPECT_EQ(generate(2, L"", &rootPath), S_OK);
    EXPECT_TRUE(log.containsError(L"CReporter::GenerateStandardReports() - CoCreateInstance of XMLEmitter failed."));
    EXPECT_EQ(pages(), std::set<std::string>{"old.html"});
}

TEST_F(HtmlReports, FailuresOfPagesAndOfTheSiteProperties)
{
    fs::remove(tpl / "broken_anchors.xsl");                     // that kind is skipped quietly
    Write(tpl / "orphans.xsl", EchoTemplate("<xsl:message terminate='yes'>stop</xsl:message>"));
    scanning->countsResult = E_FAIL;
    attachScan("http://site.test/", out);
    kirva::testing::LogCapture log;
    ASSERT_EQ(generate(2, L""), S_OK);
    const std::set<std::string> names = pages();
    EXPECT_FALSE(names.count("broken_anchors.html"));
    EXPECT_TRUE(names.count("pgswbroken_anchors.html"));
    EXPECT_TRUE(names.count("slowpages.html")) << "the lists stay";
    EXPECT_FALSE(names.count("summary.html") || names.count("problems.html") || names.count("sitestats.html"));
    EXPECT_TRUE(log.containsError(L"CReporter::GenerateOrphansReport() - failed to generate report"));
    EXPECT_FALSE(log.containsError(L"CReporter::GenerateOrphansReport() - failed to generate report."));
}

TEST_F(HtmlReports, CurrentReportIsRestoredOrMovedOffTheHtmlTypes)
{
    attachScan("http://site.test/", out);
    for (const auto& [before, after] : {std::pair{35, 3}, {40, 40}, {12, 12}, {39, 3}}) {
        ASSERT_EQ(reporter->SelectReport(before), S_OK);
        ASSERT_EQ(generate(2, L""), S_OK);
        INT type = 0;
        reporter->get_ReportType(&type);
        EXPECT_EQ(type, after) << before;
    }
}

// A report folder whose disk fills during the set: the system's reason comes
// back, nothing is written after it and no root page is named.
TEST_F(HtmlReports, AFullDiskEndsTheSetWithTheSystemsReasonAndNamesNoRootPage)
{
    kirva::testing::SmallFileSystem small((root / "small").string());
    if (!small.mounted())
        GTEST_SKIP() << "an 8 MiB tmpfs cannot be mounted here (" << small.error() << "): run as root";
    out = root / "small" / "out";
    scanning->rowsOf = {{37, 2000}, {33, 2000}};
    scanning->cell = [](int, int row, std::size_t) -> CStdStr { return L"row " + std::to_wstring(row + 1); };
    attachScan("http://site.test/", out);
    struct Case
    {
        const char* name;
        std::size_t room;  // left on the disk before the set
    };
    for (const Case& c : {Case{"full", 0}, Case{"room for a few pages", 64 * 1024}}) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out);
        ASSERT_TRUE(small.Fill(c.room));
        BSTR rootPath = L"asked.html";
        const HRESULT hr = generate(2, rootPath, &rootPath);
        EXPECT_TRUE(FAILED(hr));
        std::wstring reason;
        kirva::SystemMessageText(static_cast<DWORD>(hr), reason);
        EXPECT_EQ(reason, L"No space left on device");
        EXPECT_EQ(rootPath, L"asked.html") << "no root page is named";
        const std::set<std::string> written = pages();
        EXPECT_EQ(written.count("asked.html"), 0u);
        EXPECT_EQ(written.count("problems.html"), 0u);
        EXPECT_EQ(written.count("sitestats.html"), 0u);
        // The last page of the first long list comes after the failure.
        EXPECT_EQ(written.count("broken_links40.html"), 0u);
    }
}

TEST_F(HtmlReports, InteractiveRunCancelledOrConfirmed)
{
    attachScan("http://site.test/interactive", out);
    EXPECT_EQ(generate(0, L""), E_NOTIMPL) << "no dialog in this process";
    ASSERT_EQ(reporter->SelectReport(12), S_OK);
    const std::string iniBefore = Read(kirva::WideToUtf8(CReporter::GetIniFileName()));
    auto ui = std::make_shared<ScriptedDialogUi>();
    reporter->SetDialogUi(ui);
    bool webScanSeen = false;
    ui->html = [&](HtmlReportsPresenter& dialog) {
        webScanSeen = !dialog.IsEnabled(HtmlReportsPresenter::kOrphans);
        return false;
    };
    BSTR rootPath = L"untouched";
    BSTR templatePath = kirva::AnsiToWide(tpl.string());
    EXPECT_EQ(reporter->GenerateHTMLReports(0, &templatePath, &rootPath), S_FALSE);
    EXPECT_EQ(rootPath, L"untouched");
    EXPECT_TRUE(webScanSeen);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Read(kirva::WideToUtf8(CReporter::GetIniFileName())), iniBefore);
    INT type = 0;
    reporter->get_ReportType(&type);
    EXPECT_EQ(type, 12);

    const fs::path chosen = root / "chosen";
    ui->html = [&](HtmlReportsPresenter& dialog) {
        dialog.path = kirva::AnsiToWide(chosen.string());
        dialog.problems = L"1";
        ui->answer = report_dialogs::kIdYes;  // make the folder
        return dialog.Ok();
    };
    scanning->rowsOf = {{37, 3}};
    ASSERT_EQ(generate(0, L""), S_OK);
    EXPECT_EQ(ini(L"Reporter Session", L"PathToReport"), kirva::AnsiToWide(chosen.string() + "/"));
    EXPECT_EQ(ini(L"Reporter Session", L"PathToReport").back(), L'/') << "stored as a folder";
    EXPECT_EQ(ini(L"Reporter Session", L"NumProblemsPerPage"), L"1");
    EXPECT_EQ(scanning->customFields.size(), 1u);
    EXPECT_TRUE(fs::exists(chosen / "slowpages3.html")) << "one row per page at least";
    EXPECT_EQ(Echoed(chosen / "slowpages.html")["num_entries"], "1");
}

TEST_F(HtmlReports, SettingsComeFromTheScanUntilTheDialogIsConfirmed)
{
    const fs::path fromIni = root / "ini";
    const fs::path fromScan = root / "scan";
    HTMLReportSettings stored;
    stored.Load(CReporter::GetIniFileName());
    stored.PathToReport = kirva::AnsiToWide(fromIni.string());
    stored.Store(CReporter::GetIniFileName());
    attachScan("http://flag.test/", fromScan);
    BSTR path;
    ASSERT_EQ(generate(1, L"", &path), S_OK);
    EXPECT_EQ(path, kirva::AnsiToWide((fromScan / "summary.html").string()));
    ASSERT_EQ(generate(1, L"", &path), S_OK);
    EXPECT_EQ(path, kirva::AnsiToWide((fromScan / "summary.html").string())) << "still the scan's settings";

    auto ui = std::make_shared<ScriptedDialogUi>();
    ui->html = [](HtmlReportsPresenter&) { return true; };
    reporter->SetDialogUi(ui);
    ASSERT_EQ(generate(0, L"", &path), S_OK);
    ASSERT_EQ(generate(1, L"", &path), S_OK);
    EXPECT_EQ(path, kirva::AnsiToWide((fromScan / "summary.html").string())) << "the dialog stored the scan's";
    stored.Store(CReporter::GetIniFileName());
    ASSERT_EQ(generate(1, L"", &path), S_OK);
    EXPECT_EQ(path, kirva::AnsiToWide((fromIni / "summary.html").string())) << "now Reports.ini";
    ASSERT_EQ(generate(2, L"", &path), S_OK);
    EXPECT_EQ(path, kirva::AnsiToWide((fromScan / "summary.html").string())) << "method 2 always the scan's";

    const fs::path other = root / "other";
    attachScan("http://other.test/", other);
    ASSERT_EQ(generate(1, L"", &path), S_OK);
    EXPECT_EQ(path, kirva::AnsiToWide((other / "summary.html").string())) << "another site: its own settings";
}

TEST(HtmlReportSettings, DefaultsStartupParametersAndPaths)
{
    kirva::testing::TempHome home;
    const CStdStr ini = CReporter::GetIniFileName();
    const CStdStr library = kirva::AnsiToWide(home.path() + "/");
    HTMLReportSettings loaded;
    loaded.Load(ini);
    EXPECT_EQ(loaded.PathToReport, library + L"HTML Reports");
    EXPECT_EQ(loaded.PathToImages, library + L"HTML Reports/images");
    EXPECT_EQ(loaded.NumProblemsPerPage, 50);
    EXPECT_EQ(loaded.OrphanedFiles, 1);
    EXPECT_TRUE(fs::exists(kirva::WideToUtf8(loaded.PathToTemplates) + "/summary.xsl")) << "the shipped templates";

    loaded.SlowPages = 0;
    loaded.NumProblemsPerPage = 20;
    loaded.Store(ini);
    HTMLReportSettings again;
    again.Load(ini);
    EXPECT_EQ(again.SlowPages, 0);
    EXPECT_EQ(again.NumProblemsPerPage, 20);

    CStartupParms parms;
    parms.html_report_location.clear();
    parms.display_broken_internal = 0;
    parms.display_broken_external = 1;
    parms.display_orphans = 0;
    parms.problems_per_page = 7;
    HTMLReportSettings scan;
    scan.FromStartupParms(ini, parms);
    EXPECT_EQ(scan.PathToReport, library + L"HTML Reports");
    EXPECT_EQ(scan.PathToImages, library + L"HTML Reports/images");
    EXPECT_EQ(scan.BrokenLinks, 1);
    EXPECT_EQ(scan.OrphanedFiles, 0);
    EXPECT_EQ(scan.NumProblemsPerPage, 7);
    parms.html_report_location = L"/r/";
    HTMLReportSettings trailing;
    trailing.FromStartupParms(ini, parms);
    EXPECT_EQ(trailing.PathToImages, L"/r/images");

    using html_reports::BuildPath;
    EXPECT_EQ(BuildPath(false, 260, {L"/a/", L"/b.html"}), CStdStr(L"/a/b.html"));
    EXPECT_EQ(BuildPath(true, 260, {L"/a", L"b"}), CStdStr(L"/a/b/"));
    EXPECT_EQ(BuildPath(false, 260, {CStdStr(300, L'x'), L"b"}), std::nullopt);
    EXPECT_EQ(html_reports::PagePath(L"/a.b/slowpages.html", 3), L"/a.b/slowpages3.html");
    EXPECT_EQ(html_reports::WithTrailingSeparator(L" http://x/img "), L"http://x/img/");
    EXPECT_TRUE(html_reports::IsAddress(L"FILE:///x"));
    EXPECT_FALSE(html_reports::IsAddress(L"/http:/x"));
}

TEST(HtmlReportSettings, PrepareReportFoldersMakesLocalFoldersOnly)
{
    kirva::testing::TempHome home;
    const std::string base = home.path();
    HTMLReportSettings settings;
    settings.PathToReport = kirva::AnsiToWide(base + "/out/deep/site.html");
    settings.PathToTemplates = kirva::AnsiToWide(" " + base + "/tpl ");
    settings.PathToImages = L"https://images.test/pics";
    ASSERT_TRUE(CReporter::PrepareReportFolders(settings));
    EXPECT_TRUE(fs::is_directory(base + "/out/deep"));
    EXPECT_FALSE(fs::exists(base + "/out/deep/site.html"));
    EXPECT_EQ(settings.PathToTemplates, kirva::AnsiToWide(base + "/tpl/"));
    EXPECT_TRUE(fs::is_directory(base + "/tpl"));
    EXPECT_EQ(settings.PathToImages, L"https://images.test/pics/");

    Write(base + "/file", "x");
    settings.PathToImages = kirva::AnsiToWide(base + "/file/images");
    EXPECT_FALSE(CReporter::PrepareReportFolders(settings));
}

class WarvelReport : public HtmlReports
{
protected:
    void SetUp() override
    {
        HtmlReports::SetUp();
        // Counts the rows of each list file while the page is made.
        std::string extra;
        for (const char* list : {"broken_links", "pgswbroken_links", "broken_anchors", "pgswbroken_anchors",
                                 "slowpages", "failed_rules"})
            extra += std::string(list) + "_rows=[<xsl:value-of select='count(document($" + list +
                     ")/KIRVA_report_data/report_row)'/>]";
        Write(tpl / "warvel.xsl", EchoTemplate(extra));
        target = out / "site.html";
    }
    HRESULT run(const std::wstring& images, LONG* count)
    {
        return reporter->DoWarvelReport(kirva::AnsiToWide(tpl.string()), kirva::AnsiToWide(target.string()), images,
                                        count);
    }
    fs::path target;
};

TEST_F(WarvelReport, ListFilesLieBesideTheTargetWhileThePageIsMade)
{
    scanning->rowsOf = {{33, 2}, {34, 5}, {35, 1}, {36, 1}, {37, 0}, {38, 3}};
    attachScan("http://site.test/", out);
    LONG count = -1;
    ASSERT_EQ(run(L"http://images.test/img", &count), S_OK);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(pages(), std::set<std::string>{"site.html"}) << "no list file remains";
    auto v = Echoed(target);
    EXPECT_EQ(v["root"], "KIRVA_site_statistics");
    EXPECT_EQ(v["broken_links"], (out / "broken_links.xml").string());
    EXPECT_EQ(v["failed_rules"], (out / "sentrels.xml").string());
    EXPECT_EQ(v["broken_links_rows"], "2");
    EXPECT_EQ(v["pgswbroken_links_rows"], "5");
    EXPECT_EQ(v["failed_rules_rows"], "3");
    EXPECT_EQ(v["num_slowpages"], "0");
    EXPECT_EQ(v["images"], "http://images.test/img/");
    EXPECT_EQ(v["orphans"], "-");
    EXPECT_EQ(v["current_time_date"].size(), 25u);

    fs::create_directories(root / "pics");
    ASSERT_EQ(run(kirva::AnsiToWide((root / "pics").string()), &count), S_OK);
    EXPECT_EQ(Echoed(target)["images"], (root / "pics").string() + "/");
}

TEST_F(WarvelReport, AFailedListDeletesTheFilesWrittenSoFar)
{
    scanning->rowsOf = {{34, 4}};
    attachScan("http://site.test/", out);
    fs::create_directories(out / "broken_anchors.xml");  // cannot be written
    LONG count = -1;
    EXPECT_EQ(run(L"http://images.test/", &count), E_FAIL);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(pages(), std::set<std::string>{"broken_anchors.xml"});

    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY, true), S_OK);
    fs::remove(out / "broken_anchors.xml");
    count = -1;
    EXPECT_EQ(run(L"http://images.test/", &count), E_FAIL) << "no transformer";
    EXPECT_EQ(count, -1);
}

TEST_F(Reporter, AnObjectWithoutTheSiteInterfaceIsRefusedAndColumnsNotShownAreLeftOut)
{
    const ComPtr<CReporter> notASite = MakeComObject<CReporter>();
    EXPECT_EQ(reporter->SetScanningObject(static_cast<IReporter*>(notASite.get())), E_NOINTERFACE);
    EXPECT_EQ(reporter->SelectReport(3), E_FAIL) << "nothing attached";

    attach();
    ASSERT_EQ(reporter->SelectReport(5), S_OK);
    ASSERT_EQ(reporter->DeleteColumn(1), S_OK);
    BSTR xml;
    ASSERT_EQ(reporter->DumpReportDataToXMLBuffer(&xml, 5), S_OK);
    EXPECT_NE(xml.find(L"<report_row><Path>cell</Path><Extension>cell</Extension>"), BSTR::npos)
        << kirva::WideToUtf8(xml);
    EXPECT_EQ(xml.find(L"File_Name"), BSTR::npos);
}

class RecordingEventLog final : public IEventLogSink
{
public:
    struct Event
    {
        EventLogType type;
        int id;
        std::vector<CStdStr> strings;
    };
    bool RegisterSource(const CStdStr& name) override
    {
        source = name;
        return registers;
    }
    bool ReportEvent(EventLogType type, int, int id, const std::vector<CStdStr>& strings) override
    {
        events.push_back({type, id, strings});
        return true;
    }
    void DeregisterSource() override { ++deregistered; }
    bool registers = true;
    CStdStr source;
    std::vector<Event> events;
    int deregistered = 0;
};

TEST_F(HtmlReports, EventLogEntriesOfAScan)
{
    auto sink = std::make_shared<RecordingEventLog>();
    reporter->SetEventLog(sink);
    for (auto& [name, on] : flags)
        on = false;
    flags["display_brokeninternal"] = true;
    scanning->rowsOf = {{16, 3}, {17, 0}, {23, 9}};
    attachScan("http://events.test/", out);
    EXPECT_EQ(reporter->WriteEventLog(), S_OK);
    EXPECT_EQ(sink->source, L"KIRVAVantrel7");
    ASSERT_EQ(sink->events.size(), 1u) << "slow pages are not considered";
    EXPECT_EQ(sink->events[0].id, 257);
    EXPECT_EQ(sink->events[0].type, EventLogType::Error);
    EXPECT_EQ(sink->events[0].strings, (std::vector<CStdStr>{L"http://events.test/", L"3", L"0"}));
    EXPECT_EQ(sink->deregistered, 1);

    for (auto& [name, on] : flags)
        on = true;
    scanning->rowsOf = {{16, 0}, {17, 0}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 0}, {24, 0}};
    attachScan("http://events.test/", out);
    sink->events.clear();
    EXPECT_EQ(reporter->WriteEventLog(), S_OK);
    EXPECT_TRUE(sink->events.empty()) << "no problems, no event";
    INT type = 0;
    reporter->get_ReportType(&type);
    EXPECT_EQ(type, 24) << "the last report it selected";

    scanning->rowsOf = {{16, 0}, {17, 0}, {19, 2}, {20, 0}, {21, 0}, {22, 1}, {23, 0}, {24, 0}};
    EXPECT_EQ(reporter->WriteEventLog(), S_OK);
    ASSERT_EQ(sink->events.size(), 2u);
    EXPECT_EQ(sink->events[0].id, 258);
    EXPECT_EQ(sink->events[0].type, EventLogType::Warning);
    EXPECT_EQ(sink->events[0].strings[2], L"2");
    EXPECT_EQ(sink->events[1].id, 259);
    EXPECT_EQ(sink->events[1].strings[2], L"") << "no second report";

    sink->registers = false;
    sink->events.clear();
    kirva::testing::LogCapture log;
    EXPECT_EQ(reporter->WriteEventLog(), S_OK);
    EXPECT_TRUE(sink->events.empty());
    EXPECT_TRUE(log.containsError(L"Failed to register the KIRVA Vantrel Event source.\nFailed to write to event log."));
}

// The shipped templates over a scan with broken links, one of them with
// markup in its text.
TEST_F(HtmlReports, ShippedTemplatesMakeWellFormedPagesNamingTheBrokenLinks)
{
    scanning->rowsOf = {{33, 3}, {34, 1}, {37, 0}};
    const CStdStr broken[] = {L"http://site.test/missing.html", L"http://site.test/gone<script>x</script>.png",
                              L"http://site.test/a&b.css"};
    scanning->cell = [&](int type, int row, std::size_t column) -> CStdStr {
        if (type == 33 && column == 0 && row < 3)
            return broken[row];
        return L"text " + std::to_wstring(row);
    };
    attachScan("http://site.test/", out);
    ASSERT_EQ(generate(2, L"", nullptr, html_reports::DefaultTemplateFolder()), S_OK);
    EXPECT_TRUE(fs::exists(out / "Images" / "logo.svg"));
    for (const std::string page : {"summary.html", "problems.html", "sitestats.html", "broken_links.html",
                                   "pgswbroken_links.html", "slowpages.html", "orphans.html"}) {
        SCOPED_TRACE(page);
        const std::string html = Read(out / page);
        ASSERT_FALSE(html.empty());
        EXPECT_TRUE(IsWellFormedHtml(html));
        EXPECT_NE(html.find("http://site.test/"), std::string::npos);
        EXPECT_EQ(html.find("<script>"), std::string::npos) << "site texts are escaped";
    }
    const std::string links = Read(out / "broken_links.html");
    EXPECT_NE(links.find("http://site.test/missing.html"), std::string::npos);
    EXPECT_NE(links.find("gone&lt;script&gt;x&lt;/script&gt;.png"), std::string::npos);
    EXPECT_NE(links.find("a&amp;b.css"), std::string::npos);
    const std::string summary = Read(out / "summary.html");
    EXPECT_NE(summary.find("href=\"broken_links.html\""), std::string::npos);
    EXPECT_NE(summary.find("<td>http://site.test/missing.html</td>"), std::string::npos) << "the summary names them";
    EXPECT_NE(summary.find("<td>http://site.test/gone&lt;script&gt;x&lt;/script&gt;.png</td>"), std::string::npos);
    EXPECT_NE(summary.find("<td>http://site.test/a&amp;b.css</td>"), std::string::npos);
    EXPECT_FALSE(fs::exists(out / "broken_links.xml"));

    const fs::path onePage = root / "one" / "site.html";
    LONG count = 0;
    ASSERT_EQ(reporter->DoWarvelReport(html_reports::DefaultTemplateFolder(), kirva::AnsiToWide(onePage.string()),
                                       L"http://images.test/", &count),
              S_OK);
    const std::string one = Read(onePage);
    EXPECT_NE(one.find("http://site.test/missing.html"), std::string::npos) << "the one-page report lists them";
    EXPECT_NE(one.find("gone&lt;script&gt;"), std::string::npos);
    EXPECT_NE(one.find("src=\"http://images.test/logo.svg\""), std::string::npos);
}

// A page of a long list links the first and the last page and the five on
// either side of it, however many pages the list has.
TEST_F(HtmlReports, ShippedListPagesLinkTheFirstTheLastAndTheNearbyPages)
{
    ComPtr<IXMLEmitter> emitter;
    ASSERT_EQ(kirva::com::CreateInstance(xmlemitter_identity::kClassId, CLSCTX_ALL, emitter), S_OK);
    ASSERT_EQ(emitter->LoadXMLData(L"<KIRVA_report_data><report_name>Broken Links</report_name>"
                                   L"<report_row><Path>x</Path></report_row></KIRVA_report_data>"),
              S_OK);
    const struct
    {
        LONG page;
        LONG total;
        std::vector<LONG> linked;
        std::vector<LONG> notLinked;
        bool gaps;
    } cases[] = {
        {2500, 5000, {1, 2495, 2499, 2501, 2505, 5000}, {2, 2494, 2506, 4999}, true},
        {1, 3, {2, 3}, {}, false},
        {7, 12, {1, 2, 6, 8, 12}, {}, false},
        {5000, 5000, {1, 4995, 4999}, {2, 4994}, true},
    };
    const auto file = [](LONG n) {
        return n == 1 ? std::string("broken_links.html") : "broken_links" + std::to_string(n) + ".html";
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + " of " + std::to_string(c.total));
        ASSERT_EQ(emitter->LoadXSLFile(VARIANT(BSTR(html_reports::DefaultTemplateFolder() + L"/broken_links.xsl"))),
                  S_OK);
        emitter->AddXSLParameter(L"num_entries", VARIANT(LONG(50)));
        emitter->AddXSLParameter(L"total_num_pages", VARIANT(c.total));
        emitter->AddXSLParameter(L"page_number", VARIANT(c.page));
        VARIANT output;
        ASSERT_EQ(emitter->TransformToBuffer(&output), S_OK);
        BSTR text;
        ASSERT_TRUE(VariantToText(output, text));
        const std::string html = kirva::WideToUtf8(text);
        EXPECT_NE(html.find("<strong>" + std::to_string(c.page) + "</strong>"), std::string::npos);
        EXPECT_EQ(html.find("href=\"" + file(c.page) + "\""), std::string::npos) << "not a link to itself";
        for (LONG n : c.linked)
            EXPECT_NE(html.find("href=\"" + file(n) + "\""), std::string::npos) << n;
        for (LONG n : c.notLinked)
            EXPECT_EQ(html.find("href=\"" + file(n) + "\""), std::string::npos) << n;
        EXPECT_EQ(html.find("...") != std::string::npos, c.gaps);
    }
}

}  // namespace
