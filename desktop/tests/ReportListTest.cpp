// The report list of the document against a scripted report generator and a
// recording grid: commands to report types, paging, the empty report,
// columns, sorting, the deployment list and the re-entry guard.
#include "desktop/ReportList.h"
#include "FrameTestSupport.h"
#include "ListGridSupport.h"


namespace kirva::desktop {
namespace {

using testing::RecordingGrid;
using testing::RecordingReporter;

class ReportListTest : public testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        ReportList::ResetFitFlags();
        ReportList::ResetSortDirection();
    }
    ReportListContext Context()
    {
        ReportListContext context;
        context.reporter = [this] { return &reporter; };
        context.selectedKey = [this] { return selected; };
        context.selectedFileName = [this] { return selectedFile; };
        context.operationState = [] { return 0; };
        context.deployMarks = &marks;
        context.listChanged = [this] { ++listChanges; };
        return context;
    }
    void Rows(int count)
    {
        reporter.rows.clear();
        for (int i = 0; i < count; ++i)
            reporter.rows.push_back({{L"http://site/p" + std::to_wstring(i + 1) + L".html", L"10", L"200"}, 3});
    }
    std::vector<std::wstring> Side(int from, int to)
    {
        std::vector<std::wstring> numbers;
        for (int i = from; i <= to; ++i)
            numbers.push_back(std::to_wstring(i));
        return numbers;
    }
    int Count(const std::string& prefix) const
    {
        return static_cast<int>(std::count_if(reporter.calls.begin(), reporter.calls.end(),
                                              [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    RecordingReporter reporter;
    RecordingGrid grid;
    ListViewState view;
    std::set<std::string> marks;
    std::wstring selected, selectedFile;
    int listChanges = 0;
    ReportList list{Context(), view, grid};
};

TEST(ReportListCommands, EveryListCommandGivesItsReportType)
{
    struct Case
    {
        int command, type;
        bool deployment;
    };
    for (const Case c : {Case{32799, 1, false}, Case{32801, 3, false}, Case{32813, 15, false}, Case{32822, 24, false},
                         Case{32830, 32, false}, Case{32831, 85, true}, Case{49209, 41, false},
                         Case{49212, 44, false}}) {
        ListViewState view;
        view.currentPage = 4;
        view.paging = false;
        EXPECT_EQ(view.SetListType(c.command), c.type) << c.command;
        EXPECT_EQ(view.listType, c.type);
        EXPECT_EQ(view.deployment, c.deployment) << c.command;
        EXPECT_EQ(view.currentPage, 0);
        EXPECT_TRUE(view.paging);
    }
}

TEST(ReportListCommands, PercentEscapesAreDecodedAsUtf8)
{
    struct Case
    {
        const wchar_t* text;
        const wchar_t* shown;
    };
    for (const Case c : {Case{L"caf%C3%A9.html", L"caf\u00e9.html"}, Case{L"a%20b", L"a b"},
                         Case{L"%e2%82%ac", L"\u20ac"}, Case{L"100%", L"100%"}, Case{L"%4", L"%4"},
                         Case{L"%zz%41", L"%zzA"}, Case{L"caf\u00e9%21", L"caf\u00e9!"},
                         // Bytes that are no UTF-8 stay one character each.
                         Case{L"caf%E9.html", L"caf\u00e9.html"}})
        EXPECT_EQ(PercentDecodeUtf8(c.text), c.shown) << WideToUtf8(c.text);
}

TEST(ReportListCommands, ADropInTheHalfFacingTheDraggedColumnLandsOneNearer)
{
    struct Case
    {
        int dragged, target;
        bool leftHalf;
        int lands;
    };
    for (const Case c : {Case{1, 4, true, 3}, Case{1, 4, false, 4}, Case{4, 1, false, 2}, Case{4, 1, true, 1},
                         Case{2, 3, true, 2}})
        EXPECT_EQ(ColumnDropTarget(c.dragged, c.target, c.leftHalf), c.lands)
            << c.dragged << " to " << c.target << (c.leftHalf ? " left" : " right");
}

TEST_F(ReportListTest, HeadingsCarryTheRequiredStarAlignmentAndBorder)
{
    Rows(3);
    list.UpdateGrid();
    EXPECT_EQ(grid.headings, (std::vector<std::wstring>{L"Path*", L"Size", L"Status"}));
    EXPECT_EQ(grid.formats, (std::vector<unsigned>{33, 34, 36}));
    EXPECT_EQ(grid.borders, (std::vector<unsigned>(3, 8192)));
    EXPECT_EQ(grid.edge, 1);
    EXPECT_EQ(grid.title, L"HTML Pages - 3 item(s) found. Page 1 of 1.");
    EXPECT_EQ(grid.side, Side(1, 3));
    EXPECT_EQ(grid.CellText(0, 2), L"http://site/p3.html");

    // A failing Fields keeps the columns.
    reporter.fieldsResult = E_FAIL;
    reporter.titles = {L"Other"};
    list.UpdateGrid();
    EXPECT_EQ(grid.headings.size(), 3u);
}

TEST_F(ReportListTest, PagesOfTwentyOverFortyFiveItems)
{
    Rows(45);
    list.UpdateGrid();
    ASSERT_EQ(grid.RowCount(), 20);
    EXPECT_EQ(grid.title, L"HTML Pages - 45 item(s) found. Page 1 of 3.");

    ASSERT_TRUE(list.GetNextSet(40, 20));
    EXPECT_EQ(grid.title, L"HTML Pages - 45 item(s) found. Page 3 of 3.");
    EXPECT_EQ(grid.side, Side(41, 45));
    EXPECT_EQ(grid.CellText(0, 4), L"http://site/p45.html");
    EXPECT_EQ(grid.CellText(0, 5), L"");

    EXPECT_FALSE(list.GetNextSet(45, 20));
    EXPECT_EQ(grid.side, Side(41, 45));
    EXPECT_TRUE(Logged(L"KVTLDoc::GetNextSet() - Start position >= number of items in report"));

    // The paging bar: next to the last page, next again keeps it.
    view.currentPage = 0;
    list.NextPage();
    list.NextPage();
    EXPECT_EQ(view.currentPage, 2);
    list.NextPage();
    EXPECT_EQ(view.currentPage, 2);
    EXPECT_EQ(grid.side, Side(41, 45));
    list.PreviousPage();
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_EQ(grid.side, Side(21, 40));
    list.PreviousPage();
    list.PreviousPage();
    EXPECT_EQ(view.currentPage, 0);
}

TEST_F(ReportListTest, TypingTheShownPageOrZeroFetchesNothing)
{
    Rows(45);
    list.UpdateGrid();
    list.GoToTypedPage(3);
    EXPECT_EQ(view.currentPage, 2);
    const int resets = Count("EnumResetTo");
    for (int typed : {3, 0, -2}) {
        list.GoToTypedPage(typed);
        EXPECT_EQ(Count("EnumResetTo"), resets) << typed;
        EXPECT_EQ(view.currentPage, 2) << typed;
    }
    // A page beyond the last is asked for and refused: the page stays.
    list.GoToTypedPage(9);
    EXPECT_EQ(view.currentPage, 2);
    list.GoToTypedPage(1);
    EXPECT_EQ(view.currentPage, 0);
    EXPECT_EQ(grid.side, Side(1, 20));

    // The same rows per page only rewrites the edit; others go back to page 0.
    list.GoToTypedPage(2);
    EXPECT_FALSE(list.SetRowsPerPage(20));
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_FALSE(list.SetRowsPerPage(0));
    EXPECT_TRUE(list.SetRowsPerPage(10));
    EXPECT_EQ(view.currentPage, 0);
    EXPECT_EQ(grid.side, Side(1, 10));
    EXPECT_EQ(grid.title, L"HTML Pages - 45 item(s) found. Page 1 of 5.");
}

TEST_F(ReportListTest, AnEmptyReportShowsZeroItemsAndNoRows)
{
    Rows(5);
    list.UpdateGrid();
    ASSERT_EQ(grid.RowCount(), 5);
    Rows(0);
    reporter.title = L"Orphans";
    EXPECT_TRUE(list.GetNextSet(0, 20));
    EXPECT_EQ(grid.title, L"Orphans - 0 item(s) found. Page 0 of 0.");
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_TRUE(grid.cells.empty());
    EXPECT_TRUE(Logged(L"KVTLDoc::DisplayEmptyReport() - Zero items in selected report"));
}

TEST_F(ReportListTest, PageDetailsNameTheSelectedFileAndNeedASelection)
{
    Rows(2);
    list.OnGenerateListViewReport(49209, true);
    EXPECT_EQ(Count("SelectReport"), 0) << "nothing selected without a node";
    EXPECT_EQ(listChanges, 1);

    selected = L"http://site/docs/guide.html";
    selectedFile = L"guide.html";
    reporter.title = L"Inbound Links";
    reporter.searchIndex = 25;
    Rows(45);
    list.OnGenerateListViewReport(49209, true);
    EXPECT_EQ(reporter.calls.back(), "SelectReport3 41 http://site/docs/guide.html");
    list.UpdateGrid();
    // The node's row 25 is on the second page, sixth row.
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_EQ(grid.currentRow, 5);
    EXPECT_EQ(grid.title, L"Inbound Links, guide.html - 45 item(s) found. Page 2 of 3.");

    // A node the report does not hold shows the current page again.
    reporter.searchIndex = -1;
    list.UpdateGrid();
    EXPECT_EQ(view.currentPage, 1);
    EXPECT_EQ(grid.side, Side(21, 40));

    // Not in front: only the type changes.
    const std::size_t calls = reporter.calls.size();
    list.OnGenerateListViewReport(32814, false);
    EXPECT_EQ(view.listType, 16);
    EXPECT_EQ(reporter.calls.size(), calls);
}

TEST_F(ReportListTest, TheReportIsSelectedAgainOnlyWhenItMustBe)
{
    Rows(2);
    reporter.reportType = 3;
    list.UpdateGrid();
    EXPECT_EQ(Count("SelectReport"), 0);
    list.SetReselect();
    list.UpdateGrid();
    EXPECT_EQ(Count("SelectReport "), 1);
    list.UpdateGrid();
    EXPECT_EQ(Count("SelectReport "), 1);
    view.SetListType(32814);
    list.UpdateGrid();
    EXPECT_EQ(reporter.calls[std::size_t(std::find(reporter.calls.begin(), reporter.calls.end(), "SelectReport 16") -
                                         reporter.calls.begin())],
              "SelectReport 16");
    list.SetShowProblems(true);
    list.UpdateGrid();
    EXPECT_EQ(reporter.reportType, 15);
}

TEST_F(ReportListTest, ColumnsAreFittedOnceAKindAndOtherwiseRedrawn)
{
    Rows(3);
    list.UpdateGrid();
    list.UpdateGrid();
    EXPECT_EQ(grid.fits, 1);
    EXPECT_EQ(grid.redraws, 1);
    marks = {"/site/a.html"};
    list.OnGenerateListViewReport(32831, true);
    list.UpdateGrid();
    list.UpdateGrid();
    EXPECT_EQ(grid.fits, 2);
    EXPECT_EQ(grid.redraws, 2);
}

TEST_F(ReportListTest, SortDirectionsAlternateOverEveryListAndColumn)
{
    Rows(3);
    list.UpdateGrid();
    list.SortByColumn(1);
    list.SortByColumn(2);
    view.SetListType(32814);
    list.SortByColumn(0);
    EXPECT_EQ(Count("SortAndFilter"), 3);
    std::vector<std::string> sorts;
    for (const auto& call : reporter.calls)
        if (call.rfind("SortAndFilter", 0) == 0)
            sorts.push_back(call);
    EXPECT_EQ(sorts, (std::vector<std::string>{"SortAndFilter 1 0 1", "SortAndFilter 2 0 2", "SortAndFilter 0 0 1"}));

    reporter.sortResult = E_FAIL;
    list.SortByColumn(0);
    EXPECT_TRUE(log.containsError(L"Failed to sort list view:"));

    list.OnGenerateListViewReport(32831, true);
    const std::size_t calls = reporter.calls.size();
    list.SortByColumn(0);
    EXPECT_EQ(reporter.calls.size(), calls);
}

TEST_F(ReportListTest, MarkedPathsShowTheDeploymentImages)
{
    reporter.rows = {{{L"/site/a.html"}, 1}, {{L"/site/b.gif"}, 5}, {{L"/site/c.html"}, 1}};
    reporter.titles = {L"Path"};
    reporter.aligns = {0};
    reporter.requiredFlags = {1};
    marks = {"/site/a.html", "/site/b.gif"};
    list.UpdateGrid();
    EXPECT_EQ(grid.images, (std::map<int, int>{{0, 14}, {1, 16}, {2, 1}}));
}

TEST_F(ReportListTest, TheDeploymentListPagesThroughTheMarkedPaths)
{
    for (int i = 0; i < 45; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/site/p%02d.html", i + 1);
        marks.insert(name);
    }
    list.OnGenerateListViewReport(32831, true);
    EXPECT_TRUE(reporter.calls.empty()) << "the generator does not serve it";
    view.currentPage = 2;
    list.UpdateGrid();
    EXPECT_EQ(grid.headings, std::vector<std::wstring>{L"Path*"});
    EXPECT_EQ(grid.title, L"Marked for Deployment - 45 item(s) found. Page 3 of 3.");
    EXPECT_EQ(grid.side, Side(41, 45));
    EXPECT_EQ(grid.CellText(0, 0), L"/site/p41.html");
    EXPECT_EQ(grid.images, (std::map<int, int>{{0, 16}, {1, 16}, {2, 16}, {3, 16}, {4, 16}}));
    EXPECT_FALSE(list.GetNextSet(45, 20));

    marks.clear();
    list.UpdateGrid();
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.title, L"Marked for Deployment - 0 item(s) found. Page 3 of 0.");
}

TEST_F(ReportListTest, AnUpdateArrivingDuringAFillReturnsAtOnce)
{
    Rows(3);
    int nested = 0;
    reporter.duringEnum = [&] {
        if (nested++ == 0)
            list.UpdateGrid();
    };
    list.UpdateGrid();
    EXPECT_TRUE(Logged(L"KVTLDoc::UpdateGrid - Grid is already updating data returning"));
    EXPECT_EQ(Count("Fields"), 1);
    EXPECT_FALSE(list.Updating());
    EXPECT_EQ(grid.side, Side(1, 3));
}

TEST_F(ReportListTest, TheGeneratorsDialogsNotThereChangeNothing)
{
    Rows(3);
    list.OnListReportEditor();
    list.OnListCustomReports();
    EXPECT_EQ(listChanges, 0);
    EXPECT_EQ(list.CurrentCommand(), 32801);
    EXPECT_TRUE(log.containsError(L"CustomizeReport() failed:"));

    // A custom report chosen: no paging, no list command.
    reporter.dialogResult = S_OK;
    reporter.chosenReport = 47;
    list.OnListCustomReports();
    EXPECT_EQ(list.CurrentCommand(), 0);
    EXPECT_EQ(view.listType, 47);
    EXPECT_FALSE(view.paging);
    EXPECT_EQ(listChanges, 1);

    list.MoveListColumn(-1, 2);
    list.MoveListColumn(1, 3);
    list.RemoveListColumn(5);
    list.AddListColumn(30);
    EXPECT_EQ(Count("MoveColumn"), 1);
    EXPECT_EQ(reporter.calls.back(), "AddColumn 30");
    EXPECT_EQ(listChanges, 4);
}

// The column set of the generator: Path (required), Size (shown), Status
// (not shown), a hidden one and a column of the report's own (id 28).
std::wstring ColumnsXml()
{
    ColumnInfoArray columns;
    columns.SetFromFields({L"Path", L"Size", L"Status", L"Hidden"}, {0, 1, 2, 0}, {0, 1, 2, 3});
    ColumnInfo custom;
    custom.title = L"Owner";
    custom.id = 28;
    custom.selected = true;
    custom.order = 4;
    columns.add(custom);
    columns.SetSelected(1, true);
    columns.Hide(3);
    return columns.ToXml();
}

TEST_F(ReportListTest, TheColumnMenuListsTheColumnsTheListMayShow)
{
    reporter.columnsXml = ColumnsXml();
    list.OnGenerateListViewReport(32815, true);
    std::vector<std::wstring> texts;
    std::vector<int> commands;
    std::vector<bool> checked;
    for (const ColumnMenuEntry& entry : list.ColumnMenu()) {
        texts.push_back(entry.text);
        commands.push_back(entry.command);
        checked.push_back(entry.checked);
    }
    EXPECT_EQ(texts, (std::vector<std::wstring>{L"Path*", L"Size", L"Status", L"<Owner>"}));
    EXPECT_EQ(commands, (std::vector<int>{40200, 40201, 40202, 40228}));
    EXPECT_EQ(checked, (std::vector<bool>{true, true, false, true}));

    // A shown column goes, a column not shown comes; ids out of the menu do nothing.
    const struct
    {
        int command;
        const char* call;
    } cases[] = {{40201, "DeleteColumn 1"}, {40202, "AddColumn 2"}, {40228, "DeleteColumn 28"}};
    for (const auto& c : cases) {
        reporter.calls.clear();
        list.OnColumnMenuCommand(c.command);
        EXPECT_EQ(reporter.calls, (std::vector<std::string>{c.call})) << c.command;
    }
    reporter.calls.clear();
    list.OnColumnMenuCommand(40240);
    list.OnColumnMenuCommand(40199);
    EXPECT_TRUE(reporter.calls.empty());
}

TEST_F(ReportListTest, TheDeploymentListAndAFailedDescriptionHaveNoColumnMenu)
{
    list.OnGenerateListViewReport(32815, true);
    EXPECT_TRUE(list.ColumnMenu().empty()) << "the generator gave no description";
    reporter.columnsXml = ColumnsXml();
    list.OnGenerateListViewReport(32831, true);
    EXPECT_TRUE(list.ColumnMenu().empty());
}

TEST_F(ReportListTest, ARowsPathUnderPathStarBecomesTheSelection)
{
    std::vector<std::wstring> chosen;
    ReportListContext context = Context();
    context.selectNode = [&](const std::wstring& path) { chosen.push_back(path); };
    const struct
    {
        std::vector<std::wstring> titles;
        std::vector<long> required;
        std::wstring path;  // of row 1
    } cases[] = {
        {{L"Path", L"Size"}, {1, 0}, L"http://site/p2.html"},
        {{L"Size", L"Path"}, {0, 1}, L"10"},  // the column under "Path*", wherever it stands
        {{L"Path", L"Size"}, {0, 0}, L""},                   // "Path" without the "*" names no path
        {{L"Path*x", L"Size"}, {0, 0}, L""},
    };
    for (const auto& c : cases) {
        chosen.clear();
        RecordingGrid cells;
        ListViewState state;
        ReportList rows(context, state, cells);
        reporter.titles = c.titles;
        reporter.aligns = {0, 0};
        reporter.requiredFlags = c.required;
        Rows(3);
        rows.UpdateGrid();
        EXPECT_EQ(rows.PathOfRow(1), c.path) << WideToUtf8(c.titles[0]);
        EXPECT_EQ(rows.SelectRow(1), !c.path.empty());
        EXPECT_EQ(chosen.size(), c.path.empty() ? 0u : 1u);
        EXPECT_FALSE(rows.SelectRow(7)) << "no such row";
    }
}

}  // namespace
}  // namespace kirva::desktop

namespace kirva::desktop {
namespace {

// The row menu's entries as "text", "text (off)" or "text [x]".
std::vector<std::wstring> MenuTexts(const RowMenuFacts& facts)
{
    std::vector<std::wstring> texts;
    std::function<void(const std::vector<RowMenuEntry>&)> walk = [&](const std::vector<RowMenuEntry>& entries) {
        for (const RowMenuEntry& e : entries) {
            if (!e.entries.empty()) {
                walk(e.entries);
                continue;
            }
            if (e.id != 0)
                texts.push_back(e.text + (e.checked ? L" [x]" : L"") + (e.enabled ? L"" : L" (off)"));
        }
    };
    walk(RowMenuEntries(facts));
    return texts;
}

bool Has(const std::vector<std::wstring>& texts, const std::wstring& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(ReportListRowMenu, TheRecheckTextCountsTheRowsAndWhetherTheyWereChecked)
{
    const struct
    {
        int rows;
        bool unchecked;
        const wchar_t* recheck;
        const wchar_t* copy;
    } cases[] = {
        {1, false, L"Recheck Link", L"Copy Path"},
        {3, false, L"Recheck Links", L"Copy Paths"},
        {1, true, L"Check Link", L"Copy Path"},
        {3, true, L"Check Links", L"Copy Paths"},
    };
    for (const auto& c : cases) {
        RowMenuFacts facts;
        facts.selectedRows = c.rows;
        facts.allUnchecked = c.unchecked;
        const auto texts = MenuTexts(facts);
        EXPECT_TRUE(Has(texts, c.recheck)) << c.rows << c.unchecked;
        EXPECT_TRUE(Has(texts, c.copy)) << c.rows;
        EXPECT_EQ(Has(texts, L"&Properties... (off)"), c.rows > 1);
        EXPECT_EQ(Has(texts, L"Add Sentrels (off)"), c.rows > 1);
        EXPECT_EQ(Has(texts, L"Browser View (off)"), c.rows > 1);
    }
}

TEST(ReportListRowMenu, TheSelectedNodeGreysWhatDoesNotApply)
{
    const struct
    {
        const char* name;
        RowMenuFacts facts;
        std::vector<std::wstring> present, absent;
    } cases[] = {
        {"an image", {.image = true, .page = false, .status = 1},
         {L"&Notepad (off)", L"&Wordpad (off)", L"&Outbound Links (off)", L"&Contained Links (off)"},
         {L"Fix Link", L"Mark for Deployment"}},
        {"a broken link", {.page = true, .status = 0}, {L"Source View (off)", L"&Outbound Links", L"&Notepad"}, {}},
        {"an orphan of a local site", {.siteRoot = false, .inboundLinks = 0, .status = 1, .localSite = true},
         {L"Recheck Link (off)", L"Fix Link (off)", L"Clear Deployment Mark [x] (off)", L"Deploy Site... (off)"},
         {}},
        {"the local site's root", {.siteRoot = true, .status = 0, .localSite = true, .anyMarked = true, .marked = true},
         {L"Recheck Link", L"Fix Link", L"Mark for Deployment [x] (off)", L"Clear Deployment Mark", L"Deploy Site..."},
         {}},
        {"a linked page of a web site", {.inboundLinks = 2, .status = 1},
         {L"Recheck Link", L"Enter a Defect (off)"},
         {L"Fix Link", L"Mark for Deployment", L"Clear Deployment Mark", L"Deploy Site..."}},
    };
    for (const auto& c : cases) {
        const auto texts = MenuTexts(c.facts);
        for (const std::wstring& text : c.present)
            EXPECT_TRUE(Has(texts, text)) << c.name << ": " << WideToUtf8(text);
        for (const std::wstring& text : c.absent)
            EXPECT_FALSE(Has(texts, text)) << c.name << ": " << WideToUtf8(text);
    }
    RowMenuFacts several{.selectedRows = 2, .status = 0, .localSite = true};
    EXPECT_TRUE(Has(MenuTexts(several), L"Fix Link (off)"));
}

TEST(ReportListRowMenu, SeveralPagesMakeOneDefectNamingEach)
{
    std::string shortText, longText;
    BuildMultiDefectText({"http://site/b.html", "http://site/a.html"}, shortText, longText);
    EXPECT_EQ(shortText, "Enter Defect Here");
    EXPECT_EQ(longText, "Defects found for:\r\n\r\nhttp://site/b.html\r\nhttp://site/a.html\r\n");
    BuildMultiDefectText({}, shortText, longText);
    EXPECT_EQ(longText, "Defects found for:\r\n\r\n");
}

}  // namespace
}  // namespace kirva::desktop
