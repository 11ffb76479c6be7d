// CFileIO: the plain file of the file interface, a stdio stream.
#pragma once

#include "common/fileio/base_transform_io.h"

class CFileIO : public base_transform_io
{
public:
    CFileIO() = default;
    ~CFileIO() override;
    CFileIO(const CFileIO&) = delete;
    CFileIO& operator=(const CFileIO&) = delete;

    // A stream still open from an earlier call is closed first. A file it
    // creates is the user's alone unless setCreationMode said otherwise.
    bool fopen_(const wchar_t* path, const wchar_t* mode) override;
    // The mode of the files fopen_ creates from now on (the umask cuts it):
    // 0666 for pages meant to be served.
    void setCreationMode(unsigned mode) { m_creationMode = mode; }
    bool fclose_() override;
    int feof_() override;
    int ferror_() override;
    int fflush_() override;
    int fgetpos_(std::fpos_t* position) override;
    int fsetpos_(const std::fpos_t* position) override;
    std::int32_t filelength_() override;
    std::int64_t filelengthi64_() override;
    std::size_t fread_(void* buffer, std::size_t elementSize, std::size_t count) override;
    std::size_t fwrite_(const void* buffer, std::size_t elementSize, std::size_t count) override;

    long ftell_();
    int fseek_(long offset, int origin);
    // The open stream's file descriptor (-1 without one), for a copy the
    // kernel makes.
    int descriptor() const;

private:
    std::FILE* m_stream = nullptr;
    unsigned m_creationMode = 0600;
};
