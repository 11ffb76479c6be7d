// CMainFrame: the controller of the program's one top-level window. It turns
// the engine's messages into document updates, status texts and the
// end-of-operation sequence, keeps the engine operation that is under way,
// decides when the window may close, and keeps its placement and tab rules.
// The window itself draws; everything here runs without one.
#pragma once

#include "desktop/Ports.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kirva::desktop {

class KVTLApp;
class KVTLDoc;

// The engine's window messages (WM_USER is 1024) and the document's own.
enum EngineMessage : UINT {
    kMsgScanRunning = 1124,
    kMsgScanInitCancelled = 1125,
    kMsgScanInitFailed = 1126,
    kMsgProgress104 = 1128,
    kMsgReadUrisAgain = 1129,
    kMsgLevelCount = 1130,
    kMsgProgress107 = 1131,
    kMsgProgress108 = 1132,
    kMsgSiteExpansionComplete = 1133,
    kMsgScanStopped = 1134,
    kMsgEngineCrashed = 1135,
    kMsgConnectionDropped = 1136,
    kMsgIgnored113 = 1137,
    kMsgSmartRescanComplete = 1138,
    kMsgSerializationSucceeded = 1139,
    kMsgSerializationFailed = 1140,
    kMsgSmartRescanStarted = 1141,
    kMsgScanPausing = 1142,
    kMsgScanResuming = 1143,
    // "KIRVAScannerExitingInCrashHandler": a registered message, fixed here.
    kMsgScannerExitingInCrashHandler = 0xC100,
};

// The operation the engine is busy with for this window.
enum OperationState : int {
    kOpIdle = 0,
    kOpScan = 1,
    kOpOpenSiteMap = 2,
    kOpFileOperation = 4,
    kOpComparison = 5,
    kOpRecheck = 6,
};

// View indices: the six tabs, then the site tree.
enum ViewIndex : int {
    kViewScanParameters = 0,
    kViewBrowser = 1,
    kViewList = 2,
    kViewSource = 3,
    kViewPage = 4,
    kViewSiteProperties = 5,
    kViewTree = 6,
};
inline constexpr int kTabCount = 6;

// The hints of a document update.
inline constexpr int kHintAll = 7;
inline constexpr int kHintSource = 3;

// A window's placement as the profile value "Settings"/"WindowPos" keeps it.
struct WindowPlacement
{
    unsigned flags = 0;
    unsigned showCmd = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};
// Only a text with all ten values is a placement.
std::optional<WindowPlacement> ParseWindowPos(const std::string& text);
std::string FormatWindowPos(const WindowPlacement& placement);

// The window around the controller (Qt in the program, a recording fake in tests).
class IFrameShell
{
public:
    virtual ~IFrameShell() = default;
    // WM_CLOSE to the frame, handled after the current message.
    virtual void PostClose() = 0;
    // The window goes (the program's event loop ends).
    virtual void DestroyFrame() = 0;
    virtual void UpdateAllViews(int hint) = 0;
    virtual void EmptySiteTree() = 0;
    virtual void ShowTab(int index) = 0;
    virtual void Sleep(DWORD ms) = 0;
    // The first pane of the status bar.
    virtual void StatusTextChanged(const std::string& /*text*/) {}
    // A page for the browser view (brought forward); `keep`: a report the
    // next document update leaves in place.
    virtual void ShowInBrowser(const std::string& /*url*/, bool /*keep*/) {}
};

struct FramePorts
{
    IMessageBox* messageBox = nullptr;
    ILauncher* launcher = nullptr;
    IFrameShell* shell = nullptr;
    IProgramExit* exit = nullptr;
};

class CMainFrame
{
public:
    CMainFrame(KVTLApp& app, KVTLDoc& document, const FramePorts& ports);
    ~CMainFrame();

    // Every engine and document message; the message's text goes with it.
    long OnMessage(UINT message, std::unique_ptr<std::wstring> text);

    void SetOperationState(int state) { m_operationState = state; }
    int GetOperationState() const { return m_operationState; }
    void SetStatusText(const std::string& text)
    {
        m_statusText = text;
        if (m_ports.shell)
            m_ports.shell->StatusTextChanged(text);
    }
    const std::string& StatusText() const { return m_statusText; }
    int GetActiveViewIndex() const { return m_currentViewIndex; }
    void ActivateView(int index);
    void ShowInBrowserView(const std::string& target, bool keep = false);
    const std::string& BrowserTarget() const { return m_browserTarget; }

    void UpdateAllViews(int hint)
    {
        if (m_ports.shell)
            m_ports.shell->UpdateAllViews(hint);
    }
    void EmptySiteTree()
    {
        if (m_ports.shell)
            m_ports.shell->EmptySiteTree();
    }
    // Files dropped on the window: only on the first tab, the first file
    // opens when it is a settings file or a site map. True when one opened.
    bool OnDropFiles(const std::vector<std::string>& files);
    void OnNextView();
    void OnPrevView();

    // The placement the window is shown with: the saved one, else the work area.
    WindowPlacement ShowWindowWithPlacement(int show, const WindowPlacement& workArea);
    int ShowCommand() const { return m_showCommand; }
    // WM_CLOSE: true when the window closed. `current` is the window's
    // placement now (none: the one it was shown with), `maximized` its state,
    // `fileViewWidth` the tree bar's width (none: as it was).
    bool OnClose(std::optional<WindowPlacement> current = std::nullopt, bool maximized = false,
                 std::optional<int> fileViewWidth = std::nullopt);

    void OnEngineOperationDone(bool success);
    void OnScanFinished();
    // The end of a comparison's scan: its next phase.
    void OnComparisonStepDone(bool success);
    // A hidden run whose engine died ends at once (exit 2), its site map kept.
    void CheckEngineAlive();
    // SIGINT or SIGTERM: the first stops the scan through the engine (the end
    // of the run then saves and exports it); a second, or one without a scan
    // under way, ends the program at once. Both end with 128 + the signal.
    void OnEndingSignal(int signal);
    // True once a hidden run has begun its end: later end events change nothing.
    bool RunEnded() const { return m_runEnded; }
    bool GenerateReportAfterStop(int type);
    int PendingStops() const { return m_pendingStops; }

private:
    void Recover();
    // True when the scans started since the last one's end was taken are none.
    bool ScanEndTaken() const;
    void CloseProgress();
    // The hidden run's last line on standard error, and its end.
    void EndHiddenRun(bool failed);
    // The end of a hidden run that opened a site map: exit 2 for a map that
    // could not be opened or is not a whole scan.
    void EndSiteMapRun(bool opened);
    // The engine of a hidden run died: the text, then the end with 2.
    void EndRunWithoutEngine();

    KVTLApp& m_app;
    KVTLDoc& m_document;
    FramePorts m_ports;
    bool m_useIntegratedBrowser = true;
    int m_currentViewIndex = kViewScanParameters;
    int m_operationState = kOpIdle;
    int m_showCommand = 5;
    int m_pendingStops = 0;
    WindowPlacement m_placement;
    std::string m_statusText;
    std::string m_browserTarget;
    bool m_runEnded = false;
    // The document's count of started scans when a scan's end was last
    // taken: until another starts, an end event is the engine's final state
    // sent again, not the end of a scan.
    std::optional<unsigned> m_scanEndTakenAt;
    // The text of the engine's first end event of the scan under way.
    std::string m_endText;
    bool m_endTextTaken = false;
};

// True when the engine's end text says the scan itself failed (an end that
// is neither normal, nor the limit, nor a stop).
bool ScanEndTextIsFailure(const std::string& text);

}  // namespace kirva::desktop
