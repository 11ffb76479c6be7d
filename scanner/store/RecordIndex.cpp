#include "scanner/store/RecordIndex.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// Spreads a number's bits over all of its hash.
std::uint32_t Mix(std::uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

}  // namespace

namespace store_index {

namespace {

template <class Units>
std::uint32_t HashUnits(std::size_t length, Units unit)
{
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < length; ++i)
        h = (h ^ static_cast<std::uint32_t>(unit(i))) * 16777619u;
    return Mix(h);
}

// Handles are 32 bits: a block number of 14 bits above an 18-bit position, plus one.
constexpr std::size_t kMaxBlocks = (std::size_t(1) << 14) - 1;

}  // namespace

TextArena::TextArena() = default;

char32_t TextArena::Text::at(std::size_t i) const
{
    if (!wide)
        return units[i];
    char32_t unit;
    std::memcpy(&unit, units + i * sizeof unit, sizeof unit);
    return unit;
}

unsigned char* TextArena::reserve(std::size_t bytes, std::uint32_t& handle)
{
    const bool large = bytes > kBlockSize;
    if (large || m_nUsed + bytes > kBlockSize)
    {
        if (m_blocks.size() >= kMaxBlocks)
            throw std::length_error("The index texts exceed 4 GiB");
        m_blocks.push_back(std::make_unique_for_overwrite<unsigned char[]>(large ? bytes : kBlockSize));
        m_nBytes += large ? bytes : kBlockSize;
        if (!large)
        {
            m_nLast = m_blocks.size() - 1;
            m_nUsed = 0;
        }
        else
        {
            handle = static_cast<std::uint32_t>((m_blocks.size() - 1) << kPositionBits) + 1;
            // The block being filled stays the last of normal size.
            return m_blocks.back().get();
        }
    }
    handle = static_cast<std::uint32_t>((m_nLast << kPositionBits) | m_nUsed) + 1;
    unsigned char* at = m_blocks[m_nLast].get() + m_nUsed;
    m_nUsed += bytes;
    return at;
}

std::uint32_t TextArena::add(std::wstring_view text)
{
    if (text.empty())
        return 0;
    const bool wide = std::any_of(text.begin(), text.end(), [](wchar_t c) { return static_cast<char32_t>(c) > 0xFF; });
    if (text.size() > 0x7FFFFFFF)
        throw std::length_error("An index text is too long");
    const std::uint32_t header = static_cast<std::uint32_t>(text.size() << 1) | (wide ? 1 : 0);
    std::uint32_t handle = 0;
    unsigned char* at = reserve(sizeof header + text.size() * (wide ? sizeof(char32_t) : 1), handle);
    std::memcpy(at, &header, sizeof header);
    at += sizeof header;
    for (const wchar_t c : text)
    {
        const auto unit = static_cast<char32_t>(c);
        if (wide)
        {
            std::memcpy(at, &unit, sizeof unit);
            at += sizeof unit;
        }
        else
            *at++ = static_cast<unsigned char>(unit);
    }
    return handle;
}

TextArena::Text TextArena::decode(std::uint32_t handle) const
{
    if (handle == 0)
        return {nullptr, 0, false};
    const std::uint32_t place = handle - 1;
    const unsigned char* at = m_blocks[place >> kPositionBits].get() + (place & (kBlockSize - 1));
    std::uint32_t header;
    std::memcpy(&header, at, sizeof header);
    return {at + sizeof header, header >> 1, (header & 1) != 0};
}

CStdStr TextArena::text(std::uint32_t handle) const
{
    const Text text = decode(handle);
    CStdStr result(text.length, L'\0');
    for (std::size_t i = 0; i < text.length; ++i)
        result[i] = static_cast<wchar_t>(text.at(i));
    return result;
}

bool TextArena::equals(std::uint32_t handle, std::wstring_view other) const
{
    const Text text = decode(handle);
    if (text.length != other.size())
        return false;
    if (!text.wide)
        return std::equal(other.begin(), other.end(), text.units,
                          [](wchar_t c, unsigned char unit) { return static_cast<char32_t>(c) == unit; });
    for (std::size_t i = 0; i < text.length; ++i)
        if (text.at(i) != static_cast<char32_t>(other[i]))
            return false;
    return true;
}

std::uint32_t TextArena::hash(std::uint32_t handle) const
{
    const Text text = decode(handle);
    return HashUnits(text.length, [&](std::size_t i) { return text.at(i); });
}

std::uint32_t TextArena::Hash(std::wstring_view text)
{
    return HashUnits(text.size(), [&](std::size_t i) { return static_cast<char32_t>(text[i]); });
}

void TextArena::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_nLast = 0;
    m_nUsed = kBlockSize;
    m_nBytes = 0;
}

void NumberTable::insert(std::uint32_t hash, std::uint32_t number)
{
    if ((m_nUsed + 1) * 5 > m_slots.size() * 4)
        grow();
    std::size_t i = hash & mask();
    while (m_slots[i].number != kNone)
        i = (i + 1) & mask();
    m_slots[i] = {number, hash};
    ++m_nUsed;
}

std::size_t NumberTable::locate(std::uint32_t hash, std::uint32_t number) const
{
    std::size_t i = hash & mask();
    while (m_slots[i].number != number)
        i = (i + 1) & mask();
    return i;
}

void NumberTable::replace(std::uint32_t hash, std::uint32_t number, std::uint32_t by)
{
    m_slots[locate(hash, number)].number = by;
}

void NumberTable::erase(std::uint32_t hash, std::uint32_t number)
{
    std::size_t hole = locate(hash, number);
    // A later slot of the run moves into the hole when the hole lies on its
    // probe path (from its home slot to where it is).
    for (std::size_t i = (hole + 1) & mask(); m_slots[i].number != kNone; i = (i + 1) & mask())
    {
        const std::size_t home = m_slots[i].hash & mask();
        if (((i - home) & mask()) >= ((i - hole) & mask()))
        {
            m_slots[hole] = m_slots[i];
            hole = i;
        }
    }
    m_slots[hole] = Slot{};
    --m_nUsed;
}

void NumberTable::grow()
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
    for (const Slot& slot : old)
        if (slot.number != kNone)
        {
            std::size_t i = slot.hash & mask();
            while (m_slots[i].number != kNone)
                i = (i + 1) & mask();
            m_slots[i] = slot;
        }
}

void NumberTable::clear()
{
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_nUsed = 0;
}

}  // namespace store_index

using store_index::kNone;

namespace {

std::uint32_t HashId(LONG id) { return Mix(static_cast<std::uint32_t>(id)); }

}  // namespace

std::uint32_t RecordIndex::numberOf(LONG id) const
{
    return m_ids.find(HashId(id), [&](std::uint32_t n) { return m_records[n].m_nResourceId == id; });
}

RecordIndex::Record* RecordIndex::byId(LONG id) { return at(numberOf(id)); }

RecordIndex::Record* RecordIndex::first(Chain& chain, std::wstring_view text)
{
    if (text.empty())
        return nullptr;
    return at(chain.table.find(store_index::TextArena::Hash(text),
                               [&](std::uint32_t n) { return m_texts.equals(m_records[n].*chain.text, text); }));
}

RecordIndex::Record* RecordIndex::firstByMd5(std::wstring_view md5) { return first(m_md5, md5); }
RecordIndex::Record* RecordIndex::firstByUri(std::wstring_view uriKey) { return first(m_uri, uriKey); }

void RecordIndex::link(Chain& chain, std::uint32_t number, std::wstring_view text)
{
    Record& record = m_records[number];
    record.*chain.next = kNone;
    record.*chain.text = 0;
    if (text.empty())
        return;
    const std::uint32_t hash = store_index::TextArena::Hash(text);
    std::uint32_t last =
        chain.table.find(hash, [&](std::uint32_t n) { return m_texts.equals(m_records[n].*chain.text, text); });
    if (last == kNone)
    {
        record.*chain.text = m_texts.add(text);
        chain.table.insert(hash, number);
        return;
    }
    // Equal texts share the first record's copy; the new record goes last.
    record.*chain.text = m_records[last].*chain.text;
    while (m_records[last].*chain.next != kNone)
        last = m_records[last].*chain.next;
    m_records[last].*chain.next = number;
}

void RecordIndex::unlink(Chain& chain, std::uint32_t number)
{
    Record& record = m_records[number];
    const std::uint32_t text = record.*chain.text;
    if (text == 0)
        return;
    const std::uint32_t hash = m_texts.hash(text);
    // Every record of the chain holds the same text handle.
    const std::uint32_t head = chain.table.find(hash, [&](std::uint32_t n) { return m_records[n].*chain.text == text; });
    const std::uint32_t next = record.*chain.next;
    if (head == number)
    {
        if (next == kNone)
            chain.table.erase(hash, number);
        else
            chain.table.replace(hash, number, next);
    }
    else
    {
        std::uint32_t before = head;
        while (m_records[before].*chain.next != number)
            before = m_records[before].*chain.next;
        m_records[before].*chain.next = next;
    }
    record.*chain.next = kNone;
}

RecordIndex::Record* RecordIndex::add(LONG id, std::wstring_view md5, std::wstring_view uriKey)
{
    if (numberOf(id) != kNone)
        return nullptr;
    std::uint32_t number;
    if (!m_free.empty())
    {
        number = m_free.back();
        m_free.pop_back();
        m_records[number] = Record{};
    }
    else
    {
        if (m_records.size() >= kNone)
            throw std::length_error("Too many records in the index");
        number = static_cast<std::uint32_t>(m_records.size());
        m_records.emplace_back();
    }
    Record& record = m_records[number];
    record.m_nResourceId = id;
    link(m_md5, number, md5);
    link(m_uri, number, uriKey);
    m_ids.insert(HashId(id), number);
    return &record;
}

bool RecordIndex::remove(LONG id)
{
    const std::uint32_t number = numberOf(id);
    if (number == kNone)
        return false;
    unlink(m_md5, number);
    unlink(m_uri, number);
    m_ids.erase(HashId(id), number);
    m_records[number] = Record{};
    m_free.push_back(number);
    return true;
}

std::vector<LONG> RecordIndex::ids() const
{
    std::vector<LONG> ids;
    ids.reserve(m_ids.size());
    m_ids.forEach([&](std::uint32_t n) { ids.push_back(m_records[n].m_nResourceId); });
    std::sort(ids.begin(), ids.end());
    return ids;
}

RecordIndex::Memory RecordIndex::memory() const
{
    return {m_records.size() * sizeof(Record) + m_free.capacity() * sizeof(std::uint32_t), m_texts.memory(),
            m_ids.memory(), m_md5.table.memory(), m_uri.table.memory()};
}

void RecordIndex::clear()
{
    m_records.clear();
    m_records.shrink_to_fit();
    m_free.clear();
    m_free.shrink_to_fit();
    m_texts.clear();
    m_ids.clear();
    m_md5.table.clear();
    m_uri.table.clear();
}
