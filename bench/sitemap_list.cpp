// sitemap_list SITEMAP [--external]: the resources a saved site map holds, in
// the lines the site benchmarks read: "STATUS code URL" per resource checked
// (internal ones only unless --external), "PARSED URL" per page whose links
// were read, "BROKEN n". bench/kirva-peer.sh runs it after the main job.
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/store/DataStore.h"
#include "scanner/store/ResourceListing.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sitemap_list SITEMAP [--external]\n");
        return 2;
    }
    const bool external = argc > 2 && std::strcmp(argv[2], "--external") == 0;
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\Vantrel", L"bench");
    int result = 1;
    {
        CDataStore store;
        store.setKeepFile(true);
        if (store.open(kirva::AnsiToWide(argv[1]))) {
            store.loadIndex();
            PrintResourceListing(store, external, stdout);
            store.close();
            result = 0;
        } else {
            std::fprintf(stderr, "sitemap_list: cannot open %s\n", argv[1]);
        }
    }
    CKirvaRunTime::StopRuntime();
    return result;
}
