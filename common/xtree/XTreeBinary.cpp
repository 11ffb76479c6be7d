// The binary form of CXTree: UTF-16LE units, the magic "XTREE_B_001", then
// one-unit tags, the string ones followed by a zero-terminated string.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/xtree/XTree.h"
#include "platform/core/TextConv.h"

#include <optional>

namespace {

constexpr char16_t kMagic[] = u"XTREE_B_001";
constexpr std::size_t kMagicUnits = 11;
constexpr DWORD kBytesPerElement = 96;

void AppendUnit(CDynBinBuffer& buffer, char16_t unit)
{
    const BYTE bytes[2] = {static_cast<BYTE>(unit & 0xFF), static_cast<BYTE>(unit >> 8)};
    buffer.append(bytes, 2);
}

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
    // Up to the zero unit (or the end of the data).
    CStdStr string()
    {
        std::size_t end = m_pos;
        while (end < m_units && unit(end) != 0)
            ++end;
        CStdStr text(kirva::Utf16LEToWide(m_bytes + 2 * m_pos, 2 * (end - m_pos)));
        m_pos = end < m_units ? end + 1 : end;
        return text;
    }
    std::size_t size() const { return m_units; }

private:
    char16_t unit(std::size_t i) const { return static_cast<char16_t>(m_bytes[2 * i] | (m_bytes[2 * i + 1] << 8)); }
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
            AppendUnit(buffer, unit);
        if (!m_header.empty()) {
            AppendUnit(buffer, u'H');
            buffer.appendString(m_header);
        }
        AppendUnit(buffer, u'C');
        WalkElements(
            m_root ? m_root->firstChild() : nullptr,
            [&](const CXTreeNode& node, std::size_t) {
                if (node.appendToByteBuffer(buffer))
                    return false;
                AppendUnit(buffer, u'C');
                return true;
            },
            [&](const CXTreeNode&, std::size_t) { AppendUnit(buffer, u'E'); }, [&] { AppendUnit(buffer, u'S'); });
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
        CStdStr attributeName;
        UnitReader reader(data, byteLength);
        for (std::size_t i = 0; i < kMagicUnits; ++i)
            reader.next();
        bool complete = true;
        while (complete && !reader.atEnd()) {
            switch (reader.next()) {
            case u'H':
                m_header = reader.string();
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
                auto node = std::make_unique<CXTreeNode>(reader.string(), CStdStr());
                current = asChild ? current->adoptChild(std::move(node)) : current->adoptSibling(std::move(node));
                depth += asChild ? 1 : 0;
                ++m_count;
                break;
            }
            case u'A':
                attributeName = reader.string();
                current->addAttribute(attributeName, CStdStr());
                break;
            case u'V':
                current->setFirstAttributeValue(attributeName, reader.string());
                attributeName.clear();
                break;
            case u'T':
                current->setText(reader.string());
                break;
            case u'E':
                // Of two adjacent ends the first closes the inner element.
                if (!reader.atEnd() && reader.peek() == u'E' && current != m_root.get()) {
                    current = current->parent();
                    --depth;
                }
                break;
            default:
                CKirvaRunTime::Error(L"Invalid tag type value in parseBinary()");
                complete = false;
            }
        }
        markStale();
        return complete;
    } catch (...) {
        CKirvaRunTime::Error(L"Unknown exception in CXTree::parseBinary()");
        markStale();
        return false;
    }
}
