// The front of one engine object to its scan. Until the master controller
// arrives this stand-in keeps the engine state, answers with the task and the
// start URI it was started with and reports the events a scan sends at each step.
#pragma once

#include "common/startup/StartupParms2.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <mutex>

class CScanEngine
{
public:
    using EventCallback = void (*)(int id, const CStdStr& text, void* context);

    void setCallback(EventCallback callback, void* context);
    bool start(DWORD taskId, const CStartupParms2& parameters);
    void stop(LONG timeoutMs);
    void pause();
    void resume();
    // Engine states 0 idle ... 9 resuming.
    LONG getState() const;
    CStdStr getResults() const;
    bool siteHasProblems() const { return false; }

private:
    void enter(LONG state, int eventId, const wchar_t* text);

    mutable std::mutex m_lock;
    EventCallback m_callback = nullptr;
    void* m_context = nullptr;
    LONG m_state = 0;
    DWORD m_taskId = 0;
    CStartupParms2 m_parameters;
};
