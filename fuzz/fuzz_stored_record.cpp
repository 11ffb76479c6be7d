// A record in its stored form (the binary tag tree a site map and the disk
// store keep) as the store reads it back: loaded, then turned into the rows
// of the scans database, its link and its outbound links, and stored again.
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "common/util/BinaryFile.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/TextConv.h"
#include "scanner/record/DataCaddy.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CStartupParms2 parameters = [] {
        CKirvaRunTime::StartRuntime(L"KirvaRecordFuzz", L"server");
        CStartupParms2 p;
        p.start_URI = L"http://127.0.0.1/docs/index.htm";
        p.resolveStartLocation();
        return p;
    }();
    static const CStdStr rowsFile = kirva::AnsiToWide(kirva::fuzz::Home() + "/rows.dat");
    CDataCaddy::setStartupParameters(&parameters);
    CDataCaddy record;
    if (!record.loadBinary(data, size))
        return 0;
    {
        CBinaryFile file;
        if (!file.open(rowsFile, CBinaryFile::kWrite))
            return 0;
        LONG rows = 0;
        record.getPropertiesBCP(file, 1, 2);
        record.getMetaDataBCP(file, 2, rows);
        record.getOutLinksBCP(file, 2, rows);
        record.getBrokenAnchorsBCP(file, 2, rows);
        record.getAnchorsBCP(file, 2, rows);
        record.getMissingAltBCP(file, 2, rows);
        record.getRequestsBCP(file, 2, rows);
        record.getFailedSentrelsBCP(file, 2, 1);
        record.getSetCookiesBCP(file, 2, rows);
    }
    LinkProperty link;
    record.toLinkProperty(link);
    std::vector<LinkProperty> links;
    record.collectOutboundLinks(links);
    CDynBinBuffer stored;
    record.getTree().getBinary(stored);
    return 0;
}
