// Built with the thread sanitizer: a search over its budget is abandoned, the
// object goes at once, and the worker that runs on must not reach it.
#include "desktop/find/FindReplace.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using findr::CFindReplace;

TEST(FindReplaceThreads, AnAbandonedWorkerNeverReachesTheObject)
{
    std::string text;
    // Each piece costs the expression much backtracking before its match, so
    // the whole text takes seconds while the cancel flag is seen at every match.
    for (int i = 0; i < 3000; ++i)
        text += std::string(16, 'x') + " xxy ";
    for (int round = 0; round < 2; ++round) {
        auto engine = std::make_unique<CFindReplace>(findr::kTextInMemory, text, false, false, false, false);
        engine->setFindString("(x+x+)+y");
        engine->setSearchBudget(std::chrono::milliseconds(200));
        EXPECT_FALSE(engine->operate());
        EXPECT_TRUE(engine->isPatternError());
        engine.reset();
        // The cancel flag ends the worker soon after. One worker at a time:
        // the expression library hands its memory blocks from one search to
        // the next through a cache this build cannot see into.
        EXPECT_TRUE(CFindReplace::WaitForAbandonedWorkers(std::chrono::minutes(1)));
    }
}

TEST(FindReplaceThreads, ACompletedSearchHandsItsMatchesOver)
{
    CFindReplace engine(findr::kTextInMemory, "a1a2a3", false, false, false, false);
    engine.setFindString("a");
    ASSERT_TRUE(engine.operate());
    EXPECT_EQ(engine.getMatchCount(), 3);
    EXPECT_TRUE(CFindReplace::WaitForAbandonedWorkers(std::chrono::minutes(1)));
}
