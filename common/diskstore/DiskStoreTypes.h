// The records of a disk store's index and free list, and the byte form their
// fields take in the store and journal files (little-endian, no padding).
#pragma once

#include "common/util/NumberMap.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct DiskStoreRecord
{
    std::int64_t position = 0;  // file position of the block
    std::uint32_t capacity = 0;  // bytes reserved for it
};

struct DiskStoreEntry
{
    std::int64_t position = 0;
    std::uint32_t capacity = 0;
    std::uint32_t size = 0;  // bytes of the stored buffer
};

// The entries by key. Keys are UTF-16 texts; a key whose last run of digits
// is the decimal form of a number below 2^32 (no leading zero) is kept as
// that number in the family of keys of its text before and after the digits:
// a record key ("12") and a report node's ("rn(12)") are most of a large
// site's hundreds of thousands of keys. The walks give every key as its text.
class DiskStoreIndex
{
public:
    DiskStoreEntry* find(std::u16string_view key);
    const DiskStoreEntry* find(std::u16string_view key) const;
    bool contains(std::u16string_view key) const { return find(key) != nullptr; }
    // The key's entry, and whether it was added (it was not there).
    std::pair<DiskStoreEntry*, bool> try_emplace(std::u16string_view key, const DiskStoreEntry& entry);
    void erase(std::u16string_view key);
    // Removes every entry for which drop(key, entry) is true.
    void eraseIf(const std::function<bool(std::u16string_view, const DiskStoreEntry&)>& drop);
    // In no particular order, or in the order of the keys' UTF-16 code units.
    void forEach(const std::function<void(std::u16string_view, const DiskStoreEntry&)>& visit) const;
    void forEachInKeyOrder(const std::function<void(std::u16string_view, const DiskStoreEntry&)>& visit) const;
    std::size_t size() const;
    // The memory held, estimated.
    std::size_t memory() const;

private:
    struct Family
    {
        std::u16string prefix;
        std::u16string suffix;  // holds no digit
        NumberMap<DiskStoreEntry> entries;
        // The key text of a number of the family, in `text`.
        void keyText(std::uint32_t number, std::u16string& text) const;
    };
    // A family is made for the first key of its form; past kMaxFamilies
    // (arbitrary names with digits), keys of new forms are names, except
    // the record keys, which always have theirs.
    static constexpr std::size_t kMaxFamilies = 16;
    const Family* familyOf(std::u16string_view prefix, std::u16string_view suffix) const;

    std::vector<Family> m_families;
    std::unordered_map<std::u16string, DiskStoreEntry> m_names;
};

namespace diskstore {

// Where the first block of a store starts: signature and index position.
constexpr std::int64_t kFirstBlock = 29;

class ByteWriter
{
public:
    void u8(std::uint8_t v) { m_bytes.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i64(std::int64_t v) { raw(&v, sizeof v); }
    // A count of UTF-16 units followed by the units.
    void text(std::u16string_view s)
    {
        u32(static_cast<std::uint32_t>(s.size()));
        raw(s.data(), s.size() * sizeof(char16_t));
    }
    void raw(const void* data, std::size_t size) { m_bytes.append(static_cast<const char*>(data), size); }
    const std::string& bytes() const { return m_bytes; }
    std::string& bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

// Reads the same forms back; throws std::out_of_range when the data ends early.
class ByteReader
{
public:
    ByteReader(const char* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t u8() { return static_cast<std::uint8_t>(*take(1)); }
    std::uint32_t u32() { return value<std::uint32_t>(); }
    std::int64_t i64() { return value<std::int64_t>(); }
    // The text stops at its first NUL unit.
    std::u16string text()
    {
        const std::uint32_t units = u32();
        if (units > remaining() / sizeof(char16_t))
            throw std::out_of_range("text beyond the data");
        std::u16string s(units, u'\0');
        std::memcpy(s.data(), take(units * sizeof(char16_t)), units * sizeof(char16_t));
        s.resize(std::char_traits<char16_t>::length(s.c_str()));
        return s;
    }
    std::size_t remaining() const { return m_size - m_used; }

private:
    template <class T>
    T value()
    {
        T v;
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    const char* take(std::size_t n)
    {
        if (n > remaining())
            throw std::out_of_range("read beyond the data");
        const char* at = m_data + m_used;
        m_used += n;
        return at;
    }
    const char* m_data;
    std::size_t m_size;
    std::size_t m_used = 0;
};

}  // namespace diskstore
