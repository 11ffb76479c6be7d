// The log file of the run-time log: named after the configured file with the
// local time of the process's first record, and rolled over to "_1", "_2" ...
// once a file is larger than 2 MiB. Opened and closed for every record, so
// several writers that share the file-log mutex can write one file.
#pragma once

#include "platform/core/StdStr.h"

#include <cstdint>
#include <string>

class CRunTimeLogFile
{
public:
    static constexpr std::uintmax_t kRollOverSize = 2 * 1024 * 1024;

    // The configured name (RunTimeLogFile). A new name starts a new
    // time-stamped file; the same name again keeps the current one.
    void SetConfiguredName(const CStdStr& name);
    // Appends the record (narrow text); false when no file could be opened.
    bool Write(const std::string& record);
    const CStdStr& currentName() const { return m_current; }

private:
    CStdStr m_configured;
    CStdStr m_base;     // the current name without ".log" once the first record is written
    CStdStr m_current;
    int m_counter = -1;  // -1: no record written yet
};

// The name without its extension: cut at the last "." of the file name (a
// dot in a folder name is not an extension).
CStdStr CutExtension(const CStdStr& path);
