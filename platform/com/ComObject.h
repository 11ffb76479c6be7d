// The reference-counted implementation of IUnknown for objects of our own
// (CComObject's role), and the class factory that creates them.
#pragma once

#include "platform/com/Unknown.h"

#include <atomic>
#include <new>
#include <tuple>

namespace kirva::com {

// Answers QueryInterface for IUnknown (the first interface), each listed
// interface and IDispatch when one of them is dual. The count starts at 0;
// MakeComObject hands out the first reference.
template <class... Interfaces>
class ComObject : public Interfaces...
{
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        void* found = nullptr;
        if (riid == IID_IUnknown)
            found = static_cast<IUnknown*>(static_cast<First*>(this));
        else
            ((found = found ? found : (riid == Interfaces::iid ? static_cast<Interfaces*>(this) : nullptr)), ...);
        if (!found && riid == IID_IDispatch)
            ((found = found ? found : dispatchOf<Interfaces>()), ...);
        if (!found)
            return E_NOINTERFACE;
        AddRef();
        *object = found;
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    virtual ~ComObject() = default;
    ULONG refCount() const { return m_refs; }

private:
    template <class I>
    void* dispatchOf()
    {
        if constexpr (std::is_base_of_v<IDispatch, I>)
            return static_cast<IDispatch*>(static_cast<I*>(this));
        else
            return nullptr;
    }
    std::atomic<ULONG> m_refs{0};
};

template <class T, class... A>
ComPtr<T> MakeComObject(A&&... args)
{
    return ComPtr<T>(new T(std::forward<A>(args)...));
}

// The checks every IClassFactory::CreateInstance starts with; S_OK to go on.
inline HRESULT BeginCreateInstance(IUnknown* outer, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return outer ? CLASS_E_NOAGGREGATION : S_OK;
}

// Creates T for every CreateInstance. A T with `HRESULT FinalConstruct()` may
// refuse creation; the object is destroyed and the HRESULT returned.
template <class T>
class ClassFactory : public ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (const HRESULT hr = BeginCreateInstance(outer, object); hr != S_OK)
            return hr;
        ComPtr<T> created;
        try {
            created = MakeComObject<T>();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if constexpr (requires(T& t) { t.FinalConstruct(); }) {
            const HRESULT hr = created->FinalConstruct();
            if (FAILED(hr))
                return hr;
        }
        return created->QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL lock) override
    {
        lock ? ModuleLock() : ModuleUnlock();
        return S_OK;
    }
};

}  // namespace kirva::com
