// The enciphered processed files: CKryptIo ("KIRVA_K") holds the data
// enciphered with the installation's cipher, CGZKryptIo ("KIRVA_H") its zlib
// stream enciphered.
#pragma once

#include "common/transform/ProcessedFileIO.h"

class CKryptIo : public CProcessedFileIO
{
public:
    CKryptIo() = default;
    // Stores an open, changed file, as CGZIo does.
    ~CKryptIo() override;

    bool encode(CDynBinBuffer& buffer) override;
    bool decode(CDynBinBuffer& buffer) override;
    const char* marker() const override { return "KIRVA_K"; }
    std::int32_t version() const override { return 1010001; }
};

class CGZKryptIo : public CProcessedFileIO
{
public:
    CGZKryptIo() = default;
    ~CGZKryptIo() override;

    bool encode(CDynBinBuffer& buffer) override;
    bool decode(CDynBinBuffer& buffer) override;
    const char* marker() const override { return "KIRVA_H"; }
    std::int32_t version() const override { return 1010001; }
};
