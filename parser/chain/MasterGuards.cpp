#include "parser/chain/MasterGuards.h"

#include "common/runtime/KirvaRunTime.h"
#include "common/runtime/kirvathreads.h"
#include "common/webio/WebIO.h"

#include <atomic>

namespace {

constexpr DWORD kWebTimeoutMs = 30000;
constexpr DWORD kConnectRetries = 5;

std::atomic<kirva::kernel::Event*> g_outOfMemoryEvent{nullptr};

// Signals the scan, then lets the allocation fail as it would have.
void OnAllocationFailure()
{
    const HeapErrorRecord record{MasterEvents::kOutOfMemory};
    MasterEvents::HeapErrorHandler(&record);
    throw std::bad_alloc();
}

}  // namespace

ThreadNameGuard::ThreadNameGuard(const CStdStr& name) : m_threadId(CurrentThreadId())
{
    CKirvaRunTime::SetThreadName(m_threadId, name);
}

ThreadNameGuard::~ThreadNameGuard() { CKirvaRunTime::RemoveThreadName(m_threadId); }

WebIOGuard::WebIOGuard(const CWebIOSettings& settings, bool& ok)
{
    ok = CWebIO::init(settings, kWebTimeoutMs, kWebTimeoutMs, kWebTimeoutMs, kConnectRetries);
}

WebIOGuard::~WebIOGuard() { CWebIO::closeAllConnections(); }

PlaybackScriptGuard::~PlaybackScriptGuard()
{
    if (!m_player.m_pPlayBackMain && !m_player.m_pScriptable)
        return;
    try {
        if (m_player.m_pPlayBackMain) {
            const BSTR endOfSession;
            m_player.m_pPlayBackMain->RunScriptForUrl(endOfSession);
        }
        // Each reference held is given up, also when the player came
        // without its IKIRVAScriptable side.
        m_player.m_pScriptable = nullptr;
        m_player.m_pPlayBackMain = nullptr;
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception captured in ~PlaybackScriptGuard()");
    }
}

MasterEvents::MasterEvents()
{
    g_outOfMemoryEvent = &m_outOfMemory;
    m_previousHandler = std::set_new_handler(OnAllocationFailure);
}

MasterEvents::~MasterEvents()
{
    kirva::kernel::Event* mine = &m_outOfMemory;
    if (g_outOfMemoryEvent.compare_exchange_strong(mine, nullptr) && std::get_new_handler() == OnAllocationFailure)
        std::set_new_handler(m_previousHandler);
}

LONG MasterEvents::fireEvent(LONG id, const CStdStr& text) const
{
    return m_fnCallback ? m_fnCallback(id, text.c_str(), m_pContext) : 0;
}

int MasterEvents::HeapErrorHandler(const HeapErrorRecord* record)
{
    if (record && record->code == kOutOfMemory)
        if (kirva::kernel::Event* event = g_outOfMemoryEvent.load())
            event->Set();
    return 0;
}
