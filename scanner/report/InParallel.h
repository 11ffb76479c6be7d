// Work split over a few threads, a range of items at a time.
#pragma once

#include "common/buffer/DynBinBuffer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace vt_reports {

// Runs a worker on up to `threads` threads (this one among them), each made
// by makeWorker on its own thread and called with ranges [first, last) of
// [0, count), `chunk` at a time, until none is left. The first exception a
// worker throws stops the others and is thrown again here.
template <class MakeWorker>
void InParallel(std::size_t count, unsigned threads, std::size_t chunk, MakeWorker makeWorker)
{
    std::atomic<std::size_t> next{0};
    std::exception_ptr failed;
    std::mutex failedLock;
    const auto run = [&] {
        try
        {
            auto worker = makeWorker();
            for (std::size_t first; (first = next.fetch_add(chunk)) < count;)
                worker(first, std::min(first + chunk, count));
        }
        catch (...)
        {
            std::lock_guard hold(failedLock);
            failed = std::current_exception();
            next = count;  // the others stop too
        }
    };
    {
        std::vector<std::jthread> helpers;
        const std::size_t wanted = std::min<std::size_t>(threads, count / chunk + 1);
        try
        {
            for (std::size_t i = 1; i < wanted; ++i)
                helpers.emplace_back(run);
        }
        catch (const std::system_error&)
        {
            // Fewer threads do the same work.
        }
        run();
    }
    if (failed)
        std::rethrow_exception(failed);
}

// Buffers made on up to `threads` threads a chunk at a time: each thread's
// fill, made by makeFill on that thread, fill(n, buffer) makes the n-th of
// count into an empty buffer, then visit(first, buffers) gets the chunk's,
// in order, on the thread that made them (several visits run at once). A
// large buffer is visited at once with those before it: the items every
// page links to come one after the other, each megabytes.
template <class MakeFill, class Visit>
void BuffersMadeInParallel(std::size_t count, unsigned threads, MakeFill makeFill, Visit visit)
{
    constexpr std::size_t kChunk = 16;
    constexpr DWORD kLarge = 256 * 1024;
    // A buffer that took an item of thousands of links is not kept for the
    // small ones after it.
    constexpr DWORD kKept = 32 * 1024;
    InParallel(count, threads, kChunk, [&] {
        return [&, fill = makeFill(), buffers = std::vector<CDynBinBuffer>(kChunk)](std::size_t first,
                                                                                  std::size_t last) mutable {
            std::size_t from = first;
            for (std::size_t n = first; n < last; ++n)
            {
                CDynBinBuffer& buffer = buffers[n - from];
                buffer.setSize(0);
                fill(n, buffer);
                if (n + 1 < last && buffer.size() < kLarge)
                    continue;
                visit(from, std::span<const CDynBinBuffer>(buffers.data(), n + 1 - from));
                for (CDynBinBuffer& made : buffers)
                    if (made.capacity() > kKept)
                        made.release();
                from = n + 1;
            }
        };
    });
}

// The same with one fill for every thread.
template <class Fill, class Visit>
void BuffersInParallel(std::size_t count, unsigned threads, Fill fill, Visit visit)
{
    BuffersMadeInParallel(
        count, threads, [&fill] { return [&fill](std::size_t n, CDynBinBuffer& buffer) { fill(n, buffer); }; }, visit);
}

}  // namespace vt_reports
