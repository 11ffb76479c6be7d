#include "common/db/ComponentPrefs.h"
#include "common/db/DefaultSettings.h"
#include "common/xtree/XTree.h"
#include "desktop/ProgramPaths.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"
#include "platform/xml/Xml.h"
#include "DesktopTestSupport.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kirva::desktop {
namespace {

using testing::DesktopTest;

class DocumentTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        home = m_home.path();
        doc = std::make_unique<KVTLDoc>(DocumentPorts{&box, &exit, &poster, &engines});
    }
    void TearDown() override
    {
        doc.reset();
        DesktopTest::TearDown();
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string home;
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    testing::TestEngineFactory engines;
    std::unique_ptr<KVTLDoc> doc;
};

TEST_F(DocumentTest, RefusesInvalidPaths)
{
    const std::string longPath = "/" + std::string(100000, 'a') + ">.xprm";
    for (const std::string path : {"/a/<b.xprm", "/a/b.txt", "/a/b|c.xkvt", "/a/\"b.xprm", "/a/b.xprm.bak", ".xprm",
                                   longPath.c_str()}) {
        SCOPED_TRACE(path);
        box.texts.clear();
        EXPECT_FALSE(doc->OnOpenDocument(path));
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_EQ(box.texts[0], "Invalid path or filename.\nCould not open file:\n" + path);
    }
    EXPECT_EQ(engines.creations, 0);
}

TEST_F(DocumentTest, MissingSettingsAreCreatedUnreadableOnesLeftAlone)
{
    const std::string fresh = home + "/Fresh Site.XPRM";
    ASSERT_TRUE(doc->OnOpenDocument(fresh));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_EQ(doc->PathName(), fresh);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(std::filesystem::exists(doc->ParamsXmlFile()));
    ASSERT_TRUE(doc->OnOpenDocument(fresh));  // and it reads back

    const std::string broken = home + "/broken.xprm";
    std::ofstream(broken) << "this is not a settings file";
    box.texts.clear();
    EXPECT_FALSE(doc->OnOpenDocument(broken));
    EXPECT_EQ(Read(broken), "this is not a settings file");
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_NE(box.texts[0].find(broken), std::string::npos);
}

TEST_F(DocumentTest, SiteMapInAnUnwritableFolderMovesToSites)
{
    struct Case
    {
        std::string siteMap;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/no-such-kirva-folder/deep/Map.xkvt", SitesFolder() + "/Map.xkvt"},
        {home + "/Kept.xkvt", home + "/Kept.xkvt"},
        {"relative/Map.xkvt", "relative/Map.xkvt"},
        {"/no-such-kirva-folder/odd;name.xkvt", "/no-such-kirva-folder/odd;name.xkvt"},
    };
    const std::string path = home + "/site.xprm";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.siteMap);
        doc->params().site_map = AnsiToWide(c.siteMap);
        ASSERT_TRUE(doc->SaveSettingsFile(path));
        ASSERT_TRUE(doc->OnOpenDocument(path));
        EXPECT_EQ(WideToAnsi(doc->params().site_map), c.expected);
    }
    // The write test leaves nothing behind.
    for (const auto& entry : std::filesystem::directory_iterator(home))
        EXPECT_EQ(entry.path().filename().string().find(".kirva-write-test"), std::string::npos);
}

TEST_F(DocumentTest, SentrelsWithoutPreferencesArePruned)
{
    struct Case
    {
        const wchar_t* xml;
        bool pruned;
    };
    const Case cases[] = {
        {L"<XPRM><startup_parameters><Sentrels><s>1</s></Sentrels></startup_parameters></XPRM>", true},
        {L"<XPRM><startup_parameters><Sentrels><s>1</s></Sentrels><extended_settings><sentrel_prefs><p>1</p>"
         L"</sentrel_prefs></extended_settings></startup_parameters></XPRM>",
         false},
        {L"<XPRM><startup_parameters><Sentrels><s>1</s></Sentrels><extended_settings><sentrel_prefs/>"
         L"</extended_settings></startup_parameters></XPRM>",
         true},
        {L"<XPRM><startup_parameters><Sentrels/></startup_parameters></XPRM>", false},
        // The rule base as the editors write it keeps the scopes that use it.
        {L"<XPRM><startup_parameters><Sentrels><s>1</s></Sentrels><extended_settings><sentrels_prefs>"
         L"<sentrels><sentrel/></sentrels></sentrels_prefs></extended_settings></startup_parameters></XPRM>",
         false},
        {L"<XPRM><startup_parameters><Sentrels><s>1</s></Sentrels><extended_settings><sentrels_prefs/>"
         L"</extended_settings></startup_parameters></XPRM>",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.xml));
        CXTree tree;
        ASSERT_TRUE(tree.parse(c.xml));
        EXPECT_EQ(KVTLDoc::PruneUnusedSentrels(tree), c.pruned);
        EXPECT_EQ(tree.findFirst(L"Sentrels") == nullptr, c.pruned);
    }
}

// Installed plug-ins: two for pages, one for images.
constexpr const wchar_t* kInstalledScripts =
    L"<plugin_scripts><mime_type name=\"text/html\">"
    L"<plugin GUID=\"A\" name=\"links\" enabled=\"1\"/><plugin GUID=\"B\" name=\"spell\" enabled=\"1\"/>"
    L"</mime_type><mime_type name=\"image/gif\"><plugin GUID=\"C\" name=\"gif\" enabled=\"1\"/></mime_type>"
    L"</plugin_scripts>";

// The "enabled" texts of the plug-ins, in document order, as GUID=state.
std::wstring PluginStates(CXTree& tree)
{
    std::wstring states;
    for (CXTreeIterator it = tree.begin(); it != tree.end(); ++it)
        if (it->isNamed(L"plugin"))
            states += std::wstring(it->getAttribute(L"GUID")) + L"=" + it->getAttribute(L"enabled") + L" ";
    return states;
}

TEST_F(DocumentTest, PluginScriptsFollowTheInstalledPlugins)
{
    struct Case
    {
        const wchar_t* global;
        const wchar_t* site;
        bool merged;
        const wchar_t* states;
    };
    const std::wstring installed = std::wstring(L"<prefs>") + kInstalledScripts + L"</prefs>";
    const Case cases[] = {
        // The site's states stay; a plug-in no longer installed goes; a new one comes with its default.
        {installed.c_str(),
         L"<extended_settings><keep>1</keep><plugin_scripts><mime_type name=\"text/html\">"
         L"<plugin GUID=\"A\" name=\"links\" enabled=\"0\"/><plugin GUID=\"X\" name=\"gone\" enabled=\"1\"/>"
         L"</mime_type></plugin_scripts></extended_settings>",
         true, L"A=0 B=1 C=1 "},
        // A state is matched within its own mime type only.
        {installed.c_str(),
         L"<extended_settings><plugin_scripts><mime_type name=\"text/plain\"><plugin GUID=\"B\" enabled=\"0\"/>"
         L"</mime_type><mime_type name=\"image/gif\"><plugin GUID=\"C\" enabled=\"0\"/></mime_type>"
         L"</plugin_scripts></extended_settings>",
         true, L"A=1 B=1 C=0 "},
        // A site without states of its own keeps following the global ones.
        {installed.c_str(), L"<extended_settings><keep>1</keep></extended_settings>", false, L""},
        {installed.c_str(), L"<extended_settings><plugin_scripts/></extended_settings>", false, L""},
        // Without installed plug-ins the site's states are left as they are.
        {L"<prefs><other/></prefs>",
         L"<extended_settings><plugin_scripts><mime_type name=\"text/html\"><plugin GUID=\"A\" enabled=\"0\"/>"
         L"</mime_type></plugin_scripts></extended_settings>",
         false, L"A=0 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.site));
        CXTree global, extended;
        ASSERT_TRUE(global.parse(c.global));
        ASSERT_TRUE(extended.parse(c.site));
        EXPECT_EQ(KVTLDoc::MergePluginScripts(global, extended), c.merged);
        EXPECT_EQ(PluginStates(extended), c.states);
        // One element of scripts, in its place below the extended settings, beside what else they hold.
        int scripts = 0;
        for (CXTreeIterator it = extended.begin(); it != extended.end(); ++it)
            if (it->isNamed(L"plugin_scripts")) {
                ++scripts;
                EXPECT_EQ(it->parent(), extended.root()->firstChild());
            }
        EXPECT_EQ(scripts, std::wstring(c.site).find(L"plugin_scripts") != std::wstring::npos ? 1 : 0);
        if (std::wstring(c.site).find(L"keep") != std::wstring::npos) {
            EXPECT_NE(extended.findFirst(L"keep"), nullptr);
        }
    }
}

TEST_F(DocumentTest, OpenedSettingsTakeTheInstalledPlugins)
{
    CXTree global;
    ASSERT_TRUE(global.parse(std::wstring(L"<prefs>") + kInstalledScripts + L"</prefs>"));
    CStdStr text;
    global.getXML(text, false);
    ASSERT_EQ(CComponentPrefs().setPreferences(2, L"GLOBAL", text), kvtprefs::kOk);

    const std::string path = home + "/plugins.xprm";
    ASSERT_TRUE(doc->params().extended_settings.parse(
        L"<extended_settings><plugin_scripts><mime_type name=\"text/html\"><plugin GUID=\"B\" enabled=\"0\"/>"
        L"</mime_type></plugin_scripts></extended_settings>"));
    ASSERT_TRUE(doc->SaveSettingsFile(path));
    ASSERT_TRUE(doc->OnOpenDocument(path));
    EXPECT_EQ(PluginStates(doc->params().extended_settings), L"A=1 B=0 C=1 ");
    // The settings the scan-parameters view shows carry them too.
    CXTree shown;
    ASSERT_TRUE(shown.LoadXTreeFromFile(AnsiToWide(doc->ParamsXmlFile()).c_str()));
    EXPECT_EQ(PluginStates(shown), L"A=1 B=0 C=1 ");
}

TEST_F(DocumentTest, AnOlderSettingsFileGetsItsPluginSwitchesAsSiteStates)
{
    // Written before the plug-in tree: "parse_non_html" off, the other
    // switches on (they are on unless the file says otherwise).
    const std::string path = home + "/older.xprm";
    std::ofstream(path) << "<startup_parameters><startup_parameters_version>KIRVA Software Inc. Startup Parameters "
                           "Version 3</startup_parameters_version><start_URI>http://127.0.0.1:1/</start_URI>"
                           "<parse_non_html>0</parse_non_html></startup_parameters>";
    // The installed plug-ins: those of the default settings.
    CXTree defaults, installed;
    ASSERT_TRUE(defaults.parse(AnsiToWide(std::string(kvtprefs::DefaultSettingsDocument()))));
    defaults.copySubtree(defaults.findFirst(L"scan_db_settings"), installed);
    CStdStr text;
    installed.getXML(text, false);
    ASSERT_EQ(CComponentPrefs().setPreferences(2, L"GLOBAL", text), kvtprefs::kOk);
    ASSERT_TRUE(doc->OnOpenDocument(path));
    const CXTree& extended = doc->params().extended_settings;
    std::map<std::wstring, std::wstring> states;
    for (CXTreeIterator it = extended.begin(); it != extended.end(); ++it)
        if (it->isNamed(L"plugin"))
            states[it->getAttribute(L"GUID")] += it->getAttribute(L"enabled");
    EXPECT_EQ(states[L"12237B37-2585-40b1-A92B-D092B029675F"], L"0");   // Word links
    EXPECT_EQ(states[L"E513710C-2E57-4884-81A6-D62299591E25"], L"1");  // image data, on the installed tree
    EXPECT_EQ(states[L"6A857680-0D14-4dbe-BD89-53E6348E00AB"], L"1");   // JSP pages
    EXPECT_TRUE(doc->params().parse_non_html);
}

TEST_F(DocumentTest, XprmOptionsAreRead)
{
    const std::string path = home + "/options.xprm";
    doc->SetReportTarget("/reports/summary.html", true);
    doc->SetSaveMapTarget("/maps/site.xkvt", true);
    ASSERT_TRUE(doc->SaveSettingsFile(path));

    KVTLDoc other(DocumentPorts{&box, &exit, &poster, &engines});
    ASSERT_TRUE(other.OnOpenDocument(path));
    EXPECT_EQ(other.SiteMapTarget(), "/maps/site.xkvt");
    EXPECT_EQ(other.ReportRootPage(), "/reports/summary.html");
    EXPECT_EQ(other.AfterScan(), 3);
    EXPECT_TRUE(Logged(L"1 = getStringValue(site_map, /maps/site.xkvt)"));
    EXPECT_TRUE(Logged(L"1 = getIntValue(do_report, 1)"));
}

TEST_F(DocumentTest, SiteMapOpensThroughTheEngine)
{
    const std::string map = home + "/My.Site.XKVT";
    engines.prototype.status = kSerializing;  // the engine's status while it loads
    ASSERT_TRUE(doc->OnOpenDocument(map));
    EXPECT_EQ(doc->PathName(), home + "/My.Site.xprm");
    ASSERT_NE(engines.last, nullptr);
    EXPECT_EQ(engines.last->openedMaps, std::vector<std::wstring>{AnsiToWide(map)});
    EXPECT_EQ(doc->ScanStatus(), kSerializing);
    bool announced = false;
    for (const auto& m : poster.queue)
        announced = announced || (m.id == kMsgDocumentStatus && m.text && *m.text == L"Loading site map: " + AnsiToWide(map));
    EXPECT_TRUE(announced);
}

TEST_F(DocumentTest, SelectedNodeClasses)
{
    struct Case
    {
        const char* node;
        bool page;
        bool image;
    };
    const Case cases[] = {
        {"http://a/b/<default>", true, false}, {"/site/PHOTO.JPG", false, true}, {"http://a/cgi/x.pl", true, false},
        {"/site/readme.txt", false, false},    {"c:\\site\\Index.HTM", true, false}, {"/site/a.png", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        doc->SetSelectedNode(c.node);
        EXPECT_EQ(doc->IsSelectedPage(), c.page);
        EXPECT_EQ(doc->IsSelectedImage(), c.image);
        EXPECT_EQ(doc->GetSelectedNode(), c.node);
    }
}

TEST_F(DocumentTest, SelectionAsksTheEngineForItsRecord)
{
    engines.prototype.properties.m_bExists = 1;
    engines.prototype.properties.m_lLength = 1234;
    ASSERT_TRUE(doc->OnNewDocument());
    const std::string node = "http://Example.COM/Dir/Page.HTML";
    struct Case
    {
        bool caseSensitive;
        const wchar_t* keyHolds;
    };
    for (const Case c : {Case{false, L"/dir/page.html"}, Case{true, L"/Dir/Page.HTML"}}) {
        SCOPED_TRACE(c.caseSensitive);
        doc->params().case_sensitive = c.caseSensitive;
        engines.last->askedProperties.clear();
        doc->SetSelectedNode(node);
        ASSERT_EQ(engines.last->askedProperties.size(), 1u);
        EXPECT_NE(engines.last->askedProperties[0].find(c.keyHolds), std::wstring::npos)
            << WideToAnsi(engines.last->askedProperties[0]);
        EXPECT_EQ(doc->SelectedProperties().m_lLength, 1234);
        EXPECT_TRUE(doc->IsSelectedPage());
    }

    // An engine that cannot answer leaves a zeroed record, not the last one.
    engines.last->propertiesResult = E_FAIL;
    doc->SetSelectedNode("http://example.com/logo.gif");
    EXPECT_EQ(doc->SelectedProperties().m_lLength, 0);
    EXPECT_EQ(doc->SelectedProperties().m_bExists, 0);
    EXPECT_TRUE(doc->IsSelectedImage());

    // A text no URI can be made of is not sent to the engine.
    engines.last->propertiesResult = S_OK;
    engines.last->askedProperties.clear();
    EXPECT_EQ(doc->GetPropertiesForPath("").m_lLength, 0);
    EXPECT_TRUE(engines.last->askedProperties.empty());
    EXPECT_TRUE(Logged(L"KVTLDoc::GetPropertiesForPath() bad path from caller."));

    // A new site forgets the selection.
    doc->SetSelectedNode(node);
    doc->DeleteContents();
    EXPECT_EQ(doc->SelectedProperties().m_lLength, 0);
    EXPECT_TRUE(doc->GetSelectedNode().empty());
}

TEST_F(DocumentTest, ReportFilesAreCheckedInOrder)
{
    // A folder of its own: the home's templates are the installed ones that
    // other tests of this run render with.
    const std::string templates = home + "/checked-templates";
    std::filesystem::create_directories(templates + "/Images");
    std::ofstream(templates + "/Settings.xsl") << "x";
    std::ofstream(templates + "/Properties.xsl") << "x";
    struct Case
    {
        std::string templates, images, settings, properties;
        int missing;  // -1: all there
    };
    const std::vector<Case> cases = {
        {templates, templates + "/Images", templates + "/Settings.xsl", templates + "/Properties.xsl", -1},
        // Images given as an address are not looked for on disk.
        {templates, "http://images.example/set", templates + "/Settings.xsl", templates + "/Properties.xsl", -1},
        {templates, "file:///nowhere/images", templates + "/Settings.xsl", templates + "/Properties.xsl", -1},
        {home + "/none", home + "/none/Images", home + "/none/Settings.xsl", home + "/none/Properties.xsl", 0},
        {templates, home + "/no-images", templates + "/Settings.xsl", templates + "/Properties.xsl", 1},
        {templates, templates + "/Images", templates + "/no.xsl", templates + "/also-no.xsl", 3},
        {templates, templates + "/Images", templates + "/Settings.xsl", templates + "/no.xsl", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        ReportOptions options = ReportOptions::Read();
        options.templateFolder = c.templates;
        options.imagesFolder = c.images;
        options.settingsStyleSheet = c.settings;
        options.propertiesStyleSheet = c.properties;
        ASSERT_TRUE(options.Write());
        KVTLDoc fresh(DocumentPorts{&box, &exit, &poster, &engines});
        box.texts.clear();
        int missing = -1;
        EXPECT_EQ(fresh.CheckReportFiles(missing), c.missing < 0);
        EXPECT_EQ(missing, c.missing);
        const std::string* named[] = {&c.templates, &c.images, nullptr, &c.settings, &c.properties};
        if (c.missing < 0)
            EXPECT_TRUE(box.texts.empty());
        else
            EXPECT_EQ(box.texts, std::vector<std::string>{"'" + *named[c.missing] + "' does not exist."});
    }
}

// The installed style sheets of the settings and properties views render
// what the program writes for them.
TEST_F(DocumentTest, InstalledViewStyleSheetsRenderTheirDocuments)
{
    const std::string path = home + "/view.xprm";
    doc->params().start_URI = L"http://127.0.0.1:1/shop/";
    ASSERT_TRUE(doc->SaveSettingsFile(path));
    ASSERT_TRUE(doc->OnOpenDocument(path));
    struct Case
    {
        std::string sheet;
        std::wstring document;  // a file name, else the text
        std::vector<std::wstring> shown;
    };
    const std::vector<Case> cases = {
        {doc->reportOptions().settingsStyleSheet, AnsiToWide(doc->ParamsXmlFile()),
         {L"Scan settings of http://127.0.0.1:1/shop/", L"<th>num scanning threads</th>", L"<h2>extended settings</h2>"}},
        {doc->reportOptions().propertiesStyleSheet,
         L"<site><site_root>http://127.0.0.1:1/shop/</site_root><counts><pages>12</pages></counts></site>",
         {L"<h1>Site properties</h1>", L"<th>site root</th>", L"<td>http://127.0.0.1:1/shop/</td>", L"<h2>counts</h2>",
          L"<td>12</td>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        kirva::xml::XmlDocument sheetDocument, input;
        ASSERT_TRUE(sheetDocument.load(AnsiToWide(c.sheet)));
        std::wstring error;
        auto sheet = kirva::xml::XslStylesheet::Compile(sheetDocument, error);
        ASSERT_TRUE(sheet) << WideToAnsi(error);
        ASSERT_TRUE(c.document.front() == L'<' ? input.loadXml(c.document) : input.load(c.document));
        kirva::xml::XslProcessor processor(sheet);
        processor.setInput(&input);
        ASSERT_TRUE(processor.transform()) << WideToAnsi(processor.error());
        for (const auto& text : c.shown)
            EXPECT_NE(processor.output().find(text), std::wstring::npos) << WideToAnsi(text);
    }
}

TEST_F(DocumentTest, ComparisonReportOfTwoSiteMaps)
{
    ASSERT_TRUE(doc->OnNewDocument());
    struct Case
    {
        std::string folder;
        std::string output;  // where the pages go
        HRESULT engine;
    };
    const std::vector<Case> cases = {
        {home + "/reports/compare", home + "/reports/compare", S_OK},  // made when missing
        {"", ComparisonFallbackFolder(), S_OK},
        {"/proc/no-such-place/compare", ComparisonFallbackFolder(), S_OK},  // cannot be made
        {home + "/failed", home + "/failed", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        engines.last->comparisons.clear();
        engines.last->comparisonResult = c.engine;
        poster.queue.clear();
        log.clear();
        doc->SetScanStatus(kSiteMapLoaded);
        EXPECT_EQ(doc->GenerateComparisonReport("/maps/old.xkvt", "/maps/new.xkvt", c.folder), SUCCEEDED(c.engine));
        ASSERT_EQ(engines.last->comparisons.size(), 1u);
        // The comparison pages' templates are installed apart from the report templates.
        const std::vector<std::wstring> expected = {
            L"/maps/old.xkvt", L"/maps/new.xkvt", AnsiToWide(kernel::InstallDataFolder() + "/compare"),
            AnsiToWide(c.output), AnsiToWide(c.output + "/index.html")};
        EXPECT_EQ(engines.last->comparisons[0], expected);
        EXPECT_EQ(doc->ScanStatus(), kComparisonComplete);
        bool announced = false;
        for (const auto& m : poster.queue)
            announced = announced || (m.text && *m.text == L"Comparison: Generating report ...");
        EXPECT_TRUE(announced);
        EXPECT_EQ(log.contains(kirva::log::FATAL, L"Site comparison failed:\n"), FAILED(c.engine));
    }
    EXPECT_TRUE(std::filesystem::is_directory(home + "/reports/compare"));

    // Report templates that hold comparison templates of their own serve for both.
    ReportOptions options = ReportOptions::Read();
    options.templateFolder = home + "/templates";
    std::filesystem::create_directories(options.templateFolder);
    std::ofstream(options.templateFolder + "/tplcompare.htm") << "<html></html>";
    ASSERT_TRUE(options.Write());
    doc->CloseScanner();
    KVTLDoc own(DocumentPorts{&box, &exit, &poster, &engines});
    ASSERT_TRUE(own.SetupScanner());
    own.GenerateComparisonReport("/maps/old.xkvt", "/maps/new.xkvt", home);
    ASSERT_EQ(engines.last->comparisons.size(), 1u);
    EXPECT_EQ(engines.last->comparisons[0][2], AnsiToWide(options.templateFolder));
}

TEST_F(DocumentTest, UpdateScanStatusNamesTheStatus)
{
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(doc->PathName(), SitesFolder() + "/Untitled.xprm");
    EXPECT_EQ(doc->SiteMapTarget(), SitesFolder() + "/Untitled.xkvt");
    EXPECT_TRUE(std::filesystem::is_directory(SitesFolder()));
    // What the program writes lives in the per-user data folder.
    EXPECT_EQ(doc->ParamsXmlFile(), home + "/xprm.xml");
    EXPECT_EQ(doc->PropertiesXmlFile(), home + "/properties.xml");
    EXPECT_TRUE(std::filesystem::exists(doc->ParamsXmlFile()));
    const std::vector<std::pair<int, std::wstring>> cases = {
        {0, L"kReadyToScan"}, {1, L""}, {2, L"kScanning"}, {3, L"kScanComplete"}, {4, L""},
        {5, L"kScanComplete"}, {6, L""}, {7, L"kSiteMapLoaded"}, {8, L"kScanInterrupted"}, {9, L""},
        {10, L""}, {11, L""},
    };
    for (const auto& [status, name] : cases) {
        SCOPED_TRACE(status);
        engines.last->status = status;
        log.clear();
        poster.queue.clear();
        doc->UpdateScanStatus();
        EXPECT_EQ(doc->ScanStatus(), status);
        ASSERT_EQ(poster.queue.size(), 1u);
        EXPECT_EQ(poster.queue[0].id, kMsgDocumentStatus);
        bool found = false;
        for (const auto& r : log.records())
            found = found || r.text == L"UpdateScanStatus(): " + name;
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace kirva::desktop
