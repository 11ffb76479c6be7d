// The document against the real adaptor library and the real engine server,
// both registered in the test's own registry.
#ifdef KIRVA_ADAPTOR_LIBRARY
#include "adaptor/AdaptorInterfaces.h"
#include "common/uri/Uri.h"
#include "desktop/AdaptorScanner.h"
#include "desktop/CompareSites.h"
#include "desktop/SiteTree.h"
#include "desktop/VantrelDoc.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "DesktopTestSupport.h"
#include "RealEngineSupport.h"
#include "ListGridSupport.h"
#include "desktop/ReportList.h"

#include <sys/prctl.h>

#include <algorithm>
#include <set>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

using namespace std::chrono_literals;
using testing::DesktopTest;

class RealAdaptorTest : public testing::RealEngineTest
{
protected:
#ifdef KIRVA_VANTREL_EXE
    // The example site scanned by the program and its site map opened by
    // `doc` on the real engine.
    void OpenScannedExampleSite(KVTLDoc& doc)
    {
        const std::string home = std::getenv("KIRVA_HOME");
        const kirva::testing::ScopedEnvironment offscreen("QT_QPA_PLATFORM", "offscreen");
        ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
        const std::string settings = home + "/example.xprm";
        ASSERT_TRUE(testing::WriteSettingsFile(settings, AnsiToWide(std::string(KIRVA_EXAMPLE_SITE) + "/index.html")));
        const std::string map = home + "/example.xkvt";
        const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + map});
        ASSERT_GT(program, 0);
        kirva::testing::WaitForExit(program, 120s);
        ASSERT_TRUE(std::filesystem::exists(map));
        OpenMap(doc, map);
    }
#endif
};

// A login script in a scan starts the player, which creates the package
// parser, and a deployment creates the FTP module: the program's registration
// must cover them.
TEST_F(RealAdaptorTest, RegisteringTheComponentsMakesThePlayerTheParserAndTheFtpModuleReachable)
{
    ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
    for (const wchar_t* progId : {L"PlayBackLS.PlayBackMain_vt", L"ScriptParser.Parser_vt.2", L"KSFtpInfo.FTPFileOps"}) {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << WideToAnsi(progId);
        IUnknown* object = nullptr;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK)
            << WideToAnsi(progId);
        if (object)
            object->Release();
    }
}

TEST_F(RealAdaptorTest, ConnectsReadsTheStatusAndReleases)
{
    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
    ASSERT_TRUE(doc.SetupScanner());
    EXPECT_TRUE(doc.IsScannerConnected());
    doc.UpdateScanStatus();
    EXPECT_EQ(doc.ScanStatus(), kReadyToScan);
    EXPECT_TRUE(Logged(L"UpdateScanStatus(): kReadyToScan"));
    EXPECT_TRUE(doc.CloseScanner());
    EXPECT_FALSE(doc.IsScannerConnected());
    EXPECT_TRUE(Logged(L"Release done, triggering done event"));
    EXPECT_TRUE(exit.codes.empty());
}

TEST_F(RealAdaptorTest, ABusyEngineEndsTheProgram)
{
    // Another client's adaptor holds the engine.
    kirva::com::ComPtr<IRivOdarozu2> other;
    ASSERT_EQ(kirva::com::CreateInstance(adaptor_identity::kClassId, CLSCTX_INPROC_SERVER, other), S_OK);
    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
    EXPECT_FALSE(doc.SetupScanner());
    EXPECT_TRUE(log.contains(kirva::log::FATAL, L"Failed to setup scanning engine:\n"));
    EXPECT_EQ(exit.codes, std::vector<int>{1});
    EXPECT_TRUE(box.texts.empty());
}

TEST_F(RealAdaptorTest, ASecondDocumentMeetsTheScanLock)
{
    KVTLDoc first(DocumentPorts{&box, &exit, &poster, &adaptors});
    ASSERT_TRUE(first.SetupScanner());
    testing::RecordingExit ends;
    KVTLDoc second(DocumentPorts{&box, &ends, &poster, &adaptors});
    EXPECT_FALSE(second.SetupScanner());
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(ends.codes, std::vector<int>{1});
    EXPECT_TRUE(first.CloseScanner());
}

#ifdef KIRVA_VANTREL_EXE
// Scans the start page by the program, offscreen, into a site map.
std::function<void(const std::string&)> ScannerOf(const std::string& home, const std::string& start)
{
    static const kirva::testing::ScopedEnvironment offscreen("QT_QPA_PLATFORM", "offscreen");
    EXPECT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
    const std::string settings = home + "/site.xprm";
    EXPECT_TRUE(testing::WriteSettingsFile(settings, AnsiToWide(start)));
    return [settings](const std::string& map) {
        const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + map});
        ASSERT_GT(program, 0);
        kirva::testing::WaitForExit(program, 120s);
        ASSERT_TRUE(std::filesystem::exists(map));
    };
}

// Two scans of a site folder by the program, with a page added between them,
// compared by the engine; the engine then answers for a selected page.
TEST_F(RealAdaptorTest, ComparesTwoScansAndAnswersForTheSelectionAndTheSiteUris)
{
    const std::string home = std::getenv("KIRVA_HOME");
    const std::string site = home + "/site";
    std::filesystem::create_directories(site);
    const std::string next = "<html><body><a href=\"index.html\">home</a></body></html>";
    std::ofstream(site + "/next.html") << next;
    std::ofstream(site + "/index.html") << "<html><body><a href=\"next.html\">next</a></body></html>";
    const auto scan = ScannerOf(home, site + "/index.html");
    const std::string before = home + "/before.xkvt";
    const std::string after = home + "/after.xkvt";
    scan(before);
    std::ofstream(site + "/added.html") << "<html><body>new</body></html>";
    std::ofstream(site + "/index.html") << "<html><body><a href=\"next.html\">next</a><a href=\"added.html\">new</a>"
                                           "</body></html>";
    scan(after);

    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
    ASSERT_TRUE(doc.SetupScanner());
    const std::string output = home + "/comparison";
    EXPECT_TRUE(doc.GenerateComparisonReport(before, after, output));
    EXPECT_EQ(doc.ScanStatus(), kComparisonComplete);
    ASSERT_TRUE(std::filesystem::exists(output + "/index.html"));
    // The page of added resources (UTF-16 text) names the new page.
    std::ifstream in(output + "/index_a.htm", std::ios::binary);
    std::string added(std::istreambuf_iterator<char>(in), {});
    std::erase(added, '\0');
    EXPECT_NE(added.find("added.html"), std::string::npos);

    // The engine holds the baseline now: the selection's record comes from it.
    doc.SetSelectedNode(site + "/next.html");
    EXPECT_TRUE(doc.IsSelectedPage());
    EXPECT_EQ(doc.SelectedProperties().m_lLength, next.size());

    // The baseline's URIs: the site root, the start folder and the start
    // page as URI objects of the document, with their three texts.
    doc.GetURIs();
    const CUri* siteRoot = doc.GetSiteRootUri();
    ASSERT_NE(siteRoot, nullptr);
    ASSERT_NE(doc.GetRootUri(), nullptr);
    ASSERT_NE(doc.GetStartUri(), nullptr);
    const auto expected = createURIObject(AnsiToWide(site + "/index.html"), L"", true, false, 0);
    EXPECT_EQ(doc.GetStartUri()->key(), expected->key());
    EXPECT_EQ(doc.GetStartUri()->absolute(), expected->absolute());
    EXPECT_NE(WideToAnsi(siteRoot->absolute()).find(site), std::string::npos) << WideToAnsi(siteRoot->absolute());
    EXPECT_EQ(WideToAnsi(siteRoot->absolute()).find("index.html"), std::string::npos);
    EXPECT_EQ(doc.GetSiteRootString(0), siteRoot->original());
    EXPECT_EQ(doc.GetSiteRootString(1), siteRoot->absolute());
    EXPECT_EQ(doc.GetSiteRootString(2), siteRoot->key());
    EXPECT_EQ(doc.GetRootString(1), doc.GetRootUri()->absolute());
    EXPECT_EQ(doc.GetRootString(2), doc.GetRootUri()->key());
    EXPECT_NE(WideToAnsi(doc.GetRootString(1)).find(site), std::string::npos);
    EXPECT_EQ(doc.GetSiteRootString(3), L"");
    EXPECT_EQ(doc.GetRootString(-1), L"");
    EXPECT_EQ(doc.SiteRootText(), WideToAnsi(siteRoot->absolute()));
    EXPECT_TRUE(doc.CloseScanner());
    EXPECT_TRUE(exit.codes.empty());
}

// The example site scanned by the program, its site map opened by a document
// on the real engine: the tree shows every folder and file of it.
TEST_F(RealAdaptorTest, TheSiteTreeShowsEveryFolderOfTheExampleSite)
{
    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
    ASSERT_NO_FATAL_FAILURE(OpenScannedExampleSite(doc));

    KVTTreeView tree(&doc);
    doc.SetTreeView(&tree);
    tree.OnUpdate(7);
    tree.ExpandAll();
    std::vector<std::string> shown;
    std::function<void(const TreeItem&, const std::string&)> walk = [&](const TreeItem& item, const std::string& at) {
        shown.push_back(at + item.label + (item.IsFolder() ? "/" : ""));
        for (const auto& child : item.children)
            walk(*child, at + "  ");
    };
    for (const auto& root : tree.Roots())
        walk(*root, "");
    std::string text;
    for (const auto& line : shown)
        text += line + "\n";
    for (const char* name : {"index.html", "about.html", "news.html", "docs/", "faq.html", "guide.html", "images/",
                             "logo.png"})
        EXPECT_NE(text.find(std::string(" ") + name), std::string::npos) << name << " in\n" << text;
    EXPECT_EQ(text.find("(No files)"), std::string::npos) << text;
    // A file found again through the tree's search, the folders fetched on the way.
    TreeItem* faq = nullptr;
    std::function<void(TreeItem&)> find = [&](TreeItem& item) {
        if (item.label == "faq.html")
            faq = &item;
        for (auto& child : item.children)
            find(*child);
    };
    for (const auto& root : tree.Roots())
        find(*root);
    ASSERT_NE(faq, nullptr);
    const std::string faqUrl = faq->data->url;
    tree.DeleteAllItems();
    tree.OnUpdate(7);
    TreeItem* again = tree.TreeViewSearch(faqUrl);
    ASSERT_NE(again, nullptr) << faqUrl;
    EXPECT_EQ(again->label, "faq.html");
    doc.SetTreeView(nullptr);
    EXPECT_TRUE(doc.CloseScanner());
}

// The Compare Sites dialog on two scans of the example site, a page changed
// between them: the engine's report names the changed page.
TEST_F(RealAdaptorTest, ComparesTwoMapsOfTheExampleSiteFromTheDialog)
{
    const std::string home = std::getenv("KIRVA_HOME");
    const std::string site = home + "/site";
    std::filesystem::copy(KIRVA_EXAMPLE_SITE, site, std::filesystem::copy_options::recursive);
    const auto scan = ScannerOf(home, site + "/index.html");
    const std::string before = home + "/before.xkvt";
    const std::string after = home + "/after.xkvt";
    scan(before);
    std::ofstream(site + "/news.html", std::ios::app) << "<p>A later piece of news.</p>";
    scan(after);

    struct Dialog : ICompareSitesDialog
    {
        bool Run(CCompareSitesDlg& d) override
        {
            d.baseline.text = maps[0];
            d.comparison.text = maps[1];
            d.location = folder;
            return d.OnOK();
        }
        std::string maps[2], folder;
    } dialog;
    dialog.maps[0] = before;
    dialog.maps[1] = after;
    dialog.folder = home + "/comparison/";
    DocumentPorts ports{&box, &exit, &poster, &adaptors};
    ports.compareSites = &dialog;
    KVTLDoc doc(ports);
    ASSERT_TRUE(doc.SetupScanner());
    doc.OnCompareSites();
    EXPECT_EQ(doc.ComparisonPhase(), 3);
    EXPECT_EQ(doc.ScanStatus(), kComparisonComplete);
    EXPECT_TRUE(box.texts.empty());
    ASSERT_TRUE(std::filesystem::exists(home + "/comparison/index.html"));
    // The page of modified resources (UTF-16 text) names the changed page, and only it.
    std::ifstream in(home + "/comparison/index_m.htm", std::ios::binary);
    std::string modified(std::istreambuf_iterator<char>(in), {});
    std::erase(modified, '\0');
    EXPECT_NE(modified.find("news.html"), std::string::npos);
    EXPECT_EQ(modified.find("about.html"), std::string::npos);
}

// The example site's lists from the real report generator, a page at a time:
// its two missing targets, the pages that link to them, and the outbound
// links of its index page.
TEST_F(RealAdaptorTest, TheExampleSitesBrokenLinksAreListed)
{
    KVTLDoc doc(DocumentPorts{&box, &exit, &poster, &adaptors});
    ASSERT_NO_FATAL_FAILURE(OpenScannedExampleSite(doc));
    ASSERT_NE(doc.GetReporter(), nullptr);
    testing::RecordingGrid grid;
    ListViewState view;
    std::wstring selected;
    const std::set<std::string> marks;
    ReportListContext context;
    context.reporter = [&] { return doc.GetReporter(); };
    context.selectedKey = [&] { return selected; };
    context.selectedFileName = [&] { return selected.empty() ? selected : selected.substr(selected.rfind(L'/') + 1); };
    context.deployMarks = &marks;
    ReportList list(context, view, grid);
    const auto paths = [&] {
        std::set<std::string> shown;
        const int path = FindColumnByHeading(grid, L"Path*");
        EXPECT_GE(path, 0);
        for (int row = 0; row < grid.RowCount(); ++row)
            shown.insert(WideToUtf8(grid.CellText(path, row)));
        return shown;
    };
    const auto tails = [](const std::set<std::string>& urls) {
        std::set<std::string> names;
        for (const std::string& url : urls)
            names.insert(url.substr(url.find("/site/") + 6));
        return names;
    };

    list.OnGenerateListViewReport(32815, true);
    list.UpdateGrid();
    EXPECT_EQ(grid.title, L"Links Not Found - 2 item(s) found. Page 1 of 1.");
    EXPECT_EQ(tails(paths()), (std::set<std::string>{"team.html", "images/diagram.png"}));

    list.OnGenerateListViewReport(32814, true);
    list.UpdateGrid();
    EXPECT_EQ(tails(paths()), (std::set<std::string>{"about.html", "docs/guide.html"})) << WideToUtf8(grid.title);

    // One row a page: the second page, then Next past the last.
    ASSERT_TRUE(list.SetRowsPerPage(1));
    list.NextPage();
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_EQ(grid.side, std::vector<std::wstring>{L"2"});
    list.NextPage();
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_EQ(grid.RowCount(), 1);
    ASSERT_TRUE(list.SetRowsPerPage(20));

    // The HTML pages (the missing one among them), sorted by path both ways.
    list.OnGenerateListViewReport(32801, true);
    list.UpdateGrid();
    const std::set<std::string> pages = paths();
    EXPECT_EQ(tails(pages), (std::set<std::string>{"index.html", "about.html", "news.html", "docs/guide.html",
                                                   "docs/faq.html", "team.html"}));
    ReportList::ResetSortDirection();
    const int path = FindColumnByHeading(grid, L"Path*");
    list.SortByColumn(path);
    const std::wstring first = grid.CellText(path, 0);
    list.SortByColumn(path);
    EXPECT_EQ(grid.CellText(path, grid.RowCount() - 1), first);
    EXPECT_NE(grid.CellText(path, 0), first);

    // The index page's outbound links, with the page named in the title.
    for (const std::string& url : pages)
        if (url.ends_with("/index.html"))
            selected = AnsiToWide(url);
    list.OnGenerateListViewReport(49210, true);
    list.UpdateGrid();
    EXPECT_NE(grid.title.find(L"OutBound Links, index.html - 4 item(s) found. Page 1 of 1."), std::wstring::npos)
        << WideToUtf8(grid.title);
    EXPECT_EQ(tails(paths()), (std::set<std::string>{"about.html", "docs/guide.html", "news.html", "images/logo.png"}))
        << WideToUtf8(grid.title);
    EXPECT_TRUE(doc.CloseScanner());
}

// A copy of the example site scanned by the program; a page renamed by a
// document on the real engine with its links repaired; a second scan finds
// no broken link the first did not.
TEST_F(RealAdaptorTest, RenamingAPageWithRepairLeavesNoNewBrokenLink)
{
    const std::string home = std::getenv("KIRVA_HOME");
    const std::string site = home + "/site";
    std::filesystem::copy(KIRVA_EXAMPLE_SITE, site, std::filesystem::copy_options::recursive);
    const kirva::testing::ScopedEnvironment offscreen("QT_QPA_PLATFORM", "offscreen");
    ASSERT_EQ(kirva::testing::ExitStatus(kirva::testing::Spawn({KIRVA_VANTREL_EXE, "--register-components"})), 0);
    // The example settings, with the reports of each scan beside the site.
    const std::string settings = home + "/copy.xprm";
    testing::WriteExampleSettings(site, home + "/reports", settings);
    // The broken links a fresh scan into `map` reports (its rows' paths).
    const auto scan = [&](const std::string& map) {
        std::filesystem::remove_all(home + "/reports");
        const pid_t program = kirva::testing::Spawn({KIRVA_VANTREL_EXE, "/scan:" + settings, "/savemap:" + map});
        kirva::testing::WaitForExit(program, 120s);
        std::ifstream report(home + "/reports/broken_links.html", std::ios::binary);
        std::string page(std::istreambuf_iterator<char>(report), {});
        std::erase(page, '\0');
        std::set<std::string> broken;
        for (auto at = page.find("file://"); at != std::string::npos; at = page.find("file://", at + 1))
            broken.insert(page.substr(at, page.find_first_of("<\" ", at) - at));
        return std::make_pair(!page.empty(), broken);
    };
    const std::string before = home + "/before.xkvt";
    const auto [reportedBefore, brokenBefore] = scan(before);
    ASSERT_TRUE(reportedBefore);
    // The example site has broken links of its own (a missing page and image).
    EXPECT_FALSE(brokenBefore.empty());

    struct RepairAll : ILenvixDialog
    {
        int Run(const LenvixRequest& request) override
        {
            requests.push_back(request);
            return kLenvixRepair;
        }
        std::vector<LenvixRequest> requests;
    } lenvix;
    FileOpsPorts fileOps;
    fileOps.lenvix = &lenvix;
    DocumentPorts ports{&box, &exit, &poster, &adaptors};
    ports.fileOps = &fileOps;
    {
        KVTLDoc doc(ports);
        ASSERT_NO_FATAL_FAILURE(OpenMap(doc, before));
        ASSERT_EQ(doc.SiteRootFolder(), site);
        std::string error;
        bool placeholder = false;
        ASSERT_EQ(doc.RenameItem(site + "/about.html", site + "/about-us.html", error, placeholder), 1) << error;
        ASSERT_EQ(lenvix.requests.size(), 1u);
        // The start page and the FAQ link to the page.
        EXPECT_EQ(lenvix.requests[0].affectedFiles, 2);
        EXPECT_TRUE(std::filesystem::exists(site + "/about-us.html"));
        EXPECT_FALSE(std::filesystem::exists(site + "/about.html"));
        EXPECT_TRUE(doc.CloseScanner());
    }
    std::ifstream index(site + "/index.html"), faq(site + "/docs/faq.html");
    const std::string indexText(std::istreambuf_iterator<char>(index), {});
    const std::string faqText(std::istreambuf_iterator<char>(faq), {});
    EXPECT_NE(indexText.find("href=\"about-us.html\""), std::string::npos) << indexText;
    EXPECT_NE(faqText.find("href=\"../about-us.html\""), std::string::npos) << faqText;
    const auto [reportedAfter, brokenAfter] = scan(home + "/after.xkvt");
    ASSERT_TRUE(reportedAfter);
    EXPECT_EQ(brokenAfter, brokenBefore);
}
#endif

}  // namespace
}  // namespace kirva::desktop
#endif
