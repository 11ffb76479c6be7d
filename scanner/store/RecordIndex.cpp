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

constexpr std::uint32_t kFnvBasis = 2166136261u;

template <class Unit>
std::uint32_t Fnv(std::uint32_t h, std::size_t length, Unit unit)
{
    for (std::size_t i = 0; i < length; ++i)
        h = (h ^ static_cast<std::uint32_t>(unit(i))) * 16777619u;
    return h;
}

// Handles are 32 bits: a block number of 14 bits above an 18-bit position, plus one.
constexpr std::size_t kMaxBlocks = (std::size_t(1) << 14) - 1;

// A text's header: its length above three flags.
constexpr std::uint32_t kWide = 1;
constexpr std::uint32_t kHex = 2;
constexpr std::uint32_t kPrefixed = 4;
constexpr unsigned kFlagBits = 3;
constexpr std::size_t kMaxLength = (std::size_t(1) << (32 - kFlagBits)) - 1;

constexpr char kHexDigits[] = "0123456789abcdef";

bool IsHexDigit(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

}  // namespace

TextArena::TextArena() = default;

char32_t TextBlocks::Units::at(std::size_t i) const
{
    switch (encoding)
    {
    case Encoding::kByte: return data[i];
    case Encoding::kHex: return static_cast<unsigned char>(kHexDigits[(data[i / 2] >> (i % 2 ? 0 : 4)) & 15]);
    case Encoding::kWide: break;
    }
    char32_t unit;
    std::memcpy(&unit, data + i * sizeof unit, sizeof unit);
    return unit;
}

bool TextBlocks::Units::equals(std::wstring_view text) const
{
    if (encoding == Encoding::kByte)
    {
        // The texts a lookup compares are mostly equal (their hashes are):
        // eight characters at a time, the differences are gathered rather
        // than tested one by one.
        constexpr std::size_t kRun = 8;
        std::size_t i = 0;
        for (; i + kRun <= length; i += kRun)
        {
            char32_t difference = 0;
            for (std::size_t j = 0; j < kRun; ++j)
                difference |= static_cast<char32_t>(text[i + j]) ^ data[i + j];
            if (difference != 0)
                return false;
        }
        return std::equal(text.begin() + i, text.end(), data + i,
                          [](wchar_t c, unsigned char unit) { return static_cast<char32_t>(c) == unit; });
    }
    for (std::size_t i = 0; i < length; ++i)
        if (at(i) != static_cast<char32_t>(text[i]))
            return false;
    return true;
}

unsigned char* TextArena::reserve(std::size_t bytes, std::uint32_t& handle)
{
    const bool large = bytes > kBlockSize;
    if (large || m_nUsed + bytes > kBlockSize)
    {
        if (m_blocks.size() >= kMaxBlocks)
            throw std::length_error("The index texts exceed 4 GiB");
        // Its count of owners apart: beside it, a block would take the next size class.
        m_blocks.emplace_back(std::make_unique_for_overwrite<unsigned char[]>(large ? bytes : kBlockSize));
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

std::uint32_t TextArena::store(std::wstring_view units, std::uint32_t prefix, std::size_t length)
{
    const bool hex = std::all_of(units.begin(), units.end(), IsHexDigit);
    const bool wide = std::any_of(units.begin(), units.end(), [](wchar_t c) { return static_cast<char32_t>(c) > 0xFF; });
    const std::size_t unitBytes = hex ? (units.size() + 1) / 2 : units.size() * (wide ? sizeof(char32_t) : 1);
    const std::uint32_t header = static_cast<std::uint32_t>(length << kFlagBits) | (wide ? kWide : 0) | (hex ? kHex : 0) |
                                 (prefix ? kPrefixed : 0);
    std::uint32_t handle = 0;
    unsigned char* at = reserve(sizeof header + (prefix ? sizeof prefix : 0) + unitBytes, handle);
    std::memcpy(at, &header, sizeof header);
    at += sizeof header;
    if (prefix)
    {
        std::memcpy(at, &prefix, sizeof prefix);
        at += sizeof prefix;
    }
    if (hex)
    {
        std::fill_n(at, unitBytes, 0);
        for (std::size_t i = 0; i < units.size(); ++i)
        {
            const wchar_t c = units[i];
            const unsigned nibble = c <= L'9' ? unsigned(c - L'0') : unsigned(c - L'a' + 10);
            at[i / 2] |= static_cast<unsigned char>(nibble << (i % 2 ? 0 : 4));
        }
        return handle;
    }
    for (const wchar_t c : units)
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

std::uint32_t TextArena::add(std::wstring_view text)
{
    if (text.empty())
        return 0;
    if (text.size() > kMaxLength)
        throw std::length_error("An index text is too long");
    return addShared(text, text.back() == L'/');
}

std::uint32_t TextArena::addShared(std::wstring_view text, bool folder)
{
    std::uint32_t hash = 0;
    if (folder)
    {
        hash = Hash(text);
        const std::uint32_t known = m_prefixes.find(hash, [&](std::uint32_t handle) { return equals(handle, text); });
        if (known != kNone)
            return known;
    }
    // The part up to the '/' before the last character; a folder of many
    // levels is stored whole, which bounds the parts of every text.
    const std::size_t slash = text.size() < 2 ? std::wstring_view::npos : text.rfind(L'/', text.size() - 2);
    std::uint32_t handle;
    if (slash == std::wstring_view::npos || slash + 1 < kMinPrefix ||
        (folder && static_cast<std::size_t>(std::count(text.begin(), text.end(), L'/')) > kMaxLevels))
        handle = store(text, 0, text.size());
    else
    {
        const std::uint32_t shared = addShared(text.substr(0, slash + 1), true);
        handle = store(text.substr(slash + 1), shared, text.size());
    }
    if (folder)
        m_prefixes.insert(hash, handle);
    return handle;
}

TextBlocks::Text TextBlocks::decode(std::uint32_t handle) const
{
    Text text;
    text.first = std::size(text.parts);
    // From the text out to its outermost folder, each level's own characters
    // (its length less its folder's).
    const auto header = [&](std::uint32_t h, const unsigned char*& at) {
        const std::uint32_t place = h - 1;
        at = m_blocks[place >> kPositionBits].get() + (place & (kBlockSize - 1));
        std::uint32_t bits;
        std::memcpy(&bits, at, sizeof bits);
        at += sizeof bits;
        return bits;
    };
    for (bool outer = false; handle != 0 && text.first > 0; outer = true)
    {
        const unsigned char* at;
        const std::uint32_t bits = header(handle, at);
        const std::size_t length = bits >> kFlagBits;
        if (!outer)
            text.length = length;
        const Encoding encoding = bits & kHex ? Encoding::kHex : bits & kWide ? Encoding::kWide : Encoding::kByte;
        std::uint32_t prefix = 0;
        std::size_t prefixLength = 0;
        if (bits & kPrefixed)
        {
            std::memcpy(&prefix, at, sizeof prefix);
            at += sizeof prefix;
            const unsigned char* ignored;
            prefixLength = header(prefix, ignored) >> kFlagBits;
        }
        text.parts[--text.first] = {at, length - prefixLength, encoding};
        handle = prefix;
    }
    return text;
}

CStdStr TextBlocks::text(std::uint32_t handle) const
{
    const Text text = decode(handle);
    CStdStr result(text.length, L'\0');
    std::size_t at = 0;
    for (std::size_t part = text.first; part < std::size(text.parts); ++part)
        for (std::size_t i = 0; i < text.parts[part].length; ++i)
            result[at++] = static_cast<wchar_t>(text.parts[part].at(i));
    return result;
}

bool TextBlocks::equals(std::uint32_t handle, std::wstring_view other) const
{
    const Text text = decode(handle);
    if (text.length != other.size())
        return false;
    // The last level first: the texts of one folder differ there.
    std::size_t end = other.size();
    for (std::size_t part = std::size(text.parts); part-- > text.first;)
    {
        const Units& units = text.parts[part];
        end -= units.length;
        if (!units.equals(other.substr(end, units.length)))
            return false;
    }
    return true;
}

std::uint32_t TextBlocks::hash(std::uint32_t handle) const
{
    const Text text = decode(handle);
    std::uint32_t h = kFnvBasis;
    for (std::size_t part = text.first; part < std::size(text.parts); ++part)
        h = Fnv(h, text.parts[part].length, [&](std::size_t i) { return text.parts[part].at(i); });
    return Mix(h);
}

std::uint32_t TextBlocks::Hash(std::wstring_view text)
{
    return Mix(Fnv(kFnvBasis, text.size(), [&](std::size_t i) { return static_cast<char32_t>(text[i]); }));
}

void TextArena::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_nLast = 0;
    m_nUsed = kBlockSize;
    m_nBytes = 0;
    m_prefixes.clear();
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

std::uint32_t RecordIndex::numberOf(LONG id) const
{
    const std::uint32_t* number = m_ids.find(static_cast<std::uint32_t>(id));
    return number ? *number : kNone;
}

RecordIndex::Record* RecordIndex::byId(LONG id) { return at(numberOf(id)); }

RecordIndex::Record* RecordIndex::first(Chain& chain, std::wstring_view text, std::uint32_t hash)
{
    if (text.empty())
        return nullptr;
    return at(chain.table.find(hash, [&](std::uint32_t n) { return m_texts.equals(m_records[n].*chain.text, text); }));
}

RecordIndex::Record* RecordIndex::firstByMd5(std::wstring_view md5)
{
    return first(m_md5, md5, store_index::TextArena::Hash(md5));
}
RecordIndex::Record* RecordIndex::firstByUri(std::wstring_view uriKey)
{
    return firstByUri(uriKey, store_index::TextArena::Hash(uriKey));
}
RecordIndex::Record* RecordIndex::firstByUri(std::wstring_view uriKey, std::uint32_t hash)
{
    return first(m_uri, uriKey, hash);
}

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
    m_ids.try_emplace(static_cast<std::uint32_t>(id), number);
    return &record;
}

bool RecordIndex::remove(LONG id)
{
    const std::uint32_t number = numberOf(id);
    if (number == kNone)
        return false;
    unlink(m_md5, number);
    unlink(m_uri, number);
    m_ids.erase(static_cast<std::uint32_t>(id));
    m_records[number] = Record{};
    m_free.push_back(number);
    return true;
}

std::vector<LONG> RecordIndex::ids() const
{
    std::vector<LONG> ids;
    ids.reserve(m_ids.size());
    m_ids.forEach([&](std::uint32_t, std::uint32_t n) { ids.push_back(m_records[n].m_nResourceId); });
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
