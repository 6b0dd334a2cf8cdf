// The wait wrong passwords cost: free tries, then doubling waits up to the limit; a try during
// the wait is not counted; the count and its time outlive the program (a new object reads them);
// a damaged record counts as one step of waiting from now, neither forgotten nor endless; an
// unlock clears it. Time is the test's own clock.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/privacy/UnlockAttempts.h"
#include "app/settings/Keys.h"
#include "app/settings/Settings.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/StandardDefaults.h"

using namespace std::chrono_literals;
using parlivo::Settings;
using parlivo::UnlockAttempts;
using platform::PropertyList;

namespace {

class UnlockAttemptsTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::defaults().remove(std::string(parlivo::keys::privacyUnlockFailures)); }
    void TearDown() override { SetUp(); }

    // A program's view of the count, at the test's time.
    UnlockAttempts attempts() {
        return UnlockAttempts(Settings::standard(), [this] { return now; });
    }
    void fail(int times) {
        for (int i = 0; i < times; ++i) attempts().recordFailure();
    }
    void store(PropertyList record) {
        testsupport::defaults().set(std::string(parlivo::keys::privacyUnlockFailures), std::move(record));
    }

    // A time with nanoseconds, as the system's clock gives, which a stored date keeps only to about
    // a microsecond.
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(std::chrono::hours(480000) + std::chrono::nanoseconds(123456789));
};

}  // namespace

TEST_F(UnlockAttemptsTest, WaitsDoubleAfterTheFreeTriesUpToTheLimit) {
    const UnlockAttempts::Policy policy;
    const std::pair<int, std::chrono::seconds> table[] = {{0, 0s},  {1, 0s},   {3, 0s},   {4, 5s},     {5, 10s},
                                                          {6, 20s}, {9, 160s}, {10, 300s}, {500, 300s}};
    for (const auto& [failures, wait] : table) EXPECT_EQ(UnlockAttempts::waitAfter(failures, policy), wait) << failures;
}

TEST_F(UnlockAttemptsTest, TheWaitRunsOutAtItsTimeAndHoldsAcrossARestart) {
    fail(3);
    EXPECT_EQ(attempts().waitRemaining(), 0s) << "three wrong passwords are free";
    fail(1);
    EXPECT_EQ(attempts().failures(), 4);
    EXPECT_EQ(attempts().waitRemaining(), 5s);
    now += 4500ms;
    // A new object is a restarted program: it reads the count and its time from the settings.
    EXPECT_EQ(attempts().waitRemaining(), 1s) << "rounded up: never shorter than it is";
    now += 500ms;
    EXPECT_EQ(attempts().waitRemaining(), 0s) << "over at its time: the next try is checked";
    fail(1);
    EXPECT_EQ(attempts().waitRemaining(), 10s);

    attempts().recordSuccess();
    EXPECT_EQ(attempts().failures(), 0);
    EXPECT_EQ(attempts().waitRemaining(), 0s);
    EXPECT_FALSE(Settings::standard().privacyUnlockFailures.get());
}

TEST_F(UnlockAttemptsTest, ADamagedRecordCostsOneWaitFromNowAndATimeAheadNoMoreThanItsWait) {
    const auto date = [](std::chrono::system_clock::time_point at) {
        return PropertyList(PropertyList::Date::fromTimePoint(at));
    };
    auto record = [](PropertyList count, PropertyList last) {
        PropertyList dictionary = PropertyList::dictionary();
        dictionary.set("count", std::move(count));
        dictionary.set("last", std::move(last));
        return dictionary;
    };
    const std::pair<const char*, PropertyList> damaged[] = {
        {"a text", PropertyList("many")},
        {"a count that is text", record(PropertyList("7"), date(now))},
        {"a negative count", record(PropertyList(-4), date(now))},
        {"a count past any", record(PropertyList(std::int64_t(1) << 40), date(now))},
        {"no time", record(PropertyList(7), PropertyList())},
        {"a time that is a number", record(PropertyList(7), PropertyList(12.5))},
    };
    for (const auto& [what, value] : damaged) {
        store(value);
        EXPECT_EQ(attempts().failures(), 4) << what << ": not forgotten, one past the free tries";
        EXPECT_EQ(attempts().waitRemaining(), 5s) << what;
        now += 5s;
        EXPECT_EQ(attempts().waitRemaining(), 0s) << what << ": not endless";
    }

    // The clock went back a day: the last wrong password lies ahead, and the wait is its own.
    store(record(PropertyList(10), date(now + 24h)));
    EXPECT_EQ(attempts().waitRemaining(), 300s);
}
