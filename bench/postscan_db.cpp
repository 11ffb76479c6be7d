// postscan_db TEMPLATE SCAN_START URI: the post-scan batches of a template
// file run on the scans database of $KIRVA_HOME (scan 1; SCAN_START in
// seconds since 1970, URI its start address), with each batch's time. Run it
// on a copy of a database taken before its post-scan: the rows it leaves can
// then be compared with another template's on another copy.
#include "scanner/postscan/PostScan.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"
#include "testing/LogCapture.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: postscan_db TEMPLATE SCAN_START URI\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<PostScanBatch> batches = ParsePostScanTemplate(text.str());
    CKirvaRunTime::StartRuntime(L"Software\\KIRVA Software Inc.\\BenchPostScan", L"server");
    // The scans catalog the post-scan opens.
    CComponentPrefs().setPreferences(3, L"GLOBAL",
        L"<NVXCentralTask_Preferences><ScanDbCatalogName2>NVXCentral</ScanDbCatalogName2>"
        L"<ScanDbMachineName>localhost</ScanDbMachineName></NVXCentralTask_Preferences>");
    SiteProperties properties;
    properties.ScanId = 1;
    properties.scan_status = 7;
    properties.scan_start_time.time = std::atoll(argv[2]);
    properties.starting_uri = kirva::AnsiToWide(argv[3]);
    kirva::testing::LogCapture log;
    const bool done = bcp::postProcessScanData(properties, 1, batches);
    // The transaction's start, every batch (the scan is a completed one), the commit.
    std::vector<std::string> labels{"(begin)"};
    for (const PostScanBatch& batch : batches)
        labels.push_back(kirva::WideToUtf8(batch.label));
    labels.push_back("(commit)");
    std::size_t next = 0;
    for (const auto& r : log.records())
        if (r.text.starts_with(L"CBulkExec::exec() elapsed time: ") && next < labels.size())
            std::printf("%8.1f ms  %s\n", std::wcstod(r.text.c_str() + 32, nullptr) * 1000, labels[next++].c_str());
    return done ? 0 : 1;
}
