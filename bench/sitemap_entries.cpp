// sitemap_entries SITEMAP: the folder tree and report entries of a saved site
// map and the site's counts, one line each: the entry's name, its size and an
// FNV-1a hash of its bytes ("SiteProperties", "KIRVA_VH", then "rn(n)" from
// 1 up to the first missing, then the problem rows "prn(list~n)" list by
// list). Two site maps hold the same tree, report and counts when the lists
// are equal.
#include "bench/SiteMapTool.h"
#include "platform/core/Format.h"

#include <cstdint>
#include <cstdio>

namespace {

bool PrintEntry(CDataStore& store, const CStdStr& name)
{
    CDynBinBuffer buffer;
    if (!store.readEntry(name, buffer))
        return false;
    std::uint64_t hash = 14695981039346656037ull;
    for (DWORD n = 0; n < buffer.size(); ++n)
        hash = (hash ^ buffer.data()[n]) * 1099511628211ull;
    std::printf("%ls %u %016llx\n", name.c_str(), static_cast<unsigned>(buffer.size()),
                static_cast<unsigned long long>(hash));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sitemap_entries SITEMAP\n");
        return 2;
    }
    return RunOnSiteMap("sitemap_entries", argv[1], [](CDataStore& store) {
        PrintEntry(store, L"SiteProperties");
        PrintEntry(store, L"KIRVA_VH");
        for (int n = 1; PrintEntry(store, kirva::fmt::Wide(L"rn(%d)", n)); ++n) {
        }
        // The rows' n runs on across the lists.
        for (int list = 0, n = 1; list < 10; ++list)
            while (PrintEntry(store, kirva::fmt::Wide(L"prn(%d~%d)", list, n)))
                ++n;
    });
}
