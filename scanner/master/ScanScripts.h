// What the master controller keeps for the login and Corvisk scripts of a
// scan: the script player, where the scripts come from, which one is due, and
// the ready records the played scripts produced, waiting for a worker.
#pragma once

#include "platform/com/ComObject.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"
#include "scanner/PlayerInterfaces.h"
#include "scanner/record/DataCaddy.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CUri;

struct ScriptState
{
    kirva::com::ComPtr<IPlayBackMain> m_pPlayer;
    CStdStr m_strScript;                    // the package handed to the player's first start
    std::set<CStdStr> m_handledUrls;        // target URLs whose database script was taken
    std::vector<std::unique_ptr<CUri>> m_scriptUrls;  // the BROWSETO addresses (no database)
    kirva::com::ComPtr<IKIRVAScriptable> m_pControl;
    bool m_bFirstScript = true;
    bool m_bScriptDue = false;
    CStdStr m_strScriptUrl;
    // The records of the played scripts by URI key; their links wait in the
    // store's link pipe, and the worker that takes such a link gets the record.
    std::map<CStdStr, CDataCaddy> m_ready;
};

// Ends the player's session and lets the player go when the master thread ends.
class PlaybackScriptGuard
{
public:
    explicit PlaybackScriptGuard(ScriptState& scripts) : m_scripts(scripts) {}
    ~PlaybackScriptGuard() { release(); }
    PlaybackScriptGuard(const PlaybackScriptGuard&) = delete;
    PlaybackScriptGuard& operator=(const PlaybackScriptGuard&) = delete;
    void release();

private:
    ScriptState& m_scripts;
};

// The script text of a database script task (the `XMLScript` of its
// `ScriptTasks` row): read once per configID, then from a process-wide cache.
// Throws when the database gives no row.
CStdStr CompanionScriptText(std::int32_t configId);

// How long the engine waits for a played script's results (a stop ends the
// wait at once); a time-out fails the script.
DWORD ScriptResultsTimeout();
void SetScriptResultsTimeout(DWORD milliseconds);
