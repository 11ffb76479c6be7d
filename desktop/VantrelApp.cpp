#include "desktop/VantrelApp.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "desktop/FileTypes.h"
#include "desktop/ProgramPaths.h"
#include "desktop/ProgramSettings.h"
#include "platform/com/Com.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <filesystem>
#include <utility>

namespace kirva::desktop {

KVTLApp::KVTLApp(const DocumentPorts& ports, const FramePorts& framePorts)
    : m_ports(ports), m_framePorts(framePorts), m_cmdInfo(false)
{
}

KVTLApp::~KVTLApp()
{
    m_frame.reset();
    m_document.reset();
    if (m_comStarted)
        CoUninitialize();
    if (m_instanceLock)
        m_instanceLock->Unlock();
    if (m_runtimeStarted)
        CKirvaRunTime::StopRuntime();
}

void RecordInstallDirectory(const std::string& folder)
{
    CRegistry key(kTestToolKey, reg::KEY_ALL_ACCESS, reg::HKEY_LOCAL_MACHINE);
    if (key.Open())
        key.setString(L"Install Directory", CStdStr(AnsiToWide(folder)));
}

bool KVTLApp::TakeInstanceLock()
{
    bool existed = false;
    DWORD error = 0;
    m_instanceLock = kernel::NamedMutex::Create(kInstanceLockName, existed, error);
    if (!m_instanceLock)
        return true;  // no lock to be had: behave as the only instance
    const DWORD got = m_instanceLock->Lock(0);
    if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED)
        return true;
    m_instanceLock.reset();
    return false;
}

void KVTLApp::Say(const std::string& text)
{
    if (m_ports.messageBox)
        m_ports.messageBox->Show(text, kMbOk | kMbIconStop);
}

bool KVTLApp::CheckScanFiles()
{
    std::error_code ec;
    // A settings file that is not there would be made with the defaults and
    // scan nothing anybody asked for.
    if (!std::filesystem::is_regular_file(m_cmdInfo.scanFile, ec)) {
        Say(kirva::fmt::Narrow("The settings file does not exist: %s", m_cmdInfo.scanFile));
        return false;
    }
    if (m_cmdInfo.saveMap)
        m_cmdInfo.siteMapFile = std::filesystem::absolute(m_cmdInfo.siteMapFile, ec).lexically_normal().string();
    return true;
}

bool KVTLApp::CheckScanTargets()
{
    std::error_code ec;
    CStartupParms2& params = m_document->params();
    // The site map stays where it was asked, or the run refuses before it
    // scans: the engine would put it in its temporary folder otherwise.
    if (std::string map = WideToAnsi(params.site_map); !map.empty()) {
        if (map.rfind("file://", 0) == 0)
            map.erase(0, 7);
        const std::filesystem::path path = std::filesystem::absolute(map, ec).lexically_normal();
        if (!std::filesystem::is_directory(path.parent_path(), ec)) {
            Say(kirva::fmt::Narrow("The site map's folder does not exist or is not a folder: %s",
                                   path.parent_path().string()));
            return false;
        }
        if (std::filesystem::is_directory(path, ec)) {
            Say(kirva::fmt::Narrow("The site map's name is a folder: %s", path.string()));
            return false;
        }
        params.site_map = AnsiToWide(path.string());
        m_document->SetSaveMapTarget(path.string(), (m_document->AfterScan() & 2) != 0 || m_cmdInfo.saveMap);
    }
    // A local start that is not there: the engine would scan its parent folder.
    std::string start = WideToAnsi(params.start_URI);
    if (start.rfind("file://", 0) == 0)
        start.erase(0, 7);
    if (!start.empty() && start[0] == '/' && !std::filesystem::exists(start, ec)) {
        Say(kirva::fmt::Narrow("The start page or folder does not exist: %s", start));
        return false;
    }
    return true;
}

int KVTLApp::EffectiveExitCode() const
{
    if (endingSignal != 0)
        return 128 + endingSignal;
    if (m_exitCode == kExitNothingRan || resultCodesWanted)
        return m_exitCode;
    return 0;
}

StartupResult KVTLApp::InitInstance(const std::vector<std::string>& arguments)
{
    m_runtimeStarted = CKirvaRunTime::StartRuntime(kRuntimeKey, L"desktop");
    KVTLCommandLineInfo asked;
    asked.Parse(arguments);
    // A run that ends by itself hands nothing over to a window: two
    // unattended scans of different sites are a normal use.
    const bool endsItself = asked.scan || asked.script || (asked.openSiteMap && !showWindow);
    if (!endsItself && !TakeInstanceLock()) {
        Say("KIRVA Vantrel is already running for this user.");
        m_exitCode = kExitNothingRan;
        return StartupResult::End;
    }
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) {
        CKirvaRunTime::Fatal(L"Failed to initialize OLE:\n%s", CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(com)));
        return StartupResult::End;
    }
    m_comStarted = true;

    std::string folder = ProgramFolder();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    RecordInstallDirectory(folder);
    RegisterFileTypes(ProgramFile());

    showDialog = GetProfileInt("Scan Parameters Dialog Options", "Show at startup") != 0 &&
                 !CommandLineNamesSiteMap(arguments);
    if (HasUnsafeArgument(arguments))
        return StartupResult::End;

    m_cmdInfo = KVTLCommandLineInfo();
    m_cmdInfo.Parse(arguments);
    if (!m_cmdInfo.showDialog)
        showDialog = false;
    if (m_cmdInfo.help)
        return StartupResult::End;

    resultCodesWanted = m_cmdInfo.resultCodes;
    if (m_cmdInfo.scan && !CheckScanFiles()) {
        m_exitCode = kExitNothingRan;
        return StartupResult::End;
    }
    m_document = std::make_unique<KVTLDoc>(m_ports);
    m_document->SetScanLockWanted(!endsItself);
    m_frame = std::make_unique<CMainFrame>(*this, *m_document, m_framePorts);
    inStartupShellCommand = true;
    m_document->SetInStartupShellCommand(true);
    const bool opened = m_cmdInfo.fileName.empty() ? m_document->OnNewDocument()
                                                   : m_document->OnOpenDocument(m_cmdInfo.fileName);
    m_document->SetInStartupShellCommand(false);
    inStartupShellCommand = false;
    if (!opened) {
        // No engine, say: a scan or script asked for cannot report its problems.
        if (m_cmdInfo.scan || m_cmdInfo.script) {
            Say("The scan could not start: the scan engine could not be set up (another scan of this user may be "
                "under way: the engine serves one at a time; or the components are not registered: "
                "--register-components).");
            m_exitCode = kExitNothingRan;
        }
        return StartupResult::End;
    }

    if (m_cmdInfo.noGui && (m_cmdInfo.scan || m_cmdInfo.script || m_cmdInfo.convert)) {
        showWindow = false;
        shutDownWhenDone = true;
    }
    m_frame->ShowWindowWithPlacement(showWindow ? 5 : 0, WindowPlacement{});
    if (showWindow && showWelcome && GetProfileInt("Settings", "ShowWelcome") != 0)
        showWelcome();

    if (m_cmdInfo.scan) {
        shutDownWhenDone = true;
        showReport = false;
        m_document->SetShowReports(false);
        m_document->SetSaveMapTarget(m_cmdInfo.siteMapFile, m_cmdInfo.saveMap);
        if (!m_document->OnOpenDocument(m_cmdInfo.scanFile)) {
            m_exitCode = kExitNothingRan;
            return StartupResult::End;
        }
        // The command line's site map wins over the settings file's own option.
        if (m_cmdInfo.saveMap)
            m_document->SetSaveMapTarget(m_cmdInfo.siteMapFile, true);
        if (m_cmdInfo.report) {
            m_document->SetReportTarget(m_cmdInfo.reportFile, true);
            m_document->SetReportType(m_cmdInfo.reportType);
        }
        if (!CheckScanTargets()) {
            m_exitCode = kExitNothingRan;
            return StartupResult::End;
        }
        m_document->OnScanStart();
        // Nothing would ever close a program whose scan did not start.
        if (!m_document->ScanStarted()) {
            Say("The scan could not start: the engine refused it (is another scan of this user under way?).");
            m_exitCode = kExitNothingRan;
            return StartupResult::End;
        }
        return StartupResult::Run;
    }
    if (m_cmdInfo.script) {
        if (!m_script.Read(m_cmdInfo.scriptFile)) {
            CKirvaRunTime::Error(L"Invalid Script: %s\n\nAborting.", m_cmdInfo.scriptFile);
            m_exitCode = kExitNothingRan;
            return StartupResult::End;
        }
        showReport = m_script.showReport;
        m_document->SetShowReports(showReport);
        shutDownWhenDone = m_script.shutdown || m_cmdInfo.noGui;
        scriptRunning = true;
        // A hidden run without a scan would wait for an end that never comes.
        if (!RunNextScriptEntry() && !showWindow) {
            m_exitCode = kExitNothingRan;
            return StartupResult::End;
        }
        return StartupResult::Run;
    }
    if (m_cmdInfo.comparison) {
        std::error_code ec;
        const bool both = std::filesystem::exists(m_cmdInfo.baselineFile, ec) &&
                          std::filesystem::exists(m_cmdInfo.comparisonFile, ec);
        if (!both)
            return StartupResult::End;
        m_document->GenerateComparisonReport(m_cmdInfo.baselineFile, m_cmdInfo.comparisonFile, "");
        return StartupResult::Run;
    }
    // The conversion converts nothing: the program ends.
    if (m_cmdInfo.convert)
        return StartupResult::End;
    if (m_cmdInfo.showProblems) {
        m_document->SetShowProblems(true);
        return StartupResult::Run;
    }
    if (m_cmdInfo.openSiteMap) {
        // Without a window nobody looks at the map: the run says what it
        // lacks and ends.
        if (!showWindow)
            siteMapRun = shutDownWhenDone = true;
        if (m_document->OnOpenDocument(m_cmdInfo.siteMapFile))
            return StartupResult::Run;
        if (siteMapRun)
            m_exitCode = kExitNothingRan;
        return StartupResult::End;
    }
    if (int missing = 0; !m_document->CheckReportFiles(missing))
        m_document->ShowPreferences(kPrefsViewOptionsPage, missing);
    if (showDialog)
        m_document->EditStartupParms(0);
    return StartupResult::Run;
}

bool KVTLApp::RunNextScriptEntry()
{
    for (ScanScriptEntry& entry : m_script.entries) {
        if (entry.run)
            continue;
        entry.run = true;
        if (!m_document->OnOpenDocument(entry.settingsFile)) {
            CKirvaRunTime::Error(L"Script failed to open %s\n\nSkipping.", entry.settingsFile);
            continue;
        }
        // The entry's targets override the settings file's own options.
        m_document->SetReportTarget(entry.reportFile, !entry.reportFile.empty());
        m_document->SetReportType(entry.reportType);
        m_document->SetSaveMapTarget(entry.siteMapFile, !entry.siteMapFile.empty());
        m_document->OnScanStart();
        return true;
    }
    scriptRunning = false;
    return false;
}

int KVTLApp::ExitInstance(int frameworkCode)
{
    if (endingSignal != 0) {
        m_frame.reset();
        m_document.reset();
        if (std::exchange(m_comStarted, false))
            CoUninitialize();
        return 128 + endingSignal;
    }
    m_frame.reset();
    m_document.reset();
    if (std::exchange(m_comStarted, false))
        CoUninitialize();
    if (m_exitCode == kExitNothingRan)
        return m_exitCode;
    return resultCodesWanted ? m_exitCode : frameworkCode;
}

}  // namespace kirva::desktop
