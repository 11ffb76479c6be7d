// The scan store's in-memory indexes: one small record per resource (its
// numbers, and where its MD5 and URI key texts are), found by resource id, by
// MD5 text and by URI key. Records with equal texts are chained in insertion
// order and share one copy of the text; the lookups by text are
// open-addressing hash tables of record numbers, the one by id a vector of
// them. A resource costs about 40 bytes of record, 25 of table slots and its
// texts once (a digest half a byte a character, an address the part after
// its folder).
#pragma once

#include "common/util/NumberMap.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace store_index {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// An open-addressing hash table of numbers (record numbers, text handles)
// whose keys live elsewhere: a slot holds a number and its key's hash. Linear probing, at most
// four fifths full, and deletion by shifting the later slots back (no
// tombstones).
class NumberTable
{
public:
    // The number whose key `same(number)` accepts, or kNone.
    template <class Same>
    std::uint32_t find(std::uint32_t hash, Same same) const
    {
        if (m_slots.empty())
            return kNone;
        for (std::size_t i = hash & mask();; i = (i + 1) & mask())
        {
            const Slot& slot = m_slots[i];
            if (slot.number == kNone)
                return kNone;
            if (slot.hash == hash && same(slot.number))
                return slot.number;
        }
    }
    // Adds a number whose key is not in the table.
    void insert(std::uint32_t hash, std::uint32_t number);
    // The slot of `number` (in the table under `hash`) takes `by`, of the same key.
    void replace(std::uint32_t hash, std::uint32_t number, std::uint32_t by);
    void erase(std::uint32_t hash, std::uint32_t number);
    template <class Visit>
    void forEach(Visit visit) const
    {
        for (const Slot& slot : m_slots)
            if (slot.number != kNone)
                visit(slot.number);
    }
    std::size_t size() const { return m_nUsed; }
    std::size_t memory() const { return m_slots.capacity() * sizeof(Slot); }
    void clear();

private:
    struct Slot
    {
        std::uint32_t number = kNone;
        std::uint32_t hash = 0;
    };
    std::size_t mask() const { return m_slots.size() - 1; }
    std::size_t locate(std::uint32_t hash, std::uint32_t number) const;
    void grow();

    std::vector<Slot> m_slots;
    std::size_t m_nUsed = 0;
};

// Texts written once and never moved, addressed by a 32-bit handle (0: the
// empty text). A text whose characters are all lowercase hex digits (a
// digest) takes half a byte a character, one of characters below 0x100 a
// byte, any other four. A text with a '/' past its first kMinPrefix
// characters (an address) shares the part up to its last '/' (its folder)
// with the other texts of that part: it holds the handle of one copy. A
// folder shares its own folder alike, up to kMaxLevels levels: the folders
// of a site's addresses differ mostly in their last level, and an off-site
// address's folder is mostly its own but for its host.
//
// TextBlocks reads them; a copy of it shares the blocks, so that it reads
// the texts written before it was made without a lock while the arena that
// wrote them goes on adding others (or is cleared).
class TextBlocks
{
public:
    CStdStr text(std::uint32_t handle) const;
    bool equals(std::uint32_t handle, std::wstring_view text) const;
    // The hash of the text, as Hash(text) gives it.
    std::uint32_t hash(std::uint32_t handle) const;
    static std::uint32_t Hash(std::wstring_view text);

protected:
    static constexpr unsigned kPositionBits = 18;
    static constexpr std::size_t kBlockSize = std::size_t(1) << kPositionBits;  // 256 KiB
    enum class Encoding : unsigned char { kByte, kWide, kHex };
    // Characters as stored.
    struct Units
    {
        const unsigned char* data;
        std::size_t length;
        Encoding encoding;
        char32_t at(std::size_t i) const;
        bool equals(std::wstring_view text) const;  // of the same length
    };
    // A folder of more levels is stored whole: a text has at most one part
    // more than that.
    static constexpr std::size_t kMaxLevels = 15;
    // The text's parts, its outermost folder's first.
    struct Text
    {
        Units parts[kMaxLevels + 1];  // from `first` on
        std::size_t first = 0;
        std::size_t length = 0;
    };
    Text decode(std::uint32_t handle) const;

    // A text larger than a block has a block of its own.
    std::vector<std::shared_ptr<unsigned char[]>> m_blocks;
};

class TextArena : public TextBlocks
{
public:
    TextArena();
    std::uint32_t add(std::wstring_view text);
    // The texts added so far, to be read elsewhere.
    TextBlocks blocks() const { return *this; }
    std::size_t memory() const { return m_nBytes + m_prefixes.memory(); }
    void clear();

private:
    static constexpr std::size_t kMinPrefix = 8;
    std::uint32_t store(std::wstring_view units, std::uint32_t prefix, std::size_t length);
    // The text with its folder shared; a folder's text ends in '/'.
    std::uint32_t addShared(std::wstring_view text, bool folder);
    unsigned char* reserve(std::size_t bytes, std::uint32_t& handle);

    std::size_t m_nLast = 0;  // the block being filled
    std::size_t m_nUsed = kBlockSize;  // bytes used in it (full: none yet)
    std::size_t m_nBytes = 0;
    NumberTable m_prefixes;  // the handles of the shared prefixes
};

}  // namespace store_index

// A resource's numbers in the index: a snapshot taken when its record was
// inserted or last written, except the cache slot, which the store keeps
// current (-1: only on disk). The file size lets the report build sum a
// page's contained files without loading their records.
struct ResourceNumbers
{
    LONG m_nResourceId = 0;
    LONG m_nParent = 0;
    LONG m_nLocation = 0;
    LONG m_nStatus = 0;
    LONG m_nCacheSlot = -1;
    LONG m_nFileSize = 0;
};

class RecordIndex
{
public:
    struct Record : ResourceNumbers
    {
        std::uint32_t m_md5 = 0;  // text handles
        std::uint32_t m_uriKey = 0;
        std::uint32_t m_nextMd5 = store_index::kNone;  // the next record of equal text
        std::uint32_t m_nextUri = store_index::kNone;
    };
    struct Memory
    {
        std::size_t records, texts, ids, md5, uri;
        std::size_t total() const { return records + texts + ids + md5 + uri; }
    };

    // The new record of the id, or null when the id is indexed already.
    // Empty texts are not indexed.
    Record* add(LONG id, std::wstring_view md5, std::wstring_view uriKey);
    bool remove(LONG id);
    Record* byId(LONG id);
    // The first inserted record of that text, then the later ones.
    Record* firstByMd5(std::wstring_view md5);
    Record* firstByUri(std::wstring_view uriKey);
    // The same with the key's hash made beforehand (TextBlocks::Hash).
    Record* firstByUri(std::wstring_view uriKey, std::uint32_t hash);
    Record* nextByMd5(const Record& record) { return at(record.m_nextMd5); }
    Record* nextByUri(const Record& record) { return at(record.m_nextUri); }
    CStdStr text(std::uint32_t handle) const { return m_texts.text(handle); }
    // The texts of the records so far, read by their handles without the index.
    store_index::TextBlocks texts() const { return m_texts.blocks(); }

    // Every record, in no order.
    template <class Visit>
    void forEach(Visit visit)
    {
        m_ids.forEach([&](std::uint32_t, std::uint32_t number) { visit(m_records[number]); });
    }
    std::vector<LONG> ids() const;  // ascending
    std::size_t size() const { return m_ids.size(); }
    Memory memory() const;
    void clear();

private:
    struct Chain
    {
        store_index::NumberTable table;
        std::uint32_t Record::*text;
        std::uint32_t Record::*next;
    };
    Record* at(std::uint32_t number) { return number == store_index::kNone ? nullptr : &m_records[number]; }
    std::uint32_t numberOf(LONG id) const;
    Record* first(Chain& chain, std::wstring_view text, std::uint32_t hash);
    void link(Chain& chain, std::uint32_t number, std::wstring_view text);
    void unlink(Chain& chain, std::uint32_t number);

    std::deque<Record> m_records;  // by number; a removed record's number is reused
    std::vector<std::uint32_t> m_free;
    store_index::TextArena m_texts;
    NumberMap<std::uint32_t> m_ids;  // record numbers by id (as unsigned: negative ones are hashed)
    Chain m_md5{{}, &Record::m_md5, &Record::m_nextMd5};
    Chain m_uri{{}, &Record::m_uriKey, &Record::m_nextUri};
};
