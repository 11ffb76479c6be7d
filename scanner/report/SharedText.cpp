#include "scanner/report/SharedText.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

// The texts alive, in an open-addressing table of their blocks (a block
// holds its hash): eight bytes a slot, at most three quarters full, against
// about 56 bytes a text of a node-based map (about 17 MB at 100,000 pages).
// A text whose last holder is leaving (count 0) is never handed out again:
// a new copy replaces it in the pool, and the leaving holder removes only
// its own block.
struct Pool
{
    std::mutex lock;
    std::vector<SharedText::Rep*> slots;  // null: free
    std::size_t used = 0;

    std::size_t mask() const { return slots.size() - 1; }
    // The slot of the text, or of the free slot where it would go.
    std::size_t find(std::u16string_view text, std::uint32_t hash) const
    {
        for (std::size_t i = hash & mask();; i = (i + 1) & mask())
        {
            const SharedText::Rep* rep = slots[i];
            if (!rep || (rep->hash == hash && SharedText::sameUnits(const_cast<SharedText::Rep*>(rep)->view(), text)))
                return i;
        }
    }
    void insert(SharedText::Rep* rep)
    {
        if ((used + 1) * 4 > slots.size() * 3)
            grow();
        place(rep);
        ++used;
    }
    // Into the first free slot of its probe path.
    void place(SharedText::Rep* rep)
    {
        std::size_t i = rep->hash & mask();
        while (slots[i])
            i = (i + 1) & mask();
        slots[i] = rep;
    }
    void erase(std::size_t hole)
    {
        // A later slot of the run moves into the hole when the hole lies on
        // its probe path (from its home slot to where it is).
        for (std::size_t i = (hole + 1) & mask(); slots[i]; i = (i + 1) & mask())
        {
            const std::size_t home = slots[i]->hash & mask();
            if (((i - home) & mask()) >= ((i - hole) & mask()))
            {
                slots[hole] = slots[i];
                hole = i;
            }
        }
        slots[hole] = nullptr;
        --used;
    }
    void grow()
    {
        std::vector<SharedText::Rep*> old = std::move(slots);
        slots.assign(std::max<std::size_t>(64, old.size() * 2), nullptr);
        for (SharedText::Rep* rep : old)
            if (rep)
                place(rep);
    }
};

// The pool in shards by the texts' hashes, so that the threads that build
// report nodes at once seldom wait for each other's lookups.
constexpr std::size_t kShards = 16;

std::array<Pool, kShards>& ThePools()
{
    static auto* pools = new std::array<Pool, kShards>;  // outlive the texts of static objects
    return *pools;
}

// The shard, and the hash within it (the bits the shard did not take).
Pool& PoolOf(std::u16string_view text, std::uint32_t& hash)
{
    const std::size_t full = std::hash<std::u16string_view>()(text);
    hash = static_cast<std::uint32_t>(full / kShards);
    return ThePools()[full % kShards];
}

}  // namespace

SharedText::SharedText(std::wstring_view text) : SharedText(fromUtf16(kirva::WideToUtf16(text))) {}

SharedText SharedText::fromUtf16(std::u16string_view text)
{
    if (text.empty())
        return {};
    std::uint32_t hash;
    Pool& pool = PoolOf(text, hash);
    std::lock_guard guard(pool.lock);
    if (!pool.slots.empty())
    {
        const std::size_t at = pool.find(text, hash);
        if (Rep* rep = pool.slots[at])
        {
            std::uint32_t refs = rep->refs.load(std::memory_order_relaxed);
            while (refs != 0)
                if (rep->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed))
                    return SharedText(rep);
            pool.erase(at);
        }
    }
    Rep* rep = make(text, true, hash);
    pool.insert(rep);
    return SharedText(rep);
}

SharedText SharedText::single(std::wstring_view text) { return singleUtf16(kirva::WideToUtf16(text)); }

SharedText SharedText::singleUtf16(std::u16string_view text)
{
    if (text.empty())
        return {};
    return SharedText(make(text, false));
}

SharedText::Rep* SharedText::make(std::u16string_view text, bool pooled, std::uint32_t hash)
{
    if (text.size() >= (std::size_t(1) << 31))
        throw std::length_error("A shared text is too long");
    void* block = ::operator new(sizeof(Rep) + text.size() * sizeof(char16_t));
    Rep* rep = new (block) Rep;
    rep->hash = hash;
    rep->length = static_cast<std::uint32_t>(text.size());
    rep->pooled = pooled ? 1 : 0;
    std::copy(text.begin(), text.end(), rep->chars());
    return rep;
}

void SharedText::release() noexcept
{
    if (!m_pRep || m_pRep->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (m_pRep->pooled)
    {
        std::uint32_t hash;
        Pool& pool = PoolOf(m_pRep->view(), hash);
        std::lock_guard guard(pool.lock);
        // Its own block only: a copy made since may hold the same text.
        for (std::size_t i = hash & pool.mask(); pool.slots[i]; i = (i + 1) & pool.mask())
            if (pool.slots[i] == m_pRep)
            {
                pool.erase(i);
                break;
            }
    }
    m_pRep->~Rep();
    ::operator delete(m_pRep);
}

std::wstring SharedText::wide() const { return m_pRep ? kirva::Utf16ToWide(m_pRep->view()) : std::wstring(); }

bool SharedText::codePointLess(std::u16string_view a, std::u16string_view b)
{
    const std::size_t at = mismatch(a, b);
    if (at == b.size())
        return false;
    if (at == a.size())
        return true;
    // Surrogates (D800-DFFF) stand for code points above every other unit.
    const auto rank = [](char16_t unit) {
        return unit >= 0xD800 ? (unit < 0xE000 ? unit + 0x2000 : unit - 0x800) : unit;
    };
    return rank(a[at]) < rank(b[at]);
}

std::u16string SharedText::toUtf16(std::wstring_view text) { return kirva::WideToUtf16(text); }

std::size_t SharedText::poolSize()
{
    std::size_t size = 0;
    for (Pool& pool : ThePools())
    {
        std::lock_guard guard(pool.lock);
        size += pool.used;
    }
    return size;
}
