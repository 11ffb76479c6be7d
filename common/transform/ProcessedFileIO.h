// CProcessedFileIO stores a file as a 96-byte text header and an encoded body.
// While the file is open, every read and write goes to a plain working copy in
// the program's temporary folder; closing a changed file encodes the data and
// replaces the stored file. The family members differ by their marker and
// encoding: "KIRVA_Z" zlib, "KIRVA_K" enciphered, "KIRVA_H" both. A file
// without a valid header of the reader's own marker is read as plain data.
//
// Header: "%d\n%s\n%d\n%d\n%d\n%d\n" of leading number (0), marker (seven
// characters), version, reserved A (0), plain size in bytes, reserved B (0),
// padded with zero bytes to 96.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "common/fileio/FileIO.h"
#include "platform/core/StdStr.h"

#include <cstdint>
#include <string>

constexpr std::size_t kProcessedHeaderSize = 96;

struct ProcessedFileHeader
{
    std::uint32_t markerCapacity = 8;  // the marker and its terminator
    std::string marker = "INVALID";
    std::int32_t version = 0;
    std::int32_t reservedA = 0;
    std::int32_t plainSize = 0;
    std::int32_t reservedB = 0;
    std::int32_t leading = 0;
    char text[kProcessedHeaderSize] = {};
};

class CProcessedFileIO : public CFileIO
{
public:
    CProcessedFileIO();
    ~CProcessedFileIO() override;

    // Throws CKirvaRunTime::CRuntimeException (after its ERROR record) when the
    // file cannot be opened; false only when this object is open already.
    bool fopen_(const wchar_t* path, const wchar_t* mode) override;
    // Stores a changed file; false (the stored file as it was) when nothing
    // was written or it could not be stored.
    bool fclose_() override;
    std::size_t fwrite_(const void* buffer, std::size_t elementSize, std::size_t count) override;

    // Plain data to body and back, in place.
    virtual bool encode(CDynBinBuffer& buffer);
    virtual bool decode(CDynBinBuffer& buffer);
    virtual const char* marker() const;
    virtual std::int32_t version() const;

    // True when the six values were read and the marker has seven characters.
    bool parseHeader(const char (&text)[kProcessedHeaderSize]);
    // The same for the 96 bytes at the buffer's read position.
    bool parseHeader(CDynBinBuffer& buffer);
    void initHeader(const char* marker, std::int32_t version, std::int32_t reservedA, std::int32_t plainSize,
                    std::int32_t reservedB, std::int32_t leading);
    void setOriginalSize(std::int32_t size);

    bool isOpen() const { return m_open; }
    const ProcessedFileHeader& header() const { return m_header; }
    const CStdStr& workingPath() const { return m_workingPath; }

private:
    void rebuildHeaderText();
    bool openStored(const wchar_t* mode);
    [[noreturn]] void failOpen(int error);
    bool store(CDynBinBuffer& plain);

    ProcessedFileHeader m_header;
    CStdStr m_path;
    CStdStr m_workingPath;
    bool m_changed = false;
    bool m_open = false;
};
