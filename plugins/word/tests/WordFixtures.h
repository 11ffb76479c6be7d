// Test documents: compound files written here (streams of any size, small
// ones in the mini stream), summary-information property sets, and Word
// document streams with a piece table over given text pieces.
#pragma once

#include "plugins/word/CompoundFile.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace word_tests {

using wordlinks::Bytes;

inline void Put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
inline void Set32(Bytes& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Stream
{
    std::u16string name;
    Bytes data;
};

constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

// A compound file with the streams below its root, of 512-byte sectors
// (version 3) or 4096-byte ones (version 4, sectorShift 12).
inline Bytes MakeCompoundFile(const std::vector<Stream>& streams, int sectorShift = 9)
{
    const std::size_t kSector = std::size_t{1} << sectorShift;
    const std::size_t perFatSector = kSector / 4;
    std::vector<Bytes> sectors;
    std::vector<std::uint32_t> fat;
    const auto addChain = [&](const Bytes& data) -> std::uint32_t {
        if (data.empty())
            return kEnd;
        const auto first = static_cast<std::uint32_t>(sectors.size());
        const std::size_t count = (data.size() + kSector - 1) / kSector;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes sector(kSector, 0);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * kSector),
                        std::min(kSector, data.size() - i * kSector), sector.begin());
            sectors.push_back(sector);
            fat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1 : kEnd);
        }
        return first;
    };
    Bytes mini;
    std::vector<std::uint32_t> miniFat;
    std::vector<std::uint32_t> starts;
    for (const Stream& stream : streams) {
        if (stream.data.size() >= 4096) {
            starts.push_back(addChain(stream.data));
            continue;
        }
        if (stream.data.empty()) {
            starts.push_back(kEnd);
            continue;
        }
        const auto first = static_cast<std::uint32_t>(miniFat.size());
        const std::size_t count = (stream.data.size() + 63) / 64;
        mini.insert(mini.end(), stream.data.begin(), stream.data.end());
        mini.resize(mini.size() + count * 64 - stream.data.size(), 0);
        for (std::size_t i = 0; i < count; ++i)
            miniFat.push_back(i + 1 < count ? first + static_cast<std::uint32_t>(i) + 1 : kEnd);
        starts.push_back(first);
    }
    const std::uint32_t miniStart = addChain(mini);
    Bytes miniFatBytes;
    for (const std::uint32_t next : miniFat)
        Put32(miniFatBytes, next);
    const std::uint32_t miniFatStart = addChain(miniFatBytes);
    const std::uint32_t miniFatSectors = static_cast<std::uint32_t>((miniFatBytes.size() + kSector - 1) / kSector);

    Bytes directory;
    const auto entry = [&directory](const std::u16string& name, std::uint8_t type, std::uint32_t right,
                                    std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        Bytes e(128, 0);
        for (std::size_t i = 0; i < name.size() && i < 31; ++i) {
            e[2 * i] = static_cast<std::uint8_t>(name[i]);
            e[2 * i + 1] = static_cast<std::uint8_t>(name[i] >> 8);
        }
        e[0x40] = static_cast<std::uint8_t>(name.empty() ? 0 : 2 * (name.size() + 1));
        e[0x42] = type;
        e[0x43] = 1;
        Set32(e, 0x44, kFree);
        Set32(e, 0x48, right);
        Set32(e, 0x4C, child);
        Set32(e, 0x74, start);
        Set32(e, 0x78, size);
        directory.insert(directory.end(), e.begin(), e.end());
    };
    entry(u"Root Entry", 5, kFree, streams.empty() ? kFree : 1, miniStart, static_cast<std::uint32_t>(mini.size()));
    for (std::size_t i = 0; i < streams.size(); ++i)
        entry(streams[i].name, 2, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree, kFree,
              starts[i], static_cast<std::uint32_t>(streams[i].data.size()));
    while (directory.size() % kSector)
        entry(u"", 0, kFree, kFree, 0, 0);
    const std::uint32_t directoryStart = addChain(directory);

    std::size_t fatSectors = 1;
    while (fatSectors * perFatSector < sectors.size() + fatSectors)
        ++fatSectors;
    const auto fatStart = static_cast<std::uint32_t>(sectors.size());
    fat.resize(sectors.size(), kFree);
    fat.resize(sectors.size() + fatSectors, 0xFFFFFFFD);
    fat.resize(fatSectors * perFatSector, kFree);

    Bytes file(kSector, 0);
    const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), file.begin());
    file[0x18] = 0x3E;
    file[0x1A] = sectorShift == 12 ? 4 : 3;
    file[0x1C] = 0xFE;
    file[0x1D] = 0xFF;
    file[0x1E] = static_cast<std::uint8_t>(sectorShift);
    file[0x20] = 6;
    Set32(file, 0x2C, static_cast<std::uint32_t>(fatSectors));
    Set32(file, 0x30, directoryStart);
    Set32(file, 0x38, 4096);
    Set32(file, 0x3C, miniFatStart);
    Set32(file, 0x40, miniFatSectors);
    Set32(file, 0x44, kEnd);
    for (std::size_t i = 0; i < 109; ++i)
        Set32(file, 0x4C + 4 * i, i < fatSectors ? fatStart + static_cast<std::uint32_t>(i) : kFree);
    for (const Bytes& sector : sectors)
        file.insert(file.end(), sector.begin(), sector.end());
    for (const std::uint32_t next : fat)
        Put32(file, next);
    return file;
}

// A summary-information stream with the code page and, when given, the
// security property (of the given type).
inline Bytes SummaryInformation(std::optional<std::int32_t> security, std::uint16_t type = 3)
{
    Bytes s;
    Put16(s, 0xFFFE);
    Put16(s, 0);
    Put32(s, 0x00020005);
    s.resize(s.size() + 16, 0);
    Put32(s, 1);
    s.insert(s.end(), std::begin(wordlinks::kSummaryInformationId), std::end(wordlinks::kSummaryInformationId));
    Put32(s, 48);
    const std::uint32_t count = security ? 2 : 1;
    Put32(s, 8 + 8 * count + 8 * count);
    Put32(s, count);
    Put32(s, 1);
    Put32(s, 8 + 8 * count);
    if (security) {
        Put32(s, 19);
        Put32(s, 8 + 8 * count + 8);
    }
    Put32(s, 2);  // code page, a 16-bit integer
    Put32(s, 1252);
    if (security) {
        Put32(s, type);
        Put32(s, static_cast<std::uint32_t>(*security));
    }
    return s;
}

struct Piece
{
    std::wstring text;
    bool compressed = false;  // one byte per character (characters below 256)
};

// The WordDocument and table streams of a document made of the pieces.
inline std::vector<Stream> WordStreams(const std::vector<Piece>& pieces, std::uint16_t flags = 0)
{
    Bytes document;
    Put16(document, 0xA5EC);
    Put16(document, 0xC1);
    document.resize(0x0A, 0);
    Put16(document, flags);
    document.resize(0x20, 0);
    Put16(document, 14);
    document.resize(document.size() + 28, 0);
    Put16(document, 22);
    const std::size_t longs = document.size();
    document.resize(document.size() + 88, 0);
    Put16(document, 93);
    const std::size_t pairs = document.size();
    document.resize(document.size() + 93 * 8, 0);
    document.resize(0x400, 0);

    Bytes cps, pcds;
    std::uint32_t cp = 0;
    for (const Piece& piece : pieces) {
        Put32(cps, cp);
        cp += static_cast<std::uint32_t>(piece.text.size());
        const auto fc = static_cast<std::uint32_t>(document.size());
        Put16(pcds, 0);
        Put32(pcds, piece.compressed ? (fc * 2) | 0x40000000u : fc);
        Put16(pcds, 0);
        for (const wchar_t c : piece.text)
            if (piece.compressed)
                document.push_back(static_cast<std::uint8_t>(c));
            else
                Put16(document, static_cast<std::uint32_t>(c));
    }
    Put32(cps, cp);
    Set32(document, longs + 12, cp);

    Bytes table = {0x01, 0x02, 0x00, 0xAA, 0xBB, 0x02};  // a formatting record, then the piece table
    Put32(table, static_cast<std::uint32_t>(cps.size() + pcds.size()));
    table.insert(table.end(), cps.begin(), cps.end());
    table.insert(table.end(), pcds.begin(), pcds.end());
    Set32(document, pairs + 8 * 33, 0);
    Set32(document, pairs + 8 * 33 + 4, static_cast<std::uint32_t>(table.size()));
    return {{u"WordDocument", document}, {(flags & 0x0200) ? u"1Table" : u"0Table", table}};
}

// A whole document: the Word streams and a summary with the security value.
inline Bytes WordFile(const std::vector<Piece>& pieces, std::optional<std::int32_t> security = 0,
                      std::uint16_t flags = 0)
{
    std::vector<Stream> streams = WordStreams(pieces, flags);
    streams.push_back({u"\x05SummaryInformation", SummaryInformation(security)});
    return MakeCompoundFile(streams);
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace word_tests
