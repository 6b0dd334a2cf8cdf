// The tests' one deadline (tests/support/RunLoop.h): a case's bound caps every wait inside it,
// bounds nest, and a case that has failed waits no more.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/RunLoop.h"

using testsupport::CaseDeadline;

namespace {

bool never() { return false; }

TEST(CaseDeadline, CapsEveryWaitOfTheCaseAndNests) {
    {
        CaseDeadline spent(0);
        EXPECT_TRUE(CaseDeadline::passed());
        // A wait of an hour gives up at once: the case's time is spent.
        EXPECT_FALSE(testsupport::runLoopUntil(never, 3600));
        EXPECT_LE(testsupport::deadlineAfter(3600), std::chrono::steady_clock::now());
        {
            CaseDeadline looser(3600);  // never past the bound around it
            EXPECT_TRUE(CaseDeadline::passed());
        }
        EXPECT_TRUE(CaseDeadline::passed());
    }
    // The program's own bound for the case again.
    EXPECT_FALSE(CaseDeadline::passed());
    EXPECT_TRUE(testsupport::runLoopUntil([] { return true; }, 1));
    EXPECT_GT(testsupport::deadlineAfter(60), std::chrono::steady_clock::now());
}

TEST(CaseDeadline, ACaseThatFailedWaitsNoMore) {
    {
        CaseDeadline bound(3600);
        CaseDeadline::endNow();
        EXPECT_TRUE(CaseDeadline::passed());
        EXPECT_FALSE(testsupport::runLoopUntil(never, 3600));
        EXPECT_FALSE(testsupport::drainMainQueue(3600));
    }
}

}  // namespace
