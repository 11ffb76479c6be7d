// Values by a 32-bit number, for numbers given about in order from 0 or 1
// up (resource ids, record keys): numbers below about twice the count held
// are entries of a vector, so that a value costs little more than itself;
// larger ones are hashed until the vector reaches them. A pointer to a value
// lasts until the next insertion.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

template <class T>
class NumberMap
{
public:
    const T* find(std::uint32_t number) const
    {
        if (number < m_dense.size())
            return m_held[number] ? &m_dense[number] : nullptr;
        const auto found = m_hashed.find(number);
        return found == m_hashed.end() ? nullptr : &found->second;
    }
    T* find(std::uint32_t number) { return const_cast<T*>(std::as_const(*this).find(number)); }

    // The number's value, and whether it was added (it was not there).
    std::pair<T*, bool> try_emplace(std::uint32_t number, const T& value)
    {
        if (T* held = find(number))
            return {held, false};
        if (number >= m_dense.size() && number < 2 * size() + 1024)
            reach(std::max<std::size_t>(number + 1, m_dense.size() + m_dense.size() / 2));
        if (number < m_dense.size())
        {
            m_dense[number] = value;
            m_held[number] = true;
            ++m_nDense;
            return {&m_dense[number], true};
        }
        return {&m_hashed.try_emplace(number, value).first->second, true};
    }

    void erase(std::uint32_t number)
    {
        if (number >= m_dense.size())
            m_hashed.erase(number);
        else if (m_held[number])
        {
            m_held[number] = false;
            --m_nDense;
        }
    }

    // Removes every value for which drop(number, value) is true.
    template <class Drop>
    void eraseIf(Drop drop)
    {
        for (std::uint32_t n = 0; n < m_dense.size(); ++n)
            if (m_held[n] && drop(n, std::as_const(m_dense[n])))
            {
                m_held[n] = false;
                --m_nDense;
            }
        std::erase_if(m_hashed, [&](const auto& item) { return drop(item.first, item.second); });
    }

    // The vector's numbers in order, then the hashed ones in no order.
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (std::uint32_t n = 0; n < m_dense.size(); ++n)
            if (m_held[n])
                visit(n, m_dense[n]);
        for (const auto& [number, value] : m_hashed)
            visit(number, value);
    }

    std::size_t size() const { return m_nDense + m_hashed.size(); }
    // The memory held, estimated (a hashed node and its bucket).
    std::size_t memory() const
    {
        constexpr std::size_t kHashedValue = 8 + sizeof(std::pair<const std::uint32_t, T>) + 8;
        return m_dense.capacity() * sizeof(T) + m_held.capacity() / 8 + kHashedValue * m_hashed.size();
    }
    void clear() { *this = NumberMap(); }

private:
    // The vector grows to `size` (by half at least, so that numbers given in
    // order cost a copy of it now and then); the hashed numbers it reaches move in.
    void reach(std::size_t size)
    {
        m_dense.reserve(size);
        m_dense.resize(size);
        m_held.resize(size);
        for (auto it = m_hashed.begin(); it != m_hashed.end();)
        {
            if (it->first >= size)
            {
                ++it;
                continue;
            }
            m_dense[it->first] = it->second;
            m_held[it->first] = true;
            ++m_nDense;
            it = m_hashed.erase(it);
        }
    }

    std::vector<T> m_dense;
    std::vector<bool> m_held;
    std::size_t m_nDense = 0;
    std::unordered_map<std::uint32_t, T> m_hashed;
};
