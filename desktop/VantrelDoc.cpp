#include "desktop/VantrelDoc.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/uri/Uri.h"
#include "common/util/Folders.h"
#include "common/xtree/XTree.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/ProcessUtils.h"
#include "desktop/ProgramPaths.h"
#include "desktop/TextHelpers.h"
#include "desktop/files/FileManager.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "platform/kernel/Folders.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

namespace kirva::desktop {

namespace {

const long kEventList[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 15, 23};
// The global preferences that list the installed content plug-ins.
constexpr long kParserPreferences = 2;
// The engine's progress of every link (its codes 25 to 28), which only the
// progress display reads.
constexpr long kProgressEvents[] = {4, 8};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::wstring Wide(const std::string& text)
{
    return AnsiToWide(text);
}

std::string Narrow(const std::wstring& text)
{
    return WideToAnsi(text);
}

bool HasChildElements(const CXTreeNode* node)
{
    return node && node->firstChild();
}

// True when a file can be created in the folder (a fresh unique name, removed again).
bool FolderIsWritable(const std::filesystem::path& folder)
{
    std::string name = (folder / ".kirva-write-test-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(name.c_str());
    return true;
}

// An absolute path without the characters the site-map test refuses.
bool IsPlainAbsolutePath(const std::string& path)
{
    return !path.empty() && path[0] == '/' && path.find_first_of("*?><|@#$%^&+=,;[]\"") == std::string::npos;
}

// A name of at least one character before ".xkvt" or ".xprm", without < > " or |.
// (Checked by hand: a regular expression recurses per character on long paths.)
bool IsDocumentPath(const std::string& lower)
{
    const bool typed = lower.ends_with(".xkvt") || lower.ends_with(".xprm");
    return typed && lower.size() > 5 && lower.find_first_of("<>\"|") == std::string::npos;
}

// Copies the site's plug-in states onto the matching installed elements,
// level by level: a mime_type by its name, a plugin by its GUID. What is not
// installed is left out.
CXTreeNode* FindListedMimeType(CXTreeNode* parent, const std::wstring& type)
{
    for (CXTreeNode* child = parent->firstChild(); child; child = child->nextSibling()) {
        if (!child->isNamed(L"mime_type"))
            continue;
        const std::wstring names = child->getAttribute(L"name");
        for (std::size_t start = 0; start <= names.size();) {
            std::size_t comma = names.find(L',', start);
            if (comma == std::wstring::npos)
                comma = names.size();
            if (names.compare(start, comma - start, type) == 0)
                return child;
            start = comma + 1;
        }
    }
    return nullptr;
}

void CopyPluginStates(const CXTreeNode* site, CXTreeNode* installed)
{
    for (const CXTreeNode* element = site->firstChild(); element; element = element->nextSibling()) {
        const bool plugin = element->isNamed(L"plugin");
        if (!plugin && !element->isNamed(L"mime_type"))
            continue;
        const wchar_t* key = plugin ? L"GUID" : L"name";
        CXTreeNode* match = CXTree::findChild(installed, plugin ? L"plugin" : L"mime_type", nullptr, key,
                                              element->getAttribute(key), true);
        // Settings migrated from older documents name one type per element
        // where the installed tree may join several.
        if (!match && !plugin)
            match = FindListedMimeType(installed, element->getAttribute(L"name"));
        if (!match)
            continue;
        if (plugin && element->hasAttribute(L"enabled"))
            match->setAttribute(L"enabled", element->getAttribute(L"enabled"));
        CopyPluginStates(element, match);
    }
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    const std::size_t n = std::char_traits<char>::length(suffix);
    return text.size() >= n && StartsWithNoCase(std::string_view(text).substr(text.size() - n), suffix);
}

}  // namespace

KVTLDoc::KVTLDoc(const DocumentPorts& ports) : m_ports(ports)
{
    statusLineIsTerminal = ::isatty(STDERR_FILENO) == 1;
    writeStatusLine = [](const std::string& line) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    bool existed = false;
    DWORD error = 0;
    m_scanLock = kernel::NamedMutex::Create(kScanLockName, existed, error);
    m_reportOptions = ReportOptions::Read();
    m_strParamsXmlFile = UserDataFolder() + "/xprm.xml";
    m_strPropertiesXmlFile = UserDataFolder() + "/properties.xml";
    m_params.setDefaults();
    m_progress.pauseScan = [this] { OnScanPause(); };
    m_progress.resumeScan = [this] { OnScanResume(); };
    m_progress.stopScan = [this] { return OnScanStop(); };
    m_pFind = std::make_unique<findr::DocumentFindState>();
}

KVTLDoc::~KVTLDoc()
{
    // The find windows refer to the document: they go first.
    CloseFindWindow(true);
    CloseFindWindow(false);
    if (m_regexWindow)
        m_regexWindow->ForgetDocument();
    CloseScanner();
    // The backups of deleted files go with the undo records that named them.
    if (m_pFileManager)
        m_pFileManager->EmptyUndoFolder();
}

void KVTLDoc::Post(UINT message, const std::wstring& text)
{
    if (m_ports.poster)
        m_ports.poster->Post(message, std::make_unique<std::wstring>(text), 0);
}

void KVTLDoc::RequestExit(int code)
{
    m_bExitRequested = true;
    if (m_ports.exit)
        m_ports.exit->Exit(code);
}

// ---- document life ----

bool KVTLDoc::OnNewDocument()
{
    m_bStopRequested = false;
    DeleteContents();
    m_pathName.clear();
    m_bModified = false;
    m_strSiteMapTarget = SitesFolder() + "/Untitled.xkvt";
    m_pathName = SitesFolder() + "/Untitled.xprm";
    std::error_code ec;
    CreateFolderPath(CStdStr(Wide(SitesFolder())), false);
    KIRVA_VERIFY(!ec);
    m_nAfterScan &= ~2;
    WriteParamsXml();
    if (!SetupScanner())
        return false;
    m_deployMarks.clear();
    return true;
}

bool KVTLDoc::OnOpenDocument(const std::string& path)
{
    const std::string lower = Lower(path);
    if (!IsDocumentPath(lower)) {
        if (m_ports.messageBox)
            m_ports.messageBox->Show(kirva::fmt::Narrow("Invalid path or filename.\nCould not open file:\n%s", path),
                                     kMbOk);
        return false;
    }
    DeleteContents();
    if (!SetupScanner())
        return false;
    m_bModified = true;
    m_strLastHtmlReport.clear();

    if (const auto at = lower.find(".xkvt"); at != std::string::npos) {
        m_pathName = path.substr(0, at) + ".xprm";
        Post(kMsgDocumentStatus, kirva::fmt::Wide(L"Loading site map: %s", path));
        return OpenSiteMap(path);
    }
    m_pathName = path;
    const bool ok = ReadSettingsFile(path);
    if (ok) {
        WriteParamsXml();
        m_bModified = false;
        UpdateScanStatus();
    }
    return ok;
}

bool KVTLDoc::PruneUnusedSentrels(CXTree& tree)
{
    CXTreeNode* startup = tree.findFirst(L"startup_parameters");
    CXTreeNode* sentrels = startup ? CXTree::findChild(startup, L"Sentrels", nullptr, nullptr, nullptr, true) : nullptr;
    if (!HasChildElements(sentrels))
        return false;
    CXTreeNode* extended = tree.findFirst(L"extended_settings");
    // The rule base is `sentrels_prefs`, as the loader reads it and the editors
    // write it; the shorter name is taken as well.
    for (const wchar_t* name : {L"sentrels_prefs", L"sentrel_prefs"})
        if (HasChildElements(extended ? CXTree::findChild(extended, name) : nullptr))
            return false;
    tree.unlinkNode(sentrels);
    return true;
}

bool KVTLDoc::MergePluginScripts(const CXTree& global, CXTree& extended)
{
    CXTreeNode* installed = CXTree::findChild(global.root(), L"plugin_scripts");
    CXTreeNode* site = CXTree::findChild(extended.root(), L"plugin_scripts");
    // A site without states of its own follows the global preferences as
    // they change; a copy of them would pin it to today's.
    if (!HasChildElements(installed) || !HasChildElements(site))
        return false;
    CXTree merged;
    global.copySubtree(installed, merged);
    CopyPluginStates(site, merged.root()->firstChild());
    extended.mergeTree(merged, site, false);
    extended.unlinkNode(site);
    return true;
}

bool KVTLDoc::ReadSettingsFile(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // A settings file that does not exist yet starts with the defaults.
        m_params.setDefaults();
        if (!SaveSettingsFile(path)) {
            if (m_ports.messageBox)
                m_ports.messageBox->Show(kirva::fmt::Narrow("Could not create the settings file:\n%s", path), kMbOk);
            return false;
        }
        return true;
    }
    CXTree tree;
    if (!tree.LoadXTreeFromFile(Wide(path).c_str()) || !tree.findFirst(L"startup_parameters")) {
        // Never overwrite settings the program cannot read: the user may still want them.
        if (m_ports.messageBox)
            m_ports.messageBox->Show(
                kirva::fmt::Narrow("The settings file could not be read and was left unchanged:\n%s", path),
                kMbOk | kMbIconExclamation);
        return false;
    }
    PruneUnusedSentrels(tree);
    // The settings are read from their own element: the file's options
    // beside it use some of the same element names (site_map).
    CXTree settings;
    tree.copySubtree(tree.findFirst(L"startup_parameters"), settings);
    m_params.setDefaults();
    m_params.readXml(settings);

    const std::string siteMap = Narrow(m_params.site_map);
    if (IsPlainAbsolutePath(siteMap) && !FolderIsWritable(std::filesystem::path(siteMap).parent_path())) {
        m_params.site_map = Wide(SitesFolder() + "/" + std::filesystem::path(siteMap).filename().string());
        CreateFolderPath(CStdStr(Wide(SitesFolder())), false);
    }

    CXTree global;
    if (CComponentPrefs().getPreferences(kParserPreferences, L"GLOBAL", global) == kvtprefs::kOk) {
        // A document of version 3 or before keeps its plug-in choices as
        // switches: they become the site's own plug-in states first.
        if (const CXTreeNode* scripts = global.findFirst(L"plugin_scripts")) {
            CXTree copy;
            global.copySubtree(scripts, copy);
            CStdStr text;
            copy.getXML(text, false);
            m_params.MigratePluginFlags(text);
        }
        MergePluginScripts(global, m_params.extended_settings);
    }

    if ((m_nAfterScan & 2) && !m_strSiteMapTarget.empty())
        m_params.site_map = Wide(m_strSiteMapTarget);

    if (CXTreeNode* xprm = tree.findFirst(L"XPRM")) {
        for (CXTreeNode* option = xprm->firstChild(); option; option = option->nextSibling()) {
            const std::string text = Narrow(option->text());
            if (option->isNamed(L"site_map")) {
                CKirvaRunTime::Trace(kCatG02, L"%d = getStringValue(%s, %s)", 1, L"site_map", text);
                if (m_strSiteMapTarget.empty())
                    m_strSiteMapTarget = text;
            } else if (option->isNamed(L"report_name")) {
                CKirvaRunTime::Trace(kCatG02, L"%d = getStringValue(%s, %s)", 1, L"report_name", text);
                m_reportOptions.reportRootPage = text;
            } else if (option->isNamed(L"do_report")) {
                CKirvaRunTime::Trace(kCatG02, L"%d = getIntValue(%s, %d)", 1, L"do_report", option->asInt());
                m_nAfterScan = option->asInt() ? (m_nAfterScan | 1) : (m_nAfterScan & ~1);
            } else if (option->isNamed(L"do_save_map")) {
                CKirvaRunTime::Trace(kCatG02, L"%d = getIntValue(%s, %d)", 1, L"do_save_map", option->asInt());
                m_nAfterScan = option->asInt() ? (m_nAfterScan | 2) : (m_nAfterScan & ~2);
            }
        }
    }
    return true;
}

bool KVTLDoc::SaveSettingsFile(const std::string& path)
{
    CXTree tree;
    BuildSettingsTree(tree);
    return tree.SaveXTreeToFile(Wide(path).c_str(), false, false);
}

void KVTLDoc::BuildSettingsTree(CXTree& tree)
{
    tree.addElement(L"XPRM", L"", L"", true);
    tree.addElement(L"site_map", Wide(m_strSiteMapTarget), L"XPRM", true);
    tree.addElement(L"report_name", Wide(m_reportOptions.reportRootPage), L"XPRM", true);
    tree.addElement(L"do_report", (m_nAfterScan & 1) ? L"1" : L"0", L"XPRM", true);
    tree.addElement(L"do_save_map", (m_nAfterScan & 2) ? L"1" : L"0", L"XPRM", true);
    m_params.writeXml(tree, L"XPRM");
}

void KVTLDoc::WriteParamsXml()
{
    std::error_code ec;
    CreateFolderPath(CStdStr(Wide(std::filesystem::path(m_strParamsXmlFile).parent_path().string())), false);
    WriteScanSettingsXML(m_strParamsXmlFile);
}

void KVTLDoc::DeleteContents()
{
    CRunTimeScope scope(kCatG02, L"KVTLDoc::DeleteContents()");
    m_nScanStatus = kReadyToScan;
    Post(kMsgDocumentStatus, L"");
    m_pReporter.reset();
    m_params.setDefaults();
    m_selectedNode.clear();
    m_selectedProperties = {};
    CloseScanner();
}

void KVTLDoc::SetSaveMapTarget(const std::string& path, bool on)
{
    m_strSiteMapTarget = path;
    if (path.empty()) {
        m_nAfterScan &= ~2;
        m_params.site_map.clear();  // the scan's store stays the engine's own
        return;
    }
    m_nAfterScan = on ? (m_nAfterScan | 2) : (m_nAfterScan & ~2);
    m_params.site_map = Wide(path);
}

void KVTLDoc::SetReportTarget(const std::string& path, bool on)
{
    m_reportOptions.reportRootPage = path;
    if (!path.empty() && on)
        m_nAfterScan |= 1;
    else
        m_nAfterScan &= ~1;
}

void KVTLDoc::ShowProgressText(const std::wstring& xml)
{
    m_lastProgressText = xml;
    ProgressRecord record;
    // While a map opens, the engine's status texts say what it lacks.
    if (m_bOpeningSiteMap && CScanProgressDlg::ParseProgressDetails(xml, record) &&
        static_cast<int>(record.kind) == 4)
        m_siteMapWarnings.Take(record.text);
    if (m_bNoGui && statusLineIsTerminal) {
        if (CScanProgressDlg::ParseProgressDetails(xml, record) && static_cast<int>(record.kind) == 1)
            ShowProgressLine(record);
        return;
    }
    if (!m_progress.IsRunning() || !CScanProgressDlg::ParseProgressDetails(xml, record))
        return;
    switch (static_cast<int>(record.kind)) {
    case 1: m_progress.ShowScanCounts(record.level, record.done, record.toDo); break;
    case 2: m_progress.ShowThreadRow(record.id, record.url, CScanProgressDlg::StageText(record.state)); break;
    case 3: m_progress.ShowStage(record.stage, record.reset, record.increment); break;
    default: m_progress.SetStatusText(WideToAnsi(record.text)); break;
    }
}

bool KVTLDoc::CheckPathCharacters(const std::string& path)
{
    if (IsPlainAbsolutePath(path))
        return false;
    Message(kirva::fmt::Narrow("The path or file name is invalid.\r\nThe name contains one or more restricted "
                               "characters:\r\n %s",
                               path),
            kMbOk);
    return true;
}

// ---- status and selection ----

const char* KVTLDoc::ScanStatusName(int status)
{
    switch (status) {
    case kReadyToScan: return "kReadyToScan";
    case kScanning: return "kScanning";
    case kScanComplete:
    case kScanEnded: return "kScanComplete";
    case kSiteMapLoaded: return "kSiteMapLoaded";
    case kScanInterrupted: return "kScanInterrupted";
    default: return "";
    }
}

void KVTLDoc::UpdateScanStatus()
{
    if (!m_pScanner)
        return;
    int status = m_nScanStatus;
    if (KIRVA_VERIFY(SUCCEEDED(m_pScanner->GetScanStatus(status))))
        m_nScanStatus = status;
    Post(kMsgDocumentStatus, L"");
    CKirvaRunTime::Trace(kCatG02, L"UpdateScanStatus(): %s", ScanStatusName(m_nScanStatus));
}

bool KVTLDoc::HasSiteMap() const
{
    return m_nScanStatus == kScanComplete || m_nScanStatus == kScanEnded || m_nScanStatus == kSiteMapLoaded ||
           m_nScanStatus == kComparisonComplete;
}

bool KVTLDoc::IsBusy() const
{
    switch (m_nScanStatus) {
    case kInitializing: case kScanning: case kStopping: case kSerializing: case kSavingRecovery: case kEngineBusy:
        return true;
    default:
        return false;
    }
}

tagFileProperties KVTLDoc::GetPropertiesForPath(const std::string& path)
{
    tagFileProperties properties;
    const auto uri = createURIObject(Wide(path), L"", !m_params.case_sensitive, false, 0);
    if (!uri || !uri->isValid()) {
        CKirvaRunTime::Warning(kCatG02, L"KVTLDoc::GetPropertiesForPath() bad path from caller.");
        return properties;
    }
    if (!m_pScanner || FAILED(m_pScanner->GetPropertiesForPath(uri->key(), properties)))
        return {};
    return properties;
}

void KVTLDoc::SetSelectedNode(const std::string& node)
{
    m_strPropertiesPath.clear();
    m_selectedNode = node;
    m_selectedProperties = GetPropertiesForPath(node);
    const auto separator = node.find_last_of("/\\");
    const std::string name = separator == std::string::npos ? node : node.substr(separator + 1);
    bool page = name == "<default>";
    for (const char* ext : {".html", ".htm", ".shtml", ".css", ".xml", ".xsl", ".jsp", ".js", ".asp", ".aspx", ".cgi",
                            ".cfm", ".php", ".php3", ".php4", ".pl"})
        page = page || EndsWithNoCase(name, ext);
    bool image = false;
    if (!page)
        for (const char* ext : {".gif", ".jpeg", ".jpg", ".jfif", ".jpe", ".png", ".xbm", ".bmp"})
            image = image || EndsWithNoCase(name, ext);
    m_bSelectedIsPage = page;
    m_bSelectedIsImage = image;
}

// ---- report files and the site comparison ----

bool KVTLDoc::CheckReportFiles(int& missing)
{
    const struct
    {
        const std::string& path;
        int field;
        bool mayBeAddress;
    } items[] = {
        {m_reportOptions.templateFolder, 0, false},
        {m_reportOptions.imagesFolder, 1, true},
        {m_reportOptions.settingsStyleSheet, 3, false},
        {m_reportOptions.propertiesStyleSheet, 4, false},
    };
    for (const auto& item : items) {
        if (item.mayBeAddress && (StartsWithNoCase(item.path, "http://") || StartsWithNoCase(item.path, "file:///")))
            continue;
        std::error_code ec;
        if (std::filesystem::exists(item.path, ec))
            continue;
        missing = item.field;
        Message(kirva::fmt::Narrow("'%s' does not exist.", item.path), kMbOk | kMbIconExclamation);
        return false;
    }
    return true;
}

void KVTLDoc::ShowPreferences(int page, int field)
{
    if (m_ports.preferences)
        m_ports.preferences->Show(page, field);
}

bool KVTLDoc::GenerateComparisonReport(const std::string& baseline, const std::string& comparison,
                                       const std::string& folder)
{
    SetProgressState(0, "");
    std::error_code ec;
    const bool ownFolder = !folder.empty() && (std::filesystem::is_directory(folder, ec) ||
                                               std::filesystem::create_directories(folder, ec));
    const std::string output = ownFolder ? folder : ComparisonFallbackFolder();
    const std::string homePage = output + "/index.html";
    const std::string templates = ComparisonTemplates(m_reportOptions.templateFolder);
    Post(kMsgDocumentStatus, L"Comparison: Generating report ...");
    // An index page of an earlier comparison in the folder is not this one's.
    const auto started = std::filesystem::file_time_type::clock::now();
    const HRESULT hr = m_pScanner ? m_pScanner->DoSiteComparison(Wide(baseline), Wide(comparison), Wide(templates),
                                                                 Wide(output), Wide(homePage))
                                  : E_POINTER;
    if (FAILED(hr))
        CKirvaRunTime::Fatal(L"Site comparison failed:\n%s", CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
    if (m_pFrame)
        m_pFrame->EmptySiteTree();
    m_nScanStatus = kComparisonComplete;
    GetURIs();
    UpdateSiteRootProperties();
    UpdateAllViews(kHintAll);
    const auto written = std::filesystem::last_write_time(homePage, ec);
    const bool fresh = !ec && written >= started - std::chrono::seconds(1);
    if (SUCCEEDED(hr) && !fresh)
        CKirvaRunTime::Error(L"Site comparison wrote no report page: %s", Wide(homePage));
    if (SUCCEEDED(hr) && fresh)
        ShowReport("file://" + homePage, true);  // the page's path begins with its own "/"
    if (m_pFrame)
        m_pFrame->SetOperationState(kOpIdle);
    return SUCCEEDED(hr) && fresh;
}

// ---- engine connection ----

bool KVTLDoc::SetupScanner()
{
    if (m_bExitRequested)
        return false;
    if (!m_bOwnsScanLock && m_bScanLockWanted) {
        const DWORD got = m_scanLock ? m_scanLock->Lock(0) : WAIT_TIMEOUT;
        if (got != WAIT_OBJECT_0 && got != WAIT_ABANDONED) {
            if (m_ports.messageBox)
                m_ports.messageBox->Show("KIRVA Tarnoc is running a scan. Please wait for scan\r\n"
                                         "to finish before running KIRVA Vantrel.",
                                         kMbOk);
            RequestExit(1);
            return false;
        }
        m_bOwnsScanLock = true;
    }
    if (!m_ports.scanners) {
        CKirvaRunTime::Fatal(L"Failed to setup scanning engine:\n%s", CKirvaRunTime::Win32ErrorText(E_FAIL));
        RequestExit(1);
        return false;
    }
    ScannerCreation created = m_ports.scanners->Create();
    // The user's engine serves one scan at a time: a run that ends by itself
    // waits its turn behind another program's scan instead of failing.
    const auto busyUntil = std::chrono::steady_clock::now() + engineBusyWait;
    for (bool said = false; created.created == E_PENDING && !m_bScanLockWanted &&
                            std::chrono::steady_clock::now() < busyUntil;) {
        if (!std::exchange(said, true) && writeStatusLine)
            writeStatusLine("KIRVA Vantrel: the scan engine is busy with another scan of this user; waiting.\n");
        sleep(500);
        created = m_ports.scanners->Create();
    }
    if (FAILED(created.created) || !created.connection) {
        CKirvaRunTime::Fatal(L"Failed to setup scanning engine:\n%s",
                             CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(created.created)));
        RequestExit(1);
        return false;
    }
    m_pScanner = std::move(created.connection);
    m_bEngineLost = false;
    const struct { HRESULT hr; const wchar_t* text; } queries[] = {
        {created.scanner, L"No IRovIvirovi: %s"},
        {created.siteManager, L"No ISite1Manager2: %s"},
        {created.siteModified, L"No IWebSiteModified: %s"},
    };
    for (const auto& query : queries)
        if (FAILED(query.hr)) {
            CKirvaRunTime::Fatal(query.text, CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(query.hr)));
            // The interfaces that came are of no use without the others.
            m_pScanner.reset();
            return true;
        }
    m_pSubscriber = std::make_unique<CScannerEventSink>(*this);
    if (FAILED(m_pScanner->Advise(m_pSubscriber.get(), m_dwSubscriberCookie))) {
        CKirvaRunTime::Fatal(L"Failed to advise subscriber.");
        RequestExit(1);
        return false;
    }
    if (!SubscribeToEngineEvents()) {
        CKirvaRunTime::Fatal(L"Failed to subscribe to scanner events");
        RequestExit(1);
        return false;
    }
    // Every scan is exported when it ends (OnScanFinished): told so, the
    // engine begins that export in its end walk, and the program's run is
    // shorter (docs/benchmarks.md). KIRVA_STAGED_EXPORT=0 leaves the export
    // whole, done when asked (a test compares the two).
    const char* staged = std::getenv("KIRVA_STAGED_EXPORT");
    if (!(staged && std::string_view(staged) == "0") && FAILED(m_pScanner->ExportAfterScans(true)))
        CKirvaRunTime::Warning(kCatG02, L"The engine does not begin the export at the scan's end.");
    m_bScannerConnected = true;
    return true;
}

bool KVTLDoc::SubscribeToEngineEvents()
{
    std::vector<long> events(std::begin(kEventList), std::end(kEventList));
    // The progress events cost a call into this process for every link;
    // without a window nothing shows them, but the progress line on a terminal.
    if (m_bNoGui && !statusLineIsTerminal)
        std::erase_if(events, [](long id) { return std::ranges::find(kProgressEvents, id) != std::end(kProgressEvents); });
    const HRESULT hr = m_pScanner->SetSubscribeList(0, events);
    if (FAILED(hr)) {
        CKirvaRunTime::Fatal(L"Failed to subscribe:\n%s", CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
        return false;
    }
    return true;
}

bool KVTLDoc::CancelEngineSubscriptions()
{
    bool all = true;
    for (const long id : kEventList) {
        const HRESULT hr = m_pScanner->CancelSubscription(0, id);
        if (FAILED(hr)) {
            const CStdStr format = kirva::fmt::Wide(L"CancelSubscription Failed on %d:\n%%s", id);
            CKirvaRunTime::Warning(kCatG03, format.c_str(), CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr)));
            all = false;
        }
    }
    return all;
}

ULONG KVTLDoc::releaseScanner()
{
    CRunTimeScope scope(kCatG02, L"KVTLDoc::releaseScanner()");
    m_bScannerConnected = false;
    ULONG last = 0;
    if (m_pReporter) {
        CKirvaRunTime::Warning(kCatG03, L"CReporter::ReleaseScanningObject() returned %d",
                               m_pReporter->ReleaseScanningObject());
        CKirvaRunTime::Warning(kCatG03, L"CReporter::Release() returned %d", m_pReporter->Release());
        m_pReporter.reset();
    }
    if (m_pScanner) {
        KIRVA_VERIFY(CancelEngineSubscriptions());
        KIRVA_VERIFY(SUCCEEDED(m_pScanner->Unadvise(m_dwSubscriberCookie)));
        m_pSubscriber.reset();
        CKirvaRunTime::Warning(kCatG01, L"m_pSubscriber->Release() returned %d", 0);
        last = m_pScanner->ReleaseScanner();
        CKirvaRunTime::Warning(kCatG03, L"Rovivirovi release: %d", last);
        last = m_pScanner->ReleaseSiteManager();
        CKirvaRunTime::Warning(kCatG03, L"Sitemanager release: %d", last);
        last = m_pScanner->ReleaseSiteModified();
        CKirvaRunTime::Warning(kCatG03, L"SiteModified release: %d", last);
    }
    return last;
}

DWORD KVTLDoc::ScannerCloseWatchdog(kernel::Event& done, pid_t engine)
{
    if (waitForRelease(done, 10000) == WAIT_OBJECT_0) {
        CKirvaRunTime::Trace(kCatG05, L"Done event received");
        std::this_thread::yield();
    }
    // Only the engine this document talked to, and only while it still runs
    // the engine's program: other engines serve other programs and users.
    // An engine whose last client left ends by itself once its files are
    // written; it gets that long before it is asked to end.
    const auto deadline = std::chrono::steady_clock::now() + engineExitWait;
    while (engine > 0 && IsOwnLiveProcess(engine) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (engine > 0 && IsOwnLiveProcess(engine) && Lower(ProcessImageName(engine)) == Lower(kEngineImageName)) {
        cleanup_processes({static_cast<std::uint32_t>(engine)}, engineGrace);
        CKirvaRunTime::Warning(kCatG05, L"Forcefully shuting down scanner!!!");
        return 1;
    }
    return 0;
}

bool KVTLDoc::CloseScanner()
{
    // A dead engine answers no call: its connection just goes.
    if (m_bScannerConnected && !m_bEngineLost) {
        kernel::Event done(false);
        const pid_t engine = m_pScanner ? m_pScanner->EnginePid() : 0;
        std::thread watchdog([this, &done, engine] { ScannerCloseWatchdog(done, engine); });
        try {
            const ULONG count = releaseScanner();
            if (count != 0) {
                CKirvaRunTime::Trace(kCatG05, L"Scanner refcount == %u when it should be 0.\nClosing scanner forcefully!",
                                     count);
            } else {
                CKirvaRunTime::Trace(kCatG05, L"Release done, triggering done event");
                done.Set();
            }
        } catch (const std::exception&) {
            CKirvaRunTime::Warning(kCatG05, L"Exception caught in CloseScanner()");
        }
        watchdog.join();
    }
    m_pReporter.reset();
    m_pSubscriber.reset();
    m_pScanner.reset();
    m_bScannerConnected = false;
    if (m_bOwnsScanLock && m_scanLock) {
        m_scanLock->Unlock();
        m_bOwnsScanLock = false;
    }
    return true;
}

// ---- sink ----

HRESULT CScannerEventSink::SentSubscriberEvent(long /*window*/, UINT message, const wchar_t* description, LPARAM lParam2)
{
    if (m_document.m_ports.poster)
        m_document.m_ports.poster->Post(message, description ? std::make_unique<std::wstring>(description) : nullptr,
                                        lParam2);
    return S_OK;
}

HRESULT CScannerEventSink::SentProgressDetails(const wchar_t* text)
{
    try {
        m_document.ShowProgressText(text ? text : L"");
    } catch (...) {
    }
    return S_OK;
}

}  // namespace kirva::desktop
