// The binary form of CXTree: UTF-16LE units, the magic "XTREE_B_001", then
// one-unit tags, the string ones followed by a zero-terminated string.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"

#include <bit>
#include <cstring>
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

}  // namespace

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
        for (char16_t unit : std::u16string_view(kMagic, kMagicUnits))
            buffer.appendUnit(unit);
        if (!m_header.empty()) {
            buffer.appendTaggedString(u'H', m_header);
        }
        buffer.appendUnit(u'C');
        WalkElements(
            m_root ? m_root->firstChild() : nullptr,
            [&](const CXTreeNode& node, std::size_t) {
                if (node.appendToByteBuffer(buffer))
                    return false;
                buffer.appendUnit(u'C');
                return true;
            },
            [&](const CXTreeNode&, std::size_t) { buffer.appendUnit(u'E'); }, [&] { buffer.appendUnit(u'S'); });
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
        removeAllElements();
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
                const auto [units, count] = reader.rawString();
                const CXTreeName* shared = InternXTreeNameUnits(units, count, name);
                CXTreeNode::Owned node = shared ? CXTreeNode::make(m_arena.get(), *shared)
                                                : CXTreeNode::make(m_arena.get(), name, CStdStr(), nullptr);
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
            case u'A':
                // Elements with attributes mostly have a few: one allocation for them.
                if (current->m_attributes.empty())
                    current->m_attributes.reserve(4);
                reader.string(current->m_attributes.emplace_back().first);
                openAttribute = current->m_attributes.size() - 1;
                break;
            case u'V':
                if (openAttribute == kNoAttribute)
                    reader.rawString();
                else
                    reader.string(current->m_attributes[openAttribute].second);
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
        if (!m_indexOnInsert)
            markStale();
        return complete;
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception in CXTree::parseBinary()");
        markStale();
        return false;
    }
}
