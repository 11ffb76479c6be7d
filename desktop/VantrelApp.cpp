#include "desktop/VantrelApp.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/Registry.h"
#include "desktop/FileTypes.h"
#include "desktop/ProgramPaths.h"
#include "desktop/ProgramSettings.h"
#include "platform/com/Com.h"
#include "platform/core/TextConv.h"

#include <filesystem>
#include <utility>

namespace kirva::desktop {

KVTLApp::KVTLApp(const DocumentPorts& ports) : m_ports(ports), m_cmdInfo(false) {}

KVTLApp::~KVTLApp()
{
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

StartupResult KVTLApp::InitInstance(const std::vector<std::string>& arguments)
{
    m_runtimeStarted = CKirvaRunTime::StartRuntime(kRuntimeKey, L"desktop");
    if (!TakeInstanceLock())
        return StartupResult::End;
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
    m_document = std::make_unique<KVTLDoc>(m_ports);
    inStartupShellCommand = true;
    const bool opened = m_cmdInfo.fileName.empty() ? m_document->OnNewDocument()
                                                   : m_document->OnOpenDocument(m_cmdInfo.fileName);
    inStartupShellCommand = false;
    if (!opened)
        return StartupResult::End;

    if (m_cmdInfo.noGui && (m_cmdInfo.scan || m_cmdInfo.script || m_cmdInfo.convert)) {
        showWindow = false;
        shutDownWhenDone = true;
    }

    if (m_cmdInfo.scan) {
        shutDownWhenDone = true;
        showReport = false;
        m_document->SetSaveMapTarget(m_cmdInfo.siteMapFile, m_cmdInfo.saveMap);
        if (!m_document->OnOpenDocument(m_cmdInfo.scanFile))
            return StartupResult::End;
        if (m_cmdInfo.report) {
            m_document->SetReportTarget(m_cmdInfo.reportFile, true);
            m_document->SetReportType(m_cmdInfo.reportType);
        }
        return StartupResult::Run;
    }
    if (m_cmdInfo.script)
        return StartupResult::End;  // scan scripts are not part of this program yet
    if (m_cmdInfo.comparison) {
        std::error_code ec;
        const bool both = std::filesystem::exists(m_cmdInfo.baselineFile, ec) &&
                          std::filesystem::exists(m_cmdInfo.comparisonFile, ec);
        return both ? StartupResult::Run : StartupResult::End;
    }
    if (m_cmdInfo.convert)
        return StartupResult::End;
    if (m_cmdInfo.showProblems) {
        m_document->SetShowProblems(true);
        return StartupResult::Run;
    }
    if (m_cmdInfo.openSiteMap)
        return m_document->OnOpenDocument(m_cmdInfo.siteMapFile) ? StartupResult::Run : StartupResult::End;
    return StartupResult::Run;
}

int KVTLApp::ExitInstance(int frameworkCode)
{
    m_document.reset();
    if (std::exchange(m_comStarted, false))
        CoUninitialize();
    return resultCodesWanted ? m_exitCode : frameworkCode;
}

}  // namespace kirva::desktop
