/*
 * Tests WQIdleTimer against a FakeWorld whose clock and input the test moves by hand, so idle time
 * is exact and needs no waiting. The fake records the monitor the timer installs and counts
 * installed and active monitors. With the default one-hour tick interval, explicit tick() calls
 * take the measurements. One test lowers the interval so that the run loop drives the ticks. An
 * observer counts the posts and records the posting object.
 */
#include <gtest/gtest.h>

#include "tests/support/RunLoop.h"
#include "kit/WQIdleTimer.h"
#include "platform/foundation/NotificationCenter.h"

using namespace std::chrono_literals;
using tovak::WQIdleTimer;

namespace {

// A clock the test moves by hand and an input source it fires by hand.
struct FakeWorld {
    // The clock starts at an arbitrary point past its epoch and only ever moves forward.
    WQIdleTimer::Clock::time_point now = WQIdleTimer::Clock::time_point(1000h);
    std::function<void()> onInput;
    std::uint64_t mask = 0;
    int monitorsInstalled = 0;
    int monitorsActive = 0;

    WQIdleTimer::Environment environment(double tickInterval = 3600) {
        WQIdleTimer::Environment env;
        env.now = [this] { return now; };
        // Each call replaces the stored handler, so only the latest monitor receives input. The
        // token's callback clears the handler again, after which input() does nothing.
        env.addMonitor = [this](std::uint64_t m, std::function<void()> handler) {
            mask = m;
            onInput = std::move(handler);
            ++monitorsInstalled;
            ++monitorsActive;
            return platform::ObserverToken([this] {
                --monitorsActive;
                onInput = nullptr;
            });
        };
        env.tickInterval = tickInterval;
        return env;
    }
    void input() {
        if (onInput) onInput();
    }
};

class IdleTimerTest : public ::testing::Test {
protected:
    FakeWorld world;
    int posts = 0;
    const void* postedObject = nullptr;
    platform::ObserverToken observer = platform::NotificationCenter::defaultCenter().addObserver(
        tovak::kWQIdleTimerNotification, [this](const platform::Notification& n) {
            ++posts;
            postedObject = n.object;
        });
};

}  // namespace

TEST_F(IdleTimerTest, PostsOnceAtTheFirstTickThatReachesTheInterval) {
    WQIdleTimer timer(world.environment());
    timer.run(60);
    // The event mask the timer asks for is pinned to a fixed value.
    EXPECT_EQ(world.mask, 0xD6Au);
    world.now += 25s;
    timer.tick();
    EXPECT_EQ(timer.secondsPassed(), 25);
    EXPECT_EQ(timer.secondsLeft(), 35);
    world.now += 34900ms;  // 59.9 s, truncated to 59
    timer.tick();
    // secondsLeft is 60 − 59 = 1, and nothing is posted until a whole 60 s has passed.
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(timer.secondsLeft(), 1);
    world.now += 100ms;
    timer.tick();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(postedObject, &timer);
    // It stopped itself before posting.
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(timer.secondsPassed(), std::nullopt);
    EXPECT_EQ(timer.secondsLeft(), std::nullopt);
    EXPECT_EQ(world.monitorsActive, 0);
}

TEST_F(IdleTimerTest, InputStartsANewIdlePeriod) {
    WQIdleTimer timer(world.environment());
    timer.run(60);
    // Each input wipes out the 50 s of idle before it, so only the 5 s after it count, and ten
    // rounds of 550 s in all never post. Afterwards 5 + 55 = 60 s reaches the interval.
    for (int i = 0; i < 10; ++i) {
        world.now += 50s;
        world.input();
        world.now += 5s;
        timer.tick();
        EXPECT_EQ(timer.secondsPassed(), 5);
    }
    EXPECT_EQ(posts, 0);
    world.now += 55s;
    timer.tick();
    EXPECT_EQ(posts, 1);
}

TEST_F(IdleTimerTest, RunningAgainRestartsWithOneMonitorAndTheNewInterval) {
    WQIdleTimer timer(world.environment());
    timer.run(60);
    world.now += 25s;
    timer.tick();
    // Running again replaces the monitor instead of adding one, leaving two installed and one
    // active. The new 30 s interval against the 25 s measured gives 5 s left.
    timer.run(30);
    // Before its first tick a restarted timer still shows the last measurement.
    EXPECT_EQ(timer.secondsPassed(), 25);
    EXPECT_EQ(timer.secondsLeft(), 5);
    EXPECT_EQ(world.monitorsActive, 1);
    EXPECT_EQ(world.monitorsInstalled, 2);
    world.now += 30s;
    timer.tick();
    EXPECT_EQ(posts, 1);
}

TEST_F(IdleTimerTest, StopAndResetChangeNothingObservableWhileStopped) {
    WQIdleTimer timer(world.environment());
    EXPECT_EQ(timer.secondsPassed(), std::nullopt);
    timer.run(60);
    world.now += 30s;
    timer.stop();
    EXPECT_EQ(timer.secondsPassed(), std::nullopt);
    EXPECT_EQ(timer.secondsLeft(), std::nullopt);
    EXPECT_EQ(world.monitorsActive, 0);
    timer.reset();
    EXPECT_FALSE(timer.isRunning());
    world.now += 120s;
    ASSERT_TRUE(testsupport::runLoopPastTimer(0.05));  // past several tick intervals
    // Even 120 s of clock time after stop and reset produce no post.
    EXPECT_EQ(posts, 0);
}

TEST_F(IdleTimerTest, TheTickTimerDrivesTheCheckAndDestructionRemovesEverything) {
    {
        // A 0.01 s interval lets the run loop's timer call tick, and 6 s of fake time passes the 5
        // s limit at the first tick.
        WQIdleTimer timer(world.environment(0.01));
        timer.run(5);
        world.now += 6s;
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return posts == 1; }, 2.0));
        ASSERT_TRUE(testsupport::runLoopPastTimer(0.05));  // past several ticks of 0.01 s
        EXPECT_EQ(posts, 1) << "no tick after the post";

        timer.run(5);
        EXPECT_EQ(world.monitorsActive, 1);
    }
    // Destroying a running timer removed its monitor and its tick timer, so 60 more seconds post
    // nothing.
    EXPECT_EQ(world.monitorsActive, 0);
    world.now += 60s;
    ASSERT_TRUE(testsupport::runLoopPastTimer(0.05));
    EXPECT_EQ(posts, 1);
}
