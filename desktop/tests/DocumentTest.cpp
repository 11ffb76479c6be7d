#include "common/xtree/XTree.h"
#include "desktop/ProgramPaths.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/TextConv.h"
#include "DesktopTestSupport.h"

#include <filesystem>
#include <fstream>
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
        home = std::getenv("KIRVA_HOME");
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.xml));
        CXTree tree;
        ASSERT_TRUE(tree.parse(c.xml));
        EXPECT_EQ(KVTLDoc::PruneUnusedSentrels(tree), c.pruned);
        EXPECT_EQ(tree.findFirst(L"Sentrels") == nullptr, c.pruned);
    }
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
