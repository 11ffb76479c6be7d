// The documents the report pages are made from. The site statistics of a
// finished scan: root "KIRVA_site_statistics" holding the scan's settings
// ("startup_parameters") and then its counts, times, size, status and the
// number of resources of kinds 0 to 44, each element as text. The report data
// of one report ("KIRVA_report_data") names its columns by their titles.
#pragma once

#include "platform/core/StdStr.h"
#include "scanner/EngineInterfaces.h"

class CStartupParms;

// "512.00 Bytes", "1.50 KB", "1.00 MB", "3.00 GB".
CStdStr SiteSizeText(LONGLONG bytes);
// An automation date (days since 30 December 1899, UTC) as the user's long
// date and the time without seconds, in local time.
CStdStr ScanTimeText(double automationDate);
CStdStr SiteStatisticsXml(const TSiteCounts& counts, const CStartupParms& parameters);

// The element name of a report column: spaces and full stops (and any other
// character an XML name cannot hold) become underscores, and a title that
// begins with a digit gets one in front ("404 Count" gives "_404_Count").
CStdStr ReportColumnName(const CStdStr& title);
