// The site file manager's view of the report data (ISiteReportData) over a
// scan's CVantrelReports. Breaking a record's links is the store utilities'
// work; the owner hands that in.
#pragma once

#include "scanner/report/VantrelReports.h"
#include "scanner/vh/SiteReportData.h"

#include <functional>

namespace vt_reports {

class CSiteReportDataAdapter final : public ISiteReportData
{
public:
    using BreakLinks = std::function<bool(CDataCaddy& record)>;

    CSiteReportDataAdapter(CVantrelReports& reports, BreakLinks breakLinks);

    bool getNode(const CStdStr& key, ReportNodeFacts& facts) override;
    std::vector<CStdStr> getInboundUrls(const CStdStr& key) override;
    bool addNode(CDataCaddy& record) override;
    bool breakLinks(CDataCaddy& record) override;
    void eraseNode(const CStdStr& key) override;

private:
    CVantrelReports& m_reports;
    BreakLinks m_breakLinks;
};

}  // namespace vt_reports
