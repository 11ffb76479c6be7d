// CBinaryFile: a thin binary writer for the bulk-load data files.
#pragma once

#include "platform/core/StdStr.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <vector>

class CBinaryFile
{
public:
    // 0 read, 1 create or truncate, 2 append, 3 update (created when missing).
    enum Mode : int { kRead = 0, kWrite = 1, kAppend = 2, kUpdate = 3 };
    // Turns the elements to be written into the bytes that are written.
    using Encoder = std::function<std::vector<unsigned char>(const void* data, std::size_t size, std::size_t count)>;

    CBinaryFile() = default;
    // Throws CKirvaRunTime::CRuntimeException (after an ERROR) when the file cannot be opened.
    CBinaryFile(const CStdStr& path, int mode);
    ~CBinaryFile();
    CBinaryFile(const CBinaryFile&) = delete;
    CBinaryFile& operator=(const CBinaryFile&) = delete;

    bool open(const CStdStr& path, int mode);
    bool write(const void* data, std::size_t elementSize, std::size_t count);
    bool close();
    // Hands what is buffered to the file, so that a reader of it sees it.
    bool flush();
    void setEncoder(Encoder encoder) { m_encoder = std::move(encoder); }
    bool isOpen() const { return m_file != nullptr; }

private:
    std::FILE* m_file = nullptr;
    int m_mode = kRead;
    Encoder m_encoder;
};
