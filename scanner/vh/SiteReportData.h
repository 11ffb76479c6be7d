// ISiteReportData: what the site file operations need of the scan's report
// data (one report node per resource key): the facts a properties query
// shows, the pages that link to a resource, and the upkeep when a resource is
// added, re-keyed or deleted. The engine's report data implements it.
#pragma once

#include "platform/core/StdStr.h"
#include "platform/core/WinTypes.h"

#include <map>
#include <vector>

class CDataCaddy;

// A copy of the fields of one report node that the file operations read.
struct ReportNodeFacts
{
    std::map<int, CStdStr> m_columns;  // by report column id; a missing column is empty
    CStdStr m_strConnectFailure;       // the record's "connect_failure"
    CStdStr m_strAttributes;           // the record's "attributes"
    std::map<CStdStr, CStdStr> m_metaTags;
    LONG m_nInboundCount = 0;
    LONG m_nOutboundCount = 0;
    LONG m_nExternalCount = 0;
    LONG m_nStatus = 0;
    LONG m_nLocation = 0;
    LONG m_nKind = 0;

    const CStdStr& column(int id) const
    {
        static const CStdStr kEmpty;
        const auto it = m_columns.find(id);
        return it == m_columns.end() ? kEmpty : it->second;
    }
};

class ISiteReportData
{
public:
    virtual ~ISiteReportData() = default;
    // False when the key has no node.
    virtual bool getNode(const CStdStr& key, ReportNodeFacts& facts) = 0;
    // The URL texts of the pages in the node's inbound map, in the map's order
    // (empty without a node).
    virtual std::vector<CStdStr> getInboundUrls(const CStdStr& key) = 0;
    // Builds the node of one record (locked by the caller).
    virtual bool addNode(CDataCaddy& record) = 0;
    // Removes the record's links from the nodes of the resources it links to.
    virtual bool breakLinks(CDataCaddy& record) = 0;
    virtual void eraseNode(const CStdStr& key) = 0;
};
