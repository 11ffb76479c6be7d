// Writes 100,000 records of about 4 KiB into a disk store, closes it, reopens
// it and reads every record back: the shape of a scan store of a large site.
#include "common/diskstore/DiskStore.h"

#include "platform/core/TextConv.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRecords = 100000;

std::size_t RecordSize(int i) { return 3584 + static_cast<std::size_t>(i * 7919 % 1024); }

double PeakResidentMiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

class StoreFolder
{
public:
    StoreFolder()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "kirva-bench-XXXXXX").string();
        m_folder = ::mkdtemp(templ.data());
    }
    ~StoreFolder() { std::filesystem::remove_all(m_folder); }
    CStdStr storePath() const { return kirva::AnsiToWide(m_folder + "/site.xkvt"); }

private:
    std::string m_folder;
};

CStdStr Key(int i) { return L"http://www.example.com/section" + std::to_wstring(i % 97) + L"/page" + std::to_wstring(i) + L".htm"; }

// Writes the records into a new store each iteration, `writeAll(store,
// record)` giving the bytes it wrote.
template <class WriteAll>
void TimeWrites(benchmark::State& state, WriteAll writeAll)
{
    const std::vector<char> record(4608, 'r');
    std::size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        StoreFolder folder;
        state.ResumeTiming();
        DiskStore store(1.5);
        store.open(folder.storePath());
        bytes += writeAll(store, record);
        store.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

void BM_WriteRecords(benchmark::State& state)
{
    TimeWrites(state, [](DiskStore& store, const std::vector<char>& record) {
        std::size_t bytes = 0;
        for (int i = 0; i < kRecords; ++i)
            bytes += store.write(Key(i), record.data(), static_cast<DWORD>(RecordSize(i)));
        return bytes;
    });
}

// The same records written in batches of range(0), as the scan store's
// writer hands them over: the new keys of a batch go out in one call.
void BM_WriteRecordsInBatches(benchmark::State& state)
{
    const int batch = static_cast<int>(state.range(0));
    std::vector<DiskStore::Buffer> buffers;
    TimeWrites(state, [&](DiskStore& store, const std::vector<char>& record) {
        std::size_t bytes = 0;
        for (int first = 0; first < kRecords; first += batch) {
            buffers.clear();
            for (int i = first; i < std::min(first + batch, kRecords); ++i)
                buffers.push_back({Key(i), record.data(), static_cast<DWORD>(RecordSize(i))});
            const std::vector<bool> written = store.write(buffers);
            for (std::size_t n = 0; n < buffers.size(); ++n)
                bytes += written[n] ? buffers[n].size : 0;
        }
        return bytes;
    });
}

void BM_ReadRecordsBack(benchmark::State& state)
{
    StoreFolder folder;
    {
        const std::vector<char> record(4608, 'r');
        DiskStore store(1.5);
        store.open(folder.storePath());
        for (int i = 0; i < kRecords; ++i)
            store.write(Key(i), record.data(), static_cast<DWORD>(RecordSize(i)));
    }
    std::vector<char> buffer(4608);
    std::size_t bytes = 0;
    for (auto _ : state) {
        DiskStore store(1.5);
        store.open(folder.storePath());
        for (int i = 0; i < kRecords; ++i) {
            DWORD size = static_cast<DWORD>(buffer.size());
            bytes += store.read(Key(i), buffer.data(), size);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRecords);
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// Opening a store (and closing it unchanged) whose index holds live entries and
// as many free blocks, at 64 KiB, 256 KiB and 1 MiB of index: each entry takes
// about 40 bytes and each free block 8, and the time must grow linearly.
void BM_OpenIndex(benchmark::State& state)
{
    const int pairs = static_cast<int>(state.range(0) / 48);
    StoreFolder folder;
    {
        const char record[16] = {};
        DiskStore store(1.5);
        store.open(folder.storePath());
        for (int i = 0; i < 2 * pairs; ++i)
            store.write(L"key" + std::to_wstring(100000 + i), record, sizeof record);
        for (int i = 0; i < 2 * pairs; i += 2)
            store.remove(L"key" + std::to_wstring(100000 + i));
    }
    for (auto _ : state) {
        DiskStore store(1.5);
        benchmark::DoNotOptimize(store.open(folder.storePath()));
        store.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}

}  // namespace

BENCHMARK(BM_OpenIndex)->Arg(64 << 10)->Arg(256 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteRecordsInBatches)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadRecordsBack)->Unit(benchmark::kMillisecond)->Iterations(3);
