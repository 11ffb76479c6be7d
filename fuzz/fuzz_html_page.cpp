// Pages as a worker parses them: the bytes go into a record of a page of the
// site, the HTML parser runs with its text forms, every link it finds is
// resolved and analysed into the record's rows, and the rows are taken back
// as links for the master.
#include "common/buffer/DynBinBuffer.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/webio/MimeTypes.h"
#include "fuzz/FuzzSupport.h"
#include "parser/html/MsHtmlDataParser.h"
#include "scanner/record/DataCaddy.h"

#include <vector>

namespace {

class CNoJobs : public parser::IJobManagement
{
public:
    void createJob(parser::CJData&) override {}
    void keepAlive(int) override {}
    int ProcessQueue(IAggregateData*) override { return 2; }
};

struct Scan
{
    Scan()
    {
        CKirvaRunTime::StartRuntime(L"KirvaHtmlFuzz", L"server");
        parameters.start_URI = L"http://127.0.0.1:18080/docs/index.html";
        parameters.resolveStartLocation();
        CDataCaddy::setStartupParameters(&parameters);
        page.m_pUri = createURIObject(L"http://127.0.0.1:18080/docs/a/page.html", {}, true, false, 0);
        page.m_nRequestType = CDataCaddy::kGet;
        page.m_nParentId = 1;
    }
    CStartupParms2 parameters;
    LinkProperty page;
    CNoJobs jobs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Scan scan;
    CDynBinBuffer content;
    content.append(data, static_cast<DWORD>(size));
    CDataCaddy record;
    record.resetFromLink(scan.page);
    record.setResourceId(2);
    record.resetContent(content);
    record.setKind(kkhtml);
    record.setStatus(1);
    IAggregateData::CaddyBuffer* buffer = nullptr;
    if (!record.getBuffer(0, buffer))
        return 0;
    parser::CMsHtmlDataParser parser(&scan.jobs);
    parser.processBuffer(buffer, &record, L"");
    std::vector<LinkProperty> links;
    record.collectOutboundLinks(links);
    CDynBinBuffer stored;
    record.getTree().getBinary(stored);
    return 0;
}
