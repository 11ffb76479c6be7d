// The enabling rule of every document command, as a table of statuses and
// commands, and the menu the window builds from it.
#include "desktop/CommandEnabling.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace kirva::desktop {
namespace {

DocumentState WithStatus(int status, int siteKind = 1)
{
    DocumentState state;
    state.status = status;
    state.hasStart = true;
    state.siteKind = siteKind;
    return state;
}

// Each command's expected state for every status 0 to 11 (a site: 3, 5, 7, 11).
TEST(CommandEnablingTest, StatusByCommandTable)
{
    const struct
    {
        int id;
        const char* enabledAt;  // one character per status 0..11: 1 enabled
    } cases[] = {
        {kCmdEditScanParameters, "100101011001"},  // not busy (a paused engine's -1 is not busy either)
        {kCmdCompareSites, "100101011001"},
        {kCmdScanStart, "100101010001"},           // start and idle
        {kCmdReloadSite, "100101010001"},
        {kCmdScanStop, "001000000010"},            // scanning, engine busy
        {kCmdCheckExternals, "000101010001"},      // site
        {kCmdExpandAll, "000101010001"},
        {kCmdCollapseAll, "000101010001"},
        {kCmdRegularExpressions, "000101010001"},
        {kCmdGoToHomePage, "000101010001"},
        {kCmdHtmlReports, "000101010001"},
        {kCmdHtmlPagesReport, "000101010001"},
        {kCmdInboundLinks, "000101010001"},
        {kCmdReportEditor, "000101010001"},
        {kCmdComparisonReports, "000000000001"},
        {kCmdSendMail, "000101011000"},            // finished: 3, 5, 7, 8
        {kCmdPrint, "000101010001"},
    };
    for (const auto& c : cases)
        for (int status = 0; status < 12; ++status) {
            SCOPED_TRACE(testing::Message() << "command " << c.id << " status " << status);
            EXPECT_EQ(CommandRule(c.id, WithStatus(status)).enabled, c.enabledAt[status] == '1');
        }
}

TEST(CommandEnablingTest, TheFourEdgeCases)
{
    // Engine busy without text: stop on, settings and comparison off.
    EXPECT_TRUE(CommandRule(kCmdScanStop, WithStatus(10)).enabled);
    EXPECT_FALSE(CommandRule(kCmdEditScanParameters, WithStatus(10)).enabled);
    EXPECT_FALSE(CommandRule(kCmdCompareSites, WithStatus(10)).enabled);
    // Interrupted: mail and orphans (of a local site) on, the site's commands off.
    EXPECT_TRUE(CommandRule(kCmdSendMail, WithStatus(8, 2)).enabled);
    EXPECT_TRUE(CommandRule(kCmdManageOrphans, WithStatus(8, 2)).enabled);
    EXPECT_FALSE(CommandRule(kCmdExpandAll, WithStatus(8, 2)).enabled);
    EXPECT_FALSE(CommandRule(kCmdHtmlPagesReport, WithStatus(8, 2)).enabled);
    // Orphans for a local site, permanently moved pages for a web site.
    EXPECT_FALSE(CommandRule(kCmdOrphansReport, WithStatus(3, 1)).enabled);
    EXPECT_TRUE(CommandRule(kCmdMovedPagesReport, WithStatus(3, 1)).enabled);
    EXPECT_TRUE(CommandRule(kCmdOrphansReport, WithStatus(3, 2)).enabled);
    EXPECT_FALSE(CommandRule(kCmdMovedPagesReport, WithStatus(3, 2)).enabled);
    // Continue stays off while the engine has no links left.
    DocumentState ended = WithStatus(5);
    EXPECT_FALSE(CommandRule(kCmdScanContinue, ended).enabled);
    ended.linksLeft = 3;
    EXPECT_TRUE(CommandRule(kCmdScanContinue, ended).enabled);
    for (int status : {0, 1, 2, 3, 4, 6, 9, 10}) {
        DocumentState busy = WithStatus(status);
        busy.linksLeft = 3;
        EXPECT_FALSE(CommandRule(kCmdScanContinue, busy).enabled) << status;
    }
}

TEST(CommandEnablingTest, RulesThatReadMoreThanTheStatus)
{
    const struct
    {
        const char* name;
        int id;
        std::function<void(DocumentState&)> change;
        bool before, after;
    } cases[] = {
        {"save needs a change", kCmdSaveSettings, [](DocumentState& s) { s.modified = true; }, false, true},
        {"save site map needs its file", kCmdSaveSiteMapAs, [](DocumentState& s) { s.siteMapFileExists = true; },
         false, true},
        {"start needs a start location", kCmdScanStart, [](DocumentState& s) { s.hasStart = false; }, true, false},
        {"deploy needs a mark", kCmdDeploySite, [](DocumentState& s) { s.deploymentMarks = 1; }, false, true},
        {"properties: one tree item of a node", kCmdProperties,
         [](DocumentState& s) { s.nodeSelected = true, s.treeSelectedCount = 1; }, false, true},
        {"outbound links of a page", kCmdOutboundLinks, [](DocumentState& s) { s.selectionIsPage = true; }, false,
         true},
        {"export while the list shows", kCmdExportList, [](DocumentState& s) { s.shownTab = 2; }, false, true},
        {"report editor not on the deployment list", kCmdReportEditor,
         [](DocumentState& s) { s.listReport = kCmdDeploymentList; }, true, false},
        {"deployment list of a local site", kCmdDeploymentList, [](DocumentState& s) { s.siteKind = 2; }, false,
         true},
        {"defect entry from the list", kCmdEnterDefect,
         [](DocumentState& s) { s.defectEntryInstalled = true, s.activeView = 2; }, false, true},
        {"undo of the source view", kCmdUndo, [](DocumentState& s) { s.shownTab = 3, s.sourceCanUndo = true; },
         false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentState state = WithStatus(3);
        EXPECT_EQ(CommandRule(c.id, state).enabled, c.before);
        c.change(state);
        EXPECT_EQ(CommandRule(c.id, state).enabled, c.after);
    }
}

TEST(CommandEnablingTest, SelectAllAndTheCheckedReport)
{
    DocumentState state = WithStatus(3);
    state.activeView = 0;
    EXPECT_TRUE(CommandRule(kCmdSelectAll, state).unchanged);
    state.activeView = 2;
    EXPECT_TRUE(CommandRule(kCmdSelectAll, state).enabled);
    state.activeView = 3;
    EXPECT_FALSE(CommandRule(kCmdSelectAll, state).enabled);
    state.sourceHasText = true;
    EXPECT_TRUE(CommandRule(kCmdSelectAll, state).enabled);
    state.listReport = 32813;
    EXPECT_TRUE(CommandRule(32813, state).checked);
    EXPECT_FALSE(CommandRule(kCmdHtmlPagesReport, state).checked);
}

TEST(CommandEnablingTest, ACommandNotCarriedOutShowsDisabled)
{
    DocumentState state = WithStatus(3);
    state.hasStart = true;
    ASSERT_TRUE(CommandRule(kCmdReloadSite, state).enabled);
    EXPECT_FALSE(CommandState(kCmdReloadSite, state).enabled);
    EXPECT_TRUE(CommandState(kCmdExpandAll, state).enabled);
    EXPECT_EQ(std::string(CommandTraceName(kCmdExpandAll)), "KVTLDoc::OnUpdateViewExpand");
    EXPECT_EQ(std::string(CommandTraceName(kCmdScanStart)), "KVTLDoc::OnUpdateFileRunScan()");
}

// Every command of the menu has one entry, under its id, and the tool bar's
// commands are menu commands.
TEST(CommandEnablingTest, TheMenuHoldsEachCommandOnce)
{
    std::multiset<int> ids;
    std::function<void(const std::vector<MenuEntry>&)> walk = [&](const std::vector<MenuEntry>& entries) {
        for (const auto& entry : entries) {
            if (entry.id)
                ids.insert(entry.id);
            walk(entry.entries);
        }
    };
    walk(MainMenu());
    for (int id : ids)
        EXPECT_EQ(ids.count(id), 1u) << id;
    for (int id = kCmdFirstListReport; id <= kCmdLastListReport; ++id)
        EXPECT_EQ(ids.count(id), id == 32823 || id == 32824 ? 0u : 1u) << id;
    for (int id : ToolBarCommands())
        if (id) {
            EXPECT_EQ(ids.count(id), 1u) << id;
        }
    EXPECT_EQ(CommandText(kCmdExpandAll), "Expand All Folders");
    EXPECT_EQ(CommandText(kCmdCollapseAll), "Collapse All Folders");
}

}  // namespace
}  // namespace kirva::desktop
