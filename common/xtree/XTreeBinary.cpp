// The binary form of CXTree: UTF-16LE units, the magic "XTREE_B_001", then
// one-unit tags, the string ones followed by a zero-terminated string.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace {

constexpr char16_t kMagic[] = u"XTREE_B_001";
constexpr std::size_t kMagicUnits = 11;
constexpr DWORD kBytesPerElement = 96;

// Reads little-endian units from a byte block.
class UnitReader
{
public:
    UnitReader(const void* data, std::size_t byteLength)
        : m_bytes(static_cast<const BYTE*>(data)), m_units(data ? byteLength / 2 : 0)
    {
    }
    bool atEnd() const { return m_pos >= m_units; }
    char16_t peek() const { return unit(m_pos); }
    char16_t next() { return unit(m_pos++); }
    // Decodes the string up to its zero unit (or the end of the data) into
    // out, straight from the units, and moves past it.
    void string(std::wstring& out)
    {
        const auto [units, count] = rawString();
        kirva::Utf16LEToWide(units, 2 * count, out);
    }
    // The units of the string, undecoded.
    std::pair<const BYTE*, std::size_t> rawString()
    {
        const BYTE* units = m_bytes + 2 * m_pos;
        const std::size_t count = kirva::Utf16LEUnitsBeforeZero(units, m_units - m_pos);
        m_pos += count < m_units - m_pos ? count + 1 : count;
        return {units, count};
    }
    std::size_t size() const { return m_units; }
    // True, and past it, when the record whose tag was just read is that
    // name's record (its tag, units and zero unit): compared in place,
    // without measuring the string first.
    bool skipName(const CXTreeName& name)
    {
        const std::size_t units = name.units.size() / 2 + 2;
        if (m_units - m_pos + 1 < units || std::memcmp(m_bytes + 2 * (m_pos - 1), name.record.data(), 2 * units) != 0)
            return false;
        m_pos += units - 1;
        return true;
    }

private:
    char16_t unit(std::size_t i) const
    {
        if constexpr (std::endian::native == std::endian::little) {
            char16_t u;
            std::memcpy(&u, m_bytes + 2 * i, 2);
            return u;
        } else {
            return static_cast<char16_t>(m_bytes[2 * i] | (m_bytes[2 * i + 1] << 8));
        }
    }
    const BYTE* m_bytes;
    std::size_t m_units;
    std::size_t m_pos = 0;
};

unsigned char* PutUnit(unsigned char* out, char16_t unit)
{
    out[0] = static_cast<unsigned char>(unit & 0xFF);
    out[1] = static_cast<unsigned char>(unit >> 8);
    return out + 2;
}

// A string record: the tag, the text's units and a zero unit.
unsigned char* PutText(unsigned char* out, char16_t tag, std::wstring_view text)
{
    return PutUnit(kirva::WriteUtf16LE(text, PutUnit(out, tag)), 0);
}

// The room of a string record at most: a text's character takes two units
// when it is beyond U+FFFF.
std::uint64_t TextRoom(std::wstring_view text) { return 4 + 4 * static_cast<std::uint64_t>(text.size()); }

// Writes records straight into a buffer's block: room for an element's
// records is made once, then they are stored without a check a unit. What
// was written becomes the buffer's data when the writer goes, after a
// failure too (the records complete by then).
class BinaryOut
{
public:
    explicit BinaryOut(CDynBinBuffer& buffer) : m_buffer(buffer), m_written(buffer.size()) {}
    BinaryOut(const BinaryOut&) = delete;
    BinaryOut& operator=(const BinaryOut&) = delete;
    ~BinaryOut() { m_buffer.setSize(m_written); }

    // Where that many bytes can be written behind the data; done() then
    // takes the end of what was.
    unsigned char* room(std::uint64_t bytes)
    {
        if (m_written + bytes > m_buffer.capacity())
            grow(m_written + bytes);
        return m_buffer.data() + m_written;
    }
    void done(const unsigned char* end) { m_written = static_cast<DWORD>(end - m_buffer.data()); }
    void unit(char16_t unit) { done(PutUnit(room(2), unit)); }

private:
    void grow(std::uint64_t need)
    {
        // As the buffer grows when appended to: half again, 64 bytes at least.
        constexpr std::uint64_t kLargest = std::numeric_limits<DWORD>::max() - 2;
        if (need > kLargest)
            throw std::bad_alloc();
        const std::uint64_t grown = std::max<std::uint64_t>({need, 64, m_buffer.capacity() / 2 * 3});
        m_buffer.setSize(m_written);  // the bytes the new block keeps
        m_buffer.reserve(static_cast<DWORD>(std::min(grown, kLargest)));
    }

    CDynBinBuffer& m_buffer;
    DWORD m_written;
};

}  // namespace

inline std::size_t CXTreeNode::binaryStartRoom() const
{
    const CXTreeName* shared = sharedName();
    std::uint64_t bytes = (shared ? shared->record.size() : TextRoom(name())) + TextRoom(m_strText) + 4;
    if (m_pAttributes)
        for (const auto& [name, value] : *m_pAttributes)
            bytes += TextRoom(name) + TextRoom(value);
    return bytes;
}

unsigned char* CXTreeNode::writeBinaryStart(unsigned char* out, bool& complete) const
{
    // The fields are taken before the first byte is stored: a store through
    // a byte pointer could change any of them, as far as the compiler knows.
    const CXTreeName* shared = sharedName();
    const std::wstring_view text = m_strText;
    const XTreeAttributes* attributes = m_pAttributes.get();
    const bool hasChildren = firstChild() != nullptr;
    if (shared) {
        // A shared name keeps its record ready: copied a block at a time,
        // the padding behind it is written over next.
        const char* record = shared->record.data();
        const std::size_t blocks = shared->record.size();
        const std::size_t length = shared->units.size() + 4;
        for (std::size_t i = 0; i < blocks; i += 16)
            std::memcpy(out + i, record + i, 16);
        out += length;
    } else {
        out = PutText(out, u'N', name());
    }
    if (attributes)
        for (const auto& [name, value] : *attributes)
            out = PutText(PutText(out, u'A', name), u'V', value);
    complete = !text.empty() || !hasChildren;
    if (!text.empty())
        out = PutText(out, u'T', text);
    return complete ? PutUnit(out, u'E') : out;
}

bool CXTreeNode::appendToByteBuffer(CDynBinBuffer& buffer) const
{
    BinaryOut out(buffer);
    bool complete = false;
    out.done(writeBinaryStart(out.room(binaryStartRoom()), complete));
    return complete;
}

bool IsXTreeBinary(const void* data, std::size_t byteLength)
{
    UnitReader reader(data, byteLength);
    if (reader.size() < kMagicUnits)
        return false;
    for (std::size_t i = 0; i < kMagicUnits; ++i)
        if (reader.next() != kMagic[i])
            return false;
    return true;
}

void CXTree::getBinary(CDynBinBuffer& buffer) const
{
    try {
        std::optional<CRunTimeScope> scope;
        if (CKirvaRunTime::HasRunTime())
            scope.emplace(2, L"CXTree::SaveBinaryToFile()");
        if (buffer.capacity() < kBytesPerElement * m_count)
            buffer.reserve(kBytesPerElement * m_count);
        BinaryOut out(buffer);
        unsigned char* at = out.room(2 * kMagicUnits);
        for (char16_t unit : std::u16string_view(kMagic, kMagicUnits))
            at = PutUnit(at, unit);
        out.done(at);
        if (!m_header.empty())
            out.done(PutText(out.room(TextRoom(m_header)), u'H', m_header));
        out.unit(u'C');
        WalkElements(
            m_root ? m_root->firstChild() : nullptr,
            [&](const CXTreeNode& node, std::size_t) {
                bool complete = false;
                unsigned char* end = node.writeBinaryStart(out.room(node.binaryStartRoom()), complete);
                out.done(complete ? end : PutUnit(end, u'C'));
                return !complete;
            },
            [&](const CXTreeNode&, std::size_t) { out.unit(u'E'); }, [&] { out.unit(u'S'); });
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception caught in CXTree::getBinary()");
    }
}

bool CXTree::parseBinary(const void* data, std::size_t byteLength)
{
    if (!IsXTreeBinary(data, byteLength)) {
        CKirvaRunTime::Warning(kirva::log::CAT_ALL, L"Invalid binary content passed in to parseBinary()");
        return false;
    }
    try {
        recycleElements();
        CXTreeNode* current = ensureRoot();
        bool nextIsChild = true;
        std::size_t depth = 0;  // of the current element; the root's is 0
        CStdStr name;
        // The attribute that the last 'A' of the current element began: its
        // value is the next 'V'. (Names may repeat, so a name would not do.)
        constexpr std::size_t kNoAttribute = SIZE_MAX;
        std::size_t openAttribute = kNoAttribute;
        UnitReader reader(data, byteLength);
        for (std::size_t i = 0; i < kMagicUnits; ++i)
            reader.next();
        // The names of a record come in the same order row after row: the
        // name that followed the last element's name before is tried first.
        std::array<const CXTreeName*, 256> following{};
        const CXTreeName* previous = nullptr;
        bool complete = true;
        while (complete && !reader.atEnd()) {
            switch (reader.next()) {
            case u'H':
                reader.string(m_header);
                break;
            case u'C':
                nextIsChild = true;
                break;
            case u'S':
                nextIsChild = false;
                break;
            case u'N': {
                const bool asChild = nextIsChild || current == m_root.get();
                if (asChild && depth == kMaxTreeDepth) {
                    ReportTreeTooDeep(L"CXTree::parseBinary()");
                    removeAllElements();
                    m_header.clear();
                    markStale();
                    return false;
                }
                const CXTreeName*& guess =
                    following[(reinterpret_cast<std::uintptr_t>(previous) * 0x9E3779B97F4A7C15ull) >> 56];
                const CXTreeName* shared = guess;
                if (!shared || !reader.skipName(*shared)) {
                    const auto [units, count] = reader.rawString();
                    shared = guess = InternXTreeNameUnits(units, count, name);
                }
                previous = shared;
                CXTreeNode::Owned node = makeReadNode(shared, name);
                current = asChild ? current->adoptChild(std::move(node)) : current->adoptSibling(std::move(node));
                depth += asChild ? 1 : 0;
                ++m_count;
                // Elements come in document order: the index grows with them
                // instead of being rebuilt by a walk on the first lookup.
                if (m_indexOnInsert)
                    addToIndex(current);
                openAttribute = kNoAttribute;
                break;
            }
            case u'A': {
                // Elements with attributes mostly have a few: one allocation for them.
                XTreeAttributes& attributes = current->ownAttributes();
                if (attributes.empty())
                    attributes.reserve(4);
                reader.string(attributes.emplace_back().first);
                openAttribute = attributes.size() - 1;
                break;
            }
            case u'V':
                if (openAttribute == kNoAttribute)
                    reader.rawString();
                else
                    reader.string((*current->m_pAttributes)[openAttribute].second);
                openAttribute = kNoAttribute;
                break;
            case u'T':
                reader.string(current->m_strText);
                break;
            case u'E':
                // Of two adjacent ends the first closes the inner element.
                if (!reader.atEnd() && reader.peek() == u'E' && current != m_root.get()) {
                    current = current->parent();
                    --depth;
                }
                openAttribute = kNoAttribute;
                break;
            default:
                CKirvaRunTime::Error(L"Invalid tag type value in parseBinary()");
                complete = false;
            }
        }
        // The spares the record did not take go: a tree holds no more
        // than its elements need, whatever it held before.
        m_spares.clear();
        if (!m_indexOnInsert)
            markStale();
        return complete;
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception in CXTree::parseBinary()");
        m_spares.clear();
        markStale();
        return false;
    }
}

bool CXTreeBinaryRows::nameIs(const Leaf& leaf, std::wstring_view name) const
{
    if (leaf.nameUnits != name.size())
        return false;
    UnitReader reader(data + 2 * static_cast<std::size_t>(leaf.name), 2 * static_cast<std::size_t>(leaf.nameUnits));
    for (const wchar_t c : name)
        if (reader.next() != static_cast<char16_t>(c))
            return false;
    return true;
}

void CXTreeBinaryRows::text(const Leaf& leaf, std::wstring& out) const
{
    kirva::Utf16LEToWide(data + 2 * static_cast<std::size_t>(leaf.text), 2 * static_cast<std::size_t>(leaf.textUnits),
                         out);
}

std::u16string_view CXTreeBinaryRows::units(const Leaf& leaf) const
{
    static_assert(std::endian::native == std::endian::little);
    return {reinterpret_cast<const char16_t*>(data + 2 * static_cast<std::size_t>(leaf.text)), leaf.textUnits};
}

bool CutXTreeBinaryList(const void* data, std::size_t byteLength, std::wstring_view list, std::string& rest,
                        CXTreeBinaryRows& rows)
{
    rows.data = static_cast<const unsigned char*>(data);
    rows.rows = 0;
    rows.leaves.clear();
    rows.cutFrom = rows.cutTo = 0;
    if (!IsXTreeBinary(data, byteLength))
        return false;
    const BYTE* const bytes = static_cast<const BYTE*>(data);
    const std::size_t units = byteLength / 2;
    std::size_t at = kMagicUnits;
    const auto unit = [&](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    // A string record's units (null when it has no zero unit: not well formed).
    const auto string = [&]() -> std::pair<const BYTE*, std::size_t> {
        const BYTE* start = bytes + 2 * at;
        const std::size_t count = kirva::Utf16LEUnitsBeforeZero(start, units - at);
        if (count >= units - at)
            return {nullptr, 0};
        at += count + 1;
        return {start, count};
    };
    const auto unitsOf = [&](const BYTE* start) { return static_cast<std::uint32_t>((start - bytes) / 2); };
    const auto isList = [&](const std::pair<const BYTE*, std::size_t>& name) {
        if (name.second != list.size())
            return false;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (static_cast<char16_t>(bytes[name.first - bytes + 2 * i] | (bytes[name.first - bytes + 2 * i + 1] << 8)) !=
                static_cast<char16_t>(list[i]))
                return false;
        return true;
    };
    // The tags are followed as parseBinary follows them: an element is a
    // child after 'C', a sibling after 'S', and of two adjacent ends the
    // first closes the inner element.
    bool nextIsChild = true;
    std::size_t depth = 0;
    std::size_t listDepth = 0;  // 0: the list not met yet
    bool inListHead = false;    // between the list's name and its 'C'
    std::size_t cutFrom = 0;    // the list's 'C'
    bool lastIsLeaf = false;    // the last element is a child of a row
    while (at < units) {
        const std::size_t tagAt = at;
        const char16_t tag = unit(at++);
        if (inListHead && tag != u'A' && tag != u'V' && tag != u'C')
            return false;  // a list without children (or with a text)
        switch (tag) {
        case u'H':
        case u'A':
        case u'V':
            if (!string().first)
                return false;
            break;
        case u'C':
            nextIsChild = true;
            if (inListHead) {
                inListHead = false;
                cutFrom = tagAt;
            }
            break;
        case u'S':
            nextIsChild = false;
            break;
        case u'N': {
            const auto name = string();
            if (!name.first)
                return false;
            depth += nextIsChild || depth == 0 ? 1 : 0;
            lastIsLeaf = false;
            if (listDepth == 0) {
                if (isList(name)) {
                    listDepth = depth;
                    inListHead = true;
                }
            } else if (depth == listDepth + 1) {
                ++rows.rows;
            } else if (depth == listDepth + 2) {
                rows.leaves.push_back({rows.rows - 1, unitsOf(name.first), static_cast<std::uint32_t>(name.second), 0, 0});
                lastIsLeaf = true;
            }
            break;
        }
        case u'T': {
            const auto text = string();
            if (!text.first)
                return false;
            if (lastIsLeaf) {
                rows.leaves.back().text = unitsOf(text.first);
                rows.leaves.back().textUnits = static_cast<std::uint32_t>(text.second);
            }
            break;
        }
        case u'E': {
            const bool up = at < units && unit(at) == u'E' && depth > 0;
            if (up)
                --depth;
            lastIsLeaf = false;
            // The end that brings the walk back to the list's depth is its
            // last row's; the list's own end is the next unit.
            if (cutFrom != 0 && up && depth == listDepth) {
                const std::size_t after = at + 1;
                rows.cutFrom = static_cast<std::uint32_t>(cutFrom);
                rows.cutTo = static_cast<std::uint32_t>(at);
                rest.assign(reinterpret_cast<const char*>(bytes), 2 * cutFrom);
                rest.append(reinterpret_cast<const char*>(bytes) + 2 * at, 2);
                rest.append(reinterpret_cast<const char*>(bytes) + 2 * after, byteLength - 2 * after);
                return rows.rows > 0;
            }
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

bool PutXTreeBinaryListBack(const void* rest, std::size_t byteLength, std::wstring_view list,
                            const CXTreeBinaryRows& rows, std::string& whole)
{
    whole.clear();
    if (!rows.data || rows.cutTo <= rows.cutFrom || !IsXTreeBinary(rest, byteLength))
        return false;
    const BYTE* const bytes = static_cast<const BYTE*>(rest);
    const std::size_t units = byteLength / 2;
    std::size_t at = kMagicUnits;
    const auto unit = [&](std::size_t i) { return static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    // Past a string record; false when it has no zero unit.
    const auto skipString = [&]() {
        const std::size_t count = kirva::Utf16LEUnitsBeforeZero(bytes + 2 * at, units - at);
        if (count >= units - at)
            return false;
        at += count + 1;
        return true;
    };
    const auto isList = [&](std::size_t from) {
        if (from + list.size() >= units || unit(from + list.size()) != 0)
            return false;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (unit(from + i) != static_cast<char16_t>(list[i]))
                return false;
        return true;
    };
    // Every tag but 'N' of the list is passed over as CutXTreeBinaryList
    // does; the list's name is followed by its attributes, then its end.
    bool inListHead = false;
    while (at < units) {
        const std::size_t tagAt = at;
        const char16_t tag = unit(at++);
        if (inListHead && tag != u'A' && tag != u'V') {
            if (tag != u'E')
                return false;  // the list has children or a text
            const char* const put = reinterpret_cast<const char*>(rows.data);
            whole.reserve(byteLength + 2 * static_cast<std::size_t>(rows.cutTo - rows.cutFrom));
            whole.assign(reinterpret_cast<const char*>(bytes), 2 * tagAt);
            whole.append(put + 2 * static_cast<std::size_t>(rows.cutFrom),
                         2 * static_cast<std::size_t>(rows.cutTo - rows.cutFrom));
            whole.append(reinterpret_cast<const char*>(bytes) + 2 * tagAt, byteLength - 2 * tagAt);
            return true;
        }
        switch (tag) {
        case u'H':
        case u'A':
        case u'V':
        case u'T':
            if (!skipString())
                return false;
            break;
        case u'C':
        case u'S':
        case u'E':
            break;
        case u'N': {
            const std::size_t name = at;
            if (!skipString())
                return false;
            inListHead = isList(name);
            break;
        }
        default:
            return false;
        }
    }
    return false;
}
