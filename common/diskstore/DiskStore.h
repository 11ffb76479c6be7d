// DiskStore keeps byte buffers in one file, each under a wide-text key. New
// buffers are appended in blocks over-allocated by the growth factor, so a
// grown buffer can often be rewritten in place; freed blocks are reused; the
// index is written at the end of the data when the store is closed or
// checkpointed. The scan store and every saved site map are such a file.
//
// File layout (little-endian): "KIRVA_Data_Store_v100" (21 bytes), the 64-bit
// index position (0 while no valid index is on disk), data blocks from offset
// 29 (appended blocks padded with 'S'), then the index up to the end of the
// file: u32 entry count; per entry in key order u32 key length, UTF-16LE key,
// i64 position, u32 capacity, u32 size; u32 free-block count; per block u32
// position (low half) and u32 capacity.
//
// Between a change and the next save the file's index is stale; a journal
// beside the file (DiskStoreJournal) then holds the state, so a writer that
// dies loses at most the operation it was in.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <memory>
#include <span>
#include <vector>

class DiskStore
{
public:
    // Sets the process-wide block growth factor (1.5 until a store is made).
    explicit DiskStore(double growthFactor = 1.5);
    virtual ~DiskStore();
    DiskStore(const DiskStore&) = delete;
    DiskStore& operator=(const DiskStore&) = delete;

    // Opens or creates the file; false (store closed) when it is refused.
    bool open(const CStdStr& path);
    // Saves a changed index and closes; the in-memory index is emptied.
    void close();
    // Closes when open and deletes the file.
    void destroy();

    // Bytes written, 0 on failure (a failed write leaves no entry behind).
    DWORD write(const CStdStr& key, const void* buffer, DWORD size);
    // As write, with the old bytes kept until the new ones are in (Buffer::aside).
    DWORD writeAside(const CStdStr& key, const void* buffer, DWORD size);
    struct Buffer
    {
        CStdStr key;
        const void* data = nullptr;
        DWORD size = 0;
        // Never over the key's own block: its old bytes stay whole until the
        // new ones are written and journaled, so a writer that dies or fails
        // meanwhile leaves the old entry rather than none.
        bool aside = false;
    };
    // The buffers written in order, the file ending as that many writes
    // leave it, under one hold of the store; new keys appended one after
    // the other go out in one call, their journal records in one more.
    // The data of the last step (new keys at the end, a rewrite in place
    // or aside) is copied with the store let go, into room already its own.
    // Whether each was written.
    std::vector<bool> write(std::span<const Buffer> buffers);
    // Bytes read; 0 on failure, or when `size` (in: room of the buffer) is too
    // small, and `size` is then set to the stored size.
    DWORD read(const CStdStr& key, void* buffer, DWORD& size);
    // The first `room` bytes at most (all when the buffer is larger); `size`
    // is set to the stored size. Bytes read, 0 on failure.
    DWORD readStart(const CStdStr& key, void* buffer, DWORD room, DWORD& size);
    bool getSize(const CStdStr& key, DWORD& size);
    void remove(const CStdStr& key);

    // Walk every key in the order of its block in the file.
    void beginEnumeration();
    bool nextKey(CStdStr& key, DWORD& size);

    // Writes the index now and keeps the store open.
    bool flushIndex();

    // Reads of several threads copy their bytes at the same time, and so do
    // writes into blocks of their own; an operation on a key being copied
    // waits for its copy.
    // Hold the store's section across several operations (re-entrant).
    void lock();
    void unlock();
    // Returns once no other thread is inside an operation.
    void waitForIdle();

    // The errno of the first write to the file (data, journal or index)
    // that failed since it was opened, 0 when none did: a store that lost a
    // write no longer holds what its owner gave it.
    int writeError() const;
    // At open: the entries of all-digit keys (records) that the index placed
    // outside the data and that were dropped, and whether the state came
    // from the journal of a writer that did not close the file.
    std::size_t droppedRecordKeys() const;
    bool recovered() const;

    // Trace "Disktore is using %u bytes." with an estimate of the memory held.
    void logUsage();

    class CSI;

private:
    std::unique_ptr<CSI> m_csi;
};
