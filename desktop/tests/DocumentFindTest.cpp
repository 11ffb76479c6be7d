// The document's find and replace runs with the real find engine over a
// temporary site: the global run over the engine's HTML pages, the search of
// the list view's selection, the page of the source view match by match, and
// the small search and editing commands beside them.
#include "desktop/CommandEnabling.h"
#include "desktop/files/tests/FaultyFileSystem.h"
#include "platform/com/Com.h"
#include "platform/com/InprocServer.h"
#include "testing/FtpTestServer.h"
#include "FindTestSupport.h"
#include "FrameTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kirva::desktop {
namespace {

using findr::CDlgFindReplace;
using testing::HeadlessFindWindow;

class DocumentFindTest : public testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        site = m_home.path() + "/site";
        std::filesystem::create_directories(site + "/docs");
        DocumentPorts ports{&box, &exit, &poster, &engines};
        ports.fileSystem = &fs;
        app = std::make_unique<KVTLApp>(ports, FramePorts{&box, &launcher, &shell, &exit});
        ASSERT_EQ(app->InitInstance({"/nodialog"}), StartupResult::Run);
        doc().params().home_page_type = 2;
        doc().params().case_sensitive = true;
        engine().siteRoot = AnsiToWide("file://" + site + "/index.html");
        doc().GetURIs();
        doc().SetScanStatus(kSiteMapLoaded);
        doc().SetFindWindows(&windows);
        doc().SetSourceView(&source);
        doc().SetFindBudget(std::chrono::seconds(5));
    }
    void TearDown() override
    {
        app.reset();
        DesktopTest::TearDown();
    }
    KVTLDoc& doc() { return app->document(); }
    testing::TestEngine& engine() { return *engines.last; }
    CMainFrame& frame() { return *app->frame(); }
    std::string P(const std::string& name) const { return site + "/" + name; }
    // A page of the site, listed in the engine's report of HTML pages.
    void Page(const std::string& name, const std::string& text)
    {
        std::ofstream(P(name), std::ios::binary) << text;
        engine().htmlPages.push_back(AnsiToWide("file://" + P(name)));
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(P(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Edit/Global Find and Replace..., answered Yes.
    HeadlessFindWindow* StartGlobal()
    {
        box.answers.push_back(kIdYes);
        doc().OnGlobalFindReplace();
        return windows.Last(true);
    }
    // The global window's Global Find (or Replace All) with these texts.
    void RunGlobal(HeadlessFindWindow& window, const std::string& find, const std::string& replace, bool replacing)
    {
        window.find = find;
        window.replace = replace;
        if (replacing)
            window.rules().OnReplace();
        else
            window.rules().OnFindNext();
    }
    // The source view in front with a page, and the find window opened over it.
    HeadlessFindWindow* OpenOverSource(const std::string& text, int caret)
    {
        source.text = text;
        source.caret = caret;
        frame().ActivateView(kViewSource);
        doc().OnEditFind();
        return windows.Last(false);
    }
    std::size_t Messages(const std::string& text) const
    {
        return static_cast<std::size_t>(std::count(box.texts.begin(), box.texts.end(), text));
    }

    std::string site;
    testing::RecordingMessageBox box;
    testing::RecordingExit exit;
    testing::QueuePoster poster;
    testing::TestEngineFactory engines;
    testing::RecordingShell shell;
    testing::RecordingLauncher launcher;
    testing::FaultyFileSystem fs;
    testing::HeadlessFindWindows windows;
    testing::TextSourceView source;
    std::unique_ptr<KVTLApp> app;
};

constexpr const char* kWrapped = "End of matches reached. Starting at beginning of file.";

// ---- global mode ----

TEST_F(DocumentFindTest, TheGlobalListIsTheEnginesHtmlPagesAfterTheIrreversibleReplaceQuestion)
{
    Page("index.html", "<p>one</p>");
    Page("docs/guide.html", "<p>two</p>");
    Page("docs/faq.html", "<p>three</p>");
    Page("news.html", "<p>four</p>");
    box.answers.push_back(kIdNo);
    doc().OnGlobalFindReplace();
    ASSERT_EQ(box.texts.size(), 1u);
    EXPECT_EQ(box.texts[0], "Warning:\r\nThe replace operation cannot be undone and can take a while. Are you sure "
                            "you wish to proceed?");
    EXPECT_TRUE(windows.windows.empty());
    EXPECT_TRUE(engine().selectedReports.empty());

    HeadlessFindWindow* global = StartGlobal();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(engine().selectedReports, std::vector<int>{3});
    EXPECT_EQ(engine().rowFields, std::vector<long>{0});
    EXPECT_EQ(doc().GetFindMode(), findr::kFindGlobal);
    EXPECT_EQ(global->rules().layout(), CDlgFindReplace::kGlobal);
    std::vector<std::string> paths;
    for (const auto& e : global->rules().list().entries())
        paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{P("index.html"), P("docs/guide.html"), P("docs/faq.html"),
                                               P("news.html")}));
    // Several rows an engine call, and the call that found none.
    EXPECT_EQ(engine().rowCalls, 3);
    // Global Find and Replace is a window of its own: the menu command runs it.
    EXPECT_EQ(CommandRule(kCmdGlobalFind, doc().CommandContext()).enabled, false);
    EXPECT_EQ(CommandRule(kCmdFind, doc().CommandContext()).enabled, false);
}

TEST_F(DocumentFindTest, AGlobalReplaceOfAnAbsentTextChangesNoPage)
{
    Page("index.html", "<p>contact us</p>");
    Page("news.html", "<p>news</p>");
    HeadlessFindWindow* global = StartGlobal();
    RunGlobal(*global, "nowhere", "x", true);
    EXPECT_EQ(global->Rows(), (std::vector<std::string>{"No changes made 0", "No changes made 0"}));
    EXPECT_EQ(Read("index.html"), "<p>contact us</p>");
}

TEST_F(DocumentFindTest, AGlobalReplaceWritesEveryPageHoldingTheTextAndMarksAFailedSave)
{
    Page("index.html", "<a>Contact us</a> or contact us");
    Page("docs/guide.html", "no such text");
    Page("docs/faq.html", "contact us");
    Page("news.html", "contact us, contact us");
    fs.Fail(testing::FaultyFileSystem::kCreateTemp, P("news.html"));
    HeadlessFindWindow* global = StartGlobal();
    RunGlobal(*global, "contact us", "write to us", true);
    EXPECT_EQ(global->Rows(), (std::vector<std::string>{"Find and Replace completed 2", "No changes made 0",
                                                        "Find and Replace completed 1", "Error: Unable to save 2"}));
    // Ignore case is the dialog's first state.
    EXPECT_EQ(Read("index.html"), "<a>write to us</a> or write to us");
    EXPECT_EQ(Read("docs/guide.html"), "no such text");
    EXPECT_EQ(Read("docs/faq.html"), "write to us");
    // A page that could not be written keeps its text, and nothing is left beside it.
    EXPECT_EQ(Read("news.html"), "contact us, contact us");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4u);

    // A find afterwards counts without writing.
    RunGlobal(*global, "write to us", "", false);
    EXPECT_EQ(global->Rows(), (std::vector<std::string>{"Find completed 2", "Find completed 0", "Find completed 1",
                                                        "Find completed 0"}));
}

TEST_F(DocumentFindTest, CancelInTheProgressWindowAfterTheSecondFileStopsTheRest)
{
    for (const char* name : {"a.html", "b.html", "c.html", "d.html", "e.html"})
        Page(name, "old text");
    HeadlessFindWindow* global = StartGlobal();
    testing::ProgressWatcher progress;
    global->rules().setEventPump(progress.Pump(2));
    RunGlobal(*global, "old", "new", true);
    EXPECT_EQ(global->Rows(),
              (std::vector<std::string>{"Find and Replace completed 1", "Find and Replace completed 1", "Stopped 0",
                                        "Stopped 0", "Stopped 0"}));
    EXPECT_EQ(Read("b.html"), "new text");
    EXPECT_EQ(Read("c.html"), "old text");
    EXPECT_EQ(progress.made, 1);
    EXPECT_EQ(progress.progress, nullptr);  // the window went with the run
}

TEST_F(DocumentFindTest, ABadPatternIsSaidOnceAndLeavesLaterRowsUntouched)
{
    Page("a.html", "x");
    Page("b.html", "x");
    HeadlessFindWindow* global = StartGlobal();
    global->checked[CDlgFindReplace::kRegex] = true;
    RunGlobal(*global, "(unclosed", "y", true);
    EXPECT_EQ(Messages("The search pattern contains an error. Please verify it and try again."), 1u);
    EXPECT_EQ(global->Rows(), (std::vector<std::string>{"Not Searched Yet 0", "Not Searched Yet 0"}));
}

TEST_F(DocumentFindTest, ARunawayExpressionEndsAsAPatternError)
{
    Page("a.html", std::string(40, 'x') + "z");
    HeadlessFindWindow* global = StartGlobal();
    global->checked[CDlgFindReplace::kRegex] = true;
    doc().SetFindBudget(std::chrono::milliseconds(20));
    RunGlobal(*global, "(x+x+)+y", "", false);
    EXPECT_EQ(Messages("The search pattern contains an error. Please verify it and try again."), 1u);
    EXPECT_TRUE(findr::CFindReplace::WaitForAbandonedWorkers(std::chrono::minutes(1)));
}

TEST_F(DocumentFindTest, ARemoteSiteWithoutAMirrorFindsInTheEnginesTextsAndCannotReplace)
{
    doc().params().home_page_type = 1;
    engine().htmlPages = {L"http://127.0.0.1:1/index.html", L"http://127.0.0.1:1/gone.html"};
    engine().sources[L"http://127.0.0.1:1/index.html"] = L"hello and hello";
    HeadlessFindWindow* global = StartGlobal();
    EXPECT_EQ(global->enabled[CDlgFindReplace::kReplace], false);
    EXPECT_EQ(global->rules().list().entries()[0].path, "/index.html");
    RunGlobal(*global, "hello", "", false);
    // A page the engine has no text of is said in its row.
    EXPECT_EQ(global->Rows(), (std::vector<std::string>{"Find completed 2", "Could not retrieve file 0"}));
    EXPECT_EQ(engine().sourcesAsked.size(), 2u);
}

#ifdef KIRVA_FTP_LIBRARY
TEST_F(DocumentFindTest, ARemoteSiteWithAnFtpMirrorIsReplacedOnTheMirror)
{
    kirva::testing::FtpTestServer server;
    KIRVA_REQUIRE_FTP_SERVER(server);
    ASSERT_EQ(kirva::com::RegisterInprocServer(KIRVA_FTP_LIBRARY), S_OK);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // The server's anonymous user reads and overwrites them.
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"pub/index.html", "<p>the old page</p>"},
                                     {"pub/a.html", "<p>other</p>"}}) {
        server.writeFile(name, text);
        std::filesystem::permissions(server.root() / name,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_write);
    }
    doc().params().home_page_type = 1;
    doc().Ftp() = {server.hostPort(), "", "", "/pub", ""};
    engine().htmlPages = {L"http://127.0.0.1:1/index.html", L"http://127.0.0.1:1/a.html"};
    HeadlessFindWindow* global = StartGlobal();
    EXPECT_EQ(global->enabled.count(CDlgFindReplace::kReplace), 0u);  // replacing stays possible
    RunGlobal(*global, "old", "new", true);
    EXPECT_EQ(global->Rows(), (std::vector<std::string>{"Find and Replace completed 1", "No changes made 0"}));
    EXPECT_EQ(server.file("pub/index.html"), "<p>the new page</p>");
    EXPECT_TRUE(server.sawCommand("STOR /pub/index.html"));
    EXPECT_TRUE(engine().sourcesAsked.empty());
    CoUninitialize();
}
#endif

TEST_F(DocumentFindTest, AnEmptyListSaysSoAndAFailedReportIsLogged)
{
    engine().selectRowsResult = E_FAIL;
    HeadlessFindWindow* global = StartGlobal();
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(Logged(L"IFields::SelectReport() failed in KVTLDoc::SetupGlobalFindReplace():"));
    RunGlobal(*global, "x", "", false);
    EXPECT_EQ(Messages("There are no files to operate on."), 1u);
}

// ---- selection mode ----

TEST_F(DocumentFindTest, OnlyImagesSelectedGiveTheBinaryFilesMessageAndNoWindow)
{
    doc().listSelectedUrls = [this] {
        return std::vector<std::string>{"file://" + P("logo.png"), "file://" + P("photo.JPG")};
    };
    frame().ActivateView(kViewList);
    doc().OnEditFind();
    EXPECT_EQ(box.texts, std::vector<std::string>{"Could not perform requested search (are the specified files "
                                                  "binary?). Check selected list view entries."});
    EXPECT_FALSE(doc().FindDialogOpen());
    ASSERT_EQ(windows.windows.size(), 1u);
    EXPECT_TRUE(windows.windows[0]->destroyed);
}

TEST_F(DocumentFindTest, TheSelectionsTextFilesAreSearchedAndARowOpensItsPage)
{
    std::ofstream(P("notes.txt")) << "line\nline\r\n";
    std::ofstream(P("run.pl")) << "line";
    std::ofstream(P("index.html")) << "<p>line</p>";
    doc().listSelectedUrls = [this] {
        return std::vector<std::string>{"file://" + P("notes.txt"), "file://" + P("run.pl"), "file://" + P("index.html")};
    };
    frame().ActivateView(kViewList);
    doc().OnEditFind();
    HeadlessFindWindow* window = windows.Last(false);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(doc().GetFindMode(), findr::kFindInSelection);
    window->find = "line";
    window->rules().OnFindNext();
    EXPECT_EQ(window->Rows(), (std::vector<std::string>{"Completed 2", "Completed 1"}));
    // Line feeds became CR LF in the search's copy only.
    EXPECT_EQ(doc().FindList().items()[0]->result->getBuffer(), "line\r\nline\r\n");

    window->rules().list().DoubleClickRow(1);
    EXPECT_EQ(frame().GetActiveViewIndex(), kViewSource);
    EXPECT_EQ(doc().GetSelectedNode(), "file://" + P("index.html"));
    HeadlessFindWindow* page = windows.Last(false);
    ASSERT_NE(page, window);
    EXPECT_TRUE(window->destroyed);
    EXPECT_EQ(page->find, "line");
    EXPECT_EQ(page->rules().layout(), CDlgFindReplace::kInView);
    EXPECT_EQ(doc().FindList().Find(1)->displayUrl, P("index.html"));
}

// ---- source mode ----

TEST_F(DocumentFindTest, ANewSearchSelectsTheFirstMatchFromTheCaretAndCountsThem)
{
    HeadlessFindWindow* window = OpenOverSource("cat dog cat dog cat", 5);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rules().layout(), CDlgFindReplace::kInView);
    EXPECT_TRUE(source.locked);
    window->find = "cat";
    window->rules().OnFindNext();
    EXPECT_EQ(window->title, "Find and Replace: found 3 matches");
    EXPECT_EQ(source.selection, (std::pair<int, int>{8, 11}));
    EXPECT_TRUE(box.texts.empty());

    window->find = "bird";
    window->rules().OnFindNext();
    EXPECT_EQ(window->title, "Find and Replace: no matches found");
    EXPECT_EQ(doc().CurrentFindResult(), nullptr);
    window->rules().OnCancel();
    EXPECT_FALSE(source.locked);
    EXPECT_FALSE(doc().FindDialogOpen());
}

TEST_F(DocumentFindTest, FindNextOverOneMatchSaysWrapOnEverySecondPress)
{
    HeadlessFindWindow* window = OpenOverSource("only one cat here", 0);
    window->find = "cat";
    window->rules().OnFindNext();
    std::vector<std::size_t> said;
    for (int press = 0; press < 4; ++press) {
        window->rules().OnFindNext();
        said.push_back(Messages(kWrapped));
        EXPECT_EQ(source.Selected(), "cat");
    }
    EXPECT_EQ(said, (std::vector<std::size_t>{1, 1, 2, 2}));
}

TEST_F(DocumentFindTest, FindNextWithTheCaretAfterTheLastOfSeveralWrapsToTheFirst)
{
    HeadlessFindWindow* window = OpenOverSource("ab ab ab tail", 0);
    window->find = "ab";
    window->rules().OnFindNext();
    box.texts.clear();
    source.caret = 10;  // the user clicked into the tail
    doc().OnEditFindNext();
    EXPECT_EQ(box.texts, std::vector<std::string>{kWrapped});
    EXPECT_EQ(source.selection, (std::pair<int, int>{0, 2}));
    doc().OnEditFindNext();
    EXPECT_EQ(source.selection, (std::pair<int, int>{3, 5}));
    EXPECT_EQ(box.texts.size(), 1u);
}

// The three expressions built around the text select the text itself.
struct OptionCase
{
    int box;
    const char* text;
    const char* find;
    std::pair<int, int> selected;
};

class SourceOptions : public DocumentFindTest, public ::testing::WithParamInterface<OptionCase>
{
};

TEST_P(SourceOptions, SelectTheTextInsideTheBuiltExpression)
{
    const OptionCase& c = GetParam();
    HeadlessFindWindow* window = OpenOverSource(c.text, 0);
    window->checked[c.box] = true;
    window->find = c.find;
    window->rules().OnFindNext();
    EXPECT_EQ(source.selection, c.selected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Options, SourceOptions,
                         ::testing::Values(OptionCase{CDlgFindReplace::kWholeWords, "cats cat", "cat", {5, 8}},
                                           OptionCase{CDlgFindReplace::kOutsideTags, "<a title=cat>cat</a>", "cat",
                                                      {13, 16}},
                                           OptionCase{CDlgFindReplace::kInsideTags, "cat <a title=cat>", "cat",
                                                      {13, 16}}));

TEST_F(DocumentFindTest, ReplaceShowsThenReplacesAndReplaceAllTakesTheRest)
{
    HeadlessFindWindow* window = OpenOverSource("é cat, é cat, é cat", 0);
    window->find = "cat";
    window->replace = "dog";
    window->rules().OnReplace();  // a new search: the first match shown
    EXPECT_EQ(source.Selected(), "cat");
    window->rules().OnReplace();  // replaced
    EXPECT_EQ(source.text, "é dog, é cat, é cat");
    window->rules().OnReplace();  // the next shown
    EXPECT_EQ(source.selection, (std::pair<int, int>{9, 12}));
    window->rules().OnReplaceAll();
    EXPECT_EQ(source.text, "é dog, é dog, é dog");
    EXPECT_EQ(window->title, "Find Replace");
    EXPECT_EQ(doc().CurrentFindResult(), nullptr);
}

TEST_F(DocumentFindTest, AReadOnlyPageGetsNoReplaceControls)
{
    source.readOnly = true;
    HeadlessFindWindow* window = OpenOverSource("text", 0);
    EXPECT_EQ(window->enabled[CDlgFindReplace::kReplace], false);
    EXPECT_EQ(window->enabled[CDlgFindReplace::kReplaceAll], false);
}

// ---- the commands beside the runs ----

struct ReplaceEnabling
{
    int siteKind;
    bool mirror;
    int tab;
    bool dialogOpen;
    bool enabled;
};

TEST(ReplaceCommand, EnabledOnlyInTheSourceViewOfAnEditableSiteWithNoFindWindow)
{
    const ReplaceEnabling cases[] = {
        {2, false, 3, false, true}, {2, false, 1, false, false}, {1, false, 3, false, false},
        {1, true, 3, false, true},  {2, false, 3, true, false},  {2, false, 2, false, false},
    };
    for (const ReplaceEnabling& c : cases) {
        DocumentState state;
        state.siteKind = c.siteKind;
        state.ftpMirror = c.mirror;
        state.shownTab = state.activeView = c.tab;
        state.findDialogOpen = c.dialogOpen;
        EXPECT_EQ(CommandState(kCmdReplace, state).enabled, c.enabled)
            << c.siteKind << " " << c.mirror << " " << c.tab << " " << c.dialogOpen;
    }
    DocumentState state;
    state.status = kSiteMapLoaded;
    for (int tab : {2, 3}) {
        state.activeView = tab;
        EXPECT_TRUE(CommandState(kCmdFind, state).enabled);
        EXPECT_EQ(CommandState(kCmdFindNext, state).enabled, tab == 3);
        state.globalFindOpen = true;
        EXPECT_FALSE(CommandState(kCmdFind, state).enabled);
        state.globalFindOpen = false;
    }
    state.activeView = 1;
    EXPECT_FALSE(CommandState(kCmdFind, state).enabled);
    EXPECT_TRUE(CommandState(kCmdGlobalFind, state).enabled);
    state.status = kScanning;
    EXPECT_FALSE(CommandState(kCmdGlobalFind, state).enabled);
    EXPECT_FALSE(CommandState(kCmdGoToHomePage, state).enabled);
}

// Each list of file types where it is used: the search of the list view's
// selection, the pages a list search takes part in, the page classification.
TEST(FindFileTypes, EachCallSiteKeepsItsOwnList)
{
    const struct
    {
        const char* name;
        bool selection, searchable;
    } cases[] = {
        {"a.HTML", true, true},  {"a.htm", true, true},   {"a.shtml", true, true}, {"a.css", true, true},
        {"a.xml", true, true},   {"a.XSL", true, true},   {"a.jsp", true, false},  {"a.js", true, false},
        {"a.asp", true, false},  {"a.aspx", true, false}, {"a.cgi", true, false},  {"a.cfm", true, false},
        {"a.php", true, false},  {"a.php3", true, false}, {"a.php4", true, false}, {"a.txt", true, false},
        {"a.pl", false, false},  {"a.png", false, false}, {"html", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findr::IsSelectionSearchFile(c.name), c.selection) << c.name;
        EXPECT_EQ(KVTLDoc::IsSearchablePage(c.name), c.searchable) << c.name;
    }
}

TEST_F(DocumentFindTest, PageClassificationHasPerlPagesButNoTextFiles)
{
    doc().SetSelectedNode("file://" + P("run.pl"));
    EXPECT_TRUE(doc().IsSelectedPage());
    doc().SetSelectedNode("file://" + P("notes.txt"));
    EXPECT_FALSE(doc().IsSelectedPage());
}

TEST_F(DocumentFindTest, SelectedEditableNeedsAReadFileThatIsNeitherExternalNorAFolder)
{
    const struct
    {
        const char* node;
        int status, external, folder;
        bool editable;
    } cases[] = {
        {"/s/a.html", 1, 0, 0, true},  {"/s/a.html", 0, 0, 0, false}, {"/s/a.html", 1, 1, 0, false},
        {"/s/docs", 1, 0, 1, false},   {"/s/<default>", 1, 0, 0, false}, {"", 1, 0, 0, false},
    };
    for (const auto& c : cases) {
        engine().properties = {};
        engine().properties.m_nStatus = c.status;
        engine().properties.m_bIsExternal = c.external;
        engine().properties.m_bIsDirectory = c.folder;
        doc().SetSelectedNode(c.node);
        EXPECT_EQ(doc().IsSelectedEditable(), c.editable) << c.node << " " << c.status;
    }
}

TEST_F(DocumentFindTest, GoToHomePageSelectsTheSiteRootAndUpdatesEveryView)
{
    doc().SetSelectedNode("file://" + P("docs/faq.html"));
    shell.hints.clear();
    doc().OnGoToHomePage();
    EXPECT_EQ(doc().GetSelectedNode(), "file://" + P("index.html"));
    EXPECT_EQ(shell.hints, std::vector<int>{kHintAll});
}

TEST_F(DocumentFindTest, ContinueScanReadiesTheViewsThenAsksTheEngine)
{
    doc().params().start_URI = L"http://127.0.0.1:1/";
    doc().SetScanStatus(kScanInterrupted);
    engine().controlResult = E_FAIL;
    EXPECT_FALSE(doc().PrepareContinueScan());
    EXPECT_EQ(doc().ScanStatus(), kScanInterrupted);
    EXPECT_EQ(shell.treesEmptied, 1);
    engine().controlResult = S_OK;
    EXPECT_TRUE(doc().PrepareContinueScan());
    EXPECT_EQ(doc().ScanStatus(), kScanning);
    EXPECT_EQ(frame().BrowserTarget(), "http://127.0.0.1:1/");
    EXPECT_EQ(std::count(engine().calls.begin(), engine().calls.end(), "continue"), 2);
}

}  // namespace
}  // namespace kirva::desktop
