// base_transform_io: the stdio-shaped file interface through which the shared
// code reads and writes whole files, so a caller can choose a plain file or a
// transformed one (compressed, enciphered) without the reader knowing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class base_transform_io
{
public:
    virtual ~base_transform_io() = default;

    virtual bool fopen_(const wchar_t* path, const wchar_t* mode) = 0;
    // True when a stream was open and closed without error.
    virtual bool fclose_() = 0;
    virtual int feof_() = 0;
    virtual int ferror_() = 0;
    virtual int fflush_() = 0;
    virtual int fgetpos_(std::fpos_t* position) = 0;
    virtual int fsetpos_(const std::fpos_t* position) = 0;
    // Length of the open file; -1 on error (or, for the 32-bit form, when it does not fit).
    virtual std::int32_t filelength_() = 0;
    virtual std::int64_t filelengthi64_() = 0;
    virtual std::size_t fread_(void* buffer, std::size_t elementSize, std::size_t count) = 0;
    virtual std::size_t fwrite_(const void* buffer, std::size_t elementSize, std::size_t count) = 0;
};
