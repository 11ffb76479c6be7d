#include "scanner/report/SharedText.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::wstring Address(int n) { return L"http://127.0.0.1:18105/guides/part-" + std::to_wstring(n % 97) + L"/page-" + std::to_wstring(n) + L".html"; }

// Many texts in the pool, every other let go and made again, the rest let
// go in another order: each text is one copy while it is held, the same
// copy for every holder, and the pool is as it was once all are gone.
TEST(SharedTextTest, EachTextIsOneCopyWhileHeldAndGoesWithItsLastHolder)
{
    constexpr int kTexts = 50000;
    const std::size_t before = SharedText::poolSize();
    std::vector<SharedText> held;
    for (int n = 0; n < kTexts; ++n)
        held.emplace_back(Address(n));
    EXPECT_EQ(SharedText::poolSize(), before + kTexts);
    for (int n = 0; n < kTexts; n += 2)
        held[n] = SharedText();
    EXPECT_EQ(SharedText::poolSize(), before + kTexts / 2);
    for (int n = 0; n < kTexts; ++n)
    {
        const SharedText again(Address(n));
        EXPECT_EQ(again.wide(), Address(n));
        if (n % 2)
        {
            EXPECT_EQ(again.utf16().data(), held[n].utf16().data()) << n;  // the copy held
        }
        else
            held[n] = again;
    }
    EXPECT_EQ(SharedText::poolSize(), before + kTexts);
    // A single copy is no part of the pool, and equals the pooled one.
    const SharedText single = SharedText::single(Address(7));
    EXPECT_EQ(SharedText::poolSize(), before + kTexts);
    EXPECT_NE(single.utf16().data(), held[7].utf16().data());
    EXPECT_TRUE(single == held[7]);
    for (int n = kTexts; n-- > 0;)
        if (n % 3 == 0)
            held[n] = SharedText();
    for (SharedText& text : held)
        text = SharedText();
    EXPECT_EQ(SharedText::poolSize(), before);
}

// Threads taking and letting go of the same few texts at once: a text whose
// last holder is leaving is made again for the next, never handed out.
TEST(SharedTextTest, TextsTakenAndLetGoOnManyThreadsAtOnce)
{
    const std::size_t before = SharedText::poolSize();
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &wrong] {
            std::vector<SharedText> mine;
            for (int round = 0; round < 20000; ++round)
            {
                const int n = (round * 7 + t) % 13;
                SharedText text(Address(n));
                if (text.wide() != Address(n))
                    ++wrong[t];
                if (round % 3 == 0)
                    mine.push_back(std::move(text));
                if (mine.size() > 5)
                    mine.erase(mine.begin());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(6, 0));
    EXPECT_EQ(SharedText::poolSize(), before);
}

}  // namespace
