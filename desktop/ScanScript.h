// A scan script: several scans run one after another without a user, each
// with its settings file, the site map to save and the report to write.
#pragma once

#include <string>
#include <vector>

namespace kirva::desktop {

struct ScanScriptEntry
{
    bool run = false;
    std::string settingsFile;
    std::string siteMapFile;
    std::string reportFile;
    int reportType = 2;
};

class KVTLScanScript
{
public:
    // Appends the file's entries; false when it cannot be read or parsed, or
    // is not a script at all (neither root element).
    bool Read(const std::string& path);

    std::vector<ScanScriptEntry> entries;
    bool showReport = true;
    bool shutdown = false;
};

}  // namespace kirva::desktop
