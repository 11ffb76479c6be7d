#include "plugins/word/CompoundFile.h"

#include "platform/core/TextConv.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace wordlinks {

namespace {

constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
constexpr std::size_t kHeaderFatEntries = 109;
constexpr std::uint8_t kStreamType = 2;
constexpr std::uint8_t kRootType = 5;
// Property type of a 32-bit signed integer.
constexpr std::uint16_t kTypeI4 = 3;

char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool SameName(const std::u16string& a, const std::u16string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return UpperAscii(x) == UpperAscii(y); });
}

}  // namespace

const std::uint8_t kSummaryInformationId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                                0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};

std::uint16_t Read16(const Bytes& data, std::size_t offset)
{
    if (offset > data.size() || data.size() - offset < 2)
        return 0;
    return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

std::uint32_t Read32(const Bytes& data, std::size_t offset)
{
    if (offset > data.size() || data.size() - offset < 4)
        return 0;
    return std::uint32_t{Read16(data, offset)} | (std::uint32_t{Read16(data, offset + 2)} << 16);
}

HRESULT CCompoundFile::open(const CStdStr& path)
{
    std::ifstream in(kirva::WideToUtf8(path), std::ios::binary);
    if (!in)
        return STG_E_FILENOTFOUND;
    Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return STG_E_READFAULT;
    return load(std::move(content));
}

HRESULT CCompoundFile::load(Bytes content)
{
    m_content = std::move(content);
    m_fat.clear();
    m_miniFat.clear();
    m_entries.clear();
    m_miniStream.clear();
    return readHeader();
}

bool CCompoundFile::chain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                          std::vector<std::uint32_t>& sectors) const
{
    sectors.clear();
    for (std::uint32_t sector = start; sector != kEndOfChain; sector = table[sector]) {
        // A chain never holds more sectors than the table has: more is a loop.
        if (sector >= table.size() || sectors.size() >= table.size())
            return false;
        sectors.push_back(sector);
    }
    return true;
}

bool CCompoundFile::readChain(std::uint32_t start, Bytes& out) const
{
    std::vector<std::uint32_t> sectors;
    if (!chain(m_fat, start, sectors))
        return false;
    out.clear();
    for (const std::uint32_t sector : sectors) {
        const std::uint64_t offset = (std::uint64_t{sector} + 1) * m_sectorSize;
        if (offset + m_sectorSize > m_content.size())
            return false;
        out.insert(out.end(), m_content.begin() + static_cast<std::ptrdiff_t>(offset),
                   m_content.begin() + static_cast<std::ptrdiff_t>(offset + m_sectorSize));
    }
    return true;
}

HRESULT CCompoundFile::readHeader()
{
    if (m_content.size() < 512 || !std::equal(std::begin(kSignature), std::end(kSignature), m_content.begin()))
        return STG_E_FILEALREADYEXISTS;
    const std::uint16_t sectorShift = Read16(m_content, 0x1E);
    if (Read16(m_content, 0x1C) != 0xFFFE || (sectorShift != 9 && sectorShift != 12) ||
        Read16(m_content, 0x20) != 6)
        return STG_E_INVALIDHEADER;
    m_sectorSize = 1u << sectorShift;
    if (m_content.size() < 2 * std::size_t{m_sectorSize})
        return STG_E_DOCFILECORRUPT;
    m_miniCutoff = Read32(m_content, 0x38);
    const std::uint64_t sectorCount = m_content.size() / m_sectorSize - 1;

    // The sectors of the allocation table: 109 in the header, the rest in
    // the chain of extension sectors.
    const std::uint32_t fatSectors = Read32(m_content, 0x2C);
    if (fatSectors > sectorCount)
        return STG_E_DOCFILECORRUPT;
    std::vector<std::uint32_t> fatList;
    for (std::size_t i = 0; i < kHeaderFatEntries && fatList.size() < fatSectors; ++i)
        fatList.push_back(Read32(m_content, 0x4C + 4 * i));
    const std::uint32_t perSector = m_sectorSize / 4;
    std::uint32_t extension = Read32(m_content, 0x44);
    for (std::uint64_t hops = 0; fatList.size() < fatSectors; ++hops) {
        if (extension >= sectorCount || hops > sectorCount)
            return STG_E_DOCFILECORRUPT;
        const std::size_t base = (std::size_t{extension} + 1) * m_sectorSize;
        for (std::uint32_t i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i)
            fatList.push_back(Read32(m_content, base + 4 * i));
        extension = Read32(m_content, base + 4 * (perSector - 1));
    }
    for (const std::uint32_t sector : fatList) {
        if (sector >= sectorCount)
            return STG_E_DOCFILECORRUPT;
        const std::size_t base = (std::size_t{sector} + 1) * m_sectorSize;
        for (std::uint32_t i = 0; i < perSector; ++i)
            m_fat.push_back(Read32(m_content, base + 4 * i));
    }

    Bytes directory;
    if (!readChain(Read32(m_content, 0x30), directory))
        return STG_E_DOCFILECORRUPT;
    for (std::size_t offset = 0; offset + 128 <= directory.size(); offset += 128) {
        Entry entry;
        const std::size_t nameBytes = std::min<std::size_t>(Read16(directory, offset + 0x40), 64);
        for (std::size_t i = 0; i + 1 < nameBytes; i += 2) {
            const char16_t c = Read16(directory, offset + i);
            if (!c)
                break;
            entry.name += c;
        }
        entry.type = directory[offset + 0x42];
        entry.left = Read32(directory, offset + 0x44);
        entry.right = Read32(directory, offset + 0x48);
        entry.child = Read32(directory, offset + 0x4C);
        entry.start = Read32(directory, offset + 0x74);
        entry.size = Read32(directory, offset + 0x78);
        if (sectorShift == 12)
            entry.size |= std::uint64_t{Read32(directory, offset + 0x7C)} << 32;
        m_entries.push_back(std::move(entry));
    }
    if (m_entries.empty() || m_entries[0].type != kRootType)
        return STG_E_DOCFILECORRUPT;

    Bytes miniFat;
    if (Read32(m_content, 0x40) != 0 && !readChain(Read32(m_content, 0x3C), miniFat))
        return STG_E_DOCFILECORRUPT;
    for (std::size_t offset = 0; offset + 4 <= miniFat.size(); offset += 4)
        m_miniFat.push_back(Read32(miniFat, offset));
    const std::uint32_t miniStart = m_entries[0].start;
    if (miniStart != kEndOfChain && miniStart != kNoStream && !readChain(miniStart, m_miniStream))
        return STG_E_DOCFILECORRUPT;
    return S_OK;
}

const CCompoundFile::Entry* CCompoundFile::findTopLevel(const std::u16string& name) const
{
    // The children of a storage form a binary tree through left and right.
    std::vector<std::uint32_t> pending{m_entries[0].child};
    std::vector<bool> seen(m_entries.size());
    while (!pending.empty()) {
        const std::uint32_t id = pending.back();
        pending.pop_back();
        if (id >= m_entries.size() || seen[id])
            continue;
        seen[id] = true;
        const Entry& entry = m_entries[id];
        if (SameName(entry.name, name))
            return &entry;
        pending.push_back(entry.left);
        pending.push_back(entry.right);
    }
    return nullptr;
}

HRESULT CCompoundFile::readStream(const std::u16string& name, Bytes& out) const
{
    out.clear();
    const Entry* entry = m_entries.empty() ? nullptr : findTopLevel(name);
    if (!entry || entry->type != kStreamType)
        return STG_E_FILENOTFOUND;
    if (entry->size == 0)
        return S_OK;
    if (entry->size >= m_miniCutoff) {
        if (!readChain(entry->start, out) || out.size() < entry->size)
            return STG_E_DOCFILECORRUPT;
        out.resize(entry->size);
        return S_OK;
    }
    std::vector<std::uint32_t> sectors;
    if (!chain(m_miniFat, entry->start, sectors))
        return STG_E_DOCFILECORRUPT;
    for (const std::uint32_t sector : sectors) {
        const std::size_t offset = std::size_t{sector} * m_miniSectorSize;
        if (offset + m_miniSectorSize > m_miniStream.size())
            return STG_E_DOCFILECORRUPT;
        out.insert(out.end(), m_miniStream.begin() + static_cast<std::ptrdiff_t>(offset),
                   m_miniStream.begin() + static_cast<std::ptrdiff_t>(offset + m_miniSectorSize));
    }
    if (out.size() < entry->size)
        return STG_E_DOCFILECORRUPT;
    out.resize(entry->size);
    return S_OK;
}

HRESULT ReadIntegerProperty(const Bytes& stream, const std::uint8_t (&formatId)[16], std::uint32_t id,
                            std::optional<std::int32_t>& value)
{
    value.reset();
    if (stream.size() < 28 || Read16(stream, 0) != 0xFFFE)
        return STG_E_INVALIDHEADER;
    const std::uint32_t sets = Read32(stream, 24);
    std::size_t section = 0;
    for (std::uint32_t i = 0; i < sets && section == 0; ++i) {
        const std::size_t at = 28 + 20 * std::size_t{i};
        if (at + 20 > stream.size())
            return STG_E_DOCFILECORRUPT;
        if (std::memcmp(stream.data() + at, formatId, 16) == 0)
            section = Read32(stream, at + 16);
    }
    if (section == 0)
        return STG_E_FILENOTFOUND;
    if (section + 8 > stream.size())
        return STG_E_DOCFILECORRUPT;
    const std::uint32_t count = Read32(stream, section + 4);
    if (count > (stream.size() - section - 8) / 8)
        return STG_E_DOCFILECORRUPT;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = section + 8 + 8 * std::size_t{i};
        if (Read32(stream, entry) != id)
            continue;
        const std::size_t at = section + std::size_t{Read32(stream, entry + 4)};
        if (at + 8 > stream.size())
            return STG_E_DOCFILECORRUPT;
        if (Read16(stream, at) == kTypeI4)
            value = static_cast<std::int32_t>(Read32(stream, at + 4));
        return S_OK;
    }
    return S_OK;
}

}  // namespace wordlinks
