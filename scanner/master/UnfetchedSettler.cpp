#include "scanner/master/UnfetchedSettler.h"

#include "platform/kernel/ThreadName.h"
#include "scanner/crawl/WorkFlow.h"

UnfetchedSettler::UnfetchedSettler(const CStartupParms2& parameters, CStdStr userAgent, Made made)
    : m_parameters(parameters), m_strUserAgent(std::move(userAgent)), m_onMade(std::move(made)),
      m_thread([this] { run(); })
{
}

UnfetchedSettler::~UnfetchedSettler()
{
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void UnfetchedSettler::add(LinkProperty link, LONG resourceId, bool privacy)
{
    bool wake = false;
    {
        std::lock_guard guard(m_lock);
        wake = !m_bBusy && m_jobs.empty();
        m_jobs.push_back({std::move(link), resourceId, privacy});
    }
    if (wake)
        m_wake.notify_one();
}

void UnfetchedSettler::take(std::vector<std::unique_ptr<CDataCaddy>>& records, bool wait)
{
    bool trim = false;
    {
        std::unique_lock guard(m_lock);
        if (wait) {
            m_bWaiting = true;
            m_made.wait(guard, [this] { return !m_ready.empty() || m_failure || (!m_bBusy && m_jobs.empty()); });
            m_bWaiting = false;
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        for (auto& record : records)
            m_spares.push_back(std::move(record));
        records.clear();
        records.swap(m_ready);
        // What the store gave back may be whole records: an idle thread lets
        // those it does not keep go (not the master).
        trim = !m_bBusy && m_jobs.empty() && m_spares.size() > kSpares;
    }
    if (trim)
        m_wake.notify_one();
}

void UnfetchedSettler::run()
{
    kirva::kernel::SetCurrentThreadName(L"Unfetched links");
    std::vector<Job> jobs;
    std::vector<std::unique_ptr<CDataCaddy>> spares;
    std::unique_lock guard(m_lock);
    for (;;) {
        m_wake.wait(guard, [this] { return m_bStop || !m_jobs.empty() || m_spares.size() > kSpares; });
        if (m_bStop)
            return;
        jobs.swap(m_jobs);
        for (auto& record : m_spares)
            spares.push_back(std::move(record));
        m_spares.clear();
        m_bBusy = true;
        guard.unlock();
        std::exception_ptr failure;
        for (Job& job : jobs) {
            std::unique_ptr<CDataCaddy> record;
            if (spares.empty())
                record = std::make_unique<CDataCaddy>();
            else {
                record = std::move(spares.back());
                spares.pop_back();
            }
            try {
                record->resetFromLink(job.link);
                record->setResourceId(job.id);
                WorkFlow::settleUnfetched(*record, m_parameters, m_strUserAgent, job.privacy);
                m_onMade(*record);
                record->decideKeepBuffer();
                record->resetBuffers();
            } catch (...) {
                failure = std::current_exception();
                break;
            }
            std::lock_guard ready(m_lock);
            m_ready.push_back(std::move(record));
            if (m_bWaiting)
                m_made.notify_one();
        }
        jobs.clear();
        if (spares.size() > kSpares)
            spares.resize(kSpares);
        guard.lock();
        m_bBusy = false;
        if (failure) {
            // The master fails the scan with it, as when it made the records itself.
            m_failure = failure;
            m_jobs.clear();
        }
        if (m_bWaiting && m_jobs.empty())
            m_made.notify_one();
    }
}
