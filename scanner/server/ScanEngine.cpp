#include "scanner/server/ScanEngine.h"

void CScanEngine::setCallback(EventCallback callback, void* context)
{
    std::lock_guard guard(m_lock);
    m_callback = callback;
    m_context = context;
}

bool CScanEngine::start(DWORD taskId, const CStartupParms2& parameters)
{
    {
        std::lock_guard guard(m_lock);
        m_taskId = taskId;
        m_parameters = parameters;
    }
    enter(2, 2, L"Starting scan");
    return true;
}

void CScanEngine::stop(LONG)
{
    enter(3, 3, L"Scan is stopping.");
    enter(4, 4, L"Scan stopped.");
}

void CScanEngine::pause()
{
    enter(5, 5, L"Scan is pausing.");
    enter(6, 6, L"Scan is paused.");
}

void CScanEngine::resume()
{
    enter(9, 9, L"Scan is resuming.");
    enter(2, 2, L"Starting scan");
}

LONG CScanEngine::getState() const
{
    std::lock_guard guard(m_lock);
    return m_state;
}

CStdStr CScanEngine::getResults() const
{
    std::lock_guard guard(m_lock);
    return kirva::fmt::Wide(L"%u:%d:%s", m_taskId, m_parameters.task_id, m_parameters.start_URI);
}

void CScanEngine::enter(LONG state, int eventId, const wchar_t* text)
{
    EventCallback callback;
    void* context;
    {
        std::lock_guard guard(m_lock);
        m_state = state;
        callback = m_callback;
        context = m_context;
    }
    if (callback)
        callback(eventId, text, context);
}
