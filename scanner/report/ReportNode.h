// The report record of one resource (ReportNode) and the links between
// report records (Link), with their byte form in the site-map file.
//
// A site of 100,000 pages holds millions of links and column texts, so both
// records keep their texts compactly: URL texts are shared (SharedText),
// links live in sorted vectors, and "n/a" and numeric column texts are kept as
// values and formatted only when read. Every accessor gives the texts exactly
// as they were set.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"
#include "scanner/report/SharedText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace vt_reports {

// A bit set of up to 16 bits in two bytes (std::bitset takes eight): there
// are millions of links.
template <std::size_t N>
class SmallBits
{
    static_assert(N <= 16);

public:
    constexpr SmallBits() = default;
    // Bits above the width are dropped.
    constexpr explicit SmallBits(unsigned long long bits) : m_bits(static_cast<std::uint16_t>(bits & kMask)) {}
    constexpr bool test(std::size_t pos) const { return (m_bits >> pos) & 1u; }
    constexpr SmallBits& set(std::size_t pos, bool value = true)
    {
        m_bits = static_cast<std::uint16_t>(value ? m_bits | (1u << pos) : m_bits & ~(1u << pos));
        return *this;
    }
    constexpr SmallBits& reset(std::size_t pos) { return set(pos, false); }
    constexpr bool any() const { return m_bits != 0; }
    constexpr unsigned long to_ulong() const { return m_bits; }
    constexpr SmallBits& operator|=(const SmallBits& other)
    {
        m_bits = static_cast<std::uint16_t>(m_bits | other.m_bits);
        return *this;
    }
    constexpr bool operator==(const SmallBits& other) const = default;

private:
    static constexpr unsigned long long kMask = (1ull << N) - 1;
    std::uint16_t m_bits = 0;
};

using LinkAttributes = SmallBits<10>;
using ContentBits = SmallBits<13>;
using NodeAttributes = SmallBits<10>;
using DefectBits = SmallBits<13>;

// Link attribute bits.
enum : std::size_t { kLinkFragment = 0, kLinkExternal = 1, kLinkContained = 2, kLinkBroken = 7 };
// Node attribute bits.
enum : std::size_t {
    kNodeFragment = 0,
    kNodeHasRules = 3,
    kNodeStatus3 = 4,
    kNodeStatus4 = 5,
    kNodeStatus5 = 6,
    kNodeStatus6 = 8,
    kNodeOrphan = 9
};
// Defect bits.
enum : std::size_t {
    kDefectInternalNotFound = 1,
    kDefectExternalNotFound = 2,
    kDefectBrokenLink = 3,
    kDefectOrphan = 4,
    kDefectFailedRule = 5,
    kDefectMoved = 7,
    kDefectSlow = 9,
    kDefectBrokenAnchor = 10,
    kDefectHasBrokenAnchor = 11,
    kDefectNotVerified = 12
};
// Content bits; 12 is "active content".
enum : std::size_t { kContentForm = 0, kContentFrame = 1, kContentPassword = 7, kContentForbidden = 8, kContentActive = 12 };

// Column ids of the report lists.
enum ColumnId : int {
    kColPath = 0,
    kColFileName = 1,
    kColExtension = 2,
    kColHttpCode = 3,
    kColTitle = 4,
    kColAuthor = 5,
    kColBackground = 6,
    kColSize = 7,
    kColLastModified = 8,
    kColCreated = 9,
    kColTotalSize = 10,
    kColLinksIn = 11,
    kColLinksOut = 12,
    kColExternal = 13,
    kColAnchorsIn = 14,
    kColAnchorsOut = 15,
    kColSpeed288 = 16,
    kColSpeedIsdn = 17,
    kColSpeedT1 = 18,
    kColWidth = 19,
    kColHeight = 20,
    kColRuleName = 21,
    kColRuleType = 22,
    kColRuleValue = 23,
    kColDefect = 24,
    kColDefectInfo = 25,
    kColRedirection = 26,
    kColGenerator = 27,
    kFirstCustomColumn = 28,
    kColumnCount = 68
};

// The column titles of the built-in ids 0 to 27.
const wchar_t* ColumnTitle(int id);

// A small map from texts to values, in the order of the wide texts (code
// points): one block of its count and its sorted entries, allocated only
// when the map is not empty (fragment counts of hundreds of thousands of
// links). Its keys are shared texts, so that the fragment and meta tag names
// that thousands of pages repeat are held once. Iterating gives (text,
// value) pairs by value, with the texts as wide strings.
template <class Value>
class TextMap
{
public:
    struct Entry
    {
        SharedText key;
        Value value;
        bool operator==(const Entry& other) const = default;
    };
    using Entries = std::span<const Entry>;

    TextMap() = default;
    TextMap(const TextMap& other)
    {
        if (other.empty())
            return;
        m_pBlock = Allocate(other.size());
        std::uninitialized_copy(other.entries().begin(), other.entries().end(), m_pBlock->data());
        m_pBlock->size = other.m_pBlock->size;
    }
    TextMap(TextMap&& other) noexcept : m_pBlock(std::exchange(other.m_pBlock, nullptr)) {}
    TextMap& operator=(TextMap other) noexcept
    {
        std::swap(m_pBlock, other.m_pBlock);
        return *this;
    }
    ~TextMap() { clear(); }

    // The value of the key, null when absent.
    const Value* find(std::wstring_view key) const
    {
        const Entry* entry = locate(key);
        return entry ? &entry->value : nullptr;
    }
    // The value of the key, value-initialised when it was absent.
    Value& operator[](std::wstring_view key) { return slot(SharedText(key)).first; }
    Value& operator[](const SharedText& key) { return slot(key).first; }
    // Inserts unless the key is there already (the first value stays).
    bool emplace(std::wstring_view key, Value value)
    {
        auto [stored, added] = slot(SharedText(key));
        if (added)
            stored = std::move(value);
        return added;
    }
    bool empty() const { return size() == 0; }
    std::size_t size() const { return m_pBlock ? m_pBlock->size : 0; }
    void clear()
    {
        if (!m_pBlock)
            return;
        std::destroy_n(m_pBlock->data(), m_pBlock->size);
        ::operator delete(m_pBlock);
        m_pBlock = nullptr;
    }
    // Gives back the spare room of the block.
    void compact()
    {
        if (m_pBlock && m_pBlock->capacity > m_pBlock->size)
            regrow(m_pBlock->size);
    }
    // The entries in key order, keys and values as stored.
    Entries entries() const { return m_pBlock ? Entries(m_pBlock->data(), m_pBlock->size) : Entries(); }
    bool operator==(const TextMap& other) const { return std::ranges::equal(entries(), other.entries()); }

    class const_iterator
    {
    public:
        explicit const_iterator(const Entry* at) : m_at(at) {}
        auto operator*() const { return std::pair(m_at->key.wide(), Wide(m_at->value)); }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        bool operator==(const const_iterator& other) const = default;

    private:
        const Entry* m_at;
    };
    const_iterator begin() const { return const_iterator(entries().data()); }
    const_iterator end() const { return const_iterator(entries().data() + size()); }

private:
    struct Block
    {
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
        Entry* data() { return reinterpret_cast<Entry*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(Entry) == 0 && alignof(Entry) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    static Block* Allocate(std::size_t capacity)
    {
        Block* block = new (::operator new(sizeof(Block) + capacity * sizeof(Entry))) Block;
        block->capacity = static_cast<std::uint32_t>(capacity);
        return block;
    }
    // The entries moved into a block of that room.
    void regrow(std::size_t capacity)
    {
        Block* grown = Allocate(capacity);
        if (m_pBlock)
        {
            std::uninitialized_move_n(m_pBlock->data(), m_pBlock->size, grown->data());
            grown->size = m_pBlock->size;
            clear();
        }
        m_pBlock = grown;
    }

    static LONG Wide(LONG value) { return value; }
    static CStdStr Wide(const SharedText& value) { return value.wide(); }
    static bool Less(std::u16string_view a, std::u16string_view b) { return SharedText::codePointLess(a, b); }

    const Entry* locate(std::wstring_view key) const
    {
        if (empty())
            return nullptr;
        const std::u16string units = SharedText::toUtf16(key);
        const Entries all = entries();
        const auto it = std::lower_bound(all.begin(), all.end(), std::u16string_view(units),
                                         [](const Entry& e, std::u16string_view k) { return Less(e.key.utf16(), k); });
        return it != all.end() && it->key.utf16() == units ? &*it : nullptr;
    }
    // The stored value of the key, made when absent; true when it was made.
    std::pair<Value&, bool> slot(const SharedText& shared)
    {
        const std::u16string_view units = shared.utf16();
        const Entries all = entries();
        const auto at = std::lower_bound(all.begin(), all.end(), units, [](const Entry& e, std::u16string_view k) {
            return Less(e.key.utf16(), k);
        });
        const std::size_t n = static_cast<std::size_t>(at - all.begin());
        if (at != all.end() && at->key.utf16() == units)
            return {m_pBlock->data()[n].value, false};
        if (size() == (m_pBlock ? m_pBlock->capacity : 0))
            regrow(size() + size() / 2 + 1);
        // Shift the entries after n up by one, then place the new one.
        Entry* data = m_pBlock->data();
        const std::size_t count = m_pBlock->size;
        if (n == count)
            new (data + n) Entry{shared, Value{}};
        else
        {
            new (data + count) Entry(std::move(data[count - 1]));
            std::move_backward(data + n, data + count - 1, data + count);
            data[n] = Entry{shared, Value{}};
        }
        ++m_pBlock->size;
        return {data[n].value, true};
    }

    Block* m_pBlock = nullptr;
};

// Fragment texts of a link and how often each occurs; most links have none,
// and those pay for no map.
class FragmentCounts
{
public:
    void add(std::wstring_view text, LONG count) { m_counts[text] += count; }
    void add(const SharedText& text, LONG count) { m_counts[text] += count; }
    void set(std::wstring_view text, LONG count) { m_counts[text] = count; }
    // Adds the counts of another link's fragments.
    void merge(const FragmentCounts& other)
    {
        for (const auto& entry : other.m_counts.entries())
            m_counts[entry.key] += entry.value;
    }
    // 0 for a fragment the link does not have.
    LONG get(std::wstring_view text) const
    {
        const LONG* count = m_counts.find(text);
        return count ? *count : 0;
    }
    bool empty() const { return m_counts.empty(); }
    std::size_t size() const { return m_counts.size(); }
    void compact() { m_counts.compact(); }
    // (text, count) pairs in text order.
    const TextMap<LONG>& entries() const { return m_counts; }
    bool operator==(const FragmentCounts& other) const = default;

private:
    TextMap<LONG> m_counts;
};

// The meta tags of a page: lower-cased name to content.
using MetaTags = TextMap<SharedText>;

class Link
{
public:
    Link() = default;
    explicit Link(SharedText target) : target_(std::move(target)) {}

    void add_to_buffer(CDynBinBuffer& buffer) const;
    void read_from_buffer(CDynBinBuffer& buffer);
    bool operator==(const Link& other) const = default;

    LONG count_ = 0;
    LinkAttributes attributes_;
    SharedText target_;
    FragmentCounts fragments_;
};

// Links keyed by their target text, in key order. Links a caller appends
// with appendMerged join an earlier link of the same target when the map is
// next read (counts and fragment counts added, the later attributes kept),
// so that a page linked from every page of a site takes its inbound links in
// linear time.
class LinkMap
{
public:
    using const_iterator = std::vector<Link>::const_iterator;

    const Link* find(const SharedText& target) const;
    Link* find(const SharedText& target);
    // The link of that target, made with the target and nothing else when absent.
    Link& findOrInsert(const SharedText& target);
    // Inserts unless the target is there already (the first one stays).
    bool insertFirst(Link link);
    void appendMerged(Link link);
    // False when the map has no link of that target.
    bool erase(const SharedText& target);
    const_iterator begin() const
    {
        normalize();
        return m_links.begin();
    }
    const_iterator end() const
    {
        normalize();
        return m_links.end();
    }
    std::size_t size() const
    {
        normalize();
        return m_links.size();
    }
    bool empty() const { return m_links.empty(); }
    void reserve(std::size_t count) { m_links.reserve(count); }
    // Merges what was appended and gives back the spare room of the list
    // and its fragment counts (there are hundreds of thousands of nodes).
    void compact()
    {
        normalize();
        if (m_links.capacity() > m_links.size())
            m_links.shrink_to_fit();
        for (Link& link : m_links)
            link.fragments_.compact();
    }
    void clear()
    {
        m_links.clear();
        m_nSorted = 0;
    }
    bool operator==(const LinkMap& other) const;

private:
    void normalize() const;

    mutable std::vector<Link> m_links;
    mutable std::size_t m_nSorted = 0;  // the sorted, merged prefix
};

// The column texts of a node, kept sparse: a text, a number formatted as
// "%d" or "%.2f" when read, or "n/a" (a bit: a node has a dozen).
class ColumnTexts
{
public:
    ColumnTexts() = default;
    explicit ColumnTexts(std::size_t count) : m_nCount(static_cast<std::uint32_t>(count)) {}

    std::size_t size() const { return m_nCount; }
    void resize(std::size_t count);
    CStdStr text(int id) const;
    // The text as CDynBinBuffer::appendString writes it, without making it.
    void appendText(CDynBinBuffer& buffer, int id) const;
    // Texts are kept in their most compact form: "n/a" and whole numbers
    // in the plain decimal form as values.
    void set(int id, std::wstring_view text);
    void set(int id, const SharedText& text);
    // The text part of whole (a file name within a URL) is kept as a place
    // in it; the value it gives is the one set(id, part) keeps.
    void setPart(int id, const SharedText& whole, std::wstring_view part);
    void reserve(std::size_t cells) { m_cells.reserve(cells); }
    void compact()
    {
        if (m_cells.capacity() > m_cells.size())
            m_cells.shrink_to_fit();
    }
    void setNotApplicable(int id);
    void setNumber(int id, std::int64_t value);
    void setSeconds(int id, double value);  // "%.2f"
    void clear(int id);
    bool isEmpty(int id) const;
    bool operator==(const ColumnTexts& other) const;

private:
    enum class Kind : std::uint8_t { Text, NotApplicable, Number, Seconds, Part };
    // 16 bytes: a text, a part of a text (a file name within its node's URL
    // costs no text of its own), or a value.
    class Cell
    {
    public:
        explicit Cell(int cellId) : id(static_cast<std::uint16_t>(cellId)) {}
        Cell(const Cell& other) : id(other.id), kind(other.kind), offset(other.offset), length(other.length)
        {
            if (holdsText())
                new (&text) SharedText(other.text);
            else
                number = other.number;
        }
        Cell(Cell&& other) noexcept : id(other.id), kind(other.kind), offset(other.offset), length(other.length)
        {
            if (holdsText())
                new (&text) SharedText(std::move(other.text));
            else
                number = other.number;
        }
        Cell& operator=(Cell other) noexcept
        {
            swap(other);
            return *this;
        }
        ~Cell() { dropText(); }
        void swap(Cell& other) noexcept;

        bool holdsText() const { return kind == Kind::Text || kind == Kind::Part; }
        // A value of that kind (a text held is let go).
        void reset(Kind newKind)
        {
            dropText();
            kind = newKind;
            number = 0;
        }
        // The whole text, or the size units of it from first.
        void setText(SharedText whole);
        void setPart(SharedText whole, std::uint16_t first, std::uint16_t size);
        std::u16string_view units() const;

        std::uint16_t id;
        Kind kind = Kind::NotApplicable;
        std::uint16_t offset = 0;  // of a part
        std::uint16_t length = 0;
        union {
            std::int64_t number = 0;
            double seconds;
            SharedText text;
        };

    private:
        void dropText() noexcept
        {
            if (holdsText())
                text.~SharedText();
            kind = Kind::NotApplicable;
        }
    };
    static_assert(sizeof(Cell) == 16);
    // Empty, "n/a" and plain numbers as set keeps them; false for other texts.
    bool setValue(int id, std::wstring_view text);
    Cell* find(int id);
    const Cell* find(int id) const;
    Cell& put(int id, Kind kind);
    void erase(int id);
    static constexpr int kFlagged = 64;  // ids below this keep "n/a" as a bit

    std::vector<Cell> m_cells;  // by id
    std::uint64_t m_notApplicable = 0;
    std::uint32_t m_nCount = kColumnCount;
};

// One failed rule of a page: name, description, value.
struct FailedRule
{
    CStdStr name;
    CStdStr description;
    CStdStr value;
    bool operator==(const FailedRule& other) const = default;
};

// A container held only while it has something: most nodes have no failed
// rules and no broken anchors, and three empty containers would take 120
// bytes of each node. Reads see an empty container when none is held.
template <class Container>
class Sparse
{
public:
    using value_type = typename Container::value_type;
    using const_iterator = typename Container::const_iterator;
    using iterator = const_iterator;

    Sparse() = default;
    explicit Sparse(Container items) { *this = std::move(items); }
    Sparse(const Sparse& other) : m_pItems(other.empty() ? nullptr : std::make_unique<Container>(*other.m_pItems)) {}
    Sparse(Sparse&&) noexcept = default;
    Sparse& operator=(Sparse other) noexcept
    {
        m_pItems.swap(other.m_pItems);
        return *this;
    }
    Sparse& operator=(Container items)
    {
        m_pItems = items.empty() ? nullptr : std::make_unique<Container>(std::move(items));
        return *this;
    }

    const Container& get() const
    {
        static const Container none;
        return m_pItems ? *m_pItems : none;
    }
    operator const Container&() const { return get(); }
    // The container to change, made when none is held.
    Container& edit()
    {
        if (!m_pItems)
            m_pItems = std::make_unique<Container>();
        return *m_pItems;
    }

    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }
    bool empty() const { return !m_pItems || m_pItems->empty(); }
    std::size_t size() const { return m_pItems ? m_pItems->size() : 0; }
    void clear() { m_pItems.reset(); }
    const value_type& operator[](std::size_t index) const { return get()[index]; }
    template <class Key>
    auto equal_range(const Key& key) const
    {
        return get().equal_range(key);
    }
    template <class... Args>
    auto emplace(Args&&... args)
    {
        return edit().emplace(std::forward<Args>(args)...);
    }
    template <class Item>
    auto insert(Item&& item)
    {
        return edit().insert(std::forward<Item>(item));
    }
    void push_back(value_type item) { edit().push_back(std::move(item)); }
    bool operator==(const Sparse& other) const { return get() == other.get(); }
    friend bool operator==(const Sparse& a, const Container& b) { return a.get() == b; }

private:
    std::unique_ptr<Container> m_pItems;
};

// Where the outbound links (their count first) lie in a node's bytes, found
// without reading anything else; false when the bytes end before them.
bool OutboundPlaces(const BYTE* data, DWORD size, DWORD& at, DWORD& end);
// The same for the outbound and inbound links together (each list's count first).
bool LinkPlaces(const BYTE* data, DWORD size, DWORD& at, DWORD& end);

class ReportNode
{
public:
    ReportNode() = default;
    ReportNode(const ReportNode& other) = default;
    ReportNode(ReportNode&& other) noexcept = default;
    ReportNode& operator=(const ReportNode& other)
    {
        ReportNode copy(other);
        swap(copy);
        return *this;
    }
    ReportNode& operator=(ReportNode&& other) noexcept = default;
    void swap(ReportNode& other) noexcept;

    void add_to_buffer(CDynBinBuffer& buffer) const;
    // The bytes of a copy of the node with the column texts column gives and
    // the defect bits defects: a problem row written without the copy.
    void add_to_buffer(CDynBinBuffer& buffer, const std::function<CStdStr(int id)>& column, DefectBits defects) const;
    void read_from_buffer(CDynBinBuffer& buffer);
    // A node finished from its stored bytes writes its outbound links as
    // they were stored: it reads them neither into outbound_ nor into
    // contained_, and gives where they lie in the bytes (false: the bytes
    // are not a node's). The bytes are the whole buffer.
    bool read_from_buffer(CDynBinBuffer& buffer, DWORD& outboundAt, DWORD& outboundEnd);
    void add_to_buffer(CDynBinBuffer& buffer, std::span<const BYTE> storedOutbound) const;
    // A node read for a problem row leaves all its links in its bytes (the
    // pages every page links to hold thousands), and gives where they lie;
    // a row's bytes are then written with them as they were stored.
    bool read_without_links(CDynBinBuffer& buffer, DWORD& linksAt, DWORD& linksEnd);
    void add_to_buffer(CDynBinBuffer& buffer, const std::function<CStdStr(int id)>& column, DefectBits defects,
                       std::span<const BYTE> storedLinks) const;
    // Only the texts a report row shows (key, URL, columns, extras, meta
    // tags), the first part of the bytes; links and the rest are left as they are.
    void read_texts_from_buffer(CDynBinBuffer& buffer);
    bool operator==(const ReportNode& other) const = default;

    CStdStr key() const { return key_.wide(); }
    CStdStr url() const { return url_.wide(); }
    CStdStr column(int id) const { return columns_.text(id); }
    CStdStr extra(int index) const { return extras_[index].wide(); }
    // The outbound links whose attribute bit 2 is set, in the order added;
    // contained_ names them by target, so copies refer to their own links.
    std::vector<const Link*> containedLinks() const;
    // What follows the outbound links in the bytes.
    void read_after_outbound(CDynBinBuffer& buffer);
    // What follows the inbound links.
    void read_after_links(CDynBinBuffer& buffer);
    // All but the outbound links (and the inbound too when inboundToo), which
    // are left where at and end say.
    bool read_apart(CDynBinBuffer& buffer, bool inboundToo, DWORD& at, DWORD& end);

    SharedText key_;
    SharedText url_;
    ColumnTexts columns_;
    std::array<SharedText, 3> extras_;  // "connect_failure", "attributes", "md5"
    MetaTags metaTags_;
    LinkMap outbound_;
    std::vector<SharedText> contained_;
    LinkMap inbound_;
    LONG inboundCount_ = 0;
    LONG inboundAnchorCount_ = 0;
    LONG outboundCount_ = 0;
    LONG outboundAnchorCount_ = 0;
    LONG externalCount_ = 0;
    LONG status_ = 0;
    LONG location_ = 0;
    LONG kind_ = 0;
    ContentBits contents_;
    NodeAttributes attributes_;
    DefectBits defects_;
    Sparse<std::vector<FailedRule>> failedSentrels_;
    Sparse<std::multimap<CStdStr, CStdStr>> brokenAnchors_;
    Sparse<std::set<CStdStr>> missingAnchors_;
};

}  // namespace vt_reports
