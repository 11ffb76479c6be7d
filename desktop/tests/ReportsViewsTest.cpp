// Reports and their display, the three browser tabs on a recording view,
// the List View export and the scan settings XML.
#include "desktop/BrowserViews.h"
#include "desktop/CompareSites.h"
#include "desktop/ProgramPaths.h"
#include "desktop/ScanParamsEditing.h"
#include "platform/com/InprocServer.h"
#include "platform/xml/Xml.h"
#include "FrameTestSupport.h"

#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct RecordingView : IBrowserView
{
    void Navigate(const std::string& url) override { calls.push_back("navigate " + url); }
    void ShowHtml(const std::wstring& html, const std::string& base) override
    {
        calls.push_back("html " + base);
        shown = html;
    }
    void Back() override { calls.push_back("back"); }
    void Forward() override { calls.push_back("forward"); }
    void Stop() override { calls.push_back("stop"); }
    void Refresh() override { calls.push_back("refresh"); }
    std::vector<std::string> calls;
    std::wstring shown;
};

// A report generator that answers with fixed report data.
struct DataReporter : testing::RecordingReporter
{
    HRESULT DumpSitePropertiesToXML(const std::wstring& file, const std::wstring& header) override
    {
        propertiesHeaders.push_back(header);
        std::ofstream(WideToAnsi(file)) << WideToAnsi(header) << "<site><pages>12</pages></site>";
        return S_OK;
    }
    HRESULT DumpReportDataToXML(const std::wstring& file, int type, const std::wstring& header) override
    {
        asked.push_back("file " + std::to_string(type));
        std::ofstream(WideToAnsi(file)) << WideToAnsi(header) << WideToAnsi(data);
        return S_OK;
    }
    HRESULT DumpReportDataToXMLBuffer(int type, std::wstring& xml) override
    {
        asked.push_back("buffer " + std::to_string(type));
        xml = data;
        return S_OK;
    }
    HRESULT DumpReportDataToXMLBuffer2(int type, const std::wstring& url, std::wstring& xml) override
    {
        asked.push_back("buffer2 " + std::to_string(type) + " " + WideToAnsi(url));
        xml = data;
        return S_OK;
    }
    std::wstring data = L"<KIRVA_report_data><report_name>Broken Links</report_name>"
                        L"<report_row><URL>http://127.0.0.1:1/a.html</URL><Code>404</Code></report_row>"
                        L"</KIRVA_report_data>";
    std::vector<std::string> asked;
    std::vector<std::wstring> propertiesHeaders;
};

struct RecordingXprm : IXprmFactory, IXprm2
{
    HRESULT Create(std::unique_ptr<IXprm2>& editor) override
    {
        struct Handle : IXprm2
        {
            explicit Handle(RecordingXprm& owner) : owner(owner) {}
            HRESULT GetXParams2(int flags, std::wstring& xml, int& operation, const std::wstring& page) override
            {
                return owner.GetXParams2(flags, xml, operation, page);
            }
            RecordingXprm& owner;
        };
        editor = std::make_unique<Handle>(*this);
        return S_OK;
    }
    HRESULT GetXParams2(int f, std::wstring& xml, int& operation, const std::wstring&) override
    {
        flags = f;
        sent = xml;
        sentOperation = operation;
        // The editor's answer: the same settings with a start of its own.
        CStartupParms2 params;
        params.setDefaults();
        params.start_URI = start;
        params.site_map = map;
        CXTree tree;
        tree.addElement(L"scan_parameters_dialog", L"", L"", true);
        tree.addElement(L"XPRM", L"", L"scan_parameters_dialog", true);
        params.writeXml(tree, L"XPRM");
        CStdStr text;
        tree.getXML(text, false);
        xml = text;
        operation = result;
        return S_OK;
    }
    int flags = 0, sentOperation = 0, result = kXpOk;
    std::wstring sent, start = L"http://127.0.0.1:1/new/", map;
};

struct ScriptedCompareDialog : ICompareSitesDialog
{
    bool Run(CCompareSitesDlg& dialog) override
    {
        ++runs;
        if (fill)
            fill(dialog);
        return dialog.OnOK();
    }
    std::function<void(CCompareSitesDlg&)> fill;
    int runs = 0;
};

struct ShellWithBrowser : testing::RecordingShell
{
    void ShowInBrowser(const std::string& url, bool keep) override { shown.push_back(url + (keep ? " kept" : "")); }
    std::vector<std::string> shown;
};

class ReportsViewsTest : public testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        home = std::getenv("KIRVA_HOME");
        ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_XMLEMITTER_LIBRARY), S_OK);
        options = ReportOptions::Read();
        options.templateFolder = home + "/templates";
        options.reportRootPage = home + "/reports/old.html";
        std::filesystem::create_directories(options.templateFolder);
        std::filesystem::create_directories(home + "/reports");
        ASSERT_TRUE(options.Write());
        Restart();
    }
    void TearDown() override
    {
        app.reset();
        DesktopTest::TearDown();
    }
    void Restart()
    {
        app.reset();
        DocumentPorts ports{&box, &exit, &poster, &engines, &files, &editors, &launcher};
        ports.compareSites = &compare;
        app = std::make_unique<KVTLApp>(ports, FramePorts{&box, &launcher, &shell, &exit});
        ASSERT_EQ(app->InitInstance({"/nodialog"}), StartupResult::Run);
        auto owned = std::make_unique<DataReporter>();
        reporter = owned.get();
        doc().SetReporter(std::move(owned));
    }
    KVTLDoc& doc() { return app->document(); }
    CMainFrame& frame() { return *app->frame(); }
    // A tiny style sheet in the template folder.
    void WriteSheet(const std::string& name, const std::string& body)
    {
        std::ofstream(options.templateFolder + "/" + name)
            << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            << "<xsl:output method=\"text\"/><xsl:template match=\"/\">" << body
            << "</xsl:template></xsl:stylesheet>";
    }

    std::string home;
    ReportOptions options;
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    testing::TestEngineFactory engines;
    struct Files : IFileDialog
    {
        std::string OpenFile(const std::string& filter) override
        {
            asked.push_back(filter);
            return opened;
        }
        std::string SaveFile(const std::string& extension, const std::string& initial, const std::string& filter) override
        {
            asked.push_back(extension + "|" + initial + "|" + filter);
            return chosen;
        }
        std::vector<std::string> asked;
        std::string chosen, opened;
    } files;
    RecordingXprm editors;
    ScriptedCompareDialog compare;
    ShellWithBrowser shell;
    testing::RecordingLauncher launcher;
    std::unique_ptr<KVTLApp> app;
    DataReporter* reporter = nullptr;
};

TEST_F(ReportsViewsTest, ReportTypesAndWhereTheyAreShown)
{
    const std::string old = options.reportRootPage;
    const std::string fresh = home + "/reports/index.html";
    std::ofstream(old) << "<html>an earlier report</html>";
    struct Case
    {
        const char* name;
        int type;
        HRESULT html;       // what type 3 answers
        std::string root;   // the root type 3 writes
        int integrated;     // UseIntegratedBrowserForReports
        std::string shown;  // in the browser view
        std::string launched;
        std::string box;
        std::wstring logged;
        std::string lastReport;
    };
    const std::vector<Case> cases = {
        {"type 1 shows nothing", 1, S_OK, "", 1, "", "", "", L"", ""},
        {"no HTML report", 3, S_FALSE, fresh, 1, "", "", "", L"WARNING: No HTML report to display!", ""},
        {"HTML reports in the view", 3, S_OK, fresh, 1, "file://" + fresh + " ", "", "", L"", fresh},
        {"HTML reports outside", 3, S_OK, fresh, 0, "", "open file://" + fresh, "", L"", fresh},
        {"a root that is not there", 3, S_OK, home + "/gone.html", 1, "", "",
         "Path to root report is invalid: " + home + "/gone.html.", L"", home + "/gone.html"},
        // The engine cannot write the site map as XML: said, and the earlier file is not shown.
        {"site map as XML", 4, S_OK, "", 1, "", "", "", L"Failed to generate XML dump of site map.", ""},
        {"unknown type", 5, S_OK, "", 1, "", "", "", L"Unknown report type: 5", ""},
    };
    std::ofstream(fresh) << "<html>new</html>";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        reporter->htmlResult = c.html;
        reporter->writtenRoot = AnsiToWide(c.root);
        WriteProfileInt("Settings", "UseIntegratedBrowserForReports", c.integrated);
        doc().SetReportType(c.type);
        shell.shown.clear();
        launcher.opened.clear();
        box.texts.clear();
        log.clear();
        doc().GenerateReports(0);
        EXPECT_EQ(shell.shown.empty() ? "" : shell.shown.back() + " ", c.shown.empty() ? "" : c.shown);
        EXPECT_EQ(launcher.opened.empty() ? "" : launcher.opened.back(), c.launched);
        EXPECT_EQ(box.texts.empty() ? "" : box.texts.back(), c.box);
        if (!c.logged.empty()) {
            EXPECT_TRUE(Logged(c.logged));
        }
        EXPECT_EQ(doc().LastHtmlReport(), c.lastReport);
        // Without an HTML report written the report path stays.
        EXPECT_EQ(doc().ReportRootPage(), c.lastReport.empty() ? old : c.lastReport);
    }
    // Type 1 writes the site properties with the header without a line end.
    Restart();
    doc().SetReportType(1);
    doc().GenerateReports(0);
    ASSERT_EQ(reporter->propertiesHeaders.size(), 1u);
    EXPECT_EQ(reporter->propertiesHeaders[0],
              AnsiToWide("<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"" +
                         options.propertiesStyleSheet + "\"?>"));
}

TEST_F(ReportsViewsTest, SiteAndComparisonReportsShownLater)
{
    struct Case
    {
        int status;
        bool htmlReport;
        bool enabled;
    };
    const Case cases[] = {{kScanComplete, false, false}, {kScanComplete, true, true}, {kSiteMapLoaded, true, true},
                          {kComparisonComplete, true, true}, {kScanning, true, false}, {kReadyToScan, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Restart();
        if (c.htmlReport) {
            reporter->writtenRoot = AnsiToWide(options.reportRootPage);
            std::ofstream(options.reportRootPage) << "<html></html>";
            doc().SetShowReports(false);
            doc().GenerateReports(0);
        }
        doc().SetScanStatus(c.status);
        EXPECT_EQ(doc().CanViewSiteReport(), c.enabled);
    }
    shell.shown.clear();
    doc().OnViewSiteHtmlReports();
    EXPECT_EQ(shell.shown, std::vector<std::string>{"file://" + options.reportRootPage});

    // A folder ending in a separator: one "/" before "index.html".
    compare.fill = [&](CCompareSitesDlg& d) {
        d.baseline.text = d.comparison.text = home + "/same.xkvt";
        d.location = home + "/compared///";
    };
    std::ofstream(home + "/same.xkvt") << "map";
    doc().OnCompareSites();
    EXPECT_EQ(doc().ComparisonFolder(), home + "/compared");
    EXPECT_EQ(doc().ComparisonHomePage(), home + "/compared/index.html");
}

TEST_F(ReportsViewsTest, PropertiesViewsShowTheirFilesThroughTheStyleSheet)
{
    // Tiny style sheets name what they show.
    options.settingsStyleSheet = options.templateFolder + "/settings-test.xsl";
    options.propertiesStyleSheet = options.templateFolder + "/properties-test.xsl";
    ASSERT_TRUE(options.Write());
    WriteSheet("settings-test.xsl", "settings of <xsl:value-of select=\"//start_URI\"/>");
    WriteSheet("properties-test.xsl", "pages <xsl:value-of select=\"//pages\"/>");
    Restart();
    doc().params().start_URI = L"http://127.0.0.1:1/shop/";
    ASSERT_TRUE(doc().WriteScanSettingsXML(doc().ParamsXmlFile()));

    RecordingView scanView, siteView;
    CScanPropertiesView scan(doc(), scanView);
    CSitepropertiesView site(doc(), siteView);
    scan.OnInitialUpdate();
    ASSERT_EQ(scanView.calls, std::vector<std::string>{"html " + FileUrl(doc().ParamsXmlFile())});
    EXPECT_EQ(scanView.shown, L"settings of http://127.0.0.1:1/shop/");
    site.OnInitialUpdate();
    ASSERT_EQ(siteView.calls, std::vector<std::string>{"html " + FileUrl(doc().PropertiesXmlFile())});
    EXPECT_EQ(siteView.shown, L"pages 12");
    // The view's header ends with a line end; the file keeps its instruction.
    EXPECT_EQ(reporter->propertiesHeaders.back().back(), L'\n');
    EXPECT_EQ(StyleSheetOf(doc().PropertiesXmlFile()), options.propertiesStyleSheet);

    // Updates: at once in front, later when behind; hint 0 never, hint 5 not for the site view.
    struct Case
    {
        int hint;
        bool inFront;
        std::size_t scanShows, siteShows;
        bool due;
    };
    const Case cases[] = {{0, true, 0, 0, false}, {7, true, 1, 1, false}, {5, true, 1, 0, false}, {7, false, 0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        scanView.calls.clear();
        siteView.calls.clear();
        scan.OnUpdate(c.hint, c.inFront);
        site.OnUpdate(c.hint, c.inFront);
        EXPECT_EQ(scanView.calls.size(), c.scanShows);
        EXPECT_EQ(siteView.calls.size(), c.siteShows);
        EXPECT_EQ(scan.RefreshDue(), c.due);
        scan.OnActivate();
        EXPECT_EQ(scanView.calls.size(), c.scanShows + (c.due ? 1 : 0));
        EXPECT_FALSE(scan.RefreshDue());
    }
    // A file without a style sheet is handed over as it is.
    std::ofstream(home + "/plain.xml") << "<a/>";
    scanView.calls.clear();
    scan.Navigate(home + "/plain.xml");
    EXPECT_EQ(scanView.calls, std::vector<std::string>{"navigate file://" + home + "/plain.xml"});
}

TEST_F(ReportsViewsTest, BrowserViewFollowsTheSelectionButKeepsAComparisonReport)
{
    RecordingView page;
    CWebView web(doc(), page, &launcher);
    std::vector<int> hints;
    web.updateAllViews = [&](int hint) { hints.push_back(hint); };
    doc().params().start_URI = L"http://127.0.0.1:1/start.html";

    web.OnUpdate(7, true);  // nothing selected: the start URL
    web.OnUpdate(1, true);  // hint 1 changes nothing
    EXPECT_EQ(page.calls, std::vector<std::string>{"navigate http://127.0.0.1:1/start.html"});
    web.OnUpdate(7, false);
    EXPECT_TRUE(web.RefreshDue());
    doc().SetScanStatus(kScanning);
    web.OnActivate(true);  // not while scanning
    EXPECT_TRUE(web.RefreshDue());
    EXPECT_TRUE(web.searchHidden);
    doc().SetScanStatus(kScanComplete);
    web.OnActivate(true);
    EXPECT_FALSE(web.RefreshDue());
    EXPECT_EQ(page.calls.size(), 2u);

    // A comparison report stays through the next update.
    web.ShowReport("file:///reports/index.html", true);
    web.OnUpdate(7, true);
    EXPECT_EQ(page.calls.back(), "navigate file:///reports/index.html");
    EXPECT_FALSE(web.ReportShown());
    web.OnUpdate(7, true);
    EXPECT_EQ(page.calls.back(), "navigate http://127.0.0.1:1/start.html");

    // Home: the site root as the engine gave it, selected for every view.
    web.OnHome();
    EXPECT_EQ(page.calls.back(), "navigate " + doc().SiteRootText());
    EXPECT_EQ(hints, std::vector<int>{1});

    // Without the integrated browser the page opens outside.
    WriteProfileInt("Settings", "UseIntegratedBrowser", 0);
    page.calls.clear();
    web.OnUpdate(7, true);
    EXPECT_TRUE(page.calls.empty());
    ASSERT_FALSE(launcher.opened.empty());
    EXPECT_EQ(launcher.opened.back(), "open " + doc().SelectedUrl());
}

// Reads bytes back through iconv in the encoding the file declares.
std::wstring Decode(const std::string& bytes, const char* encoding)
{
    iconv_t cd = ::iconv_open("WCHAR_T", encoding);
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::wstring out(bytes.size(), L'\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* dest = reinterpret_cast<char*>(out.data());
    size_t destLeft = out.size() * sizeof(wchar_t);
    const size_t done = ::iconv(cd, &in, &inLeft, &dest, &destLeft);
    ::iconv_close(cd);
    EXPECT_NE(done, static_cast<size_t>(-1)) << "bytes not in " << encoding;
    out.resize(out.size() - destLeft / sizeof(wchar_t));
    return out;
}

TEST_F(ReportsViewsTest, ScanSettingsXmlDeclaresTheEncodingItIsWrittenIn)
{
    doc().params().start_URI = L"http://127.0.0.1:1/caf\u00e9/\uac00\u4e2d/";
    struct Case
    {
        const char* codeSet;
        const char* declared;
        const char* iconvName;
        std::wstring text;  // how the start reads back
    };
    const Case cases[] = {
        {"UTF-8", "ISO8859-1", "ISO-8859-1", L"caf\u00e9/&#44032;&#20013;/"},
        {"EUC-KR", "KSC_5601", "CP949", L"caf&#233;/\uac00\u4e2d/"},
        {"CP949", "KSC_5601", "CP949", L"caf&#233;/\uac00\u4e2d/"},
    };
    const std::string path = home + "/xprm.xml";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codeSet);
        doc().codeSet = [&] { return std::string(c.codeSet); };
        ASSERT_TRUE(doc().WriteScanSettingsXML(path));
        const std::string bytes = ReadFile(path);
        const std::string header = std::string("<?xml version=\"1.0\" encoding=\"") + c.declared +
                                   "\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"" + options.settingsStyleSheet +
                                   "\"?><XPRM>";
        EXPECT_EQ(bytes.substr(0, header.size()), header);
        const std::wstring text = Decode(bytes, c.iconvName);
        EXPECT_NE(text.find(c.text), std::wstring::npos) << WideToAnsi(text);
        // The style sheet's reader (libxml2) reads the start back whole.
        kirva::xml::XmlDocument read;
        ASSERT_TRUE(read.load(AnsiToWide(path)));
        EXPECT_NE(read.xml().find(L"<start_URI>" + doc().params().start_URI + L"</start_URI>"), std::wstring::npos)
            << WideToAnsi(read.xml());
        const char* order[] = {"site_map", "report_name", "do_report", "do_save_map", "startup_parameters"};
        std::size_t at = 0;
        for (const char* name : order) {
            const auto found = bytes.find(std::string("<") + name, at);
            EXPECT_NE(found, std::string::npos) << name;
            at = found;
        }
    }
    // Saved as the settings document: the document is then unmodified, and
    // the settings read back whole.
    doc().SetModified(true);
    EXPECT_TRUE(doc().OnSaveDocument(home + "/site.xprm"));
    EXPECT_FALSE(doc().IsModified());
    CXTree tree;
    ASSERT_TRUE(tree.LoadXTreeFromFile(AnsiToWide(home + "/site.xprm").c_str()));
    const CXTreeNode* start = tree.findFirst(L"start_URI");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), doc().params().start_URI);
    doc().SetModified(true);
    EXPECT_FALSE(doc().OnSaveDocument("/proc/no-such-place/site.xprm"));
    EXPECT_TRUE(doc().IsModified());
}

TEST_F(ReportsViewsTest, ListViewExport)
{
    WriteSheet("ExportToHtml.xsl", "html rows <xsl:value-of select=\"count(//report_row)\"/>");
    doc().params().start_URI = L"http://127.0.0.1:1/shop/index.html";
    doc().MarkForDeployment("/site/a.html", true);
    doc().MarkForDeployment("/site/b.html", true);
    constexpr int kBroken = 3, kDeploy = 85, kPageLinks = 42;
    const std::string done = "Export List View operation was completed successfully.";
    struct Case
    {
        const char* name;
        int list;
        std::string file;  // empty: cancelled
        std::string result;
        std::string asked;  // of the report generator
        std::string starts;  // what the file starts with (empty: no file)
    };
    const std::string csvSheet = options.templateFolder + "/ExportToCSV.xsl";
    const std::vector<Case> cases = {
        {"cancel", kBroken, "", "Export List View failed.", "", ""},
        {"report list as XML", kBroken, "out.xml", done, "file 3", "<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>\n"},
        {"report list as HTML", kBroken, "out.HTM", done, "buffer 3", "html rows 1"},
        {"page list as HTML", kPageLinks, "page.html", done, "buffer2 42 http://127.0.0.1:1/shop/a.html",
         "html rows 1"},
        {"report list as text", kBroken, "KVExport.txt", "Unable to export List View. Invalid file type ('txt').", "",
         ""},
        {"no CSV style sheet", kBroken, "out.csv",
         "List View can not be exported.\nFile " + csvSheet + " does not exist.", "", ""},
        {"deployment as text", kDeploy, "marks.txt", "Export List View failed.", "", ""},
        {"deployment as HTML", kDeploy, "marks.html", done, "", "html rows 2"},
        {"deployment as XML", kDeploy, "marks.xml", done, "",
         "<?xml version=\"1.0\" encoding=\"ISO8859-1\"?>\n<KIRVA_report_data><startup_parameters>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        files.chosen = c.file.empty() ? "" : home + "/" + c.file;
        files.asked.clear();
        reporter->asked.clear();
        box.texts.clear();
        const std::string url = c.list == kPageLinks ? "http://127.0.0.1:1/shop/a.html" : "";
        EXPECT_EQ(doc().OnExportListView(c.list, url), c.result);
        EXPECT_EQ(box.texts, std::vector<std::string>{c.result});
        EXPECT_EQ(files.asked, std::vector<std::string>{"txt|KVExport|HTML File (*.htm;*.html)|*.htm;*.html|Comma "
                                                       "Separated Text File (*.csv)|*.csv|XML File (*.xml)|*.xml||"});
        EXPECT_EQ(reporter->asked.empty() ? "" : reporter->asked.back(), c.asked);
        if (c.starts.empty()) {
            EXPECT_FALSE(!c.file.empty() && std::filesystem::exists(home + "/" + c.file));
        } else {
            EXPECT_EQ(ReadFile(home + "/" + c.file).substr(0, c.starts.size()), c.starts);
        }
    }
    // The deployment data in order, and no temporary file left behind.
    const std::string marks = ReadFile(home + "/marks.xml");
    const char* order[] = {"<startup_parameters>", "<report_name>Marked For Deployment</report_name>",
                           "<number_of_items>2</number_of_items>", "<site_url>http://127.0.0.1:1/shop/</site_url>",
                           "<report_row><Path>/site/a.html</Path></report_row>",
                           "<report_row><Path>/site/b.html</Path></report_row>"};
    std::size_t at = 0;
    for (const char* part : order) {
        const auto found = marks.find(part, at);
        EXPECT_NE(found, std::string::npos) << part;
        at = found;
    }
    for (const auto& entry : std::filesystem::directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().find(".xml."), std::string::npos) << entry.path();

    // A transform that fails leaves an earlier export of that name whole.
    WriteSheet("ExportToHtml.xsl", "<xsl:value-of select=\"no-such-function()\"/>");
    files.chosen = home + "/out.HTM";
    EXPECT_EQ(doc().OnExportListView(kBroken, ""), "Export List View failed.");
    EXPECT_EQ(ReadFile(home + "/out.HTM").substr(0, 11), "html rows 1");
}

}  // namespace
}  // namespace kirva::desktop

namespace kirva::desktop {
namespace {

TEST_F(ReportsViewsTest, CompareSitesDialogRefusesWhatCannotBeCompared)
{
    const std::string map = home + "/old.xkvt";
    std::ofstream(map) << "map";
    struct Case
    {
        const char* name;
        std::function<void(CCompareSitesDlg&)> fill;
        std::string refusal;  // empty: OK
    };
    const auto both = [&](CCompareSitesDlg& d) { d.baseline.text = d.comparison.text = map; };
    const std::vector<Case> cases = {
        {"nothing", [](CCompareSitesDlg&) {}, "Please configure a Baseline site."},
        {"no comparison", [&](CCompareSitesDlg& d) { d.baseline.text = map; }, "Please configure a Comparison site."},
        {"baseline map gone",
         [&](CCompareSitesDlg& d) {
             both(d);
             d.baseline.text = home + "/gone.xkvt";
         },
         "The Baseline sitemap no longer exists. Please Reconfigure."},
        {"comparison map gone",
         [&](CCompareSitesDlg& d) {
             both(d);
             d.comparison.text = home + "/gone.xkvt";
         },
         "The Comparison sitemap no longer exists. Please Reconfigure."},
        {"no location",
         [&](CCompareSitesDlg& d) {
             both(d);
             d.location.clear();
         },
         "Please specify a report location."},
        {"a location that cannot be made",
         [&](CCompareSitesDlg& d) {
             both(d);
             d.location = "/proc/no-such-place/reports";
         },
         "Please specify a report location."},
        // A side to scan needs no map file.
        {"a scan against a map",
         [&](CCompareSitesDlg& d) {
             both(d);
             d.baseline.isSiteMap = false;
             d.baseline.text = "http://127.0.0.1:1/";
             d.baseline.params.start_URI = L"http://127.0.0.1:1/";
             d.location = home + "/made/here/";
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.texts.clear();
        engines.creations = 0;
        compare.fill = c.fill;
        doc().OnCompareSites();
        EXPECT_EQ(box.texts.empty() ? "" : box.texts.back(), c.refusal);
        // A refused dialog starts nothing.
        EXPECT_EQ(engines.creations > 0, c.refusal.empty());
        EXPECT_EQ(doc().ComparisonPhase() != 0, c.refusal.empty());
    }
    EXPECT_TRUE(std::filesystem::is_directory(home + "/made/here"));
    EXPECT_EQ(doc().ComparisonFolder(), home + "/made/here");

    // The side buttons: a map side browses for a file, a scan side edits its settings.
    CCompareSitesDlg dialog(&box, &files, &editors);
    EXPECT_EQ(dialog.location, SitesFolder());
    EXPECT_STREQ(CCompareSitesDlg::ButtonText(dialog.baseline), "Browse...");
    files.opened = map;
    dialog.OnBaselineButton();
    EXPECT_EQ(dialog.baseline.text, map);
    EXPECT_EQ(files.asked.back(), "KVT SiteMaps (*.xkvt)|*.xkvt||");
    dialog.comparison.isSiteMap = false;
    EXPECT_STREQ(CCompareSitesDlg::ButtonText(dialog.comparison), "Select...");
    EXPECT_FALSE(CCompareSitesDlg::EditEnabled(dialog.comparison));
    editors.map = L"/maps/edited.xkvt";
    dialog.OnComparisonButton();
    EXPECT_EQ(editors.flags, 3);
    EXPECT_EQ(editors.sentOperation, 2);
    EXPECT_EQ(editors.sent.rfind(L"<scan_parameters_dialog><XPRM>", 0), 0u) << WideToAnsi(editors.sent);
    EXPECT_NE(editors.sent.find(L"comparision.xkvt"), std::wstring::npos);
    EXPECT_EQ(dialog.comparison.text, "http://127.0.0.1:1/new/");
    EXPECT_EQ(dialog.comparison.params.site_map, L"/maps/edited.xkvt");
    // Cancel in the editor leaves the side as it was.
    editors.result = kXpCancel;
    editors.start = L"http://127.0.0.1:1/other/";
    dialog.OnComparisonButton();
    EXPECT_EQ(dialog.comparison.text, "http://127.0.0.1:1/new/");
}

TEST_F(ReportsViewsTest, ComparisonPhases)
{
    const std::string folder = home + "/compared";
    const auto scanSide = [&](CCompareSitesDlg::Side& side, const std::wstring& start, const std::string& map) {
        side.isSiteMap = false;
        side.text = WideToAnsi(start);
        side.params.start_URI = start;
        side.params.site_map = AnsiToWide(map);
    };
    // Two maps: no scan, the report at once.
    std::ofstream(home + "/a.xkvt") << "a";
    std::ofstream(home + "/b.xkvt") << "b";
    compare.fill = [&](CCompareSitesDlg& d) {
        d.baseline.text = home + "/a.xkvt";
        d.comparison.text = home + "/b.xkvt";
        d.location = folder;
    };
    shell.tabs.clear();
    doc().OnCompareSites();
    EXPECT_TRUE(engines.last->started.empty());
    ASSERT_EQ(engines.last->comparisons.size(), 1u);
    EXPECT_EQ(engines.last->comparisons[0][0], AnsiToWide(home + "/a.xkvt"));
    EXPECT_EQ(engines.last->comparisons[0][1], AnsiToWide(home + "/b.xkvt"));
    EXPECT_EQ(engines.last->comparisons[0][4], AnsiToWide(folder + "/index.html"));
    EXPECT_EQ(doc().ScanStatus(), kComparisonComplete);
    EXPECT_GE(shell.treesEmptied, 1);
    EXPECT_EQ(shell.tabs.front(), kViewScanParameters);
    EXPECT_EQ(shell.shown.back(), "file://" + folder + "/index.html kept");
    EXPECT_EQ(frame().GetOperationState(), kOpIdle);
    EXPECT_EQ(frame().StatusText(), "Done.");

    // Both sides scanned into one map: the second scan writes compare_site.xkvt.
    const std::string map = home + "/maps/site.xkvt";
    compare.fill = [&](CCompareSitesDlg& d) {
        scanSide(d.baseline, L"http://127.0.0.1:1/old/", map);
        scanSide(d.comparison, L"http://127.0.0.1:1/new/", map);
        d.location = folder;
    };
    doc().OnCompareSites();
    EXPECT_EQ(doc().ComparisonPhase(), 1);
    EXPECT_EQ(frame().GetOperationState(), kOpComparison);
    ASSERT_EQ(engines.last->started.size(), 1u);
    EXPECT_NE(engines.last->started[0].find(L"http://127.0.0.1:1/old/"), std::wstring::npos);
    EXPECT_EQ(doc().SiteMapTarget(), map);
    // The end of the scan alone does not move on: the map is written first.
    frame().OnMessage(kMsgSiteExpansionComplete, std::make_unique<std::wstring>(L"done"));
    EXPECT_EQ(doc().ComparisonPhase(), 1);
    frame().OnMessage(kMsgSerializationSucceeded, nullptr);
    EXPECT_EQ(doc().ComparisonPhase(), 2);
    ASSERT_EQ(engines.last->started.size(), 1u);
    EXPECT_NE(engines.last->started[0].find(L"http://127.0.0.1:1/new/"), std::wstring::npos);
    EXPECT_EQ(doc().SiteMapTarget(), home + "/maps/compare_site.xkvt");
    frame().OnMessage(kMsgSerializationSucceeded, nullptr);
    EXPECT_EQ(doc().ComparisonPhase(), 3);
    ASSERT_EQ(engines.last->comparisons.size(), 1u);
    EXPECT_EQ(engines.last->comparisons[0][0], AnsiToWide(map));
    EXPECT_EQ(engines.last->comparisons[0][1], AnsiToWide(home + "/maps/compare_site.xkvt"));
    EXPECT_EQ(doc().ScanStatus(), kComparisonComplete);
}

TEST_F(ReportsViewsTest, OnlyAReportThisComparisonWroteIsShown)
{
    const std::string folder = home + "/compared";
    std::filesystem::create_directories(folder);
    struct Case
    {
        const char* name;
        HRESULT engine;
        bool writes;
        bool shown;
    };
    const Case cases[] = {
        {"written now", S_OK, true, true},
        {"an earlier page left in the folder", S_OK, false, false},
        {"the engine failed", E_FAIL, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(folder + "/index.html") << "<html>an earlier comparison</html>";
        std::filesystem::last_write_time(folder + "/index.html",
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        engines.last->comparisonResult = c.engine;
        engines.last->comparisonWrites = c.writes;
        shell.shown.clear();
        shell.treesEmptied = 0;
        EXPECT_EQ(doc().GenerateComparisonReport(home + "/a.xkvt", home + "/b.xkvt", folder), c.shown);
        EXPECT_EQ(shell.shown.size(), c.shown ? 1u : 0u);
        EXPECT_EQ(doc().ScanStatus(), kComparisonComplete);
        EXPECT_EQ(shell.treesEmptied, 1);
    }
}

}  // namespace
}  // namespace kirva::desktop
