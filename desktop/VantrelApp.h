// KVTLApp: the program's start-up, command-line dispatch and exit code.
#pragma once

#include "desktop/CommandLine.h"
#include "desktop/MainFrame.h"
#include "desktop/ScanScript.h"
#include "desktop/VantrelDoc.h"
#include "platform/kernel/NamedMutex.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kirva::desktop {

inline constexpr const wchar_t* kInstanceLockName = L"KIRVAVantrel7Instance";

// The exit code of a command-line run that could not start its scans.
inline constexpr int kExitNothingRan = 2;

// What start-up decided to do (for the windows and for tests).
enum class StartupResult { Run, End };

class KVTLApp
{
public:
    explicit KVTLApp(const DocumentPorts& ports, const FramePorts& framePorts = {});
    ~KVTLApp();

    // Start-up up to the command-line operation. `arguments` excludes the
    // program name. End means the process ends at once (no window).
    StartupResult InitInstance(const std::vector<std::string>& arguments);
    // The exit code: the stored one when result codes are wanted.
    int ExitInstance(int frameworkCode);
    // Set at the end of a scan in shut-down-when-done mode.
    void SetExitCode(int code) { m_exitCode = code; }
    int exitCode() const { return m_exitCode; }

    KVTLDoc& document() { return *m_document; }
    // The main frame's controller (after the start-up shell command).
    CMainFrame* frame() { return m_frame.get(); }
    // Starts the next scan of the script; false when none could start.
    bool RunNextScriptEntry();
    const KVTLScanScript& script() const { return m_script; }
    const KVTLCommandLineInfo& commandLine() const { return m_cmdInfo; }
    bool shutDownWhenDone = false;
    bool showReport = true;
    bool scriptRunning = false;
    bool showDialog = true;
    bool resultCodesWanted = false;
    bool inStartupShellCommand = false;
    bool showWindow = true;
    // A hidden run that opens a site map, says what it lacks and ends.
    bool siteMapRun = false;
    // Shows the Welcome dialog at start-up (the windows set it; none: not shown).
    std::function<void()> showWelcome;
    // The first SIGINT or SIGTERM the program got (0: none).
    int endingSignal = 0;
    // The code the program would end with now (128 + the signal after one).
    int EffectiveExitCode() const;

private:
    bool TakeInstanceLock();
    // The /scan: run's files checked before it scans: false (said) when it cannot.
    bool CheckScanFiles();
    bool CheckScanTargets();
    void Say(const std::string& text);
    DocumentPorts m_ports;
    FramePorts m_framePorts;
    std::unique_ptr<KVTLDoc> m_document;
    std::unique_ptr<CMainFrame> m_frame;
    KVTLScanScript m_script;
    KVTLCommandLineInfo m_cmdInfo;
    std::unique_ptr<kernel::NamedMutex> m_instanceLock;
    bool m_runtimeStarted = false;
    bool m_comStarted = false;
    int m_exitCode = 0;
};

// Records the program folder for the outside test tool (HKLM
// "Software\Tessaro Software\Tessaro Test\8", "Install Directory").
void RecordInstallDirectory(const std::string& folder);

}  // namespace kirva::desktop
