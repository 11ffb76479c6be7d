// The log file of the run-time log: named after the configured file with the
// local time of the process's first record, and rolled over to "_1", "_2" ...
// once a file is larger than 2 MiB. The file stays open and every record is
// one append, so records of several writers never mix; the size is tracked
// from the size found at opening plus what this process appended.
#pragma once

#include "platform/core/StdStr.h"

#include <cstdint>
#include <string_view>

namespace kirva::kernel {
class NamedMutex;
}

class CRunTimeLogFile
{
public:
    static constexpr std::uint64_t kRollOverSize = 2 * 1024 * 1024;

    CRunTimeLogFile() = default;
    ~CRunTimeLogFile();
    CRunTimeLogFile(const CRunTimeLogFile&) = delete;
    CRunTimeLogFile& operator=(const CRunTimeLogFile&) = delete;

    // The configured name (RunTimeLogFile). A new name starts a new
    // time-stamped file; the same name again keeps the current one (opened
    // again at the next record).
    void SetConfiguredName(const CStdStr& name);
    // Appends the record (narrow text); false when no file could be opened or
    // the write fell short. The file-log mutex (may be null) is held while
    // the file's name changes.
    bool Write(std::string_view record, kirva::kernel::NamedMutex* fileLogMutex);
    const CStdStr& currentName() const { return m_current; }

private:
    bool open(kirva::kernel::NamedMutex* fileLogMutex);
    void close();

    CStdStr m_configured;
    CStdStr m_base;     // the current name without ".log" once the first record is written
    CStdStr m_current;
    int m_counter = -1;  // -1: no record written yet
    int m_fd = -1;
    std::uint64_t m_size = 0;  // of the open file
};

// The name without its extension: cut at the last "." of the file name (a
// dot in a folder name is not an extension).
CStdStr CutExtension(const CStdStr& path);
