// SharedText: an immutable text held once per process however many report
// nodes and links name it. A site's link targets are its own pages, so the
// report data of a large site would otherwise hold each URL text dozens of
// times. The text is kept in UTF-16 (half the bytes of a wide string here).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class SharedText
{
public:
    SharedText() = default;
    // The shared copy of the text; the empty text holds nothing.
    explicit SharedText(std::wstring_view text);
    static SharedText fromUtf16(std::u16string_view text);
    // A copy of its own, for a text that hardly ever repeats (titles,
    // digests): it costs no entry in the shared pool.
    static SharedText single(std::wstring_view text);
    static SharedText singleUtf16(std::u16string_view text);
    SharedText(const SharedText& other) noexcept : m_pRep(other.m_pRep) { retain(); }
    SharedText(SharedText&& other) noexcept : m_pRep(other.m_pRep) { other.m_pRep = nullptr; }
    SharedText& operator=(SharedText other) noexcept
    {
        std::swap(m_pRep, other.m_pRep);
        return *this;
    }
    ~SharedText() { release(); }

    bool empty() const { return !m_pRep; }
    std::u16string_view utf16() const { return m_pRep ? m_pRep->view() : std::u16string_view(); }
    std::wstring wide() const;

    // Equal shared texts are one copy, so equality is mostly identity.
    bool operator==(const SharedText& other) const
    {
        return m_pRep == other.m_pRep ||
               (m_pRep && other.m_pRep && !(m_pRep->pooled && other.m_pRep->pooled) && sameUnits(utf16(), other.utf16()));
    }
    // Ordered by UTF-16 code units.
    bool operator<(const SharedText& other) const { return m_pRep != other.m_pRep && unitLess(utf16(), other.utf16()); }

    // The place of the first unit where a and b differ (the size of the
    // shorter when it begins the other). URL texts share long prefixes: they
    // are compared four units at a time.
    static std::size_t mismatch(std::u16string_view a, std::u16string_view b) { return mismatchOf(a, b); }
    // The same of texts of any units (the node map's own keys are bytes).
    template <class Unit>
    static std::size_t mismatchOf(std::basic_string_view<Unit> a, std::basic_string_view<Unit> b)
    {
        constexpr std::size_t kStep = sizeof(std::uint64_t) / sizeof(Unit);
        const std::size_t size = std::min(a.size(), b.size());
        std::size_t at = 0;
        for (; at + kStep <= size; at += kStep)
        {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a.data() + at, sizeof x);
            std::memcpy(&y, b.data() + at, sizeof y);
            if (x != y)
                break;
        }
        while (at < size && a[at] == b[at])
            ++at;
        return at;
    }
    static bool sameUnits(std::u16string_view a, std::u16string_view b)
    {
        return a.size() == b.size() && mismatch(a, b) == a.size();
    }
    // a < b for UTF-16 texts by code units (the order of std::u16string_view).
    static bool unitLess(std::u16string_view a, std::u16string_view b)
    {
        const std::size_t at = mismatch(a, b);
        return at == a.size() ? at < b.size() : at < b.size() && a[at] < b[at];
    }

    // UTF-16 texts in the order of their code points (the order of the
    // wide texts), which differs from the order of their units only beyond
    // the basic plane.
    static bool codePointLess(std::u16string_view a, std::u16string_view b);
    static std::u16string toUtf16(std::wstring_view text);

    // Number of distinct texts alive (for the benchmark and tests).
    static std::size_t poolSize();

    // One block: the header, then the characters.
    struct Rep
    {
        std::atomic<std::uint32_t> refs{1};
        std::uint32_t hash = 0;  // its place in the shared pool
        std::uint32_t length : 31 = 0;
        std::uint32_t pooled : 1 = 1;
        char16_t* chars() { return reinterpret_cast<char16_t*>(this + 1); }
        std::u16string_view view() { return {chars(), length}; }
    };

private:
    explicit SharedText(Rep* rep) : m_pRep(rep) {}
    static Rep* make(std::u16string_view text, bool pooled, std::uint32_t hash = 0);
    void retain() noexcept
    {
        if (m_pRep)
            m_pRep->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    Rep* m_pRep = nullptr;
};
