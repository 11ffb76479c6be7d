// The site statistics document of a finished scan: root
// "KIRVA_site_statistics" holding the scan's settings ("startup_parameters")
// and then its counts, times, size, status and the number of resources of
// kinds 0 to 44, each element as text. The overview report pages read it.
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
