// IUnknown, the smart pointer over it, IClassFactory and IDispatch. Every
// interface is an abstract class with the method order of its Windows
// counterpart and a compile-time `iid`.
#pragma once

#include "platform/com/ComTypes.h"
#include "platform/com/Guid.h"

#include <atomic>
#include <type_traits>
#include <utility>

struct IUnknown
{
    static constexpr IID iid = kirva::com::GuidLiteral("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
constexpr IID IID_IUnknown = IUnknown::iid;

namespace kirva::com {

template <class I>
concept Interface = std::is_base_of_v<IUnknown, I>;

// Owns one reference (CComPtr's role).
template <class T>
class ComPtr
{
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    ComPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.m_p) {}
    ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(const ComPtr& o)
    {
        ComPtr(o).swap(*this);
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept
    {
        ComPtr(std::move(o)).swap(*this);
        return *this;
    }
    ComPtr& operator=(T* p)
    {
        ComPtr(p).swap(*this);
        return *this;
    }

    void reset()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void swap(ComPtr& o) noexcept { std::swap(m_p, o.m_p); }
    // Takes over a reference the caller owns.
    void attach(T* p)
    {
        reset();
        m_p = p;
    }
    [[nodiscard]] T* detach() { return std::exchange(m_p, nullptr); }
    // Out-parameter slot; drops what was held.
    T** put()
    {
        reset();
        return &m_p;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_p == b.m_p; }

    template <Interface U>
    HRESULT as(ComPtr<U>& out) const
    {
        if (!m_p)
            return E_POINTER;
        return m_p->QueryInterface(U::iid, out.putVoid());
    }

private:
    T* m_p = nullptr;
};

// The reference count of a binary's objects and server locks (its module).
// Objects that must keep the binary alive hold a ModuleLock; a local server
// ends when the count returns to zero.
LONG ModuleLock();
LONG ModuleUnlock();
LONG ModuleLockCount();

class ModuleLockHolder
{
public:
    ModuleLockHolder() { ModuleLock(); }
    ~ModuleLockHolder() { ModuleUnlock(); }
    ModuleLockHolder(const ModuleLockHolder&) = delete;
    ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

}  // namespace kirva::com

struct IClassFactory : IUnknown
{
    static constexpr IID iid = kirva::com::GuidLiteral("{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
constexpr IID IID_IClassFactory = IClassFactory::iid;

// Late binding is not offered across the runtime; dual interfaces keep the
// IDispatch slots so their own methods stay in place.
using DISPID = LONG;
using LCID = DWORD;
struct VARIANT;
struct ITypeInfo;
struct DISPPARAMS
{
    VARIANT* rgvarg = nullptr;
    DISPID* rgdispidNamedArgs = nullptr;
    UINT cArgs = 0;
    UINT cNamedArgs = 0;
};
struct EXCEPINFO;

struct IDispatch : IUnknown
{
    static constexpr IID iid = kirva::com::GuidLiteral("{00020400-0000-0000-C000-000000000046}");
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, wchar_t** names, UINT count, LCID locale, DISPID* ids) = 0;
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* exception, UINT* argError) = 0;
};
constexpr IID IID_IDispatch = IDispatch::iid;

namespace kirva::com {

// The IDispatch slots of a dual interface for objects and proxies that offer
// no late binding (no type information, E_NOTIMPL).
template <class I, bool Dual = std::is_base_of_v<IDispatch, I>>
class NoLateBinding : public I
{
};
template <class I>
class NoLateBinding<I, true> : public I
{
public:
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, wchar_t**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
};

}  // namespace kirva::com

// Told by the runtime when clients in other processes take or drop their hold
// on an object, so an object that holds itself (through the Global Interface
// Table) can let go when its last client is gone.
constexpr DWORD EXTCONN_STRONG = 0x0001;
struct IExternalConnection : IUnknown
{
    static constexpr IID iid = kirva::com::GuidLiteral("{00000019-0000-0000-C000-000000000046}");
    virtual DWORD AddConnection(DWORD type, DWORD reserved) = 0;
    virtual DWORD ReleaseConnection(DWORD type, DWORD reserved, BOOL lastReleaseCloses) = 0;
};
