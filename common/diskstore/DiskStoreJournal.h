// The journal of a disk store. The store file keeps its index only at the end
// of the data, where the next append overwrites it, so from the first change
// after an index was saved until the next save the store keeps, beside the
// file, a journal: the state at that moment, then one record per completed
// write or remove. A writer that dies loses at most its unfinished operation:
// reopening replays the journal. Records carry a CRC so a torn tail is dropped.
#pragma once

#include "common/diskstore/DiskStoreTypes.h"
#include "common/diskstore/FreeBlockList.h"

#include <span>
#include <string>
#include <utility>

namespace diskstore {

struct DiskStoreState
{
    DiskStoreIndex index;
    FreeBlockList freeBlocks;
    std::int64_t appendOffset = kFirstBlock;  // where the next appended block starts
};

class DiskStoreJournal
{
public:
    DiskStoreJournal() = default;
    ~DiskStoreJournal();
    DiskStoreJournal(const DiskStoreJournal&) = delete;
    DiskStoreJournal& operator=(const DiskStoreJournal&) = delete;

    static std::string PathFor(const std::string& storePath) { return storePath + "-journal"; }

    bool active() const { return m_fd >= 0; }
    // Starts a journal at `path` whose base is `state`, replacing any old one.
    bool begin(const std::string& path, const DiskStoreState& state);
    bool recordWrite(const std::u16string& key, const DiskStoreEntry& entry);
    // One record per write, all in one call (the writes are done, in that order).
    bool recordWrites(std::span<const std::pair<std::u16string, DiskStoreEntry>> writes);
    bool recordRemove(const std::u16string& key);
    // Ends the journal and deletes its file (the index was saved).
    void discard();
    // Stops writing but keeps the file for the next open to replay.
    void close();

    // Rebuilds the state from the journal at `path`; false when it has no
    // complete base.
    static bool Replay(const std::string& path, DiskStoreState& state);
    // The effect of one completed operation, as the store applied it.
    static void ApplyWrite(DiskStoreState& state, const std::u16string& key, const DiskStoreEntry& entry);
    static void ApplyRemove(DiskStoreState& state, const std::u16string& key);

private:
    // Each payload framed with its length and CRC, in one write.
    bool append(std::span<const ByteWriter> payloads);

    int m_fd = -1;
    std::int64_t m_size = 0;  // where the next record goes
    std::string m_path;
};

}  // namespace diskstore
