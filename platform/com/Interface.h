// Interfaces that can cross to a local server are described once, as a list
// of methods; the abstract class, its proxy and its stub all come from that
// list, so no method has marshalling code of its own:
/*
    #define ITEST_METHODS(M)                                      \
        M(Echo, (const BSTR& text, BSTR* answer), (text, answer)) \
        M(Ping, (), ())
    KIRVA_REMOTE_INTERFACE(ITest, IUnknown, "{...}", ITEST_METHODS);
*/
// Every method returns an HRESULT. Parameters: values and const references go
// in; `T*` of a value type goes in and comes back (null stays null); `I*` of
// an interface goes in, `I**` comes back with a counted reference.
#pragma once

#include "platform/com/Wire.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>

namespace kirva::com {

// The server side of a proxy: forwards one call and owns the identity.
class RemoteObject
{
public:
    // Transport result; on S_OK `reply` holds the method's HRESULT and out values.
    virtual HRESULT invoke(REFIID iid, int method, wire::Writer& request, wire::Bytes& reply) = 0;
    virtual wire::Context& context() = 0;
    virtual IUnknown* identity() = 0;

protected:
    ~RemoteObject() = default;
};

class ProxyRoot
{
public:
    virtual ~ProxyRoot() = default;
    virtual void* interfacePointer() = 0;
};

struct Marshaller
{
    IID iid;
    int methods;  // the stub's method indexes are 0 to methods - 1
    ProxyRoot* (*createProxy)(RemoteObject& remote);
    HRESULT (*invoke)(void* target, int method, wire::Reader& r, wire::Writer& w, wire::Context& c);
};
void RegisterMarshaller(const Marshaller& marshaller);
const Marshaller* FindMarshaller(REFIID iid);

template <class M>
struct MethodTraits;
template <class C, class... A>
struct MethodTraits<HRESULT (C::*)(A...)>
{
    using Class = C;
    using Params = std::tuple<A...>;
};

// How one parameter kind travels. request/reply run in the proxy, read/arg/
// answer in the stub.
template <class P>
struct Param
{
    using T = std::remove_cvref_t<P>;
    struct Storage
    {
        T v{};
    };
    static void request(wire::Writer& w, wire::Context& c, const T& a) { wire::Put(w, c, a); }
    static void reply(wire::Reader&, wire::Context&, const T&) {}
    static void read(wire::Reader& r, wire::Context& c, Storage& s) { wire::Get(r, c, s.v); }
    static T& arg(Storage& s) { return s.v; }
    static void answer(wire::Writer&, wire::Context&, Storage&) {}
};

template <class T>
    requires(!Interface<T> && !std::is_void_v<T> && !std::is_pointer_v<T>)
struct Param<T*>
{
    struct Storage
    {
        T v{};
        bool present = false;
    };
    static void request(wire::Writer& w, wire::Context& c, T* a)
    {
        w.pod(static_cast<std::uint8_t>(a != nullptr));
        if (a)
            wire::Put(w, c, *a);
    }
    static void reply(wire::Reader& r, wire::Context& c, T* a)
    {
        if (a)
            wire::Get(r, c, *a);
    }
    static void read(wire::Reader& r, wire::Context& c, Storage& s)
    {
        s.present = r.pod<std::uint8_t>() != 0;
        if (s.present)
            wire::Get(r, c, s.v);
    }
    static T* arg(Storage& s) { return s.present ? &s.v : nullptr; }
    static void answer(wire::Writer& w, wire::Context& c, Storage& s)
    {
        if (s.present)
            wire::Put(w, c, s.v);
    }
};

template <class T>
    requires(!Interface<T> && !std::is_void_v<T>)
struct Param<const T*>
{
    using Value = std::conditional_t<std::is_same_v<T, wchar_t>, std::wstring, T>;
    struct Storage
    {
        Value v{};
        bool present = false;
    };
    static void request(wire::Writer& w, wire::Context& c, const T* a)
    {
        w.pod(static_cast<std::uint8_t>(a != nullptr));
        if (!a)
            return;
        if constexpr (std::is_same_v<T, wchar_t>)
            wire::Put(w, c, std::wstring_view(a));
        else
            wire::Put(w, c, *a);
    }
    static void reply(wire::Reader&, wire::Context&, const T*) {}
    static void read(wire::Reader& r, wire::Context& c, Storage& s)
    {
        s.present = r.pod<std::uint8_t>() != 0;
        if (s.present)
            wire::Get(r, c, s.v);
    }
    static const T* arg(Storage& s)
    {
        if (!s.present)
            return nullptr;
        if constexpr (std::is_same_v<T, wchar_t>)
            return s.v.c_str();
        else
            return &s.v;
    }
    static void answer(wire::Writer&, wire::Context&, Storage&) {}
};

template <Interface I>
struct Param<I*>
{
    using Storage = ComPtr<I>;
    static void request(wire::Writer& w, wire::Context& c, I* a) { c.writeInterface(w, a, I::iid); }
    static void reply(wire::Reader&, wire::Context&, I*) {}
    static void read(wire::Reader& r, wire::Context& c, Storage& s)
    {
        I* p = nullptr;
        c.readInterface(r, I::iid, reinterpret_cast<void**>(&p));
        s.attach(p);
    }
    static I* arg(Storage& s) { return s.get(); }
    static void answer(wire::Writer&, wire::Context&, Storage&) {}
};

template <Interface I>
struct Param<I**>
{
    struct Storage
    {
        ComPtr<I> p;
        I* raw = nullptr;
        bool present = false;
    };
    static void request(wire::Writer& w, wire::Context&, I** a) { w.pod(static_cast<std::uint8_t>(a != nullptr)); }
    static void reply(wire::Reader& r, wire::Context& c, I** a)
    {
        if (a) {
            *a = nullptr;
            c.readInterface(r, I::iid, reinterpret_cast<void**>(a));
        }
    }
    static void read(wire::Reader& r, wire::Context&, Storage& s) { s.present = r.pod<std::uint8_t>() != 0; }
    static I** arg(Storage& s) { return s.present ? &s.raw : nullptr; }
    static void answer(wire::Writer& w, wire::Context& c, Storage& s)
    {
        if (!s.present)
            return;
        s.p.attach(std::exchange(s.raw, nullptr));
        c.writeInterface(w, s.p.get(), I::iid);
    }
};

std::size_t MaxMessageSize();

template <class... P, class Args, std::size_t... N>
HRESULT CallRemote(RemoteObject& remote, REFIID iid, int method, std::tuple<P...>*, Args&& args,
                   std::index_sequence<N...>)
{
    try {
        wire::Context& c = remote.context();
        wire::Writer w;
        (Param<P>::request(w, c, std::get<N>(args)), ...);
        wire::Bytes reply;
        if (const HRESULT hr = remote.invoke(iid, method, w, reply); FAILED(hr))
            return hr;
        wire::Reader r(reply.data(), reply.size(), MaxMessageSize());
        const auto hr = r.pod<HRESULT>();
        (Param<P>::reply(r, c, std::get<N>(args)), ...);
        return hr;
    } catch (const wire::WireError&) {
        return RPC_E_INVALID_DATA;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

template <class I>
class InterfaceProxy : public NoLateBinding<I>, public ProxyRoot
{
public:
    explicit InterfaceProxy(RemoteObject& remote) : m_remote(remote) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return m_remote.identity()->QueryInterface(riid, object);
    }
    ULONG AddRef() override { return m_remote.identity()->AddRef(); }
    ULONG Release() override { return m_remote.identity()->Release(); }
    void* interfacePointer() override { return static_cast<I*>(this); }

protected:
    template <auto Method, int Index, class... A>
    HRESULT kirvaCall(A&&... args)
    {
        using Params = typename MethodTraits<decltype(Method)>::Params;
        return CallRemote(m_remote, I::iid, Index, static_cast<Params*>(nullptr),
                          std::forward_as_tuple(std::forward<A>(args)...), std::index_sequence_for<A...>{});
    }

private:
    RemoteObject& m_remote;
};

template <auto Method, class Cls, class... P, std::size_t... N>
HRESULT InvokeOn(Cls* object, wire::Reader& r, wire::Writer& w, wire::Context& c, std::tuple<P...>*,
                 std::index_sequence<N...>)
{
    auto storage = std::make_shared<std::tuple<typename Param<P>::Storage...>>();
    (Param<P>::read(r, c, std::get<N>(*storage)), ...);
    HRESULT hr;
    try {
        hr = (object->*Method)(Param<P>::arg(std::get<N>(*storage))...);
    } catch (...) {
        hr = RPC_E_SERVERFAULT;
    }
    w.pod(hr);
    (Param<P>::answer(w, c, std::get<N>(*storage)), ...);
    // Large out values are sent from where the method left them.
    if (w.pointsElsewhere())
        w.keep(std::move(storage));
    return hr;
}

template <auto Method>
HRESULT InvokeMethod(void* target, wire::Reader& r, wire::Writer& w, wire::Context& c)
{
    using Traits = MethodTraits<decltype(Method)>;
    using Params = typename Traits::Params;
    return InvokeOn<Method>(static_cast<typename Traits::Class*>(target), r, w, c, static_cast<Params*>(nullptr),
                            std::make_index_sequence<std::tuple_size_v<Params>>{});
}

template <class Proxy>
ProxyRoot* CreateProxy(RemoteObject& remote)
{
    return new Proxy(remote);
}

template <class I, class Proxy, class Stub>
bool RegisterInterface()
{
    RegisterMarshaller(Marshaller{I::iid, I::kirvaMethodCount, &CreateProxy<Proxy>, &Stub::invoke});
    return true;
}

}  // namespace kirva::com

#define KIRVA_DETAIL_UNPAREN(...) __VA_ARGS__
#define KIRVA_DETAIL_ENUM(name, params, args) kirvaMethod_##name,
#define KIRVA_DETAIL_PURE(name, params, args) virtual HRESULT name params = 0;
#define KIRVA_DETAIL_CASE(name, params, args) \
    case KirvaSelf::kirvaMethod_##name:       \
        return ::kirva::com::InvokeMethod<&KirvaSelf::name>(target, r, w, c);
#define KIRVA_DETAIL_PROXY(name, params, args)                                                           \
    HRESULT name params override                                                                         \
    {                                                                                                    \
        return kirvaCall<&KirvaSelf::name, KirvaSelf::kirvaMethod_##name>(KIRVA_DETAIL_UNPAREN args);   \
    }

// The abstract class of an interface.
#define KIRVA_INTERFACE(Name, Base, iidText, METHODS)                           \
    struct Name : Base                                                          \
    {                                                                           \
        static constexpr IID iid = ::kirva::com::GuidLiteral(iidText);         \
        enum KirvaMethod : int { METHODS(KIRVA_DETAIL_ENUM) kirvaMethodCount }; \
        METHODS(KIRVA_DETAIL_PURE)                                              \
                                                                                \
    protected:                                                                  \
        ~Name() = default;                                                      \
    }

// Its proxy and stub, registered for every process that includes the header.
// Interfaces that name each other get all their KIRVA_INTERFACE lines first.
#define KIRVA_MARSHAL(Name, METHODS)                                                                   \
    struct Name##KirvaProxy final : ::kirva::com::InterfaceProxy<Name>                                 \
    {                                                                                                  \
        using KirvaSelf = Name;                                                                        \
        using ::kirva::com::InterfaceProxy<Name>::InterfaceProxy;                                      \
        METHODS(KIRVA_DETAIL_PROXY)                                                                    \
    };                                                                                                 \
    struct Name##KirvaStub                                                                             \
    {                                                                                                  \
        using KirvaSelf = Name;                                                                        \
        static HRESULT invoke(void* target, int method, ::kirva::com::wire::Reader& r,                 \
                              ::kirva::com::wire::Writer& w, ::kirva::com::wire::Context& c)           \
        {                                                                                              \
            switch (method) {                                                                          \
                METHODS(KIRVA_DETAIL_CASE)                                                             \
            default:                                                                                   \
                (void)target, (void)r, (void)w, (void)c;                                               \
                return RPC_E_INVALID_METHOD;                                                           \
            }                                                                                          \
        }                                                                                              \
    };                                                                                                 \
    inline const bool kirvaMarshallerOf##Name =                                                        \
        ::kirva::com::RegisterInterface<Name, Name##KirvaProxy, Name##KirvaStub>()

#define KIRVA_REMOTE_INTERFACE(Name, Base, iidText, METHODS) \
    KIRVA_INTERFACE(Name, Base, iidText, METHODS);           \
    KIRVA_MARSHAL(Name, METHODS)
