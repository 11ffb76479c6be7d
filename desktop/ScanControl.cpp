// The document's scan control: starting, stopping, pausing, resuming and
// continuing a scan, the external-link check, the status text, the recovery
// after an engine crash, and the reports after a scan.
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "desktop/LogCategories.h"
#include "desktop/MainFrame.h"
#include "desktop/ProcessUtils.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/SystemMessage.h"
#include "platform/core/TextConv.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace kirva::desktop {

namespace {

constexpr const char* kStopQuestion =
    "Warning: %s has not finished reading the current site.  If you stop reading at this point %s will only be "
    "aware of links that have been read up to this point.\n\nAre you sure you want to stop reading the current "
    "site?\n";
constexpr const char* kStoppingScan = "Stopping scan.";
// The engine's problems report (pages with problems).
constexpr int kProblemsReport = 15;
// The engine's report of every resource of the site map.
constexpr int kAllResourcesReport = 1;

CStdStr ErrorText(HRESULT hr)
{
    return CKirvaRunTime::Win32ErrorText(static_cast<DWORD>(hr));
}

}  // namespace

void KVTLDoc::SetStatusText(const std::string& text)
{
    if (m_pFrame)
        m_pFrame->SetStatusText(text);
}

void KVTLDoc::ShowTab(int index)
{
    if (m_pFrame)
        m_pFrame->ActivateView(index);
}

void KVTLDoc::UpdateAllViews(int hint)
{
    if (m_pFrame)
        m_pFrame->UpdateAllViews(hint);
}

void KVTLDoc::Message(const std::string& text, UINT flags)
{
    if (m_ports.messageBox)
        m_ports.messageBox->Show(text, flags);
}

// The progress dialog with a text, state 0 and reset, running unless hidden.
void KVTLDoc::ShowProgress(const std::string& text)
{
    if (m_bNoGui)
        return;
    m_progress.SetText(text);
    m_progress.Reset(CScanProgressDlg::kThreadList, true);
    m_progress.RunModal();
}

void KVTLDoc::SetProgressState(int kind, const std::string& text)
{
    m_progress.SetState(kind, text);
}

std::string KVTLDoc::SelectedUrl() const
{
    return m_selectedNode.empty() ? WideToAnsi(m_params.start_URI) : m_selectedNode;
}

void KVTLDoc::OnScanStart()
{
    CRunTimeScope scope(kCatG02, L"KVTLDoc::OnScanStart()");
    m_nLevel = 0;
    if (m_params.start_URI.empty()) {
        Message("Please specify a site root", kMbOk);
        return;
    }
    if (m_pFrame) {
        m_pFrame->ShowInBrowserView(WideToAnsi(m_params.start_URI));
        m_pFrame->EmptySiteTree();
    }
    m_strLastHtmlReport.clear();
    m_bOpeningSiteMap = false;
    SetStatusText("Scanning.");
    m_pReporter.reset();

    CStdStr xml;
    m_params.writeText(xml);
    const HRESULT hr = m_pScanner ? m_pScanner->StartScan(xml) : E_POINTER;
    if (FAILED(hr)) {
        CKirvaRunTime::Fatal(L"Failed to start scan:\n%s", ErrorText(hr));
        return;
    }
    ++m_nScansStarted;
    m_nScanStatus = kInitializing;
    m_bStopRequested = false;
    m_siteRoot.clear();
    UpdateAllViews(kHintAll);
    ShowProgress("Scanning.");
}

bool KVTLDoc::StopForSignal()
{
    m_progress.SetText(kStoppingScan);
    const HRESULT hr = m_pScanner ? m_pScanner->StopScan() : E_POINTER;
    if (FAILED(hr))
        return false;
    m_nScanStatus = kStopping;
    m_bStopRequested = true;
    return true;
}

bool KVTLDoc::EngineLost()
{
    if (m_bEngineLost)
        return true;
    const pid_t engine = m_pScanner ? m_pScanner->EnginePid() : 0;
    if (engine <= 0 || IsOwnLiveProcess(engine))
        return false;
    m_bEngineLost = true;
    return true;
}

void KVTLDoc::ShowProgressLine(const ProgressRecord& record)
{
    m_progressDone = static_cast<unsigned>(std::wcstoul(record.done.c_str(), nullptr, 10));
    m_progressWaiting = static_cast<unsigned>(std::wcstoul(record.toDo.c_str(), nullptr, 10));
    const auto broken = static_cast<unsigned>(std::wcstoul(record.broken.c_str(), nullptr, 10));
    // Drawn a few times a second at most: the counts come for every link.
    const auto now = std::chrono::steady_clock::now();
    if (m_progressLineShown && now - m_lastProgressLine < std::chrono::milliseconds(200))
        return;
    m_lastProgressLine = now;
    m_progressLineShown = true;
    if (writeStatusLine)
        writeStatusLine(
            kirva::fmt::Narrow("\rKIRVA Vantrel: %u resources checked, %u waiting, %u broken, level %s\033[K",
                               m_progressDone, m_progressWaiting, broken, WideToAnsi(record.level)));
}

void KVTLDoc::PrintSummary(bool failed, int exitCode)
{
    if (!writeStatusLine)
        return;
    std::string line = m_progressLineShown ? "\r\033[K" : "";
    const std::string map = WideToAnsi(m_params.site_map).empty() ? m_strSiteMapTarget : WideToAnsi(m_params.site_map);
    const char* meaning = exitCode == 0   ? "the problems report has rows"
                          : exitCode == 1 ? "no problems"
                          : exitCode == 2 ? (failed ? "the scan failed" : "the scan ended, but its results could not all be saved")
                          : exitCode > 128 ? "stopped by a signal"
                                           : "the scan ended";
    if (failed) {
        line += kirva::fmt::Narrow("KIRVA Vantrel: scan failed; site map %s; exit code %d (%s)\n",
                                   map.empty() ? "(none)" : map, exitCode, meaning);
    } else {
        int resources = 0, problems = 0;
        if (m_pScanner) {
            m_pScanner->CountReportItems(kAllResourcesReport, resources);
            m_pScanner->CountReportItems(kProblemsReport, problems);
        }
        const std::string report = m_strLastHtmlReport.empty() ? std::string("(none)") : m_strLastHtmlReport;
        line += kirva::fmt::Narrow("KIRVA Vantrel: %d resources, %d with problems; site map %s; report %s; exit "
                                   "code %d (%s)\n",
                                   resources, problems, map.empty() ? "(none)" : map, report, exitCode, meaning);
    }
    writeStatusLine(line);
}

bool KVTLDoc::OnScanStop()
{
    if (GetProfileInt("Settings", "StopWarning") != 0) {
        const std::string question = kirva::fmt::Narrow(kStopQuestion, "KIRVA Vantrel", "KIRVA Vantrel");
        if (!m_ports.messageBox || m_ports.messageBox->Show(question, kMbYesNo) != kIdYes)
            return true;
    }
    m_progress.SetText(kStoppingScan);
    m_nScanStatus = kStopping;
    const HRESULT hr = m_pScanner ? m_pScanner->StopScan() : E_POINTER;
    if (FAILED(hr)) {
        CKirvaRunTime::Error(L"Failed to stop scan:\n%s", ErrorText(hr));
        UpdateScanStatus();
    } else {
        m_bStopRequested = true;
    }
    return false;
}

void KVTLDoc::PauseOrResume(bool pause)
{
    m_progress.SetText(kStoppingScan);
    m_nScanStatus = kStopping;
    const HRESULT hr = !m_pScanner ? E_POINTER : pause ? m_pScanner->PauseScan() : m_pScanner->ResumeScan();
    if (FAILED(hr)) {
        CKirvaRunTime::Error(pause ? L"Failed to pause scan:\n%s" : L"Failed to resume scan:\n%s", ErrorText(hr));
        UpdateScanStatus();
    }
}

void KVTLDoc::OnScanPause()
{
    PauseOrResume(true);
}

void KVTLDoc::OnScanResume()
{
    PauseOrResume(false);
}

void KVTLDoc::OnScanCheckExternals()
{
    if (IsBusy() || !m_pScanner)
        return;
    const HRESULT hr = m_pScanner->VerifyExternals();
    if (FAILED(hr)) {
        CKirvaRunTime::Error(L"OnScanCheckExternals() failed with return code %xH", static_cast<unsigned>(hr));
        return;
    }
    if (hr != S_OK) {
        Message("No external links to check.", kMbOk);
        return;
    }
    m_nScanStatus = kScanning;
    ++m_nScansStarted;
    if (!m_progress.IsRunning())
        ShowProgress("Checking external sites.");
}

bool KVTLDoc::CanContinueScan()
{
    const bool statusAllows = m_nScanStatus > kStopping && m_nScanStatus != kSerializing &&
                              m_nScanStatus != kSavingRecovery && m_nScanStatus != kEngineBusy;
    int left = 0;
    return statusAllows && m_pScanner && SUCCEEDED(m_pScanner->CanContinueScan(left)) && left > 0;
}

void KVTLDoc::OnScanContinue()
{
    if (!PrepareContinueScan())
        return;
    if (!m_progress.IsRunning())
        ShowProgress("");
}

std::string KVTLDoc::Status()
{
    // One text for the whole program: values without a text of their own keep it.
    static std::string text;
    try {
        switch (m_nScanStatus) {
        case kReadyToScan: text = "No scan started."; break;
        case kInitializing: text = "Initializing ..."; break;
        case kScanning: {
            int stage = 0;
            if (m_pScanner)
                m_pScanner->GetScanInfo(stage, m_nFilesDone, m_nFilesLeft);
            text = m_nFilesLeft != 0 ? kirva::fmt::Narrow("Done: %d - ToDo: %d - Level: %d", m_nFilesDone,
                                                          m_nFilesLeft, m_nLevel)
                                     : "Post scan validations ...";
            break;
        }
        case kScanComplete:
        case kScanEnded: text = "Scan completed."; break;
        case kStopping: text = "Stopping scan ..."; break;
        case kSerializing: text = "Serializing ..."; break;
        case kSiteMapLoaded: text = kirva::fmt::Narrow("Site map loaded: %s", m_strSiteMapTarget); break;
        case kScanInterrupted: text = "Scan was interrupted."; break;
        case kSavingRecovery: text = "Saving recovery file ..."; break;
        case kComparisonComplete: text = "Site comparison completed."; break;
        default: break;
        }
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception thrown in KVTLDoc::Status()");
        return {};
    }
    return text;
}

bool KVTLDoc::RecoverScanner()
{
    CRunTimeScope scope(kCatG02, L"KVTLDoc::RecoverScanner()");
    SetStatusText("Scan error encountered. Preparing to resume ...");
    // The dead engine's connection goes first; its process is gone already.
    const std::string recovery = WideToAnsi(m_params.crash_file);
    m_pScanner.reset();
    m_pSubscriber.reset();
    m_bScannerConnected = false;
    if (!SetupScanner())
        return false;
    return recovery.empty() || OpenSiteMap(recovery);
}

void KVTLDoc::GetURIs()
{
    if (!m_pScanner)
        return;
    tagUriInfo siteRoot, root, start;
    if (const HRESULT hr = m_pScanner->GetURIs(siteRoot, root, start); FAILED(hr)) {
        CKirvaRunTime::Error(L"Failed to get URIs.\n%s", ErrorText(hr));
        return;
    }
    const auto make = [this](const tagUriInfo& info) -> std::unique_ptr<CUri> {
        if (info.m_URLOriginal.empty() && info.m_URLFullOriginal.empty())
            return nullptr;
        return createURIObject(info.m_URLOriginal, info.m_URLFullOriginal, !m_params.case_sensitive, false, 0);
    };
    m_pSiteRootUri = make(siteRoot);
    m_pRootUri = make(root);
    m_pStartUri = make(start);
    m_siteRoot = WideToAnsi(siteRoot.m_URLFullOriginal.empty() ? siteRoot.m_URLOriginal : siteRoot.m_URLFullOriginal);
}

namespace {

// Kind 0, 1, 2: the URI's text as met, its absolute text, its key.
CStdStr UriText(const CUri* uri, int kind)
{
    if (!uri)
        return {};
    switch (kind) {
    case 0: return uri->original();
    case 1: return uri->absolute();
    case 2: return uri->key();
    default: return {};
    }
}

}  // namespace

CStdStr KVTLDoc::GetSiteRootString(int kind) const { return UriText(m_pSiteRootUri.get(), kind); }
CStdStr KVTLDoc::GetRootString(int kind) const { return UriText(m_pRootUri.get(), kind); }

void KVTLDoc::RefreshParametersFromEngine()
{
    std::wstring xml;
    if (!m_pScanner || FAILED(m_pScanner->GetXParams(xml)))
        return;
    m_params.readText(xml);
    WriteParamsXml();
}

unsigned long KVTLDoc::UpdateSiteRootProperties()
{
    std::wstring root;
    unsigned long failure = 0;
    if (m_pScanner && SUCCEEDED(m_pScanner->GetSiteRootFailure(root, failure)))
        m_siteRoot = WideToAnsi(root);
    return failure;
}

bool KVTLDoc::HasProblems()
{
    int count = 0;
    return !m_pScanner || FAILED(m_pScanner->CountReportItems(kProblemsReport, count)) || count != 0;
}

bool KVTLDoc::SettingsFlag(const wchar_t* name) const
{
    const CXTreeNode* node = CXTree::findChild(m_params.extended_settings.root(), name);
    return node && node->asBool();
}

void KVTLDoc::WriteEventLog()
{
    if (!SettingsFlag(L"write_eventlog"))
        return;
    if (IReportGenerator* reporter = GetReporter(); reporter && FAILED(reporter->WriteEventLog()))
        CKirvaRunTime::Error(L"Failed to write the scan's event log entry.");
}

bool KVTLDoc::ExportScanToDatabase()
{
    CRunTimeScope scope(kCatG02, L"KVTLDoc::ExportScanToDatabase()");
    // The engine runs without the database during the scan (the adaptor asks
    // it to): the finished scan is written into the scans database in one go.
    const HRESULT hr = m_pScanner ? m_pScanner->ExportToDB() : E_POINTER;
    if (FAILED(hr))
        CKirvaRunTime::Error(L"Failed to export the scan to the scans database:\n%s", ErrorText(hr));
    return SUCCEEDED(hr);
}

IReportGenerator* KVTLDoc::GetReporter()
{
    if (!m_pReporter && m_pScanner)
        m_pReporter = m_pScanner->CreateReporter();
    return m_pReporter.get();
}

void KVTLDoc::GenerateReports(int method)
{
    CRunTimeScope scope(kCatG02, L"KVTLDoc::GenerateReports()");
    m_reportWriteFailure.clear();
    std::string path = m_reportOptions.reportRootPage;
    if (IReportGenerator* reporter = GetReporter()) {
        const std::wstring templates = AnsiToWide(m_reportOptions.templateFolder);
        HRESULT hr = S_OK;
        switch (m_nReportType) {
        case 1: {
            const std::wstring header = kirva::fmt::Wide(
                L"<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"%s\"?>",
                m_reportOptions.propertiesStyleSheet);
            GenerateSitePropertiesReports(path, WideToAnsi(header));
            break;
        }
        case 2:
            hr = reporter->DoWarvelReport(templates, AnsiToWide(path), AnsiToWide(m_reportOptions.imagesFolder));
            break;
        case 3: {
            std::wstring root = AnsiToWide(path);
            hr = reporter->GenerateHTMLReports(method, templates, root);
            if (hr == S_FALSE) {
                CKirvaRunTime::Warning(kCatG02, L"WARNING: No HTML report to display!");
                return;
            }
            if (SUCCEEDED(hr)) {
                path = WideToAnsi(root);
                m_reportOptions.reportRootPage = path;
                m_strLastHtmlReport = path;
            }
            break;
        }
        case 4:
            if (FAILED(m_pScanner->StoreSiteMapAsXml(AnsiToWide(path)))) {
                CKirvaRunTime::Error(L"Failed to generate XML dump of site map.");
                return;
            }
            break;
        default:
            CKirvaRunTime::Error(L"Unknown report type: %d", m_nReportType);
            return;
        }
        if (FAILED(hr)) {
            CKirvaRunTime::Error(L"Failed to Generate Reports:\n%s", ErrorText(hr));
            // A report file the system could not write (a full disk, say) is said.
            if (ErrnoOfHresult(hr) != 0) {
                m_reportWriteFailure = WideToAnsi(ErrorText(hr));
                Message(kirva::fmt::Narrow("The reports could not be written: %s", m_reportWriteFailure),
                        kMbOk | kMbIconStop);
            }
            return;
        }
    }
    if (!m_bShowReports || m_nReportType <= 1)
        return;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        Message(kirva::fmt::Narrow("Path to root report is invalid: %s.", path), kMbOk);
    else
        ShowReport("file://" + std::filesystem::absolute(path, ec).string());
}

}  // namespace kirva::desktop
