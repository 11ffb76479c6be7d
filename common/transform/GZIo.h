// CGZIo: the processed file whose body is a zlib stream ("KIRVA_Z"), and the
// whole-buffer zlib helpers of the transform chain.
#pragma once

#include "common/transform/ProcessedFileIO.h"

// Replaces the data by its zlib stream (default level); false, data
// unchanged, when compression fails.
bool GZCompressBuffer(CDynBinBuffer& buffer);
// Replaces a zlib stream by the plainSize bytes it holds; false, data
// unchanged, for a size of 0 or one the stream cannot hold, or a bad stream.
bool GZUncompressBuffer(CDynBinBuffer& buffer, std::int32_t plainSize);

class CGZIo : public CProcessedFileIO
{
public:
    CGZIo() = default;
    // Opens at once (and so may throw as fopen_ does).
    CGZIo(const wchar_t* path, const wchar_t* mode);
    // Stores an open, changed file.
    ~CGZIo() override;

    bool encode(CDynBinBuffer& buffer) override;
    bool decode(CDynBinBuffer& buffer) override;
    const char* marker() const override { return "KIRVA_Z"; }
    std::int32_t version() const override { return 1010001; }
};
