// The link pipe: a first-in first-out queue of links whose fate is still
// unknown, kept in a chain of pipe files of the engine's temporary folder
// (written at the back, read at the front, each closed off after 16 MiB), with
// a small in-memory queue served first. Its state can be written as a
// "LinkpipeInfo" record so that a resumed scan continues with the same links.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "scanner/record/LinkProperty.h"
#include "scanner/store/LinkRecords.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Writes the full write buffers of pipe files on a thread of its own, each
// file's in the order handed over, so that the thread that puts links does
// not wait for the file system.
class PipeFlusher
{
public:
    PipeFlusher() = default;
    ~PipeFlusher();
    PipeFlusher(const PipeFlusher&) = delete;
    PipeFlusher& operator=(const PipeFlusher&) = delete;

    // The bytes go to the file after those handed over before; `bytes`
    // gets an empty buffer back. False when an earlier write to the file failed.
    bool write(int fd, std::vector<BYTE>& bytes);
    // Once every write handed over for the file is done: false when one failed.
    bool wait(int fd);

private:
    struct Job
    {
        int fd;
        std::vector<BYTE> bytes;
    };
    void run();

    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Job> m_jobs;
    int m_nBusyFd = -1;        // the file of the write being done
    std::vector<int> m_failed;  // files a write failed for, until waited for
    std::vector<std::vector<BYTE>> m_spares;
    bool m_bStop = false;
    std::thread m_thread;  // started with the first write
};

// One pipe file. Writes and reads go through buffers of their own, so a link
// costs no system call of its own; with a flusher, a full write buffer is
// written by the flusher's thread.
class LinkPipeFile
{
public:
    explicit LinkPipeFile(CStdStr path, PipeFlusher* flusher = nullptr)
        : m_strPath(std::move(path)), m_pFlusher(flusher)
    {}
    ~LinkPipeFile();
    LinkPipeFile(const LinkPipeFile&) = delete;
    LinkPipeFile& operator=(const LinkPipeFile&) = delete;

    const CStdStr& path() const { return m_strPath; }
    void setDeleteFlag(bool remove) { m_bDelete = remove; }
    bool openWrite(bool append);
    // Makes the file and opens it for writing; false when it exists already
    // or cannot be made (errno tells which).
    bool create();
    bool openRead();
    bool hasReadHandle() const { return m_readFd >= 0; }
    bool hasWriteHandle() const { return m_writeFd >= 0; }
    // All bytes taken into the write buffer (flushed when it fills).
    bool write(const void* bytes, std::size_t count);
    bool flush();
    // Exactly `count` bytes, or false.
    bool read(void* bytes, std::size_t count);
    bool seekRead(std::uint64_t position);
    std::uint64_t writePosition() const { return m_nWritten + m_nHandedOver + m_writeBuffer.size(); }
    std::uint64_t readPosition() const { return m_nReadPos; }
    // Flushes and closes the write handle.
    void closeWrite();
    // Flushes and closes both handles.
    void closeHandles();

private:
    CStdStr m_strPath;
    PipeFlusher* m_pFlusher;
    int m_readFd = -1;
    int m_writeFd = -1;
    bool m_bDelete = true;
    std::uint64_t m_nWritten = 0;  // bytes in the file (write side)
    std::uint64_t m_nHandedOver = 0;  // bytes with the flusher, after those
    std::vector<BYTE> m_writeBuffer;
    std::uint64_t m_nReadPos = 0;  // bytes consumed by the reader
    std::vector<BYTE> m_readBuffer;
    std::size_t m_nReadBegin = 0;  // unread part of the read buffer
    std::size_t m_nReadEnd = 0;
};

class LinkPipe
{
public:
    // The first call of a recovery has first 1, the others 0.
    using Progress = std::function<void(LONG first, LONG percent)>;
    static constexpr std::uint64_t kSwitchSize = 0x1000000;
    static constexpr std::size_t kInfoHeaderSize = 96;

    // `storeNumber` keeps the file names of stores in one process apart.
    explicit LinkPipe(std::uint32_t storeNumber) : m_nStoreNumber(storeNumber) {}
    ~LinkPipe();

    void putLink(const LinkProperty& link, bool inMemory);
    // The records in their order, as putLink would write their links to
    // the files: one lock for a page's links.
    void putLinkRecords(const LinkRecords& records);
    bool getLink(LinkProperty& link);
    // The next link in its stored "lp1" form, so that the caller decides
    // whether to read it whole (a link of the in-memory queue is written out).
    bool getLinkRecord(CDynBinBuffer& record);
    LONG unknownLinkCount();
    std::int64_t pipeByteCount();

    // Turns the pipe files into ".crash" files and describes them in `info`;
    // false when a file could not be renamed.
    bool buildLinkPipeInfo(CDynBinBuffer& info);
    // Describes the pipe files as they are now (flushed) and keeps the files
    // that are read from now on until the next checkpoint, so that `info`
    // stays valid whatever happens to the process.
    void checkpointInfo(CDynBinBuffer& info);
    // The checkpoint's record is stored: the files read before it can go.
    void checkpointDone();
    bool recoverLinkPipe(const CDynBinBuffer& info, const Progress& progress);
    // Deletes every pipe file; the in-memory queue stays.
    void clearPipeFiles();

    // The site-map file that a checkpoint or a saved scan writes the pipe's
    // state into: its files outlive a killed process while that file exists.
    void setStoreFile(const CStdStr& path);

    // The folder of the pipe files ("Scanner" in the engine's temporary folder).
    static CStdStr pipeFolder();
    // Removes the pipe files whose process is gone and that no site-map file
    // can resume (once a process, before its first pipe file).
    static void removeStaleFiles();

private:
    LinkPipeFile& newPipeFile();
    // Every process's pipe files have an owner marker, locked while the
    // process lives; false when none could be made.
    bool ownMarker();
    void writeMarker(bool namesStoreFile);
    // The scan goes on with the recovered files: they are its own to delete.
    void goOn();
    void appendHeader(CDynBinBuffer& info, std::uint32_t files);
    void dropFront();
    void writeRecord(const BYTE* bytes, DWORD length);

    std::mutex m_lock;
    PipeFlusher m_flusher;  // outlives the files, which wait for it as they close
    std::uint32_t m_nStoreNumber;
    std::int64_t m_nLinks = 0;
    std::int64_t m_nBytes = 0;
    LONG m_nNextFile = 1;
    std::deque<std::unique_ptr<LinkPipeFile>> m_files;
    // Files read to their end since the last checkpoint; the checkpoint's
    // record still names them.
    std::vector<std::unique_ptr<LinkPipeFile>> m_consumed;
    std::size_t m_nConsumedAtCheckpoint = 0;  // of those, read before the checkpoint being stored
    bool m_bCheckpointed = false;
    int m_nMarkerFd = -1;
    CStdStr m_strStoreFile;
    bool m_bFilesKept = false;  // the files stay for a resume after this pipe is gone
    bool m_bHoldRecovered = false;  // recovered, neither read nor written since
    std::deque<LinkProperty> m_memory;
    CDynBinBuffer m_linkBuffer{1024};
};
