#include "scanner/master/BlankRecords.h"

#include "platform/kernel/ThreadName.h"

BlankRecords::BlankRecords(std::size_t depth) : m_nDepth(depth), m_thread([this] { run(); }) {}

BlankRecords::~BlankRecords()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

std::unique_ptr<CDataCaddy> BlankRecords::take()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_ready.empty()) {
            std::unique_ptr<CDataCaddy> record = std::move(m_ready.back());
            m_ready.pop_back();
            return record;
        }
    }
    return std::make_unique<CDataCaddy>();
}

void BlankRecords::giveBack(std::unique_ptr<CDataCaddy> record)
{
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        m_used.push_back(std::move(record));
        wake = m_used.size() == m_nDepth / 2;
    }
    if (wake)
        m_wake.notify_one();
}

void BlankRecords::run()
{
    kirva::kernel::SetCurrentThreadName(L"Blank records");
    std::vector<std::unique_ptr<CDataCaddy>> made;
    for (std::size_t n = 0; n < m_nDepth; ++n)
        made.push_back(std::make_unique<CDataCaddy>());
    std::unique_lock guard(m_lock);
    for (;;) {
        for (auto& record : made)
            m_ready.push_back(std::move(record));
        made.clear();
        m_wake.wait(guard, [this] { return m_bStop || m_used.size() >= m_nDepth / 2; });
        if (m_bStop)
            return;
        made.swap(m_used);
        guard.unlock();
        for (auto& record : made)
            record->reset();
        guard.lock();
    }
}
