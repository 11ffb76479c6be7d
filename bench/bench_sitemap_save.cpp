// Saving a scan's site map into the monitor's Events folder beside
// `cp --reflink=auto` on the same filesystem. The monitor copies off its
// window's thread; while it copies, the window's loop keeps handling posted
// messages, and the longest pause between two of them is reported
// (loop_gap_ms). The map is 2 GB (KIRVA_BENCH_MAP_MB changes it) in
// KIRVA_BENCH_DIR (default: /dev/shm); every file is deleted afterwards.
#include "monitor/core/MonitorLoop.h"
#include "monitor/core/ScanControl.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct MapFiles
{
    MapFiles()
    {
        const char* dir = std::getenv("KIRVA_BENCH_DIR");
        folder = std::string(dir ? dir : "/dev/shm") + "/kirva-bench-map-XXXXXX";
        if (!::mkdtemp(folder.data()))
            std::abort();
        source = folder + "/engine.xkvt";
        target = folder + "/~t1a.xkvt";
        const char* mb = std::getenv("KIRVA_BENCH_MAP_MB");
        const long long size = (mb ? std::atoll(mb) : 2048) << 20;
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + 7);
        for (long long written = 0; written < size; written += static_cast<long long>(block.size())) {
            block[0] = static_cast<char>(written >> 20);  // no two blocks alike
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
                std::abort();
        }
        ::fsync(fd);
        ::close(fd);
    }
    ~MapFiles()
    {
        ::unlink(target.c_str());
        ::unlink(source.c_str());
        ::rmdir(folder.c_str());
    }
    std::string folder, source, target;
};

MapFiles& Files()
{
    static MapFiles files;
    return files;
}

void BM_SaveSiteMapAs(benchmark::State& state)
{
    MapFiles& files = Files();
    kirva::kernel::ManualClock clock(0, 0);
    kirva::monitor::TestMonitorLoop loop(clock);
    double worstGap = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        bool copied = false;
        std::thread copy([&] {
            copied = kirva::monitor::CopySiteMapFile(files.source, files.target);
            done = true;
        });
        // The window's loop meanwhile: a message posted and handled each millisecond.
        auto last = std::chrono::steady_clock::now();
        while (!done) {
            loop.post(1, 0, 0);
            loop.runUntilIdle();
            const auto now = std::chrono::steady_clock::now();
            worstGap = std::max(worstGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        copy.join();
        if (!copied)
            state.SkipWithError("copy failed");
        state.PauseTiming();
        ::unlink(files.target.c_str());
        state.ResumeTiming();
    }
    state.counters["loop_gap_ms"] = worstGap;
}
BENCHMARK(BM_SaveSiteMapAs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// cp leaves its data in the page cache; the monitor's copy is flushed before
// the rename. The second row flushes cp's target too, for the like work.
void BM_CpReflinkAuto(benchmark::State& state)
{
    MapFiles& files = Files();
    const bool flush = state.range(0) != 0;
    for (auto _ : state) {
        std::string cp = "cp", flag = "--reflink=auto";
        char* argv[] = {cp.data(), flag.data(), files.source.data(), files.target.data(), nullptr};
        pid_t pid = -1;
        int status = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
            status != 0)
            state.SkipWithError("cp failed");
        if (flush) {
            const int fd = ::open(files.target.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        }
        state.PauseTiming();
        ::unlink(files.target.c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CpReflinkAuto)->Arg(0)->Arg(1)->ArgName("flushed")->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
