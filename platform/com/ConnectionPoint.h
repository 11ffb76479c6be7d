// Connection points: an object offers one point per outgoing interface;
// clients advise their sinks on it and get a cookie back.
#pragma once

#include "platform/com/Interface.h"

#include <initializer_list>
#include <mutex>
#include <vector>

struct IConnectionPoint;
struct IConnectionPointContainer;

struct CONNECTDATA
{
    kirva::com::ComPtr<IUnknown> pUnk;
    DWORD dwCookie = 0;
    KIRVA_RECORD(pUnk, dwCookie)
};

#define KIRVA_IENUMCONNECTIONS(M)                                                                \
    M(Next, (ULONG count, SafeArray<CONNECTDATA>* items, ULONG* fetched), (count, items, fetched)) \
    M(Skip, (ULONG count), (count))                                                              \
    M(Reset, (), ())                                                                             \
    M(Clone, (IEnumConnections * *copy), (copy))
KIRVA_INTERFACE(IEnumConnections, IUnknown, "{B196B287-BAB4-101A-B69C-00AA00341D07}", KIRVA_IENUMCONNECTIONS);

#define KIRVA_ICONNECTIONPOINT(M)                                                          \
    M(GetConnectionInterface, (IID * iid), (iid))                                          \
    M(GetConnectionPointContainer, (IConnectionPointContainer * *container), (container)) \
    M(Advise, (IUnknown * sink, DWORD * cookie), (sink, cookie))                           \
    M(Unadvise, (DWORD cookie), (cookie))                                                  \
    M(EnumConnections, (IEnumConnections * *connections), (connections))
KIRVA_INTERFACE(IConnectionPoint, IUnknown, "{B196B286-BAB4-101A-B69C-00AA00341D07}", KIRVA_ICONNECTIONPOINT);

#define KIRVA_IENUMCONNECTIONPOINTS(M)                                                                       \
    M(Next, (ULONG count, SafeArray<kirva::com::ComPtr<IConnectionPoint>> * items, ULONG * fetched),       \
      (count, items, fetched))                                                                               \
    M(Skip, (ULONG count), (count))                                                                          \
    M(Reset, (), ())                                                                                         \
    M(Clone, (IEnumConnectionPoints * *copy), (copy))
KIRVA_INTERFACE(IEnumConnectionPoints, IUnknown, "{B196B285-BAB4-101A-B69C-00AA00341D07}",
                KIRVA_IENUMCONNECTIONPOINTS);

#define KIRVA_ICONNECTIONPOINTCONTAINER(M)                                     \
    M(EnumConnectionPoints, (IEnumConnectionPoints * *points), (points))       \
    M(FindConnectionPoint, (REFIID iid, IConnectionPoint * *point), (iid, point))
KIRVA_INTERFACE(IConnectionPointContainer, IUnknown, "{B196B284-BAB4-101A-B69C-00AA00341D07}",
                KIRVA_ICONNECTIONPOINTCONTAINER);

KIRVA_MARSHAL(IEnumConnections, KIRVA_IENUMCONNECTIONS);
KIRVA_MARSHAL(IConnectionPoint, KIRVA_ICONNECTIONPOINT);
KIRVA_MARSHAL(IEnumConnectionPoints, KIRVA_IENUMCONNECTIONPOINTS);
KIRVA_MARSHAL(IConnectionPointContainer, KIRVA_ICONNECTIONPOINTCONTAINER);

namespace kirva::com {

// One connection point, a member of the object that offers it: its reference
// count is the container's. The cookie of a sink is its 1-based position; a
// freed position goes to the next Advise.
class ConnectionPoint final : public IConnectionPoint
{
public:
    ConnectionPoint(IConnectionPointContainer& container, REFIID sinkIid) : m_container(container), m_iid(sinkIid) {}
    ConnectionPoint(const ConnectionPoint&) = delete;
    ConnectionPoint& operator=(const ConnectionPoint&) = delete;
    ~ConnectionPoint() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return m_container.AddRef(); }
    ULONG Release() override { return m_container.Release(); }

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT Unadvise(DWORD cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& sinkIid() const { return m_iid; }
    // The advised sinks in cookie order, for firing without holding the list.
    template <Interface Sink>
    std::vector<ComPtr<Sink>> sinks() const
    {
        std::vector<ComPtr<Sink>> out;
        if (Sink::iid != m_iid)
            return out;
        std::lock_guard guard(m_lock);
        for (const auto& s : m_slots)
            if (s)
                out.emplace_back(reinterpret_cast<Sink*>(s.get()));
        return out;
    }

private:
    IConnectionPointContainer& m_container;
    const IID m_iid;
    mutable std::mutex m_lock;
    std::vector<ComPtr<IUnknown>> m_slots;  // each the sink's m_iid interface
};

// IConnectionPointContainer over an object's points.
HRESULT FindConnectionPointIn(std::initializer_list<ConnectionPoint*> points, REFIID iid, IConnectionPoint** point);
HRESULT EnumConnectionPointsOf(std::initializer_list<ConnectionPoint*> points, IEnumConnectionPoints** enumerator);

}  // namespace kirva::com
