// A text iterator for the regular-expression search that gives up as soon as
// its stop flag is raised: a search that overstays its time limit is abandoned
// from inside, at the next step of the matcher, instead of running on.
#pragma once

#include <atomic>
#include <cstddef>
#include <iterator>

struct SearchCancelled
{
};

// Random access, so that Boost sizes its guard against runaway backtracking by
// the length of the text, as it does for plain pointers.
class CancellableIterator
{
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = wchar_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const wchar_t*;
    using reference = const wchar_t&;

    CancellableIterator() = default;
    CancellableIterator(const wchar_t* position, const std::atomic<bool>* stop) : m_position(position), m_stop(stop) {}

    reference operator*() const { return *m_position; }
    reference operator[](difference_type n) const { return m_position[n]; }
    CancellableIterator& operator++()
    {
        check();
        ++m_position;
        return *this;
    }
    CancellableIterator operator++(int)
    {
        CancellableIterator before = *this;
        ++*this;
        return before;
    }
    CancellableIterator& operator--()
    {
        check();
        --m_position;
        return *this;
    }
    CancellableIterator operator--(int)
    {
        CancellableIterator before = *this;
        --*this;
        return before;
    }
    CancellableIterator& operator+=(difference_type n)
    {
        check();
        m_position += n;
        return *this;
    }
    CancellableIterator& operator-=(difference_type n) { return *this += -n; }
    friend CancellableIterator operator+(CancellableIterator it, difference_type n) { return it += n; }
    friend CancellableIterator operator+(difference_type n, CancellableIterator it) { return it += n; }
    friend CancellableIterator operator-(CancellableIterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const CancellableIterator& a, const CancellableIterator& b)
    {
        return a.m_position - b.m_position;
    }
    bool operator==(const CancellableIterator& other) const { return m_position == other.m_position; }
    auto operator<=>(const CancellableIterator& other) const { return m_position <=> other.m_position; }
    const wchar_t* get() const { return m_position; }

private:
    void check() const
    {
        if (m_stop->load(std::memory_order_relaxed))
            throw SearchCancelled{};
    }
    const wchar_t* m_position = nullptr;
    const std::atomic<bool>* m_stop = nullptr;
};
