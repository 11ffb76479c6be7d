#include "scanner/report/SharedText.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// The texts alive, by their own characters. A text whose last holder is
// leaving (count 0) is never handed out again: a new copy replaces it in the
// pool, and the leaving holder removes only its own entry.
struct SameUnits
{
    bool operator()(std::u16string_view a, std::u16string_view b) const { return SharedText::sameUnits(a, b); }
};

struct Pool
{
    std::mutex lock;
    std::unordered_map<std::u16string_view, SharedText::Rep*, std::hash<std::u16string_view>, SameUnits> texts;
};

// The pool in shards by the texts' hashes, so that the threads that build
// report nodes at once seldom wait for each other's lookups.
constexpr std::size_t kShards = 16;

std::array<Pool, kShards>& ThePools()
{
    static auto* pools = new std::array<Pool, kShards>;  // outlive the texts of static objects
    return *pools;
}

Pool& PoolOf(std::u16string_view text) { return ThePools()[std::hash<std::u16string_view>()(text) % kShards]; }

}  // namespace

SharedText::SharedText(std::wstring_view text) : SharedText(fromUtf16(kirva::WideToUtf16(text))) {}

SharedText SharedText::fromUtf16(std::u16string_view text)
{
    if (text.empty())
        return {};
    Pool& pool = PoolOf(text);
    std::lock_guard guard(pool.lock);
    auto it = pool.texts.find(text);
    if (it != pool.texts.end())
    {
        Rep* rep = it->second;
        std::uint32_t refs = rep->refs.load(std::memory_order_relaxed);
        while (refs != 0)
            if (rep->refs.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed))
                return SharedText(rep);
        pool.texts.erase(it);
    }
    Rep* rep = make(text, true);
    pool.texts.emplace(rep->view(), rep);
    return SharedText(rep);
}

SharedText SharedText::single(std::wstring_view text) { return singleUtf16(kirva::WideToUtf16(text)); }

SharedText SharedText::singleUtf16(std::u16string_view text)
{
    if (text.empty())
        return {};
    return SharedText(make(text, false));
}

SharedText::Rep* SharedText::make(std::u16string_view text, bool pooled)
{
    void* block = ::operator new(sizeof(Rep) + text.size() * sizeof(char16_t));
    Rep* rep = new (block) Rep;
    rep->length = static_cast<std::uint32_t>(text.size());
    rep->pooled = pooled;
    std::copy(text.begin(), text.end(), rep->chars());
    return rep;
}

void SharedText::release() noexcept
{
    if (!m_pRep || m_pRep->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (m_pRep->pooled)
    {
        Pool& pool = PoolOf(m_pRep->view());
        std::lock_guard guard(pool.lock);
        auto it = pool.texts.find(m_pRep->view());
        if (it != pool.texts.end() && it->second == m_pRep)
            pool.texts.erase(it);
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
        size += pool.texts.size();
    }
    return size;
}
