// The monitor program's start-up and shut-down without its window: the
// switches and their forwarding to a running instance, the program, data and
// Events folders, the failure-sound keys and the settings. The window half
// (the tray, the dialog) plugs in through runDialog and receives forwarded
// requests from the instance channel.
#pragma once

#include <functional>
#include <string>

namespace kirva::monitor {

// Requests a second instance forwards to the running one.
inline constexpr int kMsgShow = 1123;
inline constexpr int kMsgSetupLogEvent = 1124;
inline constexpr int kMsgRunLogEvent = 1125;

inline constexpr const char* kInstanceName = "_KIRVATarnoc_";
inline constexpr const char* kApplicationTitle = "KIRVA Tarnoc";
inline constexpr const char* kOleFailedText =
    "OLE initialization failed.  Make sure that the OLE libraries are the correct version.";

struct StartupSwitches
{
    bool hide = false;
    bool setupLogEvent = false;
    bool runLogEvent = false;
};

// Each switch counts when the command line begins with it, in any letter case
// ("/hideaway" counts as "/hide").
StartupSwitches ReadSwitches(const std::string& commandLine);
// What a second instance sends: 1124, 1125 or 1123; 0 (nothing) for "/hide".
int ForwardedMessage(const std::string& commandLine);

// The single-instance channel: a Unix socket named "_KIRVATarnoc_" in the
// user's runtime folder. The first instance binds it; later ones connect.
class InstanceChannel
{
public:
    InstanceChannel() = default;
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
    ~InstanceChannel();

    static std::string SocketPath();
    // True when this process now owns the name; false when another instance
    // listens on it (a name left by a dead instance is taken over).
    bool Claim();
    bool owned() const { return m_fd >= 0; }
    // The listening socket, for the window's event loop.
    int fd() const { return m_fd; }
    // One forwarded request waiting on the socket (1123-1125), or 0 when
    // none is waiting or the peer sent none. Never blocks.
    int TakeRequest();

private:
    int m_fd = -1;
};

// A second instance: sends the code (nothing for 0) to the running one; true
// when one was running.
bool ForwardToRunningInstance(int code);

struct MonitorFolders
{
    std::string program;  // never written
    std::string data;     // ends with "/"
    std::string events;   // data + "Events/"
};

// The data folder is the per-user data folder, unless that lies on a network
// or optical filesystem: then $XDG_DATA_HOME/kirva/vantrel/7.0/.
MonitorFolders FixFolders(const std::function<bool(const std::string&)>& isNetworkOrCd);

// The keys of the failure sound in the user's sound scheme.
void RegisterFailureSound(const std::string& programName);

// Moves the per-event files (and "vtlog.txt" beside them) from the folder
// named in "MonitorSettings" / "Events" when it differs, then records the
// current Events folder there.
void MoveEventsFolder(const std::string& eventsFolder);

// The user's autostart entry of the monitor; empty when no folder is known.
std::string StartupShortcutPath();

// The application object.
class KVTLApp
{
public:
    // Start-up up to running the monitor dialog; always false (the program
    // ends when the dialog has ended or when another instance runs).
    bool InitInstance(const std::string& commandLine);
    int ExitInstance();

    StartupSwitches switches;
    MonitorFolders folders;
    std::string helpFilePath;
    std::string startupShortcut;
    std::string programName = "Tarnoc";
    InstanceChannel instance;
    bool forwarded = false;  // another instance ran and was told
    bool settingsLoaded = false;

    // Where the window half hooks in; both may stay empty.
    std::function<bool(const std::string&)> isNetworkOrCd;
    std::function<void(const std::string&)> showMessage;
    std::function<void(KVTLApp&)> runDialog;
};

}  // namespace kirva::monitor
