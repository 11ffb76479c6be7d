// What the master thread of a scan holds for exactly as long as it runs: its
// thread name, the process-wide web session and the script player's session,
// each ended by a scope guard on every way out; and the master controller's
// event forwarding and out-of-memory signal.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/core/StdStr.h"
#include "platform/kernel/Event.h"
#include "scanner/EngineInterfaces.h"
#include "scanner/PlayerInterfaces.h"

#include <new>

struct CWebIOSettings;

// The player references of a master controller; both empty while it holds no player.
struct ScriptPlayerReferences
{
    kirva::com::ComPtr<IPlayBackMain> m_pPlayBackMain;
    kirva::com::ComPtr<IKIRVAScriptable> m_pScriptable;
};

class ThreadNameGuard
{
public:
    explicit ThreadNameGuard(const CStdStr& name);
    ~ThreadNameGuard();
    ThreadNameGuard(const ThreadNameGuard&) = delete;
    ThreadNameGuard& operator=(const ThreadNameGuard&) = delete;

private:
    DWORD m_threadId;
};

// Opens the web session (the flag tells whether it is open) and closes it,
// with every cached connection, at its end.
class WebIOGuard
{
public:
    WebIOGuard(const CWebIOSettings& settings, bool& ok);
    ~WebIOGuard();
    WebIOGuard(const WebIOGuard&) = delete;
    WebIOGuard& operator=(const WebIOGuard&) = delete;
};

// Ends the session of the player that the controller holds at its end, and
// releases each player reference that is held. Never throws.
class PlaybackScriptGuard
{
public:
    explicit PlaybackScriptGuard(ScriptPlayerReferences& player) : m_player(player) {}
    ~PlaybackScriptGuard();
    PlaybackScriptGuard(const PlaybackScriptGuard&) = delete;
    PlaybackScriptGuard& operator=(const PlaybackScriptGuard&) = delete;

private:
    ScriptPlayerReferences& m_player;
};

// The heap's error record: its first field is the error code.
struct HeapErrorRecord
{
    int code;
};

// The master controller's event callback and out-of-memory event. While an
// object lives its event is the process's out-of-memory event: a failed
// allocation on any thread sets it (and then fails as usual).
class MasterEvents
{
public:
    using EventCallback = LONG (*)(LONG id, const wchar_t* text, void* context);
    static constexpr int kOutOfMemory = 2;

    MasterEvents();
    // Withdraws its event and the allocation hook, so neither outlives it.
    ~MasterEvents();
    MasterEvents(const MasterEvents&) = delete;
    MasterEvents& operator=(const MasterEvents&) = delete;

    void setEventCallback(EventCallback callback, void* context)
    {
        m_fnCallback = callback;
        m_pContext = context;
    }
    // The callback's result, or 0 without a callback.
    LONG fireEvent(LONG id, const CStdStr& text) const;

    kirva::kernel::Event& outOfMemoryEvent() { return m_outOfMemory; }
    // Sets the out-of-memory event for code 2 when one is in force; 0 always.
    static int HeapErrorHandler(const HeapErrorRecord* record);

private:
    EventCallback m_fnCallback = nullptr;
    void* m_pContext = nullptr;
    kirva::kernel::Event m_outOfMemory{true};
    std::new_handler m_previousHandler = nullptr;
};
