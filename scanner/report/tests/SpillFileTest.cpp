// The build's spill file: blocks appended from several threads, small ones
// batched and large ones written at once, read back by place whether they
// reached the file yet or not.
#include "scanner/report/SpillFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

using namespace vt_reports;

namespace {

std::vector<BYTE> Block(std::size_t n, std::size_t size)
{
    std::vector<BYTE> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<BYTE>(n * 31 + i * 7);
    return bytes;
}

void ExpectBlock(const CSpillFile& file, std::uint64_t at, const std::vector<BYTE>& expected)
{
    CDynBinBuffer buffer;
    ASSERT_TRUE(file.read(at, static_cast<std::uint32_t>(expected.size()), buffer));
    ASSERT_EQ(buffer.size(), expected.size());
    EXPECT_EQ(std::vector<BYTE>(buffer.data(), buffer.data() + buffer.size()), expected);
}

TEST(SpillFile, BlocksReadBackByPlaceWhetherWrittenYetOrNot)
{
    CSpillFile file;
    // Small blocks, one larger than a batch among them; each read at once
    // (from the batch) and all of them again at the end.
    const std::vector<std::size_t> sizes = {10, 3000, 1, 400 * 1024, 70, 200 * 1024, 200 * 1024, 5};
    std::vector<std::uint64_t> places;
    for (std::size_t n = 0; n < sizes.size(); ++n)
    {
        const std::vector<BYTE> block = Block(n, sizes[n]);
        places.push_back(file.append(block.data(), block.size()));
        ExpectBlock(file, places.back(), block);
    }
    for (std::size_t n = 0; n < sizes.size(); ++n)
        ExpectBlock(file, places[n], Block(n, sizes[n]));
    CDynBinBuffer beyond;
    EXPECT_FALSE(file.read(places.back() + sizes.back(), 1, beyond));
}

// Batches are written behind: the blocks of many batches appended at once
// read back whole wherever they lie (in the file, in a batch waiting for its
// write, in the one being filled), one read spanning several of them too.
TEST(SpillFile, ReadsSpanBlocksWhateverOfThemReachedTheFile)
{
    CSpillFile file;
    constexpr std::size_t kBlockBytes = 50 * 1024;
    constexpr std::size_t kBlocks = 100;  // five megabytes: twenty batches
    std::vector<BYTE> all;
    std::uint64_t first = 0;
    for (std::size_t n = 0; n < kBlocks; ++n)
    {
        const std::vector<BYTE> block = Block(n, kBlockBytes);
        const std::uint64_t at = file.append(block.data(), block.size());
        if (n == 0)
            first = at;
        ASSERT_EQ(at, first + all.size());
        all.insert(all.end(), block.begin(), block.end());
        // The last few blocks at once: from the file, the waiting batches and the open one.
        const std::size_t span = std::min<std::size_t>(all.size(), 12 * kBlockBytes);
        ExpectBlock(file, first + all.size() - span, std::vector<BYTE>(all.end() - span, all.end()));
    }
    ExpectBlock(file, first, all);
}

TEST(SpillFile, ThreadsAppendAndReadAtOnce)
{
    CSpillFile file;
    constexpr std::size_t kThreads = 4, kBlocks = 500;
    std::vector<std::vector<std::uint64_t>> places(kThreads);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t n = 0; n < kBlocks; ++n)
            {
                const std::vector<BYTE> block = Block(t * kBlocks + n, 100 + (n * 37) % 2000);
                places[t].push_back(file.append(block.data(), block.size()));
                if (n % 10 == 0)
                    ExpectBlock(file, places[t][n / 2], Block(t * kBlocks + n / 2, 100 + (n / 2 * 37) % 2000));
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < kThreads; ++t)
        for (std::size_t n = 0; n < kBlocks; ++n)
            ExpectBlock(file, places[t][n], Block(t * kBlocks + n, 100 + (n * 37) % 2000));
}

}  // namespace
