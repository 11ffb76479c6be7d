// CPrefConnString: the connection settings of a scans or site-detector
// catalog, whose machine and catalog names are part of the GLOBAL component
// preferences (section 3) instead of the registry.
#pragma once

#include "common/db/ConnString.h"

class CPrefConnString : public CConnString
{
public:
    enum Kind : int { kScans = 1, kScans2 = 2, kSiteDetector = 3 };

    explicit CPrefConnString(int kind)
        : m_kind(kind)
    {}
    // Machine from ScanDbMachineName, catalog from the kind's element; the
    // connection text stays as it was when the preferences cannot be read.
    // Without the database, a section that names neither leaves a scans
    // catalog to the connection key (DbMachineIP, DbCatalogName).
    void readSettings() override;

    int kind() const { return m_kind; }

private:
    int m_kind;
};
