// Path and date texts shared by the file manager, the FTP module and the
// site monitor: splitting a URL or path into folder and file, slash forms,
// and dates in the user's locale.
#pragma once

#include "common/util/DateTime.h"
#include "common/util/UrlPaths.h"

#include <cstdint>
#include <string>

namespace kirva::desktop {

using kirva::SplitUrlPath;
// Every '/' becomes '\'.
void ReplaceForwardSlashesStd(std::string& path);

// An OLE automation date: days since 30 December 1899 with the time of day
// as the fraction (before that day the fraction still counts forward).
class COleDateTime
{
public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };
    COleDateTime() = default;
    explicit COleDateTime(double date);
    COleDateTime(int year, int month, int day, int hour, int minute, int second);
    // Seconds since 1 January 1970 UTC.
    static COleDateTime FromUnixSeconds(std::int64_t seconds);

    double m_dt = 0;
    DateTimeStatus m_status = valid;
};

// The calendar fields of an OLE date, rounded to the second.
bool DateToSystemTime(double date, SYSTEMTIME& fields);

// Date style 0 none, 1 short, 2 long, other: the locale's default form; time
// style 0 none, 1 without seconds, other: with seconds. Both parts are
// joined by one blank, the time first when timeFirst is set. An invalid date
// gives the empty text. Formats come from LC_TIME.
std::string FormatOleDateTime(const COleDateTime& date, int dateStyle, int timeStyle, bool timeFirst);
std::string FormatDateTime(std::int32_t time, int dateStyle, int timeStyle, bool timeFirst);

}  // namespace kirva::desktop
