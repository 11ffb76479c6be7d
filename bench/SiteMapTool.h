// The frame of the site-map tools: the run time started, the saved site map
// opened (kept, never deleted) with its index loaded, `use` run on it.
// Returns the program's exit code: 0, or 1 when there is no such file (the
// store would make an empty one) or it does not open.
#pragma once

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/store/DataStore.h"

#include <cstdio>
#include <filesystem>

template <typename Use>
int RunOnSiteMap(const char* tool, const char* path, Use use)
{
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\Vantrel", L"bench");
    int result = 1;
    {
        CDataStore store;
        store.setKeepFile(true);
        if (std::filesystem::is_regular_file(path) && store.open(kirva::AnsiToWide(path))) {
            store.loadIndex();
            use(store);
            store.close();
            result = 0;
        } else {
            std::fprintf(stderr, "%s: cannot open %s\n", tool, path);
        }
    }
    CKirvaRunTime::StopRuntime();
    return result;
}
