#include "platform/com/GlobalInterfaceTable.h"

#include "platform/com/ComObject.h"

#include <map>
#include <mutex>

namespace kirva::com {
namespace {

class GlobalInterfaceTable final : public ComObject<IGlobalInterfaceTable>
{
public:
    HRESULT RegisterInterfaceInGlobal(IUnknown* object, REFIID riid, DWORD* cookie) override
    {
        if (!object || !cookie)
            return E_INVALIDARG;
        ComPtr<IUnknown> held;
        if (const HRESULT hr = object->QueryInterface(riid, held.putVoid()); FAILED(hr))
            return hr;
        std::lock_guard guard(m_lock);
        *cookie = m_next++;
        m_entries.emplace(*cookie, Entry{riid, std::move(held)});
        return S_OK;
    }
    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override
    {
        ComPtr<IUnknown> gone;
        std::lock_guard guard(m_lock);
        auto it = m_entries.find(cookie);
        if (it == m_entries.end())
            return E_INVALIDARG;
        gone = std::move(it->second.object);
        m_entries.erase(it);
        return S_OK;
    }
    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        ComPtr<IUnknown> held;
        {
            std::lock_guard guard(m_lock);
            auto it = m_entries.find(cookie);
            if (it == m_entries.end())
                return E_INVALIDARG;
            held = it->second.object;
        }
        return held->QueryInterface(riid, object);
    }

private:
    struct Entry
    {
        IID iid;
        ComPtr<IUnknown> object;
    };
    std::mutex m_lock;
    DWORD m_next = 0x100;
    std::map<DWORD, Entry> m_entries;
};

// Every CreateInstance hands out the one table of the process.
class GlobalInterfaceTableFactory final : public ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (const HRESULT hr = BeginCreateInstance(outer, object); hr != S_OK)
            return hr;
        static ComPtr<GlobalInterfaceTable> table = MakeComObject<GlobalInterfaceTable>();
        return table->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

ComPtr<IUnknown> GlobalInterfaceTableClassObject()
{
    static ComPtr<IUnknown> factory(MakeComObject<GlobalInterfaceTableFactory>().get());
    return factory;
}

}  // namespace kirva::com
