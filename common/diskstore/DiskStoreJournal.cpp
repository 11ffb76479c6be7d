#include "common/diskstore/DiskStoreJournal.h"

#include "common/diskstore/StoreFileIO.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace diskstore {

namespace {

constexpr char kMagic[8] = {'K', 'V', 'J', 'R', 'N', 'L', '0', '1'};
enum RecordType : std::uint8_t { kBase = 'B', kWrite = 'W', kRemove = 'R' };

void WriteEntry(ByteWriter& out, const DiskStoreEntry& entry)
{
    out.i64(entry.position);
    out.u32(entry.capacity);
    out.u32(entry.size);
}

DiskStoreEntry ReadEntry(ByteReader& in)
{
    DiskStoreEntry entry;
    entry.position = in.i64();
    entry.capacity = in.u32();
    entry.size = in.u32();
    return entry;
}

std::uint32_t Crc(const std::string& bytes)
{
    return static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

}  // namespace

DiskStoreJournal::~DiskStoreJournal() { close(); }

bool DiskStoreJournal::begin(const std::string& path, const DiskStoreState& state)
{
    discard();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_path = path;
    ByteWriter base;
    base.u8(kBase);
    base.i64(state.appendOffset);
    base.u32(static_cast<std::uint32_t>(state.index.size()));
    state.index.forEach([&](std::u16string_view key, const DiskStoreEntry& entry) {
        base.text(key);
        WriteEntry(base, entry);
    });
    const auto blocks = state.freeBlocks.inListOrder();
    base.u32(static_cast<std::uint32_t>(blocks.size()));
    for (const auto& block : blocks) {
        base.i64(block.position);
        base.u32(block.capacity);
    }
    m_size = 0;
    if (WriteFully(m_fd, 0, kMagic, sizeof kMagic)) {
        m_size = sizeof kMagic;
        if (append({&base, 1}))
            return true;
    }
    discard();
    return false;
}

bool DiskStoreJournal::recordWrite(const std::u16string& key, const DiskStoreEntry& entry)
{
    const std::pair<std::u16string, DiskStoreEntry> write(key, entry);
    return recordWrites({&write, 1});
}

bool DiskStoreJournal::recordWrites(std::span<const std::pair<std::u16string, DiskStoreEntry>> writes)
{
    std::vector<ByteWriter> records(writes.size());
    for (std::size_t n = 0; n < writes.size(); ++n) {
        records[n].u8(kWrite);
        records[n].text(writes[n].first);
        WriteEntry(records[n], writes[n].second);
    }
    return append(records);
}

bool DiskStoreJournal::recordRemove(const std::u16string& key)
{
    ByteWriter record;
    record.u8(kRemove);
    record.text(key);
    return append({&record, 1});
}

void DiskStoreJournal::discard()
{
    if (m_fd < 0)
        return;
    close();
    ::unlink(m_path.c_str());
}

void DiskStoreJournal::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool DiskStoreJournal::append(std::span<const ByteWriter> payloads)
{
    ByteWriter framed;
    for (const ByteWriter& payload : payloads) {
        framed.u32(static_cast<std::uint32_t>(payload.bytes().size()));
        framed.u32(Crc(payload.bytes()));
        framed.raw(payload.bytes().data(), payload.bytes().size());
    }
    if (!WriteFully(m_fd, m_size, framed.bytes().data(), framed.bytes().size()))
        return false;
    m_size += static_cast<std::int64_t>(framed.bytes().size());
    return true;
}

void DiskStoreJournal::ApplyWrite(DiskStoreState& state, const std::u16string& key, const DiskStoreEntry& entry)
{
    const auto [stored, inserted] = state.index.try_emplace(key, entry);
    if (!inserted) {
        if (stored->position != entry.position)
            state.freeBlocks.add({stored->position, stored->capacity});
        *stored = entry;
    }
    state.freeBlocks.removeAt(entry.position);
    state.appendOffset = std::max(state.appendOffset, entry.position + entry.capacity);
}

void DiskStoreJournal::ApplyRemove(DiskStoreState& state, const std::u16string& key)
{
    const DiskStoreEntry* old = state.index.find(key);
    if (!old)
        return;
    state.freeBlocks.add({old->position, old->capacity});
    state.index.erase(key);
}

bool DiskStoreJournal::Replay(const std::string& path, DiskStoreState& state)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof kMagic || !std::equal(kMagic, kMagic + sizeof kMagic, bytes.begin()))
        return false;
    std::size_t at = sizeof kMagic;
    bool haveBase = false;
    try {
        while (bytes.size() - at >= 8) {
            ByteReader frame(bytes.data() + at, 8);
            const std::uint32_t length = frame.u32();
            const std::uint32_t crc = frame.u32();
            at += 8;
            if (length > bytes.size() - at)
                break;
            const std::string payload = bytes.substr(at, length);
            at += length;
            if (Crc(payload) != crc)
                break;
            ByteReader record(payload.data(), payload.size());
            const std::uint8_t type = record.u8();
            if (type == kBase && !haveBase) {
                state = DiskStoreState{};
                state.appendOffset = record.i64();
                for (std::uint32_t n = record.u32(); n > 0; --n) {
                    const std::u16string key = record.text();
                    *state.index.try_emplace(key, {}).first = ReadEntry(record);
                }
                for (std::uint32_t n = record.u32(); n > 0; --n) {
                    DiskStoreRecord block;
                    block.position = record.i64();
                    block.capacity = record.u32();
                    state.freeBlocks.add(block);
                }
                haveBase = true;
            } else if (type == kWrite && haveBase) {
                const std::u16string key = record.text();
                ApplyWrite(state, key, ReadEntry(record));
            } else if (type == kRemove && haveBase) {
                ApplyRemove(state, record.text());
            } else {
                break;
            }
        }
    } catch (const std::out_of_range&) {
        // A record shorter than its type needs ends the usable part.
    }
    return haveBase;
}

}  // namespace diskstore
