// A client's event sink for the engine tests: keeps every record it gets.
#pragma once

#include "scanner/EngineInterfaces.h"

#include "platform/com/ComObject.h"

#include <mutex>
#include <vector>

class EngineSink final : public kirva::com::ComObject<kirva::com::NoLateBinding<IKIRVAScriptableSink>>
{
public:
    HRESULT OnEvent(const BSTR& record) override
    {
        std::lock_guard guard(m_lock);
        m_records.push_back(record);
        return S_OK;
    }
    std::vector<BSTR> records()
    {
        std::lock_guard guard(m_lock);
        return m_records;
    }

private:
    std::mutex m_lock;
    std::vector<BSTR> m_records;
};
