// The frame of the site-map tools: the run time started, the saved site map
// opened (kept, never deleted) with its index loaded, `use` run on it.
// Returns the program's exit code: 0, or 1 when there is no such file (the
// store would make an empty one) or it does not open or its index cannot be
// loaded (the reason on standard error), when records of it could not be
// read ("N of M records could not be read" on standard error: the output
// lacks them), or when it is the map of a scan that did not end
// ("unfinished") or failed.
#pragma once

#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/store/DataStore.h"

#include <cstdio>
#include <exception>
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
            bool indexed = true;
            try {
                store.loadIndex();
            } catch (const CKirvaRunTime::CRuntimeException& e) {
                // The index refers to what is not there (a crash file's link pipe, say).
                std::fprintf(stderr, "%s: cannot read %s: %s\n", tool, path, kirva::WideToUtf8(e.message()).c_str());
                indexed = false;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s: cannot read %s: %s\n", tool, path, e.what());
                indexed = false;
            }
            if (indexed) {
                use(store);
                result = 0;
                if (const DWORD unread = store.unreadRecords()) {
                    std::fprintf(stderr, "%s: %s: %s\n", tool, path,
                                 kirva::WideToUtf8(CDataStore::UnreadRecordsText(unread, store.storedRecords())).c_str());
                    result = 1;
                }
                if (const CDataStore::ScanEnd end = store.scanEnd(); end != CDataStore::ScanEnd::kFinished) {
                    std::fprintf(stderr, "%s: %s: %s\n", tool, path,
                                 end == CDataStore::ScanEnd::kFailed ? "failed scan" : "unfinished scan");
                    result = 1;
                }
            }
            store.close();
        } else {
            std::fprintf(stderr, "%s: cannot open %s\n", tool, path);
        }
    }
    CKirvaRunTime::StopRuntime();
    return result;
}
