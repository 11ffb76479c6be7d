// A test sink that keeps every event text and the threads it came on.
#pragma once

#include "TestInterfaces.h"

#include "platform/com/ComObject.h"

#include <mutex>
#include <set>
#include <thread>

class RecordingSink final : public kirva::com::ComObject<kirva::com::NoLateBinding<ITestSink>>
{
public:
    HRESULT OnEvent(const BSTR& text) override
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(text);
        m_threads.insert(std::this_thread::get_id());
        return S_OK;
    }
    std::vector<BSTR> events()
    {
        std::lock_guard guard(m_lock);
        return m_events;
    }
    bool calledOn(std::thread::id id)
    {
        std::lock_guard guard(m_lock);
        return m_threads.count(id) != 0;
    }

private:
    std::mutex m_lock;
    std::vector<BSTR> m_events;
    std::set<std::thread::id> m_threads;
};
