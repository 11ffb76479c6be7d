// A worker's road from a fetched page to the links it hands on, without the
// network: the page into a reset record, the HTML parser with every link
// resolved and stored as a row, and the rows taken back as links.
#pragma once

#include "common/buffer/DynBinBuffer.h"
#include "common/webio/MimeTypes.h"
#include "parser/html/MsHtmlDataParser.h"
#include "scanner/record/DataCaddy.h"

#include <vector>

namespace kirva::bench {

class CNoJobs : public parser::IJobManagement
{
public:
    void createJob(parser::CJData&) override {}
    void keepAlive(int) override {}
    int ProcessQueue(IAggregateData*) override { return 2; }
};

// The links of the page at `link` whose bytes are `content`, into `links`.
inline void PageToLinks(CDataCaddy& record, const LinkProperty& link, const CDynBinBuffer& content, CNoJobs& jobs,
                        std::vector<LinkProperty>& links)
{
    links.clear();
    record.resetFromLink(link);
    record.setResourceId(2);
    record.resetContent(content);
    record.setKind(kkhtml);
    record.setStatus(1);
    IAggregateData::CaddyBuffer* buffer = nullptr;
    record.getBuffer(0, buffer);
    parser::CMsHtmlDataParser parser(&jobs);
    parser.processBuffer(buffer, &record, L"");
    record.collectOutboundLinks(links);
}

}  // namespace kirva::bench
