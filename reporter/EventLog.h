// Where a scan's summary events go: the system journal (syslog), under an
// event source name, with the severities of the events. Tests put their own
// sink in its place.
#pragma once

#include "platform/core/StdStr.h"

#include <memory>
#include <vector>

enum class EventLogType
{
    Information,
    Warning,
    Error,
};

class IEventLogSink
{
public:
    virtual ~IEventLogSink() = default;
    // Opens the source for the events that follow; false when it cannot.
    virtual bool RegisterSource(const CStdStr& source) = 0;
    // One event with its insertion strings; false when it was not written.
    virtual bool ReportEvent(EventLogType type, int category, int eventId, const std::vector<CStdStr>& strings) = 0;
    virtual void DeregisterSource() = 0;
};

// The journal through syslog(3): the source is the identity of the records,
// the event's text is formed from its id and insertion strings.
std::shared_ptr<IEventLogSink> MakeSyslogEventLog();
