#include "platform/com/ConnectionPoint.h"

#include "platform/com/ComObject.h"

namespace kirva::com {
namespace {

// Next/Skip/Reset/Clone over a copy taken when the enumerator was made.
template <class EnumInterface, class Item>
class Enumerator final : public ComObject<EnumInterface>
{
public:
    explicit Enumerator(std::vector<Item> items, std::size_t position = 0)
        : m_items(std::move(items)), m_position(position)
    {
    }
    HRESULT Next(ULONG count, SafeArray<Item>* items, ULONG* fetched) override
    {
        if (!items)
            return E_POINTER;
        items->clear();
        while (items->size() < count && m_position < m_items.size())
            items->push_back(m_items[m_position++]);
        if (fetched)
            *fetched = static_cast<ULONG>(items->size());
        return items->size() == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override
    {
        const std::size_t left = m_items.size() - m_position;
        m_position += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(EnumInterface** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = MakeComObject<Enumerator>(m_items, m_position).detach();
        return S_OK;
    }

private:
    std::vector<Item> m_items;
    std::size_t m_position;
};

}  // namespace

HRESULT ConnectionPoint::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IConnectionPoint::iid)
        return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IConnectionPoint*>(this);
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionInterface(IID* iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

HRESULT ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container)
        return E_POINTER;
    m_container.AddRef();
    *container = &m_container;
    return S_OK;
}

HRESULT ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    *cookie = 0;
    ComPtr<IUnknown> held;
    if (FAILED(sink->QueryInterface(m_iid, held.putVoid())))
        return CONNECT_E_CANNOTCONNECT;
    std::lock_guard guard(m_lock);
    try {
        auto free = std::find(m_slots.begin(), m_slots.end(), ComPtr<IUnknown>());
        if (free == m_slots.end())
            free = m_slots.insert(m_slots.end(), ComPtr<IUnknown>());
        *free = std::move(held);
        *cookie = static_cast<DWORD>(free - m_slots.begin()) + 1;
    } catch (const std::bad_alloc&) {
        return CONNECT_E_ADVISELIMIT;
    }
    return S_OK;
}

HRESULT ConnectionPoint::Unadvise(DWORD cookie)
{
    ComPtr<IUnknown> gone;
    std::lock_guard guard(m_lock);
    if (cookie == 0 || cookie > m_slots.size() || !m_slots[cookie - 1])
        return CONNECT_E_NOCONNECTION;
    gone = std::move(m_slots[cookie - 1]);
    return S_OK;
}

HRESULT ConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    if (!connections)
        return E_POINTER;
    std::vector<CONNECTDATA> items;
    {
        std::lock_guard guard(m_lock);
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            if (m_slots[i])
                items.push_back({m_slots[i], static_cast<DWORD>(i + 1)});
    }
    *connections = MakeComObject<Enumerator<IEnumConnections, CONNECTDATA>>(std::move(items)).detach();
    return S_OK;
}

HRESULT FindConnectionPointIn(std::initializer_list<ConnectionPoint*> points, REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    for (ConnectionPoint* p : points)
        if (p->sinkIid() == iid) {
            p->AddRef();
            *point = p;
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

HRESULT EnumConnectionPointsOf(std::initializer_list<ConnectionPoint*> points, IEnumConnectionPoints** enumerator)
{
    if (!enumerator)
        return E_POINTER;
    std::vector<ComPtr<IConnectionPoint>> items(points.begin(), points.end());
    *enumerator = MakeComObject<Enumerator<IEnumConnectionPoints, ComPtr<IConnectionPoint>>>(std::move(items)).detach();
    return S_OK;
}

}  // namespace kirva::com
