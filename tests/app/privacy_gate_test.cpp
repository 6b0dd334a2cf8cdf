// The privacy gate: what would show something of the page goes ahead at once while unlocked;
// behind the lock it waits, in order, and goes ahead only after everything that handles the
// release itself; a page cannot pile up more than the gate keeps. What is on screen when the
// lock engages is closed or hidden, and the hidden comes back after the release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/GateFollowsLock.h"
#include "tests/support/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "app/privacy/PrivacyGate.h"

using namespace parlivo;

namespace {

// As the settings model does it: the stored state first, then the notification.
void setLocked(bool locked) {
    platform::UserDefaults::standard().setBool(std::string(keys::privacyLockdown), locked);
    platform::NotificationCenter::defaultCenter().post(names::privacyChanged);
}

}  // namespace

TEST(PrivacyGateTest, BehindTheLockRequestsWaitInOrderAndTheSurplusIsDismissed) {
    // The gate over the standard settings' lock, as the start makes the program's over its lock.
    auto& gate = testsupport::standardGate();
    std::vector<std::string> events;
    auto request = [&](const std::string& name) {
        gate.showWhenUnlocked([&events, name] { events.push_back("show " + name); },
                              [&events, name] { events.push_back("dismiss " + name); });
    };
    setLocked(false);
    request("unlocked");
    EXPECT_EQ(events, std::vector<std::string>{"show unlocked"}) << "at once";

    events.clear();
    setLocked(true);
    for (std::size_t i = 0; i < PrivacyGate::maximumWaiting; ++i) request(std::to_string(i));
    request("surplus");
    EXPECT_EQ(events, std::vector<std::string>{"dismiss surplus"});
    EXPECT_EQ(gate.waitingCount(), PrivacyGate::maximumWaiting);

    // The release: those who handle it themselves (the cover going) come first.
    events.clear();
    bool releaseHandled = false;
    auto cover = platform::NotificationCenter::defaultCenter().addObserver(
        names::privacyChanged, [&](const platform::Notification&) { releaseHandled = events.empty(); });
    setLocked(false);
    EXPECT_TRUE(events.empty()) << "not inside the release's own notification";
    EXPECT_TRUE(releaseHandled);
    ASSERT_TRUE(testsupport::drainMainQueue());
    ASSERT_EQ(events.size(), PrivacyGate::maximumWaiting);
    for (std::size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i], "show " + std::to_string(i));
    EXPECT_EQ(gate.waitingCount(), 0u);

    // Locked again before the queue's turn: the requests keep waiting for the next release.
    events.clear();
    setLocked(true);
    request("late");
    setLocked(false);
    setLocked(true);
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_TRUE(events.empty());
    setLocked(false);
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(events, std::vector<std::string>{"show late"});
}

TEST(PrivacyGateTest, WhatIsOnScreenWhenTheLockEngagesIsClosedOrHiddenUntilTheRelease) {
    // The gate over the standard settings' lock, as the start makes the program's over its lock.
    auto& gate = testsupport::standardGate();
    setLocked(false);
    std::vector<std::string> events;
    auto closing = [&](const std::string& name) {
        return gate.closeOnLock(name, [&events, name] { events.push_back("close " + name); });
    };
    auto hiding = [&](const std::string& name) {
        return gate.hideWhileLocked(name, [&events, name](bool hidden) { events.push_back((hidden ? "hide " : "show ") + name); });
    };
    auto panel = closing("panel");
    auto alert = hiding("alert");
    auto question = closing("question");
    auto answered = hiding("answered");
    answered.reset();  // it ended by itself: the gate has nothing to do with it
    EXPECT_EQ(gate.onScreen(), (std::vector<std::string>{"panel", "alert", "question"}));

    // Newest first, inside the lock's own notification; the closed are forgotten.
    setLocked(true);
    EXPECT_EQ(events, (std::vector<std::string>{"close question", "hide alert", "close panel"}));
    EXPECT_EQ(gate.onScreen(), std::vector<std::string>{"alert"});
    question.reset();  // its owner lets go late: harmless

    // The hidden one comes back after the release, before what waited for it.
    events.clear();
    gate.showWhenUnlocked([&events] { events.push_back("show waited"); });
    setLocked(false);
    EXPECT_TRUE(events.empty()) << "not inside the release's own notification";
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(events, (std::vector<std::string>{"show alert", "show waited"}));

    // Locked again: it steps aside again. One shown while locked (it should not be) goes right
    // after, on the main loop, not inside its owner's call; one to hide that comes while locked
    // is not shown by its owner, and the release shows it.
    events.clear();
    setLocked(true);
    auto late = closing("late");
    auto waitingSheet = hiding("sheet");
    EXPECT_EQ(events, std::vector<std::string>{"hide alert"});
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(events, (std::vector<std::string>{"hide alert", "close late"}));
    events.clear();
    setLocked(false);
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(events, (std::vector<std::string>{"show alert", "show sheet"}));
    waitingSheet.reset();
    events.clear();
    setLocked(true);
    EXPECT_EQ(events, std::vector<std::string>{"hide alert"});

    // A close that ends something else on its way (a panel taking its question with it): the
    // other one is not touched after its owner let go of it.
    setLocked(false);
    ASSERT_TRUE(testsupport::drainMainQueue());
    events.clear();
    platform::ObserverToken inner = hiding("inner");
    platform::ObserverToken outer = gate.closeOnLock("outer", [&] {
        events.push_back("close outer");
        inner.reset();
    });
    setLocked(true);
    EXPECT_EQ(events, (std::vector<std::string>{"close outer", "hide alert"}));
    alert.reset();
    setLocked(false);
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_TRUE(gate.onScreen().empty());
}

// A gate follows the lock it is made with, and that one only: a gate that follows none never
// locks, and a gate that is gone hears nothing more of the lock.
TEST(PrivacyGateTest, AGateFollowsTheLockItIsMadeWith) {
    setLocked(false);
    PrivacyGate followingNone;
    std::vector<std::string> events;
    auto free = followingNone.closeOnLock("free", [&events] { events.push_back("close free"); });
    {
        PrivacyGate gate(testsupport::standardLock());
        EXPECT_EQ(gate.following(), &testsupport::standardLock());
        auto panel = gate.closeOnLock("panel", [&events] { events.push_back("close panel"); });
        setLocked(true);
        EXPECT_TRUE(gate.isLocked());
        EXPECT_FALSE(followingNone.isLocked());
        EXPECT_EQ(events, std::vector<std::string>{"close panel"});
        setLocked(false);
    }
    setLocked(true);
    EXPECT_EQ(events, std::vector<std::string>{"close panel"});
    setLocked(false);
    ASSERT_TRUE(testsupport::drainMainQueue());
}
