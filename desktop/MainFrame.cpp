#include "desktop/MainFrame.h"

#include "common/runtime/KirvaRunTime.h"
#include "desktop/LogCategories.h"
#include "desktop/ProgramSettings.h"
#include "desktop/VantrelApp.h"
#include "desktop/VantrelDoc.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <cctype>
#include <cstdio>

namespace kirva::desktop {

namespace {

constexpr const char* kCloseRefused =
    "Please wait for the scan to complete or use the Stop button to perform the scan stop and try again ";
constexpr const char* kUnableToConnect =
    "%s was unable to connect to the site %s\n It may be possible that the site address is incorrect, or that you "
    "need to add proxy infomation. Would you like to modify your scan parameters now?";
constexpr const char* kReportAfterStop =
    "The current scan has been stopped.  Do you still wish to generate the HTML reports?\n";
constexpr const char* kCorruptSiteMap = "Corrupt site map. Failed to load it.";

// The engine's own texts of a scan that ended as a scan.
constexpr const char* kNormalEnds[] = {"Scan completed normally.", "Maximum number of resources reached.",
                                       "Scan has been stopped."};

bool UseIntegratedBrowser()
{
    return GetProfileInt("Settings", "UseIntegratedBrowser") != 0;
}

}  // namespace

bool ScanEndTextIsFailure(const std::string& text)
{
    if (text.empty())
        return false;
    return std::none_of(std::begin(kNormalEnds), std::end(kNormalEnds), [&](const char* t) { return text == t; });
}

std::optional<WindowPlacement> ParseWindowPos(const std::string& text)
{
    WindowPlacement p;
    int used = 0;
    if (std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%n", &p.flags, &p.showCmd, &p.minX, &p.minY, &p.maxX,
                    &p.maxY, &p.left, &p.top, &p.right, &p.bottom, &used) != 10)
        return std::nullopt;
    return p;
}

std::string FormatWindowPos(const WindowPlacement& p)
{
    return kirva::fmt::Narrow("%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd, p.minX, p.minY, p.maxX, p.maxY,
                              p.left, p.top, p.right, p.bottom);
}

CMainFrame::CMainFrame(KVTLApp& app, KVTLDoc& document, const FramePorts& ports)
    : m_app(app), m_document(document), m_ports(ports), m_useIntegratedBrowser(UseIntegratedBrowser())
{
    m_document.SetFrame(this);
}

CMainFrame::~CMainFrame()
{
    m_document.SetFrame(nullptr);
}

void CMainFrame::CloseProgress()
{
    m_document.SetProgressState(0, "");
}

long CMainFrame::OnMessage(UINT message, std::unique_ptr<std::wstring> text)
{
    // The text is the message's own copy: it goes when the handler returns.
    const std::string narrow = text ? WideToAnsi(*text) : std::string();
    switch (message) {
    case kMsgScanRunning:
        m_document.SetScanStatus(kScanning);
        break;
    case kMsgScanInitCancelled:
        SetStatusText("Scan initialization cancelled!");
        m_document.UpdateScanStatus();
        break;
    case kMsgScanInitFailed:
        SetStatusText("Scan initialization failed!");
        m_document.UpdateScanStatus();
        break;
    case kMsgReadUrisAgain:
        m_document.GetURIs();
        break;
    case kMsgLevelCount:
        m_document.IncrementLevel();
        break;
    case kMsgScanStopped:
        CKirvaRunTime::Trace(kCatG02, L"CMainFrame::on_scan_stopped");
        CloseProgress();
        [[fallthrough]];
    case kMsgSiteExpansionComplete:
        // The engine sends its final state again whenever later work (the
        // export, the reports) touches it: a hidden run that has begun its
        // end would export and report the same scan once more for each.
        if (m_runEnded) {
            CKirvaRunTime::Trace(kCatG02, L"CMainFrame: end event after the end of the run ignored");
            break;
        }
        // The export and the reports of an ended scan make the engine send
        // its final state again: taken as ends, each would export and report
        // the scan once more, and each export sends more of them.
        if ((m_operationState == kOpIdle || m_operationState == kOpScan) && ScanEndTaken()) {
            CKirvaRunTime::Trace(kCatG02, L"CMainFrame: end event of a scan whose end was taken ignored");
            break;
        }
        if (!std::exchange(m_endTextTaken, true))
            m_endText = narrow;
        if (message == kMsgSiteExpansionComplete)
            CKirvaRunTime::Trace(kCatG02, L"CMainFrame::on_engine_site_expansion_complete");
        if (m_operationState != kOpComparison)
            CloseProgress();
        if (m_operationState != kOpFileOperation && m_operationState != kOpComparison &&
            m_operationState != kOpRecheck && m_operationState != kOpOpenSiteMap)
            m_operationState = kOpScan;
        // A comparison moves on once the scan's site map is written.
        if (m_operationState != kOpComparison)
            OnEngineOperationDone(true);
        break;
    case kMsgEngineCrashed:
    case kMsgScannerExitingInCrashHandler:
        Recover();
        break;
    case kMsgConnectionDropped:
        SetStatusText("Connection dropped!");
        m_document.UpdateScanStatus();
        break;
    case kMsgSmartRescanComplete:
        CloseProgress();
        m_document.SetScanStatus(kScanComplete);
        if (m_ports.shell)
            m_ports.shell->UpdateAllViews(kHintAll);
        break;
    case kMsgSerializationSucceeded:
        CKirvaRunTime::Trace(kCatG02, L"CMainFrame::on_serialization_succeeded()");
        CloseProgress();
        OnEngineOperationDone(true);
        break;
    case kMsgSerializationFailed:
        OnEngineOperationDone(false);
        break;
    case kMsgSmartRescanStarted:
        m_document.SetScanStatus(kScanning);
        break;
    case kMsgScanPausing:
        CKirvaRunTime::Trace(kCatG02, L"CMainFrame::on_scan_pausing");
        m_document.SetProgressState(1, narrow);
        break;
    case kMsgScanResuming:
        CKirvaRunTime::Trace(kCatG02, L"CMainFrame::on_scan_resuming");
        m_document.SetProgressState(2, narrow);
        break;
    default:
        // Progress counts (1128, 1131, 1132), 1137 and the document's status
        // change (1579) need nothing here.
        break;
    }
    return 0;
}

void CMainFrame::Recover()
{
    if (m_ports.shell)
        m_ports.shell->Sleep(1000);
    if (m_document.RecoverScanner())
        return;
    if (m_ports.messageBox)
        m_ports.messageBox->Show("Failed to recover scanner! Exiting.", kMbOk | kMbIconStop);
    if (m_ports.exit)
        m_ports.exit->Exit(1);
}

void CMainFrame::ActivateView(int index)
{
    if (index == kViewBrowser && !UseIntegratedBrowser()) {
        if (m_ports.launcher)
            m_ports.launcher->Open(m_document.SelectedUrl(), "open", "");
        return;
    }
    m_currentViewIndex = index;
    if (m_ports.shell)
        m_ports.shell->ShowTab(index);
}

void CMainFrame::ShowInBrowserView(const std::string& target, bool keep)
{
    m_browserTarget = target;
    m_currentViewIndex = kViewBrowser;
    if (m_ports.shell) {
        m_ports.shell->ShowTab(kViewBrowser);
        m_ports.shell->ShowInBrowser(target, keep);
    }
}

bool CMainFrame::OnDropFiles(const std::vector<std::string>& files)
{
    if (m_currentViewIndex != kViewScanParameters || files.empty())
        return false;
    std::string lower = files.front();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find(".xkvt") == std::string::npos && lower.find(".xprm") == std::string::npos)
        return false;
    return m_document.OnOpenDocument(files.front());
}

void CMainFrame::OnNextView()
{
    int next = (m_currentViewIndex + 1) % kTabCount;
    if (next == kViewBrowser && !m_useIntegratedBrowser) {
        if (m_ports.launcher)
            m_ports.launcher->Open(m_document.SelectedUrl(), "open", "");
        next = kViewList;
    }
    ActivateView(next);
}

void CMainFrame::OnPrevView()
{
    int previous = (m_currentViewIndex + kTabCount - 1) % kTabCount;
    if (previous == kViewBrowser && !m_useIntegratedBrowser) {
        if (m_ports.launcher)
            m_ports.launcher->Open(m_document.SelectedUrl(), "open", "");
        previous = kViewScanParameters;
    }
    ActivateView(previous);
}

WindowPlacement CMainFrame::ShowWindowWithPlacement(int show, const WindowPlacement& workArea)
{
    m_showCommand = show;
    WindowPlacement placement = workArea;
    placement.flags = 0;
    if (const auto saved = ParseWindowPos(GetProfileString("Settings", "WindowPos")))
        placement = *saved;
    placement.showCmd = 0;  // applied hidden; the window is then shown with `show`
    if (show == 0)
        m_document.SetNoGui(true);
    m_placement = placement;
    return placement;
}

bool CMainFrame::OnClose(std::optional<WindowPlacement> current, bool maximized, std::optional<int> fileViewWidth)
{
    const int status = m_document.ScanStatus();
    CKirvaRunTime::Trace(kCatG02, L"CMainFrame::OnClose() - m_currentGUIState = %xH, EScanStatus = %xH",
                         m_operationState, status);
    // The end of a hidden run closes whatever the engine says by then.
    const bool siteStatus = m_runEnded || status == kReadyToScan || status == kScanComplete || status == kScanEnded ||
                            status == kSiteMapLoaded || status == kComparisonComplete;
    if (m_operationState != kOpIdle || !siteStatus) {
        if (m_ports.messageBox)
            m_ports.messageBox->Show(kCloseRefused, kMbOk | kMbIconStop);
        return false;
    }
    // A window that was never placed anew keeps the placement it was shown with.
    WindowPlacement placement = current.value_or(m_placement);
    if (current)
        placement.flags = maximized ? 2 : 0;
    WriteProfileString("Settings", "WindowPos", FormatWindowPos(placement));
    WriteProfileInt("Settings", "FileViewWidth", fileViewWidth.value_or(GetProfileInt("Settings", "FileViewWidth")));
    if (m_app.shutDownWhenDone)
        m_document.SetModified(false);
    if (!m_document.SaveModified())
        return false;
    m_document.SetModified(false);
    if (m_ports.shell)
        m_ports.shell->DestroyFrame();
    return true;
}

void CMainFrame::OnEngineOperationDone(bool success)
{
    switch (m_operationState) {
    case kOpScan:
        // A message of the ended scan's export reached here while it runs.
        if (ScanEndTaken())
            break;
        m_pendingStops = 0;
        OnScanFinished();
        break;
    case kOpOpenSiteMap:
        if (m_ports.shell)
            m_ports.shell->EmptySiteTree();
        if (success) {
            m_document.OnSiteMapOpened();
        } else {
            CloseProgress();
            if (m_ports.messageBox)
                m_ports.messageBox->Show(kCorruptSiteMap, kMbOk);
            SetStatusText(kCorruptSiteMap);
        }
        m_operationState = kOpIdle;
        // Said once the open is over: a choice may start a scan.
        if (success)
            m_document.SayMapWarnings();
        if (m_app.siteMapRun && !m_runEnded)
            EndSiteMapRun(success);
        break;
    case kOpComparison:
        OnComparisonStepDone(success);
        break;
    case kOpFileOperation:
    case kOpRecheck:
        m_document.UpdateScanStatus();
        if (m_ports.shell) {
            m_ports.shell->EmptySiteTree();
            const bool source = m_operationState == kOpFileOperation && m_currentViewIndex == kViewSource;
            m_ports.shell->UpdateAllViews(source ? kHintSource : kHintAll);
        }
        m_operationState = kOpIdle;
        SetStatusText("Done");
        break;
    default:
        break;
    }
}

void CMainFrame::OnComparisonStepDone(bool success)
{
    const int stops = m_pendingStops;
    if (stops > 1)
        return;
    if (stops == 1 && !success) {
        if (m_ports.messageBox)
            m_ports.messageBox->Show("Failed to save site map.", kMbOk);
        return;
    }
    m_pendingStops = 0;
    if (m_document.ComparisonPhase() == 1) {
        m_document.DoComparisonPhase2();
    } else if (m_document.ComparisonPhase() == 2) {
        if (stops == 0)
            CloseProgress();
        m_document.DoComparisonPhase3();
    }
}

bool CMainFrame::ScanEndTaken() const { return m_scanEndTakenAt == m_document.ScansStarted(); }

void CMainFrame::OnScanFinished()
{
    m_scanEndTakenAt = m_document.ScansStarted();
    const std::string endText = std::exchange(m_endText, std::string());
    m_endTextTaken = false;
    if (m_app.shutDownWhenDone && !m_app.scriptRunning) {
        if (m_runEnded)
            return;
        m_runEnded = true;
        // A scan that failed (its start unreachable, say) has nothing to
        // export or report: its text says why, and the run failed.
        if (ScanEndTextIsFailure(endText)) {
            if (m_ports.messageBox)
                m_ports.messageBox->Show(kirva::fmt::Narrow("The scan failed: %s", endText), kMbOk | kMbIconStop);
            m_app.SetExitCode(kExitNothingRan);
            m_operationState = kOpIdle;
            EndHiddenRun(true);
            return;
        }
    }
    // An engine that died during the export left no scan in the database,
    // and nothing to report from.
    const bool exported = m_document.ExportScanToDatabase();
    if (!exported && m_app.shutDownWhenDone && !m_app.scriptRunning && m_document.EngineLost()) {
        EndRunWithoutEngine();
        return;
    }
    if (!exported && m_ports.messageBox)
        m_ports.messageBox->Show("The scan could not be saved in the scans database; its site map is kept.",
                                 kMbOk | kMbIconStop);
    if (m_app.scriptRunning) {
        m_document.UpdateScanStatus();
        m_document.GenerateReports(2);
        if (m_app.RunNextScriptEntry())
            return;
        m_app.showReport = true;
    }
    m_document.GetURIs();
    m_document.RefreshParametersFromEngine();
    m_document.UpdateScanStatus();
    SetStatusText(m_document.Status());

    if (m_app.shutDownWhenDone) {
        if (m_app.resultCodesWanted)
            m_app.SetExitCode(m_document.HasProblems() ? 0 : 1);
        m_document.GenerateReports(3);
        m_operationState = kOpIdle;
        // A scan that is not in the database or whose reports could not be
        // written (each said already) fails the run, though the scan ended.
        if (!exported || !m_document.ReportWriteFailure().empty())
            m_app.SetExitCode(kExitNothingRan);
        EndHiddenRun(false);
        return;
    }

    if (m_document.UpdateSiteRootProperties() != 0) {
        const std::string question =
            kirva::fmt::Narrow(kUnableToConnect, "KIRVA Vantrel", m_document.SiteRootText());
        if (m_ports.messageBox && m_ports.messageBox->Show(question, kMbYesNo) == kIdYes) {
            m_document.EditStartupParms(0);
            m_operationState = kOpIdle;
            return;
        }
    }
    m_document.WriteEventLog();
    if (!m_document.ReportWanted() || !GenerateReportAfterStop(3))
        ActivateView(kViewSiteProperties);
    if (m_ports.shell)
        m_ports.shell->UpdateAllViews(m_currentViewIndex);
    m_operationState = kOpIdle;
}

void CMainFrame::EndHiddenRun(bool failed)
{
    if (m_app.showWindow == false)
        m_document.PrintSummary(failed, m_app.EffectiveExitCode());
    if (m_ports.shell)
        m_ports.shell->PostClose();
}

void CMainFrame::EndSiteMapRun(bool opened)
{
    m_runEnded = true;
    // A map that is not a whole scan fails the run as a failed scan would.
    if (!opened || !m_document.MapWarnings().Empty())
        m_app.SetExitCode(CSiteMapWarnings::kHiddenRunExitCode);
    else if (m_app.resultCodesWanted)
        m_app.SetExitCode(m_document.HasProblems() ? 0 : 1);
    if (m_ports.shell)
        m_ports.shell->PostClose();
}

void CMainFrame::CheckEngineAlive()
{
    if (!m_app.shutDownWhenDone || m_runEnded || !m_document.EngineLost())
        return;
    m_runEnded = true;
    EndRunWithoutEngine();
}

void CMainFrame::EndRunWithoutEngine()
{
    const std::string map = m_document.SiteMapTarget();
    if (m_ports.messageBox)
        m_ports.messageBox->Show(
            kirva::fmt::Narrow("The scan engine ended during the scan (killed or crashed). The site map is kept as it "
                               "was for a resume: %s",
                               map.empty() ? std::string("(the engine's own)") : map),
            kMbOk | kMbIconStop);
    m_app.SetExitCode(kExitNothingRan);
    m_operationState = kOpIdle;
    if (m_ports.exit)
        m_ports.exit->Exit(kExitNothingRan);
}

void CMainFrame::OnEndingSignal(int signal)
{
    const bool first = m_app.endingSignal == 0;
    if (first)
        m_app.endingSignal = signal;
    if (first && !m_runEnded && m_document.IsBusy() && m_document.StopForSignal()) {
        CKirvaRunTime::Trace(kCatG02, L"CMainFrame: signal %d, stopping the scan", signal);
        return;
    }
    if (m_runEnded && first)
        return;  // the end is under way: it ends the program with the signal's code
    if (m_ports.exit)
        m_ports.exit->Exit(128 + m_app.endingSignal);
}

bool CMainFrame::GenerateReportAfterStop(int /*type*/)
{
    m_pendingStops = 2;
    m_document.UpdateScanStatus();
    if (m_document.StopRequested() && !m_app.scriptRunning &&
        GetProfileInt("Settings", "StopGenerateReportAfterStopWarning") != 0) {
        if (!m_ports.messageBox || m_ports.messageBox->Show(kReportAfterStop, kMbYesNo) != kIdYes)
            return false;
    }
    SetStatusText("Generating report...");
    m_document.GenerateReports(0);
    return true;
}

}  // namespace kirva::desktop
