// TextKeyMap: values by a UTF-16 text key, walked in the order of the keys'
// code units, for hundreds of thousands of small values (the report nodes of
// a large site). A tree map would cost each one a block of its own and a
// shared key text; here the keys' characters sit together in large blocks,
// in UTF-8 (a URL is mostly ASCII: half the bytes of its UTF-16 units), the
// entries in a deque (an entry never moves, so its address is kept by
// others), a table of entry numbers finds a key by the hash each key keeps,
// and the key order is made when a walk asks for it after a change.
#pragma once

#include "platform/core/TextConv.h"
#include "scanner/report/SharedText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
    // A key's text: UTF-16 units lent by a shared text, or the map's own
    // bytes (UTF-8, a lone surrogate kept as its three bytes so that every
    // key comes back as it was given). Valid while the map holds the entry.
    struct Key
    {
        const void* chars = nullptr;  // null: the entry is free
        std::uint32_t length : 31 = 0;  // units lent, else bytes
        std::uint32_t lent : 1 = 0;
        std::uint32_t hash = 0;         // of the UTF-16 units

        std::u16string utf16() const
        {
            if (lent)
                return std::u16string(units());
            std::u16string out;
            out.reserve(length);
            for (std::size_t at = 0; at < length;)
                AppendUnits(out, Decode(bytes(), at));
            return out;
        }
        std::wstring wide() const { return kirva::Utf16ToWide(utf16()); }
        // Whether the key's text is these UTF-16 units.
        bool operator==(std::u16string_view text) const
        {
            if (lent)
                return SharedText::sameUnits(units(), text);
            const std::string_view own = bytes();
            std::size_t at = 0;
            std::size_t unit = 0;
            while (at < own.size() && unit < text.size())
            {
                if (static_cast<unsigned char>(own[at]) < 0x80)
                {
                    if (text[unit++] != static_cast<unsigned char>(own[at++]))
                        return false;
                    continue;
                }
                char16_t pair[2];
                const std::size_t units = ToUnits(Decode(own, at), pair);
                if (text.size() - unit < units || !std::equal(pair, pair + units, text.begin() + unit))
                    return false;
                unit += units;
            }
            return at == own.size() && unit == text.size();
        }
        // Whether the key's text is this wide text (a code point a character).
        bool operator==(std::wstring_view text) const
        {
            std::size_t at = 0;
            for (const wchar_t c : text)
            {
                if (at == length)
                    return false;
                char32_t point;
                if (lent)
                {
                    const std::u16string_view own = units();
                    point = own[at++];
                    if (point >= 0xD800 && point < 0xDC00 && at < own.size() && own[at] >= 0xDC00 && own[at] < 0xE000)
                        point = 0x10000 + ((point - 0xD800) << 10) + (own[at++] - 0xDC00);
                }
                else
                    point = Decode(bytes(), at);
                if (static_cast<char32_t>(c) != point)
                    return false;
            }
            return at == length;
        }

        std::u16string_view units() const { return {static_cast<const char16_t*>(chars), length}; }
        std::string_view bytes() const { return {static_cast<const char*>(chars), length}; }
    };
    // A key's own bytes of UTF-16 units.
    static void Encode(std::u16string_view text, std::string& out)
    {
        for (std::size_t at = 0; at < text.size(); ++at)
        {
            char32_t point = text[at];
            if (point >= 0xD800 && point < 0xDC00 && at + 1 < text.size() && text[at + 1] >= 0xDC00 &&
                text[at + 1] < 0xE000)
                point = 0x10000 + ((point - 0xD800) << 10) + (text[++at] - 0xDC00);
            if (point < 0x80)
                out += static_cast<char>(point);
            else if (point < 0x800)
            {
                out += static_cast<char>(0xC0 | (point >> 6));
                out += static_cast<char>(0x80 | (point & 0x3F));
            }
            else if (point < 0x10000)
            {
                out += static_cast<char>(0xE0 | (point >> 12));
                out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (point & 0x3F));
            }
            else
            {
                out += static_cast<char>(0xF0 | (point >> 18));
                out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
                out += static_cast<char>(0x80 | (point & 0x3F));
            }
        }
    }
    // The code point (or lone surrogate) of a key's own bytes at at, which moves past it.
    static char32_t Decode(std::string_view bytes, std::size_t& at)
    {
        const auto byte = [&bytes, &at] { return static_cast<unsigned char>(bytes[at++]); };
        const char32_t lead = byte();
        if (lead < 0x80)
            return lead;
        if (lead < 0xE0)
            return ((lead & 0x1F) << 6) | (byte() & 0x3F);
        if (lead < 0xF0)
        {
            const char32_t second = byte() & 0x3F;
            return ((lead & 0x0F) << 12) | (second << 6) | (byte() & 0x3F);
        }
        const char32_t second = byte() & 0x3F;
        const char32_t third = byte() & 0x3F;
        return ((lead & 0x07) << 18) | (second << 12) | (third << 6) | (byte() & 0x3F);
    }
    static std::size_t ToUnits(char32_t point, char16_t* out)
    {
        if (point < 0x10000)
        {
            out[0] = static_cast<char16_t>(point);
            return 1;
        }
        out[0] = static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF));
        return 2;
    }
    static void AppendUnits(std::u16string& out, char32_t point)
    {
        char16_t units[2];
        out.append(units, ToUnits(point, units));
    }
    // a < b by the keys' UTF-16 code units.
    static bool KeyLess(const Key& a, const Key& b)
    {
        if (a.lent || b.lent)
            return a.lent && b.lent ? SharedText::unitLess(a.units(), b.units()) : SharedText::unitLess(a.utf16(), b.utf16());
        const std::string_view x = a.bytes();
        const std::string_view y = b.bytes();
        const std::size_t size = std::min(x.size(), y.size());
        const std::size_t at = SharedText::mismatchOf(x, y);
        if (at == size)
            return x.size() < y.size();
        // The bytes' order is that of the code points, which is that of the
        // UTF-16 units below U+D000; past it the rest is compared in units.
        std::size_t start = at;
        while (start > 0 && (static_cast<unsigned char>(x[start]) & 0xC0) == 0x80)
            --start;
        if (static_cast<unsigned char>(x[start]) < 0xED && static_cast<unsigned char>(y[start]) < 0xED)
            return static_cast<unsigned char>(x[at]) < static_cast<unsigned char>(y[at]);
        std::u16string restX;
        std::u16string restY;
        for (std::size_t from = start; from < x.size();)
            AppendUnits(restX, Decode(x, from));
        for (std::size_t from = start; from < y.size();)
            AppendUnits(restY, Decode(y, from));
        return SharedText::unitLess(restX, restY);
    }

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
        return find(key, HashOf(key));
    }

    // The entry of the key, made with a default value when there is none
    // (then true). A new key's characters are those of same when it holds
    // the key's text (its copy is held instead of one of the map's own,
    // until ownKeys): a build holds the texts of its targets already.
    std::pair<value_type*, bool> try_emplace(std::u16string_view key, const SharedText* same = nullptr)
    {
        const std::uint32_t hash = HashOf(key);
        if (value_type* found = find(key, hash))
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
            made.first.chars = same->utf16().data();
            made.first.length = static_cast<std::uint32_t>(key.size());
            made.first.lent = 1;
        }
        else
            own(made.first, key);
        made.first.hash = hash;
        std::size_t at = hash & (m_slots.size() - 1);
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
        for (std::size_t at = gone.first.hash & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1))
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
    // bytes alone.
    void ownKeys()
    {
        for (std::size_t number = 0; number < m_lent.size(); ++number)
        {
            if (m_lent[number].empty())
                continue;
            Key& key = m_entries[number].first;
            own(key, key.units());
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
                      [](const value_type* a, const value_type* b) { return KeyLess(a->first, b->first); });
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
    static constexpr std::size_t kBlock = 65536;  // bytes

    value_type& entry(std::uint32_t slot) { return m_entries[slot - 1]; }
    static std::uint32_t HashOf(std::u16string_view key)
    {
        return static_cast<std::uint32_t>(std::hash<std::u16string_view>()(key));
    }
    value_type* find(std::u16string_view key, std::uint32_t hash)
    {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t at = hash & (m_slots.size() - 1);; at = (at + 1) & (m_slots.size() - 1))
        {
            const std::uint32_t slot = m_slots[at];
            if (slot == kEmpty)
                return nullptr;
            if (slot != kErased && entry(slot).first.hash == hash && entry(slot).first == key)
                return &entry(slot);
        }
    }

    void rehash(std::size_t size)
    {
        m_slots.assign(size, kEmpty);
        m_nUsed = 0;
        for (std::uint32_t number = 0; number < m_entries.size(); ++number)
        {
            if (!m_entries[number].first.chars)
                continue;
            std::size_t at = m_entries[number].first.hash & (size - 1);
            while (m_slots[at] != kEmpty)
                at = (at + 1) & (size - 1);
            m_slots[at] = number + 1;
            ++m_nUsed;
        }
    }

    // The key's text made the map's own (key may be the key's own lent units).
    void own(Key& key, std::u16string_view text)
    {
        m_encoded.clear();
        Encode(text, m_encoded);
        key.chars = store(m_encoded);
        key.length = static_cast<std::uint32_t>(m_encoded.size());
        key.lent = 0;
    }
    const char* store(std::string_view key)
    {
        static constexpr char kNone = 0;
        if (key.empty())
            return &kNone;
        if (key.size() > kBlock - m_nBlockUsed || m_blocks.empty())
        {
            // A long key has a block of its own; the current block stays current.
            if (key.size() > kBlock / 4 && !m_blocks.empty())
            {
                m_long.push_back(std::make_unique<char[]>(key.size()));
                std::copy(key.begin(), key.end(), m_long.back().get());
                return m_long.back().get();
            }
            m_blocks.push_back(std::make_unique<char[]>(std::max(kBlock, key.size())));
            m_nBlockUsed = 0;
        }
        char* at = m_blocks.back().get() + m_nBlockUsed;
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
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::unique_ptr<char[]>> m_long;
    std::size_t m_nBlockUsed = 0;
    std::string m_encoded;  // a key's bytes before they are stored
    std::shared_ptr<const std::vector<value_type*>> m_pOrder;  // null after a change
};

}  // namespace vt_reports
