// Dial-up: the connection the monitor brings up before it runs due events and
// takes down when the last of them has finished. The connection itself comes
// from a DialupProvider with the four calls of a remote-access binding; the
// binding counts as loaded only when the provider has all four. Without one
// (the default) dial-up is unavailable and its command disabled.
#pragma once

#include "monitor/core/ActiveTasks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kirva::monitor {

// Connection states and errors the monitor acts on.
inline constexpr int kDialupStateAuthenticated = 14;
inline constexpr int kDialupStateConnected = 8192;
inline constexpr int kDialupStateDisconnected = 8193;
inline constexpr unsigned kDialupAlreadyOpen = 602;
inline constexpr unsigned kDialupBufferTooSmall = 603;

// The texts of the dial-up log lines and the password window.
inline constexpr const char* kDialupLogFormat = "%s,%s,Dial-up connection,";
inline constexpr const char* kDialupClosedText = "Connection closed";
inline constexpr const char* kDialupPasswordWindow = "Enter Network Password";

// One entry's dial parameters.
struct DialParams
{
    std::string entry;
    std::string user;
    std::string password;
    std::string domain;
};

// A notification of the connection attempt: its state, and an error number
// (0 for none). It may come on any thread.
using DialNotify = std::function<void(unsigned message, int state, unsigned error)>;

// The four calls of the remote-access binding.
class DialupProvider
{
public:
    virtual ~DialupProvider() = default;
    // Whether the provider has the named call ("RasDialA",
    // "RasGetEntryDialParamsA", "RasEnumEntriesA", "RasHangUpA").
    virtual bool Has(const std::string& function) const = 0;
    // Starts an attempt and sets `handle`; 0 when started, 602 when already
    // connected, another number for a failure. States arrive through `notify`.
    virtual unsigned Dial(const DialParams& params, std::uintptr_t& handle, DialNotify notify) = 0;
    // Fills the user name, password and domain of `params.entry`.
    virtual unsigned GetEntryParams(DialParams& params) = 0;
    virtual unsigned EnumEntries(std::vector<std::string>& entries) = 0;
    virtual unsigned HangUp(std::uintptr_t handle) = 0;
};

// The binding. LoadRasLibrary() picks the NetworkManager provider when
// "nmcli" is installed and leaves dial-up unloaded otherwise; the form with
// a provider takes that one (null unloads). Either way the binding is loaded
// only when the provider has all four calls.
void LoadRasLibrary();
void LoadRasLibrary(std::shared_ptr<DialupProvider> provider);
void UnloadRasLibrary();
bool IsRasLoaded();
// The loaded provider's calls; each answers a failure when nothing is loaded.
unsigned DialupDial(const DialParams& params, std::uintptr_t& handle, DialNotify notify);
unsigned DialupGetEntryParams(DialParams& params);
unsigned DialupEnumEntries(std::vector<std::string>& entries);
unsigned DialupHangUp(std::uintptr_t handle);

// The NetworkManager provider: "nmcli connection up/down/show" with argument
// vectors, no shell; `program` is the nmcli to run.
std::shared_ptr<DialupProvider> MakeNmcliDialupProvider(const std::string& program = "nmcli");
// The folder:file of the first "nmcli" on PATH, or "".
std::string FindNmcli();

// The texts of states and errors, read from a table file ("state" or "error",
// the number, a tab, the text, one row a line). False when it cannot be read;
// the texts are then empty. Without a call the install data's
// "monitor/dialup-texts.txt" is read on first use.
bool LoadDialupTexts(const std::string& path);
std::string DialupStateText(int state);
std::string DialupErrorText(unsigned error);
std::string CurrentDialupStateText();

// One dial-up line in the event log under 0xFFFFF: "<time>,<status>,Dial-up connection,".
void LogDialupStatus(const std::string& status);

// The attempt: fills the parameters from the settings and dials.
bool StartDial();
// The provider's notification procedure.
void RasDialNotify(unsigned message, int state, unsigned error);
// Ends the connection when there is one ("Connection closed" in the log).
void HangUpDialup();
// Test hooks: the process-wide values of the attempt.
std::uintptr_t DialupConnectionHandle();
int DialupCurrentState();
bool DialupEnded();
void ResetDialupState();

// The dial-up pseudo-event's task: a worker that dials and waits (at most
// `waitLimit`, in steps of 100 ms) for the end of the attempt, then hands the
// outcome to the task queue.
class CDialupTask final : public CThreadedTask
{
public:
    CDialupTask(CEventInfo& pseudoEvent, std::chrono::milliseconds waitLimit = std::chrono::minutes(3));
    bool IsRunning() override;
};

// The task queue's port: a dial-up task per session, the hang-up.
class CDialupSession final : public DialupSessionPort
{
public:
    void StartSession(CActiveTaskArray& tasks, CEventInfo& pseudoEvent) override;
    void HangUp() override;
};

}  // namespace kirva::monitor
