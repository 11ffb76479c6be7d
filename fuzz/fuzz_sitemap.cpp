// A site-map file as the engine opens it (OpenSiteMap): the store opened on
// the file, its settings and site properties loaded, its index and folder
// tree read, then every record walked as the views and the export do.
#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "common/startup/StartupParms2.h"
#include "fuzz/FuzzSupport.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"
#include "scanner/store/DataStore.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = [] {
        CKirvaRunTime::StartRuntime(L"KirvaSiteMapFuzz", L"server");
        kvtprefs::setNoDatabase();
        return true;
    }();
    (void)started;
    const CStdStr path = kirva::AnsiToWide(kirva::fuzz::InputFile(data, size, "input.xkvt"));
    CDataStore store;
    store.dontUseDB();
    if (!store.open(path))
        return 0;
    // What the engine's command guards; a site map that throws is refused.
    try {
        CStartupParms2 parameters;
        SiteProperties properties;
        if (!store.loadStartupParameters(parameters) || !store.loadSiteProperties(properties))
            return 0;
        store.loadIndex();
        store.loadVirtualHierarchy();
    } catch (const CKirvaRunTime::CRuntimeException&) {
        return 0;
    }
    store.loadOrphans();
    std::vector<CStdStr> uris;
    store.forEachRecord([&](CDataCaddy& record) {
        LinkProperty link;
        record.toLinkProperty(link);
        if (record.getUri())
            uris.push_back(record.getUri()->absolute());
    });
    return 0;
}
