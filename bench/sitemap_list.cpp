// sitemap_list SITEMAP [--external]: the resources a saved site map holds, in
// the lines the site benchmarks read: "STATUS code URL" per resource checked
// (internal ones only unless --external), "PARSED URL" per page whose links
// were read, "BROKEN n". bench/kirva-peer.sh runs it after the main job.
#include "bench/SiteMapTool.h"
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
    return RunOnSiteMap("sitemap_list", argv[1],
                        [external](CDataStore& store) { PrintResourceListing(store, external, stdout); });
}
