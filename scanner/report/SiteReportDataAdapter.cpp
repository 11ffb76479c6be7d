#include "scanner/report/SiteReportDataAdapter.h"

namespace vt_reports {

CSiteReportDataAdapter::CSiteReportDataAdapter(CVantrelReports& reports, BreakLinks breakLinks)
    : m_reports(reports), m_breakLinks(std::move(breakLinks))
{
}

bool CSiteReportDataAdapter::getNode(const CStdStr& key, ReportNodeFacts& facts)
{
    const std::optional<ReportNode> node = m_reports.findNode(key);
    if (!node)
        return false;
    facts = {};
    for (int id = 0; id < kFirstCustomColumn; ++id)
        if (!node->columns_.isEmpty(id))
            facts.m_columns.emplace(id, node->column(id));
    facts.m_strConnectFailure = node->extra(0);
    facts.m_strAttributes = node->extra(1);
    for (const auto& [name, content] : node->metaTags_)
        facts.m_metaTags.emplace(name, content);
    facts.m_nInboundCount = node->inboundCount_;
    facts.m_nOutboundCount = node->outboundCount_;
    facts.m_nExternalCount = node->externalCount_;
    facts.m_nStatus = node->status_;
    facts.m_nLocation = node->location_;
    facts.m_nKind = node->kind_;
    return true;
}

std::vector<CStdStr> CSiteReportDataAdapter::getInboundUrls(const CStdStr& key)
{
    std::vector<CStdStr> urls;
    if (const std::optional<ReportNode> node = m_reports.findNode(key))
        for (const Link& link : node->inbound_)
            urls.push_back(link.target_.wide());
    return urls;
}

bool CSiteReportDataAdapter::addNode(CDataCaddy& record) { return m_reports.addNode(record); }

bool CSiteReportDataAdapter::breakLinks(CDataCaddy& record) { return m_breakLinks && m_breakLinks(record); }

void CSiteReportDataAdapter::eraseNode(const CStdStr& key) { m_reports.eraseNode(key); }

}  // namespace vt_reports
