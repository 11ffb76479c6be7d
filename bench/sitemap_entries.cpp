// sitemap_entries SITEMAP: the folder tree and report entries of a saved site
// map and the site's counts, one line each: the entry's name, its size and an
// FNV-1a hash of its bytes ("SiteProperties", "KIRVA_VH", then "rn(n)" from
// 1 up to the first missing, then the problem rows "prn(list~n)" list by
// list). Two site maps hold the same tree, report and counts when the lists
// are equal. With --nodes, each report node's contents instead, one line a
// node (its texts, numbers and links), for two scans whose entries' bytes
// differ by what the order of the crawl decides: sorted, the lists are equal
// when the nodes are. What the order decides is left out: whether the URL
// that reached a page first had a fragment (attribute bit 0).
#include "bench/SiteMapTool.h"
#include "platform/core/Fnv1a.h"
#include "platform/core/Format.h"
#include "platform/core/TextConv.h"
#include "scanner/report/ReportNode.h"

#include <string>

#include <cstdint>
#include <cstdio>

namespace {

bool PrintEntry(CDataStore& store, const CStdStr& name)
{
    CDynBinBuffer buffer;
    if (!store.readEntry(name, buffer))
        return false;
    const std::uint64_t hash = kirva::Fnv1a64(buffer.data(), buffer.size());
    std::printf("%ls %u %016llx\n", name.c_str(), static_cast<unsigned>(buffer.size()),
                static_cast<unsigned long long>(hash));
    return true;
}

void AppendLinks(std::string& line, const char* name, const vt_reports::LinkMap& links)
{
    line += '\t';
    line += name;
    for (const vt_reports::Link& link : links)
        line += kirva::fmt::Narrow(" %s:%d:%lu:%lu", kirva::WideToUtf8(link.target_.wide()).c_str(),
                                   static_cast<int>(link.count_), static_cast<unsigned long>(link.attributes_.to_ulong()),
                                   static_cast<unsigned long>(link.fragments_.size()));
}

bool PrintNode(CDataStore& store, int n)
{
    CDynBinBuffer buffer;
    if (!store.readEntry(kirva::fmt::Wide(L"rn(%d)", n), buffer))
        return false;
    buffer.buffer(0);
    vt_reports::ReportNode node;
    node.read_from_buffer(buffer);
    std::string line = kirva::WideToUtf8(node.key()) + '\t' + kirva::WideToUtf8(node.url());
    for (int id = 0; id < vt_reports::kColumnCount; ++id)
        line += '\t' + kirva::WideToUtf8(node.column(id));
    for (int i = 0; i < 3; ++i)
        line += '\t' + kirva::WideToUtf8(node.extra(i));
    line += kirva::fmt::Narrow("\t%d %d %d %d %d %d %d %d %lu %lu %lu %lu %lu %lu %lu %lu", static_cast<int>(node.status_),
                               static_cast<int>(node.location_), static_cast<int>(node.kind_),
                               static_cast<int>(node.inboundCount_), static_cast<int>(node.inboundAnchorCount_),
                               static_cast<int>(node.outboundCount_), static_cast<int>(node.outboundAnchorCount_),
                               static_cast<int>(node.externalCount_), static_cast<unsigned long>(node.contents_.to_ulong()),
                               static_cast<unsigned long>(node.defects_.to_ulong()),
                               static_cast<unsigned long>(node.attributes_.to_ulong() & ~1ul), static_cast<unsigned long>(node.contained_.size()),
                               static_cast<unsigned long>(node.failedSentrels_.size()), static_cast<unsigned long>(node.brokenAnchors_.size()),
                               static_cast<unsigned long>(node.missingAnchors_.size()),
                               static_cast<unsigned long>(node.metaTags_.size()));
    AppendLinks(line, "out", node.outbound_);
    AppendLinks(line, "in", node.inbound_);
    std::printf("%s\n", line.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool nodes = argc == 3 && std::string(argv[1]) == "--nodes";
    if (argc < 2 || (argc == 3 && !nodes)) {
        std::fprintf(stderr, "usage: sitemap_entries [--nodes] SITEMAP\n");
        return 2;
    }
    if (nodes)
        return RunOnSiteMap("sitemap_entries", argv[2], [](CDataStore& store) {
            for (int n = 1; PrintNode(store, n); ++n) {
            }
        });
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
