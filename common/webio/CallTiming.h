// Call timing: a CCallTiming lives for the duration of a named operation and
// adds its wall-clock time to a process-wide table per name and thread, which
// is printed into the run-time log on demand.
#pragma once

#include "platform/core/StdStr.h"

class CCallTiming
{
public:
    // Calendar time with milliseconds; replaceable so tests control the clock.
    struct Stamp
    {
        long long seconds = 0;
        int milliseconds = 0;
    };
    using Clock = Stamp (*)();

    CCallTiming(const wchar_t* name, bool printOnEnd = false);
    CCallTiming(unsigned resourceId, bool printOnEnd = false);
    ~CCallTiming();
    CCallTiming(const CCallTiming&) = delete;
    CCallTiming& operator=(const CCallTiming&) = delete;

    // One WARNING record (category ALL) with the table.
    static void dumpStatistics();
    // The table as dumpStatistics writes it.
    static CStdStr statisticsText();
    // Null restores the system clock.
    static void setClock(Clock clock);

private:
    Stamp m_start;
    CStdStr m_name;
    bool m_printOnEnd;
};
