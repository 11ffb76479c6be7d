// TextKeyMap: values by a UTF-16 text key, walked in the order of the keys'
// code units, for hundreds of thousands of small values (the report nodes of
// a large site). A tree map would cost each one a block of its own and a
// shared key text; here the keys' characters sit together in large blocks,
// the entries in a deque (an entry never moves, so its address is kept by
// others), a table of entry numbers finds a key, and the key order is made
// when a walk asks for it after a change.
#pragma once

#include "platform/core/TextConv.h"
#include "scanner/report/SharedText.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt_reports {

template <class Value>
class TextKeyMap
{
public:
    // A key's characters, in the map's blocks: valid while the map holds the entry.
    struct Key
    {
        const char16_t* chars = nullptr;  // null: the entry is free
        std::uint32_t length = 0;

        std::u16string_view utf16() const { return {chars, length}; }
        std::wstring wide() const { return kirva::Utf16ToWide(utf16()); }
    };
    struct value_type
    {
        Key first;
        Value second;
    };

    class iterator
    {
    public:
        using value_type = TextKeyMap::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = value_type&;

        iterator() = default;
        value_type& operator*() const { return *(*m_pOrder)[m_nAt]; }
        value_type* operator->() const { return (*m_pOrder)[m_nAt]; }
        iterator& operator++()
        {
            ++m_nAt;
            return *this;
        }
        iterator operator++(int)
        {
            iterator was = *this;
            ++m_nAt;
            return was;
        }
        bool operator==(const iterator& other) const { return m_nAt == other.m_nAt; }

    private:
        friend class TextKeyMap;
        iterator(std::shared_ptr<const std::vector<value_type*>> order, std::size_t at)
            : m_pOrder(std::move(order)), m_nAt(at)
        {
        }
        // The order the walk started with: a change during the walk makes a new one.
        std::shared_ptr<const std::vector<value_type*>> m_pOrder;
        std::size_t m_nAt = 0;
    };

    // The entry of the key, or null.
    value_type* find(std::u16string_view key)
    {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t at = home(key);; at = (at + 1) & (m_slots.size() - 1))
        {
            const std::uint32_t slot = m_slots[at];
            if (slot == kEmpty)
                return nullptr;
            if (slot != kErased && SharedText::sameUnits(entry(slot).first.utf16(), key))
                return &entry(slot);
        }
    }

    // The entry of the key, made with a default value when there is none
    // (then true). A new key's characters are those of same when it holds
    // the key's text (its copy is held instead of one of the map's own,
    // until ownKeys): a build holds the texts of its targets already.
    std::pair<value_type*, bool> try_emplace(std::u16string_view key, const SharedText* same = nullptr)
    {
        if (value_type* found = find(key))
            return {found, false};
        if ((m_nUsed + 1) * 10 > m_slots.size() * 7)
            rehash(std::max<std::size_t>(64, m_nLive * 2 >= m_slots.size() ? m_slots.size() * 2 : m_slots.size()));
        std::uint32_t number;
        if (m_free.empty())
        {
            number = static_cast<std::uint32_t>(m_entries.size());
            m_entries.emplace_back();
        }
        else
        {
            number = m_free.back();
            m_free.pop_back();
        }
        value_type& made = m_entries[number];
        if (same && !key.empty() && SharedText::sameUnits(same->utf16(), key))
        {
            if (m_lent.size() <= number)
                m_lent.resize(number + 1);
            m_lent[number] = *same;
            made.first = {same->utf16().data(), static_cast<std::uint32_t>(key.size())};
        }
        else
            made.first = {store(key), static_cast<std::uint32_t>(key.size())};
        std::size_t at = home(key);
        while (m_slots[at] != kEmpty && m_slots[at] != kErased)
            at = (at + 1) & (m_slots.size() - 1);
        if (m_slots[at] == kEmpty)
            ++m_nUsed;
        m_slots[at] = number + 1;
        ++m_nLive;
        m_pOrder.reset();
        return {&made, true};
    }

    // Lets go of an entry of this map; its key's characters stay unused in
    // their block (entries are seldom erased).
    void erase(value_type& gone)
    {
        for (std::size_t at = home(gone.first.utf16());; at = (at + 1) & (m_slots.size() - 1))
        {
            const std::uint32_t slot = m_slots[at];
            if (slot == kEmpty)
                return;  // not an entry of this map
            if (slot != kErased && &entry(slot) == &gone)
            {
                m_slots[at] = kErased;
                m_free.push_back(slot - 1);
                if (slot - 1 < m_lent.size())
                    m_lent[slot - 1] = SharedText();
                break;
            }
        }
        gone = value_type();
        --m_nLive;
        m_pOrder.reset();
    }

    // Every key lent by a shared text copied into the map's own blocks, and
    // the texts let go: once a build is done with them, a key costs its
    // characters alone.
    void ownKeys()
    {
        for (std::size_t number = 0; number < m_lent.size(); ++number)
        {
            if (m_lent[number].empty())
                continue;
            Key& key = m_entries[number].first;
            key.chars = store(key.utf16());
            m_lent[number] = SharedText();
        }
        std::vector<SharedText>().swap(m_lent);
    }

    void clear() { *this = TextKeyMap(); }
    std::size_t size() const { return m_nLive; }
    bool empty() const { return m_nLive == 0; }

    // In key order.
    iterator begin()
    {
        if (!m_pOrder)
        {
            auto order = std::make_shared<std::vector<value_type*>>();
            order->reserve(m_nLive);
            for (value_type& e : m_entries)
                if (e.first.chars)
                    order->push_back(&e);
            std::sort(order->begin(), order->end(),
                      [](const value_type* a, const value_type* b) {
                          return SharedText::unitLess(a->first.utf16(), b->first.utf16());
                      });
            m_pOrder = std::move(order);
        }
        return iterator(m_pOrder, 0);
    }
    iterator end()
    {
        begin();
        return iterator(m_pOrder, m_pOrder->size());
    }

private:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kErased = 0xFFFFFFFF;
    static constexpr std::size_t kBlock = 32768;  // characters

    value_type& entry(std::uint32_t slot) { return m_entries[slot - 1]; }
    std::size_t home(std::u16string_view key) const
    {
        return std::hash<std::u16string_view>()(key) & (m_slots.size() - 1);
    }

    void rehash(std::size_t size)
    {
        m_slots.assign(size, kEmpty);
        m_nUsed = 0;
        for (std::uint32_t number = 0; number < m_entries.size(); ++number)
        {
            if (!m_entries[number].first.chars)
                continue;
            std::size_t at = home(m_entries[number].first.utf16());
            while (m_slots[at] != kEmpty)
                at = (at + 1) & (size - 1);
            m_slots[at] = number + 1;
            ++m_nUsed;
        }
    }

    const char16_t* store(std::u16string_view key)
    {
        static constexpr char16_t kNone = 0;
        if (key.empty())
            return &kNone;
        if (key.size() > kBlock - m_nBlockUsed || m_blocks.empty())
        {
            // A long key has a block of its own; the current block stays current.
            if (key.size() > kBlock / 4 && !m_blocks.empty())
            {
                m_long.push_back(std::make_unique<char16_t[]>(key.size()));
                std::copy(key.begin(), key.end(), m_long.back().get());
                return m_long.back().get();
            }
            m_blocks.push_back(std::make_unique<char16_t[]>(std::max(kBlock, key.size())));
            m_nBlockUsed = 0;
        }
        char16_t* at = m_blocks.back().get() + m_nBlockUsed;
        std::copy(key.begin(), key.end(), at);
        m_nBlockUsed += key.size();
        return at;
    }

    std::deque<value_type> m_entries;
    std::vector<std::uint32_t> m_free;   // numbers of erased entries
    std::vector<SharedText> m_lent;      // by entry number: the text holding its key's characters, if any
    std::vector<std::uint32_t> m_slots;  // entry number + 1, kEmpty or kErased; a power of two
    std::size_t m_nUsed = 0;             // slots not empty
    std::size_t m_nLive = 0;
    std::vector<std::unique_ptr<char16_t[]>> m_blocks;
    std::vector<std::unique_ptr<char16_t[]>> m_long;
    std::size_t m_nBlockUsed = 0;
    std::shared_ptr<const std::vector<value_type*>> m_pOrder;  // null after a change
};

}  // namespace vt_reports
