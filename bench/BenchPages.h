// The pages the fetching benchmarks read: those of a generated site served by
// nginx (KIRVA_BENCH_URL with its folder KIRVA_BENCH_SITE, see
// ../shared/bench/serve.sh), else as many equal pages of the loopback test
// server; and the process's CPU time.
#pragma once

#include "testing/HttpTestServer.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kirva::bench {

struct Pages
{
    std::string start;
    std::vector<std::string> urls;
    std::unique_ptr<kirva::testing::HttpTestServer> server;  // when no nginx site is given
};

// At most `count` pages; the test server's are named /page<n><suffix>.
inline Pages LoadPages(std::size_t count, const std::string& suffix)
{
    Pages pages;
    const char* base = std::getenv("KIRVA_BENCH_URL");
    const char* root = std::getenv("KIRVA_BENCH_SITE");
    if (base && root) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file() && entry.path().extension() == ".html")
                pages.urls.push_back(std::string(base) + "/" +
                                     std::filesystem::relative(entry.path(), root).generic_string());
        std::sort(pages.urls.begin(), pages.urls.end());
        if (pages.urls.size() > count)
            pages.urls.resize(count);
        pages.start = std::string(base) + "/index.html";
        return pages;
    }
    pages.server = std::make_unique<kirva::testing::HttpTestServer>();
    const std::string page = "<html><head><title>p</title></head><body>" + std::string(12650, 'x') + "</body></html>";
    pages.server->handle("*", [page](const kirva::testing::HttpRequest&) {
        return kirva::testing::HttpResponse::text(200, page);
    });
    for (std::size_t i = 0; i < count; ++i)
        pages.urls.push_back(pages.server->url("/page" + std::to_string(i) + suffix));
    pages.start = pages.server->url("/index.html");
    return pages;
}

inline double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace kirva::bench
