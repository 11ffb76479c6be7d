#include "desktop/CommandEnabling.h"
#include "desktop/sentrels/SentrelCenter.h"

#include <algorithm>
#include <set>

namespace kirva::desktop {

namespace {

bool In(int value, std::initializer_list<int> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The site tree as the active view.
constexpr int kViewTreeState = 6;

CommandStatus On(bool enabled, bool checked = false)
{
    return {enabled, checked, false};
}

bool IsFinished(int status)
{
    return In(status, {3, 5, 7, 8});
}

bool IsIdle(int status)
{
    return In(status, {0, 3, 5, 7, 11});
}

// The commands this program carries out; the others show disabled.
const std::set<int>& Built()
{
    static const std::set<int> built = {
        kCmdNew,           kCmdOpen,          kCmdSaveSettings,      kCmdSaveSettingsAs, kCmdSaveSiteMapAs,
        kCmdExit,          kCmdEditScanParameters, kCmdScanStart,    kCmdScanStop,       kCmdScanContinue,
        kCmdCheckExternals, kCmdExpandAll,    kCmdCollapseAll,       kCmdFileView,       kCmdNextView,
        kCmdPrevView,      kCmdSoftwareOnTheWeb,  kCmdAbout,
        kCmdFind,          kCmdFindNext,      kCmdReplace,           kCmdGlobalFind,     kCmdGoToHomePage,
        kCmdAdvancedSentrels, kCmdRegularExpressions,
        // The site's file operations.
        kCmdUndo, kCmdCut, kCmdCopy, kCmdPaste, kCmdDelete, kCmdRename, kCmdFixLink, kCmdDeploySite,
        kCmdManageOrphans,
        // The report generator's dialogs.
        kCmdHtmlReports,   kCmdReportEditor,  kCmdCustomReports,
    };
    return built;
}

}  // namespace

bool StatusHasSite(int status)
{
    return In(status, {3, 5, 7, 11});
}

bool StatusIsBusy(int status)
{
    return In(status, {1, 2, 4, 6, 9, 10});
}

CommandStatus CommandRule(int id, const DocumentState& s)
{
    const bool site = StatusHasSite(s.status);
    const bool local = s.siteKind == 2;
    if (id >= kCmdFirstListReport && id <= kCmdLastListReport) {
        bool enabled = site;
        if (id == kCmdMovedPagesReport && local)
            enabled = false;
        if (id == kCmdOrphansReport && s.siteKind == 1)
            enabled = false;
        return On(enabled, s.listReport == id);
    }
    switch (id) {
    case kCmdSaveSettings:
    case kCmdSaveSettingsAs: return On(s.modified);
    case kCmdSaveSiteMapAs: return On(s.siteMapFileExists);
    case kCmdEditScanParameters:
    case kCmdCompareSites: return On(!StatusIsBusy(s.status));
    case kCmdScanStart:
    case kCmdReloadSite: return On(s.hasStart && IsIdle(s.status));
    case kCmdScanStop: return On(s.status == 2 || s.status == 10);
    case kCmdScanContinue: return On(!In(s.status, {0, 1, 2, 3, 4, 6, 9, 10}) && s.linksLeft > 0);
    case kCmdCheckExternals:
    case kCmdGoToHomePage:
    case kCmdRegularExpressions:
    case kCmdExpandAll:
    case kCmdCollapseAll:
    case kCmdHtmlReports:
    case kCmdInboundLinks:
    case kCmdPageSentrels: return On(site);
    case kCmdDeploySite: return On(s.deploymentMarks > 0);
    case kCmdAdvancedSentrels: return On(sentrels::SentrelCenterInstalled() && In(s.status, {3, 5, 7, 8}));
    case kCmdSelectAll:
        if (s.activeView == 3)
            return On(s.sourceHasText);
        if (s.activeView == 2)
            return On(true);
        return {false, false, true};
    case kCmdComparisonReports: return On(s.status == 11);
    case kCmdProperties: return On(s.nodeSelected && s.treeSelectedCount == 1 && site);
    case kCmdDeploymentList: return On(local && site, s.listReport == id);
    case kCmdOutboundLinks:
    case kCmdContainedLinks: return On(site && s.selectionIsPage);
    case kCmdReportEditor: return On(site && s.listReport != kCmdDeploymentList);
    case kCmdCustomReports: return On(s.listReport != kCmdDeploymentList && In(s.status, {3, 5, 7, 11}));
    case kCmdExportList: return On(s.shownTab == 2);
    case kCmdEnterDefect: return On(s.defectEntryInstalled && site && In(s.activeView, {2, 4, 6}));
    case kCmdSendMail: return On(IsFinished(s.status));
    case kCmdManageOrphans: return On(IsFinished(s.status) && local);
    case kCmdPrintSetup:
    case kCmdPrint: return On(s.hasDocument && site);
    case kCmdUndo: return On(s.shownTab == 3 ? s.sourceCanUndo : s.documentCanUndo);
    case kCmdFileView: return On(true, s.fileViewShown);
    case kCmdFind: return On(!s.findDialogOpen && !s.globalFindOpen && In(s.activeView, {2, 3}));
    case kCmdFindNext: return On(!s.findDialogOpen && !s.globalFindOpen && s.activeView == 3);
    case kCmdGlobalFind: return On(!s.findDialogOpen && !s.globalFindOpen && site);
    case kCmdReplace:
        return On(!s.findDialogOpen && !s.globalFindOpen && (s.siteKind != 1 || s.ftpMirror) && s.shownTab == 3);
    // The tree's commands act on its selection while it has the focus.
    case kCmdCut:
    case kCmdCopy:
    case kCmdDelete: return On(site && local && s.activeView == kViewTreeState && s.treeSelectedCount > 0);
    case kCmdPaste:
        return On(site && local && s.activeView == kViewTreeState && s.clipboardCount > 0 && s.treeHasCaret);
    case kCmdRename:
        return On(site && local && s.activeView == kViewTreeState && s.treeSelectedCount == 1 && s.treeHasCaret &&
                  !s.caretIsRoot);
    case kCmdFixLink: return On(site && local && s.nodeSelected);
    default: return On(true);
    }
}

bool CommandBuilt(int id)
{
    // The report lists of the List View menu.
    if ((id >= kCmdFirstListReport && id <= kCmdDeploymentList) || (id >= kCmdInboundLinks && id <= kCmdPageSentrels))
        return true;
    return Built().count(id) != 0;
}

CommandStatus CommandState(int id, const DocumentState& state)
{
    CommandStatus status = CommandRule(id, state);
    if (!CommandBuilt(id)) {
        status.enabled = false;
        status.unchanged = false;
    }
    return status;
}

const char* CommandTraceName(int id)
{
    if (id >= kCmdFirstListReport && id <= kCmdLastListReport)
        return "KVTLDoc::OnUpdateGenerateListViewReport";
    switch (id) {
    case kCmdEditScanParameters: return "KVTLDoc::OnUpdateEditScanparms";
    case kCmdScanStart: return "KVTLDoc::OnUpdateFileRunScan()";
    case kCmdReloadSite: return "KVTLDoc::OnUpdateReloadSite";
    case kCmdScanStop: return "KVTLDoc::OnUpdateScanStopScan";
    case kCmdScanContinue: return "KVTLDoc::OnUpdateScanContinue";
    case kCmdCheckExternals: return "KVTLDoc::OnUpdateScanCheckExternals";
    case kCmdCompareSites: return "KVTLDoc::OnUpdateCompare()";
    case kCmdDeploySite: return "KVTLDoc::OnUpdateFileDeploy()";
    case kCmdGoToHomePage: return "KVTLDoc::OnUpdateFileGotoHomePage()";
    case kCmdSelectAll: return "KVTLDoc::OnUpdateEditSelectAll()";
    case kCmdRegularExpressions: return "KVTLDoc::OnUpdateEditRegex()";
    case kCmdComparisonReports: return "KVTLDoc::OnUpdateViewComparisonReport()";
    case kCmdExpandAll: return "KVTLDoc::OnUpdateViewExpand";
    case kCmdCollapseAll: return "KVTLDoc::OnUpdateViewCollapse()";
    case kCmdProperties: return "KVTLDoc::OnUpdateViewProperties";
    case kCmdHtmlReports: return "KVTLDoc::OnUpdateFileDoReport()";
    case kCmdCustomReports: return "KVTLDoc::OnUpdateListCustomReport";
    case kCmdExportList: return "KVTLDoc::OnUpdateListExport()";
    case kCmdSendMail: return "KVTLDoc::OnUpdateToolsSend()";
    case kCmdManageOrphans: return "KVTLDoc::OnUpdateManageorphanfiles";
    case kCmdReplace: return "KVTLDoc::OnUpdateEditReplace()";
    default: return "";
    }
}

namespace {

MenuEntry Item(int id, std::string text, std::string shortcut = {}, bool checkable = false)
{
    return MenuEntry{id, std::move(text), std::move(shortcut), checkable, {}};
}

MenuEntry Separator()
{
    return MenuEntry{};
}

MenuEntry Menu(std::string text, std::vector<MenuEntry> entries)
{
    return MenuEntry{0, std::move(text), {}, false, std::move(entries)};
}

std::vector<MenuEntry> BuildMainMenu()
{
    return {
        Menu("&File", {Item(kCmdNew, "&New Scan Settings", "Ctrl+N"), Item(kCmdOpen, "&Open...", "Ctrl+O"),
                       Item(kCmdSaveSettings, "&Save Scan Settings", "Ctrl+S"),
                       Item(kCmdSaveSettingsAs, "Save Scan Settings &As..."),
                       Item(kCmdSaveSiteMapAs, "Save Site &Map As..."), Separator(),
                       Item(kCmdCompareSites, "&Compare Sites...", "Ctrl+Shift+C"), Item(kCmdDeploySite, "&Deploy Site..."),
                       Item(kCmdGoToHomePage, "Go To &Home Page"), Separator(),
                       Item(kCmdPrintSetup, "Print Set&up..."), Item(kCmdPrint, "&Print...", "Ctrl+P"), Separator(),
                       Item(kCmdExit, "E&xit", "Ctrl+Q")}),
        Menu("&Edit", {Item(kCmdUndo, "&Undo", "Ctrl+Z"),
                       Separator(), Item(kCmdCut, "Cu&t", "Ctrl+X"), Item(kCmdCopy, "&Copy", "Ctrl+C"),
                       Item(kCmdPaste, "&Paste", "Ctrl+V"), Item(kCmdDelete, "&Delete", "Del"),
                       Item(kCmdRename, "Rena&me...", "F2"), Item(kCmdFixLink, "F&ix Link..."), Separator(),
                       Item(kCmdSelectAll, "Select &All", "Ctrl+A"), Separator(),
                       Item(kCmdFind, "&Find and Replace...", "Ctrl+F"), Item(kCmdFindNext, "Find &Next", "F3"),
                       Item(kCmdReplace, "&Replace"), Item(kCmdGlobalFind, "&Global Find and Replace..."),
                       Separator(), Item(kCmdEditScanParameters, "Edit Scan &Parameters...", "F7")}),
        Menu("&View", {Item(kCmdFileView, "&File View", {}, true), Separator(),
                       Item(kCmdExpandAll, "&Expand All Folders"), Item(kCmdCollapseAll, "&Collapse All Folders"),
                       Separator(), Item(kCmdNextView, "&Next View", "Ctrl+Tab"),
                       Item(kCmdPrevView, "Pre&vious View", "Ctrl+Shift+Tab"), Separator(),
                       Item(kCmdComparisonReports, "Comparison &HTML Reports"),
                       Item(kCmdProperties, "P&roperties", "Alt+Return")}),
        Menu("&Scan", {Item(kCmdScanStart, "&Start", "F5"), Item(kCmdScanStop, "Sto&p", "Shift+F5"),
                       Item(kCmdScanContinue, "&Continue", "Ctrl+R"), Separator(),
                       Item(kCmdCheckExternals, "Check Links to &External Sites")}),
        Menu("&List View",
             {Item(kCmdHtmlReports, "&HTML Reports"), Separator(),
              Menu("Links &To",
                   {Item(32799, "&All Links", {}, true), Item(32800, "All HTTP &Links", {}, true),
                    Item(32801, "&HTML Pages", {}, true), Item(32802, "&Flash Files", {}, true),
                    Item(32803, "&Image Files", {}, true), Item(32804, "&Video Files", {}, true),
                    Item(32805, "&Sound Files", {}, true), Item(32806, "&Java Applets", {}, true),
                    Item(32807, "Active&X Controls", {}, true), Item(32808, "Adobe Acrobat &Documents", {}, true),
                    Item(32809, "Image &Maps", {}, true), Item(32810, "&Cascading Style Sheets", {}, true),
                    Item(32811, "&External Sites", {}, true), Item(32812, "Mail&to Links", {}, true), Separator(),
                    Item(kCmdDeploymentList, "Marked for De&ployment", {}, true)}),
              Menu("&Problems",
                   {Item(32813, "&All Problems", {}, true), Item(32814, "Pages with &Broken Links", {}, true),
                    Item(32815, "Links &Not Found", {}, true), Item(32816, "Broken Links - &Details", {}, true),
                    Item(32817, "Broken An&chors", {}, true), Item(32818, "Pages with Broken Anc&hors", {}, true),
                    Item(32819, "Pages with &Failed Sentrels", {}, true),
                    Item(32820, "&Permanently Moved Pages", {}, true),
                    Item(32821, "&Slow Downloading Pages", {}, true), Item(32822, "&Orphans", {}, true)}),
              Menu("Pages &With",
                   {Item(32825, "&Java", {}, true), Item(32826, "Java&Script", {}, true),
                    Item(32827, "&ActiveX", {}, true), Item(32828, "&VB Script", {}, true),
                    Item(32829, "F&rames", {}, true), Item(32830, "F&orms", {}, true)}),
              Menu("Page &Details",
                   {Item(kCmdInboundLinks, "&Inbound Links"), Item(kCmdOutboundLinks, "&Outbound Links"),
                    Item(kCmdContainedLinks, "&Contained Links"), Item(kCmdPageSentrels, "&Sentrels")}),
              Separator(), Item(kCmdReportEditor, "&Report Editor..."),
              Item(kCmdCustomReports, "&Custom Reports..."), Item(kCmdExportList, "E&xport List View...")}),
        Menu("&Tools", {Item(kCmdRegularExpressions, "&Regular Expressions..."),
                        Item(kCmdAdvancedSentrels, "Advanced &Sentrels..."),
                        Item(kCmdLaunchEditor, "Launch &Editor", "Ctrl+Shift+E"), Separator(),
                        Item(kCmdEnterDefect, "Enter a &Defect..."), Item(kCmdSendMail, "Send &Mail..."),
                        Item(kCmdManageOrphans, "Manage &Orphans...")}),
        Menu("&Help", {Item(kCmdHelpTopics, "&Help Topics", "F1"),
                       Item(kCmdWelcome, "&Welcome Screen and Tip of the Day"),
                       Item(kCmdSoftwareOnTheWeb, "Software on the &Web"), Separator(),
                       Item(kCmdAbout, "&About KIRVA Vantrel...")}),
    };
}

void CollectText(const std::vector<MenuEntry>& entries, int id, std::string& out)
{
    for (const auto& entry : entries) {
        if (!out.empty())
            return;
        if (entry.id == id)
            out = entry.text;
        else
            CollectText(entry.entries, id, out);
    }
}

}  // namespace

const std::vector<MenuEntry>& MainMenu()
{
    static const std::vector<MenuEntry> menu = BuildMainMenu();
    return menu;
}

const std::vector<int>& ToolBarCommands()
{
    static const std::vector<int> commands = {kCmdNew,       kCmdOpen,        kCmdSaveSettings, 0,
                                              kCmdScanStart, kCmdScanStop,    0,
                                              kCmdEditScanParameters,         kCmdExpandAll,    kCmdCollapseAll};
    return commands;
}

std::string CommandText(int id)
{
    std::string text;
    CollectText(MainMenu(), id, text);
    text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
    return text;
}

}  // namespace kirva::desktop
