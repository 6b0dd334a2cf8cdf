// In-process notifications: names, senders, user info and observer lifetimes.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

using namespace platform;

// The expected order shows that observers are called post by post and, within one post, in the
// order they were added. The post from &b skips the sender-bound observer because only &a matches
// it. "kOther" reaches only the observer with an empty name, so an empty name matches every post.
TEST(NotificationCenter, DeliversByNameAndSenderWithUserInfo) {
    NotificationCenter center;
    int a = 0, b = 0;
    std::vector<std::string> seen;
    auto byName = center.addObserver("kChanged", [&](const Notification& n) {
        // The value from info<int> is dereferenced unchecked, so each "kChanged" post in this test
        // carries a "count".
        seen.push_back("name:" + std::to_string(*n.info<int>("count")));
    });
    // This observer is bound to the address of a, so it matches by pointer identity, not by value.
    auto bySender = center.addObserver("kChanged", &a, [&](const Notification&) { seen.push_back("from a"); });
    auto everything = center.addObserver("", [&](const Notification& n) { seen.push_back("any:" + n.name); });

    center.post("kChanged", &a, {{"count", 1}});
    center.post("kChanged", &b, {{"count", 2}});
    // A post with neither sender nor user info.
    center.post("kOther");
    EXPECT_EQ(seen, (std::vector<std::string>{"name:1", "from a", "any:kChanged", "name:2", "any:kChanged",
                                              "any:kOther"}));
}

// The count ends at 2. One call comes from the first post, while the scoped token lives. The other
// comes from the post made while holder owns the moved token. The posts after each token goes
// reach nobody.
TEST(NotificationCenter, TokensRemoveTheirObserver) {
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver("n", [&](const Notification&) { ++calls; });
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(calls, 1);

    auto moved = center.addObserver("n", [&](const Notification&) { ++calls; });
    // Ownership of the registration passes to holder, so resetting holder is what removes the
    // observer.
    ObserverToken holder = std::move(moved);
    center.post("n");
    holder.reset();
    center.post("n");
    EXPECT_EQ(calls, 2);
}

// The second observer is removed by the first one in the middle of the same post. A count of 0
// shows that post checks whether each observer is still registered before calling it.
TEST(NotificationCenter, AnObserverRemovedDuringAPostIsNotCalledAfterwards) {
    NotificationCenter center;
    ObserverToken second;
    int secondCalls = 0;
    auto first = center.addObserver("n", [&](const Notification&) { second.reset(); });
    second = center.addObserver("n", [&](const Notification&) { ++secondCalls; });
    center.post("n");
    EXPECT_EQ(secondCalls, 0);
}

// A centre that goes lets go of its observers' blocks at once, and a token that outlives it
// touches nothing when it is reset: not even a new centre made in the same place.
TEST(NotificationCenter, ATokenMayOutliveItsCentre) {
    // Placing both centres in the same raw storage gives the second the first one's exact address.
    // A token that found its centre by address alone would then reach the new centre.
    alignas(NotificationCenter) unsigned char storage[sizeof(NotificationCenter)];
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    auto* first = new (storage) NotificationCenter;
    ObserverToken stale = first->addObserver("n", [captured](const Notification&) { ++*captured; });
    // The lambda's copy is now the only owner of the int. watch expiring right after the
    // destructor proves the centre freed the block even though stale still exists.
    captured.reset();
    first->~NotificationCenter();
    EXPECT_TRUE(watch.expired()) << "the block was kept by its token";

    auto* second = new (storage) NotificationCenter;  // the same address as the first
    int calls = 0;
    ObserverToken live = second->addObserver("n", [&](const Notification&) { ++calls; });
    // The centre stale came from is gone, so this reset must touch nothing, including the
    // same-address centre.
    stale.reset();
    second->post("n");
    EXPECT_EQ(calls, 1) << "resetting the old token removed an observer of the new centre";
    // live is reset before the centre is destroyed by hand. The storage is on the stack, so
    // nothing is deleted.
    live.reset();
    second->~NotificationCenter();
}

// Each post adds one more observer, yet lateCalls is 1 after two posts. Only the observer added
// during the first post runs in the second; the one added during the second post waits.
TEST(NotificationCenter, AnObserverMayAddObserversWhileItRuns) {
    NotificationCenter center;
    std::vector<ObserverToken> added;
    int lateCalls = 0;
    auto adder = center.addObserver("n", [&](const Notification&) {
        // Keeping the token in added keeps the new observer registered; a dropped token would
        // remove it at once.
        added.push_back(center.addObserver("n", [&](const Notification&) { ++lateCalls; }));
    });
    center.post("n");
    EXPECT_EQ(lateCalls, 0) << "an observer added during a post waits for the next one";
    center.post("n");
    EXPECT_EQ(lateCalls, 1);
}
