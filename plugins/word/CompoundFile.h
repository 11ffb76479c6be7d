// A reader of compound files (the structured storage format of Word 97-2003
// documents): the streams at the top level of the storage, and the integer
// properties of a property-set stream. Every offset, sector chain and size
// is checked against the file, so damaged files give an error code.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wordlinks {

constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001E);
// What opening a file that is no compound file gives.
constexpr HRESULT STG_E_FILEALREADYEXISTS = static_cast<HRESULT>(0x80030050);
constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FB);
constexpr HRESULT STG_E_DOCFILECORRUPT = static_cast<HRESULT>(0x80030109);

using Bytes = std::vector<std::uint8_t>;

class CCompoundFile
{
public:
    // S_OK, or the storage error code.
    HRESULT open(const CStdStr& path);
    HRESULT load(Bytes content);

    // A stream directly below the root storage (names compare without case).
    HRESULT readStream(const std::u16string& name, Bytes& out) const;

private:
    struct Entry
    {
        std::u16string name;
        std::uint8_t type = 0;
        std::uint32_t left = 0, right = 0, child = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    HRESULT readHeader();
    // The sectors of a chain, in order; false when it leaves the table or loops.
    bool chain(const std::vector<std::uint32_t>& table, std::uint32_t start, std::vector<std::uint32_t>& sectors) const;
    bool readChain(std::uint32_t start, Bytes& out) const;
    const Entry* findTopLevel(const std::u16string& name) const;

    Bytes m_content;
    std::uint32_t m_sectorSize = 512;
    std::uint32_t m_miniSectorSize = 64;
    std::uint32_t m_miniCutoff = 4096;
    std::vector<std::uint32_t> m_fat;
    std::vector<std::uint32_t> m_miniFat;
    std::vector<Entry> m_entries;
    Bytes m_miniStream;
};

// FMTID_SummaryInformation {F29F85E0-4FF9-1068-AB91-08002B27B3D9} as stored.
extern const std::uint8_t kSummaryInformationId[16];

// Reads one property of a property-set stream's section `formatId`. S_OK
// with the value when it is a 32-bit integer, S_OK without one when it is
// missing or of another type, else the error code.
HRESULT ReadIntegerProperty(const Bytes& stream, const std::uint8_t (&formatId)[16], std::uint32_t id,
                            std::optional<std::int32_t>& value);

// Little-endian values of a byte vector; 0 beyond its end (callers check sizes).
std::uint16_t Read16(const Bytes& data, std::size_t offset);
std::uint32_t Read32(const Bytes& data, std::size_t offset);

}  // namespace wordlinks
