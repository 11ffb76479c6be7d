// Which of the document's commands are available, from the document's state
// alone: the menus, the tool bar and the shortcuts all ask the same function.
#pragma once

#include <string>
#include <vector>

namespace kirva::desktop {

// The command ids of the main menu and the tool bar.
enum CommandId : int {
    kCmdNew = 57600,
    kCmdOpen = 57601,
    kCmdSaveSettings = 57603,
    kCmdSaveSettingsAs = 57604,
    kCmdPrintSetup = 57606,
    kCmdPrint = 57607,
    kCmdExit = 57665,
    kCmdUndo = 57643,
    kCmdCut = 57635,
    kCmdCopy = 57634,
    kCmdPaste = 57637,
    kCmdDelete = 40113,
    kCmdRename = 49190,
    kCmdFixLink = 49192,
    kCmdSelectAll = 57642,
    kCmdSaveSiteMapAs = 40107,
    kCmdCompareSites = 40105,
    kCmdDeploySite = 49184,
    kCmdGoToHomePage = 49169,
    kCmdEditScanParameters = 40102,
    kCmdScanStart = 49194,
    kCmdReloadSite = 40110,
    kCmdScanStop = 49195,
    kCmdScanContinue = 49197,
    kCmdCheckExternals = 49198,
    kCmdRegularExpressions = 49188,
    kCmdComparisonReports = 40127,
    kCmdExpandAll = 40135,
    kCmdCollapseAll = 40136,
    kCmdProperties = 40137,
    kCmdFileView = 32797,
    kCmdNextView = 32791,
    kCmdPrevView = 32792,
    kCmdHtmlReports = 32773,
    kCmdFirstListReport = 32799,
    kCmdHtmlPagesReport = 32801,
    kCmdMovedPagesReport = 32820,
    kCmdOrphansReport = 32822,
    kCmdLastListReport = 32830,
    kCmdDeploymentList = 32831,
    kCmdInboundLinks = 49209,
    kCmdOutboundLinks = 49210,
    kCmdContainedLinks = 49211,
    kCmdPageSentrels = 49212,
    kCmdReportEditor = 40138,
    kCmdCustomReports = 40139,
    kCmdExportList = 40140,
    kCmdLaunchEditor = 40142,
    kCmdEnterDefect = 40143,
    kCmdSendMail = 40145,
    kCmdManageOrphans = 40146,
    kCmdAdvancedSentrels = 49226,
    kCmdWelcome = 40150,
    kCmdSoftwareOnTheWeb = 40151,
    kCmdHelpTopics = 57667,
    kCmdAbout = 57664,
    kCmdFind = 57636,
    kCmdFindNext = 40117,
    kCmdReplace = 57641,
    kCmdGlobalFind = 49191,
    // The tools around the site and the program's own windows.
    kCmdPreferences = 40147,
    kCmdLaunchTarnoc = 40141,
    kCmdAddSentrels = 40120,
    kCmdExportSentrels = 49227,
    kCmdOpenWithEditor = 40158,
    kCmdOpenWithNotepad = 40159,
    kCmdOpenWithWordpad = 40160,
    kCmdOpenWithOther = 40161,
    kCmdSummaryReport = 40172,
    kCmdCommandLineHelp = 40179,
};

// What the rules read of the document, the frame and the views.
struct DocumentState
{
    bool hasDocument = true;
    int status = 0;                  // the document's scan status
    bool hasStart = false;           // the settings name a start location
    int siteKind = 0;                // 1 web site, 2 local folder
    bool modified = false;
    bool siteMapFileExists = false;  // a file at the settings' site-map path
    int deploymentMarks = 0;
    int linksLeft = 0;               // the engine's answer to "can the scan continue"
    int activeView = 0;              // 0 to 5 the tabs, 6 the site tree
    int shownTab = 0;                // the tab the frame shows
    bool sourceHasText = false;
    bool sourceCanUndo = false;
    bool documentCanUndo = false;
    int listReport = 32801;          // the list view's report command
    bool defectEntryInstalled = false;
    bool nodeSelected = false;
    bool selectionIsPage = false;
    int treeSelectedCount = 0;
    bool fileViewShown = true;
    // The site tree's file commands.
    int clipboardCount = 0;
    bool treeHasCaret = false;
    bool caretIsRoot = false;
    bool findDialogOpen = false;     // the find window of source or selection mode
    bool globalFindOpen = false;     // the global find window
    bool ftpMirror = false;          // a web site with an FTP server that mirrors it
    bool selectionEditable = false;  // the selected file can be opened in an editor
    bool sentrelRules = false;       // the site's settings hold Sentrel rules
};

struct CommandStatus
{
    bool enabled = false;
    bool checked = false;
    // The rule leaves the state as it was (Select All outside its views).
    bool unchanged = false;
};

// The enabling rule of a command; a command without a rule is enabled.
CommandStatus CommandRule(int id, const DocumentState& state);
// The rule, and disabled for a command this program does not carry out yet.
CommandStatus CommandState(int id, const DocumentState& state);
bool CommandBuilt(int id);
// The trace text the document writes before it decides (empty: none).
const char* CommandTraceName(int id);

bool StatusHasSite(int status);
bool StatusIsBusy(int status);

// One entry of the main menu: a command, a separator (id 0, no text) or a
// submenu (id 0, a text and entries).
struct MenuEntry
{
    int id = 0;
    std::string text;
    std::string shortcut;
    bool checkable = false;
    std::vector<MenuEntry> entries;
};
// The main menu bar: its menus in order.
const std::vector<MenuEntry>& MainMenu();
// The tool bar's commands in order (0: a separator).
const std::vector<int>& ToolBarCommands();
// The menu text of a command without its "&" marks ("" when unknown).
std::string CommandText(int id);

}  // namespace kirva::desktop
