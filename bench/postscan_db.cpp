// postscan_db TEMPLATE SCAN_START URI: the post-scan batches of a template
// file run on the scans database of $KIRVA_HOME (scan 1; SCAN_START in
// seconds since 1970, URI its start address), with each batch's time on the
// writing connection (from its start to the next one's: a batch that reads
// apart waits there for its read), each read apart's time, and the whole. Run
// it on a copy of a database taken before its post-scan: the rows it leaves
// can then be compared with another template's on another copy.
#include "scanner/postscan/PostScan.h"

#include "common/db/ComponentPrefs.h"
#include "common/runtime/KirvaRunTime.h"
#include "platform/core/TextConv.h"
#include "scanner/record/SiteProperties.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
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
    // Each record as it comes (from the writer or the reads apart), with the time it came.
    struct Stamped
    {
        Clock::time_point at;
        std::wstring text;
    };
    struct Records
    {
        std::mutex lock;
        std::vector<Stamped> all;
    } log;
    CKirvaRunTime::SetTestSink(
        [](void* context, int, DWORD, const CStdStr& text) {
            auto& records = *static_cast<Records*>(context);
            std::lock_guard guard(records.lock);
            records.all.push_back({Clock::now(), text});
        },
        &log);
    const Clock::time_point start = Clock::now();
    const bool done = bcp::postProcessScanData(properties, 1, batches);
    const Clock::time_point end = Clock::now();
    CKirvaRunTime::SetTestSink(nullptr, nullptr);
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    // The batches' starts on the writer (their labels, the steps they also do aside).
    std::vector<std::pair<Clock::time_point, std::string>> starts;
    std::size_t next = 0;
    for (const Stamped& r : log.all) {
        if (r.text.starts_with(L"PostProcessing read apart in "))
            std::printf("%8.1f ms  read apart: %s\n", std::wcstod(r.text.c_str() + 29, nullptr) * 1000,
                        kirva::WideToUtf8(r.text.substr(r.text.find(L": ") + 2)).c_str());
        if (next < batches.size() && r.text == L"PostProcessing: " + batches[next].label)
            starts.emplace_back(r.at, kirva::WideToUtf8(batches[next++].label));
    }
    if (!starts.empty())
        std::printf("%8.1f ms  (begin)\n", ms(starts.front().first - start));
    for (std::size_t i = 0; i < starts.size(); ++i)
        std::printf("%8.1f ms  %s\n", ms((i + 1 < starts.size() ? starts[i + 1].first : end) - starts[i].first),
                    starts[i].second.c_str());
    std::printf("%8.1f ms  (all, the last batch with the commit)\n", ms(end - start));
    return done ? 0 : 1;
}
