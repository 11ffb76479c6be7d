// KVTLDoc: the one site the program manages - its scan settings, what to do
// after a scan, the scan status, the selected node and the engine connection.
#pragma once

#include "common/startup/StartupParms2.h"
#include "common/uri/Uri.h"
#include "desktop/FileOpsPorts.h"
#include "desktop/Ports.h"
#include "desktop/ProgramSettings.h"
#include "desktop/RegexMatch.h"
#include "desktop/ScanProgressDlg.h"
#include "desktop/ScannerPort.h"
#include "desktop/find/DocumentFind.h"
#include "desktop/SiteMapWarnings.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/NamedMutex.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CXTree;

namespace kirva::desktop {

class CMainFrame;
class IBrowserView;
class ICompareSitesDialog;
class IXprmFactory;
class KVTTreeView;
class CFileManager;
class IFileSystem;
struct TreeItem;
struct DocumentState;

// Values of the document's scan status.
enum KVTScanStatus : int {
    kReadyToScan = 0,
    kInitializing = 1,
    kScanning = 2,
    kScanComplete = 3,
    kStopping = 4,
    kScanEnded = 5,
    kSerializing = 6,
    kSiteMapLoaded = 7,
    kScanInterrupted = 8,
    kSavingRecovery = 9,
    kEngineBusy = 10,
    kComparisonComplete = 11,
};

inline constexpr const wchar_t* kScanLockName = L"KIRVAMasterMonitorMutex";
// The engine's program file in this build: the close watchdog ends only a process of this name.
inline constexpr const char* kEngineImageName = "KirvaScanTask";
// The document status-change message the main window receives.
constexpr UINT kMsgDocumentStatus = 1579;
// The document template string of the program's one document type.
inline constexpr const char* kDocumentTemplate =
    "KIRVA Vantrel\n\nKVT\nScan Parameters Files (*.xprm)\n.xprm\nVantrel.Document\nKVT Document";

// The Preferences sheet: opened at a page, with the focus on one of its
// fields.
class IPreferencesSheet
{
public:
    virtual ~IPreferencesSheet() = default;
    virtual void Show(int page, int field) = 0;
};
// The sheet's View Options page, where the report paths are edited.
inline constexpr int kPrefsViewOptionsPage = 1;

// Everything the document reaches outside itself.
struct DocumentPorts
{
    IMessageBox* messageBox = nullptr;
    IProgramExit* exit = nullptr;
    IMessagePoster* poster = nullptr;
    IScannerFactory* scanners = nullptr;
    IFileDialog* fileDialog = nullptr;
    IXprmFactory* editors = nullptr;
    ILauncher* launcher = nullptr;
    IPreferencesSheet* preferences = nullptr;
    FileOpsPorts* fileOps = nullptr;
    // The file manager's and the link rewriter's file system (null: the system's).
    IFileSystem* fileSystem = nullptr;
    ICompareSitesDialog* compareSites = nullptr;
};

// An item of a deletion: its path and whether it is a folder.
struct SiteItem
{
    std::string path;
    bool folder = false;
};

// The FTP server that mirrors the web site. The password lives only here,
// in memory: nothing writes it to the settings files, exports or the log.
struct FtpSettings
{
    std::string server;
    std::string user;
    std::string password;
    std::string startPath;
    std::string proxy;
};

class KVTLDoc
{
public:
    explicit KVTLDoc(const DocumentPorts& ports);
    ~KVTLDoc();
    KVTLDoc(const KVTLDoc&) = delete;
    KVTLDoc& operator=(const KVTLDoc&) = delete;

    // Document life.
    bool OnNewDocument();
    bool OnOpenDocument(const std::string& path);
    void DeleteContents();
    // Writes the settings file (root XPRM with the after-scan options).
    bool SaveSettingsFile(const std::string& path);
    // Root XPRM: the after-scan options, then the settings.
    void BuildSettingsTree(CXTree& tree);

    // Engine connection.
    bool SetupScanner();
    bool SubscribeToEngineEvents();
    bool CancelEngineSubscriptions();
    ULONG releaseScanner();
    bool CloseScanner();
    bool IsScannerConnected() const { return m_bScannerConnected; }
    // Hands the engine's waiting events to the sink, on the calling thread.
    void DeliverEngineEvents()
    {
        if (m_pScanner)
            m_pScanner->DeliverEvents();
    }
    bool OwnsScanLock() const { return m_bOwnsScanLock; }
    // A run that ends by itself scans beside others of the user: it takes
    // neither the program's instance lock nor the scan lock.
    void SetScanLockWanted(bool on) { m_bScanLockWanted = on; }
    // True once the engine process this document talks to has ended
    // (killed or crashed); the connection is then dropped without calls.
    bool EngineLost();
    // Stops the scan under way through the engine, without asking; false
    // when the engine refused.
    bool StopForSignal();
    // The hidden run's one summary line on standard error; with standard
    // error on a terminal, the progress line before it is ended.
    void PrintSummary(bool failed, int exitCode);
    // Where the hidden run's progress and summary go (standard error; tests swap it).
    std::function<void(const std::string&)> writeStatusLine;
    bool statusLineIsTerminal = false;
    // How long a run that ends by itself waits for an engine busy with another scan.
    std::chrono::milliseconds engineBusyWait{std::chrono::hours(1)};

    // Status and selection.
    void UpdateScanStatus();
    bool HasSiteMap() const;
    bool IsBusy() const;
    int ScanStatus() const { return m_nScanStatus; }
    // Selects a node of the views: the engine's record of it and its class.
    void SetSelectedNode(const std::string& node);
    const std::string& GetSelectedNode() const { return m_selectedNode; }
    const tagFileProperties& SelectedProperties() const { return m_selectedProperties; }
    // The engine's record of a path (zeroed when no URI can be made of it or
    // the engine cannot answer).
    tagFileProperties GetPropertiesForPath(const std::string& path);
    // The page-link view's nodes: those linked to a key (200 inbound, 304
    // outbound; none after a failure, which is reported) and one node's record.
    std::vector<tagPageViewInfo> GetNodesForURI(int type, const std::wstring& key);
    std::optional<tagPageViewInfo> GetIndividualNodeInfo(const std::wstring& key);
    // The key the engine files a URL under, with the site's case rule (empty
    // when no URI can be made of it).
    std::wstring NodeKeyOf(const std::wstring& url) const;
    bool IsSelectedPage() const { return m_bSelectedIsPage; }
    bool IsSelectedImage() const { return m_bSelectedIsImage; }
    // The engine's defect texts of a page (false when it gave none).
    bool GenerateDefectInfo(const std::string& url, std::string& shortText, std::string& longText);
    // The View Options page changed the report paths.
    void SetReportOptions(const ReportOptions& options) { m_reportOptions = options; }

    // Scan control.
    void OnScanStart();
    // True when the user cancelled the stop.
    bool OnScanStop();
    void OnScanPause();
    void OnScanResume();
    void OnScanCheckExternals();
    void OnScanContinue();
    bool CanContinueScan();
    // The status-bar text of the scan status.
    std::string Status();
    bool RecoverScanner();
    void SetScanStatus(int status) { m_nScanStatus = status; }
    void IncrementLevel() { ++m_nLevel; }
    int Level() const { return m_nLevel; }
    bool StopRequested() const { return m_bStopRequested; }
    bool ScanStarted() const { return m_nScansStarted > 0; }
    // The scans (and checks of the external links) this document has started.
    unsigned ScansStarted() const { return m_nScansStarted; }
    // The progress dialog: 0 the engine's operation ended (the dialog closes),
    // 1 paused, 2 resumed, with the engine's text.
    void SetProgressState(int kind, const std::string& text);
    CScanProgressDlg& progress() { return m_progress; }

    // What the end of a scan reads and writes.
    void GetURIs();
    void RefreshParametersFromEngine();
    // The site root's failure field (0 when it was fetched).
    unsigned long UpdateSiteRootProperties();
    const std::string& SiteRootText() const { return m_siteRoot; }
    // The URI objects GetURIs made (null before, or when the engine gave none)
    // and their texts: kind 0 the text as met, 1 the absolute text, 2 the key;
    // another kind gives an empty text.
    const CUri* GetSiteRootUri() const { return m_pSiteRootUri.get(); }
    const CUri* GetRootUri() const { return m_pRootUri.get(); }
    const CUri* GetStartUri() const { return m_pStartUri.get(); }
    CStdStr GetSiteRootString(int kind) const;
    CStdStr GetRootString(int kind) const;
    // True when the problems report has rows, or cannot be read.
    bool HasProblems();
    bool ReportWanted() const { return (m_nAfterScan & 1) != 0; }
    // A flag of the settings' extended part (generate_HTMLReports, save_sitemap, write_eventlog).
    bool SettingsFlag(const wchar_t* name) const;
    // The scan's summary in the system journal, when the settings ask for it.
    void WriteEventLog();
    // The scan the engine holds into the scans database (false after an error record).
    bool ExportScanToDatabase();
    void GenerateReports(int method);
    // The system's text of the report write that failed in the last
    // GenerateReports (empty when none did).
    const std::string& ReportWriteFailure() const { return m_reportWriteFailure; }
    IReportGenerator* GetReporter();
    // After reports are written, show their root page.
    void SetShowReports(bool on) { m_bShowReports = on; }
    const std::string& LastHtmlReport() const { return m_strLastHtmlReport; }

    // Site maps.
    bool OpenSiteMap(const std::string& path);
    void OnSiteMapOpened();
    // What the engine said of the map it opened last: said in the log and,
    // hidden, on standard error; with a window in a box, which for the map
    // of an unfinished scan offers to resume it or to scan the site again.
    void SayMapWarnings();
    const CSiteMapWarnings& MapWarnings() const { return m_siteMapWarnings; }
    void SaveSiteMapAs(bool reload);
    // The close question: false keeps the document.
    bool SaveModified();
    // True (after a message) when the path holds restricted characters.
    bool CheckPathCharacters(const std::string& path);
    const std::vector<std::string>& RecentFiles() const { return m_recentFiles; }

    // The comparison report of two site maps, in `folder` (made when missing)
    // or, without one, in the program's temporary folder. False when the
    // engine could not write it.
    bool GenerateComparisonReport(const std::string& baseline, const std::string& comparison,
                                  const std::string& folder);
    // True when the report templates and style sheets exist; otherwise a
    // message names the first one missing and `missing` gets its field of the
    // View Options page (0 templates, 1 images, 3 and 4 the style sheets).
    bool CheckReportFiles(int& missing);
    void ShowPreferences(int page, int field);

    // The site tree: the document fills its folders from the engine, one
    // level per call (always true).
    bool UpdateFileView(KVTTreeView& view, const std::string& folderPath, TreeItem* parent);
    void SetTreeView(KVTTreeView* view) { m_pTreeView = view; }
    KVTTreeView* TreeView() const { return m_pTreeView; }
    bool IsMarkedForDeployment(const std::string& url) const;
    void MarkForDeployment(const std::string& url, bool on);
    std::string DeploymentPath(const std::string& url) const;
    // The URLs of the items selected in the tree, sorted.
    std::vector<std::string> GetSelectedURLs() const;
    // The tree's selection becomes the document's; the other views follow.
    void SelectNodeFromTree(const std::string& url);
    // 1 a web site, 2 a local folder (the settings' site kind).
    int SiteKind() const { return m_params.home_page_type; }
    // The scheme of the site's address ("http" when it names none).
    std::string SiteScheme() const;
    // What the command rules read of the document.
    DocumentState CommandContext();

    // Reports shown later, and the properties views' files.
    void OnViewSiteHtmlReports();
    bool CanViewSiteReport() const;
    void OnViewComparisonReports();
    // The comparison report's first page of the last comparison's folder.
    std::string ComparisonHomePage() const;
    bool GenerateSitePropertiesReports(const std::string& file, const std::string& header);
    void ShowSiteProperties(IBrowserView& view);
    void ShowScanProperties(IBrowserView& view);
    // Shows a report's URL in the browser view or, when the profile says so,
    // through the desktop's handler. `comparison`: the view keeps the page.
    void ShowReport(const std::string& url, bool comparison = false);

    // List export and the settings XML (the XML text is taken by the transform).
    bool TransformXMLBuffer(std::wstring xml, const std::string& xslFile, const std::string& outputFile);
    // `listType` the list the list view shows, `selectedUrl` the page of a
    // page-detail list. The result text is also shown in a box.
    std::string OnExportListView(int listType, const std::string& selectedUrl);
    std::wstring BuildDeploymentReportXML();
    bool WriteScanSettingsXML(const std::string& path);
    bool OnSaveDocument(const std::string& path);
    // The multibyte code set of the C library's locale (tests swap it).
    std::function<std::string()> codeSet;

    // Site comparison.
    void OnCompareSites();
    void DoComparisonPhase2();
    void DoComparisonPhase3();
    int ComparisonPhase() const { return m_nComparisonPhase; }
    const std::string& BaselineMap() const { return m_strBaselineMap; }
    const std::string& ComparisonMap() const { return m_strComparisonMap; }
    const std::string& ComparisonFolder() const { return m_strComparisonFolder; }
    // Site file operations: the disk through the file manager, the engine
    // through its two-phase move/rename/delete. Results 0 failed, 1 done,
    // 2 cancelled or nothing to do; texts for the user come back in `error`.
    CFileManager& FileManager();
    bool CreateNewFolder(const std::string& path, std::string& error, bool record);
    bool CreateNewFile(const std::string& path, std::string& error, bool record);
    int RenameItem(const std::string& oldPath, const std::string& newPath, std::string& error,
                   bool& placeholderLeft);
    int PasteItems(std::vector<std::string> sources, const std::string& targetFolder,
                   std::vector<std::string>& newPaths, std::string& error, bool copy, bool& placeholderLeft);
    int DeleteFilesFolders(const std::vector<SiteItem>& items, std::string& error, bool noItemHasChildren,
                           bool& placeholderLeft);
    bool QueryAffectedFiles(const std::string& oldPath, const std::string& newPath, int& files, int& links);
    // 0 cancel, 1 some existing file is to be replaced, 2 no name conflict;
    // the sources the user chose not to replace leave the list.
    int ConfirmReplaceExisting(std::vector<std::string>& sources, const std::string& targetFolder);
    bool CanUndo() const;
    bool UndoLastOperation(std::string& error);
    // The path-list text of the engine's file calls, and its reading back.
    static std::wstring MakePathListXml(const std::vector<std::string>& paths);
    static int ReadPathListXml(const std::wstring& xml, std::vector<std::string>& paths);

    // Link repair.
    bool ReplaceLinksInFile(const std::string& file, const std::string& oldTarget, const std::string& newLink,
                            const std::string& siteRoot);
    void FixLink(const std::string& brokenLink, const std::string& newLink);
    // Fix Link of the selected node: the dialog asks for the URL it should
    // have (false: cancelled, or no dialog).
    bool RunFixLink();
    // The local path of a site item's URL, spelt as on disk.
    std::string LocalPathOfItem(const std::string& url) const { return LocalPathOf(url); }
    // `failed` (when given) receives the pages that could not be repaired.
    bool RepairLinksAfterRename(std::vector<std::string> affected, const std::string& oldPath,
                                const std::string& newRelative, const std::string& siteRoot,
                                std::vector<std::string>* failed = nullptr);
    bool RepairLinksAfterMove(const std::vector<std::string>& sources, const std::vector<std::string>& destinations,
                              const std::vector<std::string>& affected, const std::string& siteRoot,
                              std::vector<std::string>* failed = nullptr);
    std::unique_ptr<CUri> AssembleUriFromRawLink(const std::string& raw, const std::string& parent);
    bool ReplaceNewUrlInFile(const std::string& file, const std::string& newUrl);
    // The site's local root folder (empty for a web site).
    std::string SiteRootFolder() const;

    // Orphans and rechecks.
    void OnToolsManageOrphans();
    void RecheckFiles(const std::vector<std::string>& paths);
    std::vector<std::string>& OrphansToIgnore() { return m_orphansToIgnore; }
    void SetProgressShown(bool on) { m_bProgressShown = on; }
    // The report the report list shows after the document chose one (0: none).
    int SelectedReport() const { return m_nSelectedReport; }
    const std::string& LastRecheckText() const { return m_lastRecheckText; }

    // Deployment and FTP transfers.
    FtpSettings& Ftp() { return m_ftp; }
    int Deploy();
    bool EnsureFtpServer();
    void OnDeploySite();
    bool FetchSelectedFileByFtp(std::string& bytes);
    std::string GetCurrentSelectedFilePath();
    void UploadFileThroughFTP(const std::string& localPath);
    const std::set<std::string>& DeploymentMarks() const { return m_deployMarks; }

    // What the site tree's editing and the source view reach of the document.
    IMessageBox* MessageBoxPort() const { return m_ports.messageBox; }
    FileOpsPorts* FileOpsPort() const { return m_ports.fileOps; }
    IFileDialog* FileDialogPort() const { return m_ports.fileDialog; }
    void UpdateViews(int hint) { UpdateAllViews(hint); }
    // The selected page's source for the source view: the engine's text, or a
    // message in its place; read-only unless it is a writable file of a
    // local-folder site.
    struct PageSource
    {
        std::string text;
        bool readOnly = true;
        bool found = false;
        std::string location;
    };
    PageSource GetSelectedSource();
    // A link of the selected page resolved against it, and the engine's record
    // of its target in `info` (null when either could not be had).
    // `cache` (kept for one colouring) asks the engine once per key.
    using LinkStatusCache = std::map<std::wstring, std::pair<bool, tagPageViewInfo>>;
    std::unique_ptr<CUri> GetLinkStatus(const std::string& linkText, tagPageViewInfo& info,
                                        LinkStatusCache* cache = nullptr);
    bool IsSelectedSiteRoot() const;
    // The path of a page named by an engine text, and the link from one page to a file.
    std::string PagePath(const std::string& text) const { return LocalPathOf(text); }
    std::string LinkBetween(const std::string& page, const std::string& file) const
    {
        return RelativeLink(LocalPathOf(page), LocalPathOf(file));
    }

    // Find and replace: in the page of the source view (find mode 0), in the
    // text files selected in the list view (1), over every HTML page of the
    // site (2). The windows and the source view are set by the main window.
    void SetFindWindows(findr::IFindWindows* windows);
    void SetSourceView(findr::IFindSourceView* view);
    // The URLs of the rows selected in the list view.
    std::function<std::vector<std::string>()> listSelectedUrls;
    void OnEditFind();
    void OnEditFindNext();
    void OnEditReplace(bool all);
    void OnEditReplaceCmd();
    void OnGlobalFindReplace();
    void IncrementFRIBasedOnSV();
    void SelectFRIBasedOnSV();
    void RunFindReplace(bool findOnly);
    void StartGlobalFindReplace();
    void PerformGlobalFindReplace(bool findOnly);
    void FindInSelectedListEntries();
    void ShowFindResult(int id);
    // The source view reloaded or changed its text.
    void ClearFindSelection();
    // A find window closed (the global one, or the other).
    void OnFindWindowClosed(bool global);
    std::string GetEngineSource(const std::string& url);
    static bool IsSearchablePage(const std::string& path);
    bool IsSelectedEditable() const;
    void OnGoToHomePage();
    // Continue: the views made ready, then the engine asked; true when it agreed.
    bool PrepareContinueScan();
    bool FindDialogOpen() const;
    bool GlobalFindDialogOpen() const;
    int GetFindMode() const;
    findr::FindResultList& FindList();
    findr::CFindReplace* CurrentFindResult() const;
    findr::IFindWindow* FindWindow() const;
    findr::IFindWindow* GlobalFindWindow() const;
    // How long one file's search may take (tests shorten it).
    void SetFindBudget(std::chrono::milliseconds budget);

    // Scan parameters editing (flags of the editor, 0x800 always added).
    void EditStartupParms(int flags);
    void SetPropertiesPath(const std::string& path) { m_strPropertiesPath = path; }
    const std::string& PropertiesPath() const { return m_strPropertiesPath; }

    // The frame, while it exists.
    void SetFrame(CMainFrame* frame) { m_pFrame = frame; }
    void SetNoGui(bool on) { m_bNoGui = on; }
    bool NoGui() const { return m_bNoGui; }
    // While the start-up shell command runs, a site-map open shows no progress.
    void SetInStartupShellCommand(bool on) { m_bInStartupShellCommand = on; }
    void SetModified(bool on) { m_bModified = on; }
    // The selected node's URL, else the scan's start location.
    std::string SelectedUrl() const;
    // How long an engine that was let go may take to end by itself (it writes
    // its files first) before it is asked to end.
    std::chrono::milliseconds engineExitWait{20000};

    // After a site map opens, show the problems list instead of the site's properties.
    void SetShowProblems(bool on) { m_bShowProblems = on; }
    bool ShowProblems() const { return m_bShowProblems; }
    void SetSaveMapTarget(const std::string& path, bool on);
    void SetReportTarget(const std::string& path, bool on);
    void SetReportType(int type) { m_nReportType = type; }
    int ReportType() const { return m_nReportType; }
    void ShowProgressText(const std::wstring& xml);
    std::function<void(DWORD)> sleep = [](DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    // Removes a `Sentrels` element with children below `startup_parameters`
    // unless `extended_settings` holds the rule base (`sentrels_prefs`, or
    // `sentrel_prefs`) with children.
    static bool PruneUnusedSentrels(CXTree& tree);
    // Brings the site's own plug-in states (`plugin_scripts` of its extended
    // settings) onto the installed plug-ins of the global preferences. False
    // when the site has no states of its own or the global ones hold none.
    static bool MergePluginScripts(const CXTree& global, CXTree& extended);
    // The status name written by UpdateScanStatus (empty for most values).
    static const char* ScanStatusName(int status);

    // State other parts read.
    const std::string& PathName() const { return m_pathName; }
    bool IsModified() const { return m_bModified; }
    const std::string& SiteMapTarget() const { return m_strSiteMapTarget; }
    const std::string& ReportRootPage() const { return m_reportOptions.reportRootPage; }
    int AfterScan() const { return m_nAfterScan; }
    const std::string& ParamsXmlFile() const { return m_strParamsXmlFile; }
    const std::string& PropertiesXmlFile() const { return m_strPropertiesXmlFile; }
    const ReportOptions& reportOptions() const { return m_reportOptions; }
    CStartupParms2& params() { return m_params; }
    const std::wstring& LastProgressText() const { return m_lastProgressText; }

    // The report generator bound to the adaptor, if any.
    void SetReporter(std::unique_ptr<IReportGenerator> reporter) { m_pReporter = std::move(reporter); }
    // How the watchdog waits for the release to finish (tests count instead).
    std::function<DWORD(kernel::Event&, DWORD)> waitForRelease = [](kernel::Event& e, DWORD ms) { return e.Wait(ms); };
    // How long an engine asked to end may take before it is killed.
    std::chrono::milliseconds engineGrace{3000};

    // The Regular Expression Match window: one at a time, over the source view.
    void SetRegexWindows(IRegexMatchWindows* windows) { m_regexWindows = windows; }
    // Opens the window, or brings the open one forward.
    void OnEditRegex();
    void OnRegexWindowClosed() { m_regexWindow = nullptr; }
    IRegexMatchWindow* RegexWindow() const { return m_regexWindow; }
    // The source view shows another page: the window's matches were of the old one.
    void ClearRegexSelection();

private:
    friend class CScannerEventSink;
    void Post(UINT message, const std::wstring& text);
    void RequestExit(int code);
    DWORD ScannerCloseWatchdog(kernel::Event& done, pid_t engine);
    bool ReadSettingsFile(const std::string& path);
    void WriteParamsXml();
    void SetStatusText(const std::string& text);
    void ShowTab(int index);
    void UpdateAllViews(int hint);
    void ShowProgress(const std::string& text);
    void Message(const std::string& text, UINT flags);
    bool WaitForEngineExit(pid_t engine);
    void PauseOrResume(bool pause);
    // Scans the opened map's site again into the map: on from where it
    // stopped (resume), or afresh.
    void RescanIntoSiteMap(bool resume);

    DocumentPorts m_ports;
    std::unique_ptr<kernel::NamedMutex> m_scanLock;
    bool m_bOwnsScanLock = false;
    bool m_bStopRequested = false;
    std::set<std::string> m_deployMarks;
    ReportOptions m_reportOptions;

    std::unique_ptr<IScannerConnection> m_pScanner;
    std::unique_ptr<IScannerEvents> m_pSubscriber;
    DWORD m_dwSubscriberCookie = 0;
    bool m_bScannerConnected = false;
    bool m_bExitRequested = false;
    std::unique_ptr<IReportGenerator> m_pReporter;

    int m_nScanStatus = kReadyToScan;
    std::string m_selectedNode;
    tagFileProperties m_selectedProperties;
    int m_nAfterScan = 0;
    std::string m_strSiteMapTarget;
    std::string m_strParamsXmlFile;
    std::string m_strPropertiesXmlFile;
    CStartupParms2 m_params;
    int m_nReportType = 3;
    bool m_bSelectedIsPage = false;
    bool m_bSelectedIsImage = false;
    std::string m_strLastHtmlReport;
    std::string m_reportWriteFailure;
    bool m_bShowProblems = false;
    std::wstring m_lastProgressText;
    CSiteMapWarnings m_siteMapWarnings;
    bool m_bOpeningSiteMap = false;  // from the open's request to the engine's answer
    CScanProgressDlg m_progress;
    CMainFrame* m_pFrame = nullptr;
    KVTTreeView* m_pTreeView = nullptr;
    int m_nLevel = 0;
    unsigned m_nScansStarted = 0;
    bool m_bNoGui = false;
    bool m_bShowReports = true;
    bool m_bOpenedDuringStartup = false;
    bool m_bInStartupShellCommand = false;
    unsigned m_nFilesDone = 0;
    unsigned m_nFilesLeft = 0;
    std::string m_siteRoot;
    std::unique_ptr<CUri> m_pSiteRootUri, m_pRootUri, m_pStartUri;
    std::string m_strPropertiesPath;
    std::vector<std::string> m_recentFiles;
    // The comparison under way.
    int m_nComparisonPhase = 0;
    std::string m_strBaselineMap, m_strComparisonMap, m_strComparisonFolder;
    bool m_bComparisonIsSiteMap = false;
    CStartupParms2 m_comparisonParams;
    void ResetForComparisonScan(const CStartupParms2& settings);

    std::string m_pathName;
    bool m_bModified = false;
    bool m_bScanLockWanted = true;
    bool m_bEngineLost = false;
    // The last progress counts (resources done, waiting) and when the line was last drawn.
    unsigned m_progressDone = 0;
    unsigned m_progressWaiting = 0;
    std::chrono::steady_clock::time_point m_lastProgressLine{};
    bool m_progressLineShown = false;
    void ShowProgressLine(const ProgressRecord& record);

    // File operations.
    int AskLenvix(const LenvixRequest& request);
    bool PlaceholdersAllowed() const;
    void SetOperationState(int state);
    int OperationStateOfFrame() const;
    // Closes the engine's pending operation after a failure.
    void AbortPending();
    bool Commit(int operation, int placeholder, int deleteSource, int stateAfterRecheck);
    bool WritePlaceholder(const std::string& path, const std::string& link);
    // A page's path from an engine text (a file URI, a key or a path).
    std::string LocalPathOf(const std::string& text) const;
    std::string RelativeLink(const std::string& fromPage, const std::string& target) const;
    void MarkTree(const std::string& url, bool on);
    std::string UnreadableList(const std::vector<std::string>& pages) const;

    std::unique_ptr<CFileManager> m_pFileManager;
    std::vector<std::string> m_orphansToIgnore;
    bool m_bProgressShown = true;
    FtpSettings m_ftp;
    int m_nSelectedReport = 0;
    std::string m_lastRecheckText;

    // Find and replace.
    std::unique_ptr<findr::DocumentFindState> m_pFind;
    findr::DocumentFindState& Find() const { return *m_pFind; }
    int FindFileKind(bool askForMirror);
    std::unique_ptr<findr::CFindReplace> MakeFindObject(int kind, const std::string& pathOrText,
                                                       findr::IFindWindow& window);
    void FindMessage(const std::string& text, UINT flags);
    void CloseFindWindow(bool global);
    findr::IFindWindow* OpenFindWindow(bool global);
    void ShowMatch(const findr::MatchRange& range);
    void RunSelectionSearch();
    void RunSourceSearch();
    bool AddFindItem(const std::string& url, bool filter);

    IRegexMatchWindows* m_regexWindows = nullptr;
    IRegexMatchWindow* m_regexWindow = nullptr;
};

// The document's event sink: posts each engine event to the main window with
// a copy of its text, which the message owns.
class CScannerEventSink final : public IScannerEvents
{
public:
    explicit CScannerEventSink(KVTLDoc& document) : m_document(document) {}
    HRESULT SentSubscriberEvent(long window, UINT message, const wchar_t* description, LPARAM lParam2) override;
    HRESULT SentProgressDetails(const wchar_t* text) override;

private:
    KVTLDoc& m_document;
};

}  // namespace kirva::desktop
