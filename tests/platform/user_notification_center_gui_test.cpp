// Desktop notifications over org.freedesktop.Notifications, against a fake server on the test's
// private session bus: what Notify carries for each server flavour, replacement by identifier,
// delivery, clicks and replies each through its own call, refused replies, closing, withdrawing,
// forged signals and a server that changes hands.

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/FakeNotificationServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Sound.h"
#include "platform/ui/UserNotificationCenter.h"

using platform::UserNotification;
using platform::UserNotificationCenter;
using testsupport::FakeNotificationServer;
using testsupport::runLoopUntil;

namespace {

// Clicks and replies in the order they came, each as the call it came through.
struct RecordingDelegate : platform::UserNotificationCenterDelegate {
    struct Answer {
        std::string way;  // "click" or "reply"
        UserNotification notification;
        std::string reply;
    };
    std::vector<UserNotification> delivered;
    std::vector<Answer> answers;
    void didDeliverNotification(const UserNotification& n) override { delivered.push_back(n); }
    void didClickNotification(const UserNotification& n) override { answers.push_back({"click", n, {}}); }
    void didReplyToNotification(const UserNotification& n, std::string reply) override {
        answers.push_back({"reply", n, std::move(reply)});
    }
};

UserNotificationCenter::Identity identity() { return {"Parlivo Test", "net.vantreo.mac.WhatsApp", "net.vantreo.mac.WhatsApp"}; }

UserNotification message(std::string identifier, std::string title = "Ann", std::string body = "Hi") {
    UserNotification n;
    n.title = std::move(title);
    n.informativeText = std::move(body);
    n.identifier = std::move(identifier);
    return n;
}

UserNotification withReplyField(UserNotification n) {
    n.hasReplyButton = true;
    return n;
}

platform::NotificationImage picture(int width, int height) {
    platform::NotificationImage image;
    image.width = width;
    image.height = height;
    image.hasAlpha = true;
    image.channels = 4;
    image.rowstride = width * 4;
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0x7f);
    return image;
}

class UserNotificationCenterTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> capabilities) {
        server = FakeNotificationServer::start(std::move(capabilities));
        ASSERT_TRUE(server);
        center = std::make_unique<UserNotificationCenter>(identity());
        center->setDelegate(delegate);
    }

    // Delivers and waits until it is delivered and in the server's list: the server answers the
    // call before it lists the notification, so the program may have its answer a moment before
    // the test sees it there.
    void deliver(UserNotification n) {
        const auto before = delegate->delivered.size();
        const auto shown = server ? server->notificationCount() : 0;
        center->deliverNotification(std::move(n));
        ASSERT_TRUE(runLoopUntil([&] {
            return delegate->delivered.size() > before && (!server || server->notificationCount() > shown);
        }));
    }

    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<UserNotificationCenter> center;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(UserNotificationCenterTest, NotifyCarriesTheProgramsIdentityTextsSoundAndPicture) {
    struct Flavour {
        std::vector<std::string> capabilities;
        bool inlineReply;
    };
    for (const Flavour& flavour : {Flavour{FakeNotificationServer::capabilitiesWithInlineReply(), true},
                                   Flavour{FakeNotificationServer::capabilitiesWithoutInlineReply(), false}}) {
        SCOPED_TRACE(flavour.inlineReply ? "server with inline reply" : "server without inline reply");
        start(flavour.capabilities);

        UserNotification withReply = message("chat-1", "Ann <ann@example.org>", "1 < 2 & \"quotes\"");
        withReply.hasReplyButton = true;
        withReply.soundName = "message-new-instant";
        withReply.contentImage = picture(32, 24);
        deliver(withReply);
        UserNotification silent = message("chat-2");
        deliver(silent);

        const auto sent = server->notifications();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].appName, "Parlivo Test");
        EXPECT_EQ(sent[0].appIcon, "net.vantreo.mac.WhatsApp");
        EXPECT_EQ(sent[0].desktopEntry, "net.vantreo.mac.WhatsApp");
        EXPECT_EQ(sent[0].category, "im.received");
        // The title is plain text; the body is markup for these servers.
        EXPECT_EQ(sent[0].summary, "Ann <ann@example.org>");
        EXPECT_EQ(sent[0].body, "1 &lt; 2 &amp; &quot;quotes&quot;");
        EXPECT_TRUE(sent[0].hasAction("default"));
        EXPECT_EQ(sent[0].hasAction("inline-reply"), flavour.inlineReply);
        EXPECT_EQ(sent[0].soundName, "message-new-instant");
        EXPECT_FALSE(sent[0].suppressSound);
        ASSERT_TRUE(sent[0].image);
        EXPECT_EQ(sent[0].image->width, 32);
        EXPECT_EQ(sent[0].image->height, 24);
        EXPECT_EQ(sent[0].image->rowstride, 128);
        EXPECT_TRUE(sent[0].image->hasAlpha);
        EXPECT_EQ(sent[0].image->channels, 4);
        EXPECT_EQ(sent[0].image->bytes, 32u * 24u * 4u);

        // No reply asked for, no sound: no reply action, and the server's own sound is held back.
        EXPECT_TRUE(sent[1].hasAction("default"));
        EXPECT_FALSE(sent[1].hasAction("inline-reply"));
        EXPECT_FALSE(sent[1].soundName);
        EXPECT_TRUE(sent[1].suppressSound);
        EXPECT_FALSE(sent[1].image);

        center.reset();
        server.reset();
        delegate = std::make_shared<RecordingDelegate>();
    }
}

TEST_F(UserNotificationCenterTest, UntrustedTextsAreCutAndPlainServersGetTheBodyUnescaped) {
    start({"actions", "body"});
    const std::string longTitle(5000, 'x');
    std::string broken = "caf\xC3";  // cut in the middle of a character
    deliver(message("chat-1", longTitle + "\xFF", "<b>bold</b> " + broken));
    const auto sent = server->notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(g_utf8_strlen(sent[0].summary.c_str(), -1), glong(UserNotificationCenter::maximumTitleLength));
    EXPECT_TRUE(sent[0].summary.ends_with("\u2026"));
    EXPECT_EQ(sent[0].body, "<b>bold</b> caf\uFFFD");

    EXPECT_EQ(UserNotificationCenter::bodyText(std::string(10000, 'y'), true).size(),
              UserNotificationCenter::maximumBodyLength - 1 + std::string("\u2026").size());
}

TEST_F(UserNotificationCenterTest, AServerWithoutSoundsLeavesTheNamedSoundToUs) {
    setenv("PARLIVO_AUDIO_SINK", "fakesink", 1);
    std::vector<std::string> played;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Sound::didStartPlayingNotification, [&](const platform::Notification& n) {
            played.push_back(std::filesystem::path(*n.info<std::string>("path")).filename());
        });
    start({"actions", "body"});
    UserNotification silent = message("chat-1");
    deliver(silent);
    UserNotification withSound = message("chat-2");
    withSound.soundName = "bell";
    deliver(withSound);
    ASSERT_TRUE(runLoopUntil([&] { return !played.empty(); }));
    EXPECT_EQ(played, std::vector<std::string>{"bell.oga"});
}

TEST_F(UserNotificationCenterTest, OneServerIdPerIdentifier) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    deliver(message("chat-1", "Ann", "first"));
    deliver(message("chat-2", "Bob", "other chat"));
    deliver(message("chat-1", "Ann", "second"));
    // A burst: the second is sent once the first's id is known, and replaces it.
    center->deliverNotification(message("chat-3", "Cy", "one"));
    center->deliverNotification(message("chat-3", "Cy", "two"));
    // The server lists a notification just after its answer: wait for both.
    ASSERT_TRUE(runLoopUntil([&] { return delegate->delivered.size() == 5 && server->notificationCount() == 5; }));

    const auto sent = server->notifications();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].replacesId, 0u);
    EXPECT_EQ(sent[1].replacesId, 0u);
    EXPECT_NE(sent[1].id, sent[0].id);
    EXPECT_EQ(sent[2].replacesId, sent[0].id);
    EXPECT_EQ(sent[2].id, sent[0].id);
    EXPECT_EQ(sent[4].replacesId, sent[3].id);

    const auto shown = center->deliveredNotifications();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].informativeText, "second");
    EXPECT_EQ(shown[2].informativeText, "two");
}

// A server that answers Notify late: whatever happens while a chat's Notify waits for its
// answer, the chat ends with one notification on the desktop, the one the program knows.
TEST_F(UserNotificationCenterTest, ASlowServerStillShowsOneNotificationPerChat) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    // The server has listed `listed` notifications and the program has taken `delivered` answers.
    const auto settled = [&](std::size_t listed, std::size_t delivered) {
        return runLoopUntil([&] {
            return server->notificationCount() == listed && delegate->delivered.size() == delivered;
        });
    };
    const auto heldCount = [&](std::size_t count) {
        return runLoopUntil([&] { return server->heldNotifications().size() == count; });
    };

    // A burst of one chat while its first Notify waits: only the newest follows it, replacing it.
    // Another chat's Notify, sent after the burst, is the marker that no more of the burst went.
    server->holdNotifyAnswers();
    center->deliverNotification(message("burst", "Cy", "one"));
    center->deliverNotification(message("burst", "Cy", "two"));
    center->deliverNotification(message("burst", "Cy", "three"));
    center->deliverNotification(message("marker", "Di", "marker"));
    ASSERT_TRUE(heldCount(2));
    EXPECT_EQ(server->heldNotifications()[1].body, "marker");
    server->releaseNotifyAnswers();
    ASSERT_TRUE(settled(3, 3));
    auto sent = server->notifications();
    EXPECT_EQ(sent[2].body, "three");
    EXPECT_EQ(sent[2].replacesId, sent[0].id);
    EXPECT_EQ(sent[2].id, sent[0].id);

    // The user closes the chat's notification while the server works on its replacement: the
    // replacement gets a new id (its old one is gone), and the chat's next one replaces that.
    server->holdNotifyAnswers();
    center->deliverNotification(message("burst", "Cy", "four"));
    ASSERT_TRUE(heldCount(1));
    server->close(sent[0].id);
    server->releaseNotifyAnswers();
    ASSERT_TRUE(settled(4, 4));
    const auto replacement = server->notifications()[3];
    EXPECT_NE(replacement.id, sent[0].id);
    deliver(message("burst", "Cy", "five"));
    EXPECT_EQ(server->notifications()[4].replacesId, replacement.id);

    // Withdrawn while its replacement waits, then a new message of the chat: the one on screen and
    // the replacement are closed, the new one stands alone.
    server->holdNotifyAnswers();
    center->deliverNotification(message("burst", "Cy", "six"));
    ASSERT_TRUE(heldCount(1));
    center->removeDeliveredNotification("burst");
    center->deliverNotification(message("burst", "Cy", "seven"));
    server->releaseNotifyAnswers();
    // The replacement's answer is taken before the new one is sent: the close of its id is
    // ahead of the new one.
    ASSERT_TRUE(settled(7, 6));
    sent = server->notifications();
    EXPECT_EQ(sent[6].body, "seven");
    EXPECT_EQ(sent[6].replacesId, 0u);
    EXPECT_EQ(server->openIds(), (std::vector<std::uint32_t>{sent[1].id, sent[6].id}));

    // What the program shows as delivered is what stands on the desktop.
    const auto shown = center->deliveredNotifications();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].informativeText, "marker");
    EXPECT_EQ(shown[1].informativeText, "seven");
}

// A server that stops answering holds no more than a few Notify calls, each with its picture;
// the rest wait in order, the newest kept, and go once it answers again.
TEST_F(UserNotificationCenterTest, AStalledServerHoldsABoundedNumberOfNotifications) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    deliver(message("first", "Ann", "first"));
    const std::uint32_t firstId = server->notifications()[0].id;
    constexpr std::size_t calls = UserNotificationCenter::notifyCallsInFlight;
    constexpr std::size_t kept = UserNotificationCenter::notificationsWaitingKept;
    constexpr std::size_t burst = calls + kept + 20;

    server->holdNotifyAnswers();
    for (std::size_t i = 0; i < burst; ++i) {
        UserNotification n = message("chat-" + std::to_string(i), "Bo", "n" + std::to_string(i));
        n.contentImage = picture(64, 64);
        center->deliverNotification(std::move(n));
    }
    // The last chat's newer message waits behind its older one, and replaces it once sent.
    center->deliverNotification(message("chat-" + std::to_string(burst - 1), "Bo", "newest"));
    // Sent after the burst on the same connection: once the server has it, it has every Notify
    // the program sent before.
    center->removeDeliveredNotification("first");
    ASSERT_TRUE(runLoopUntil([&] { return server->closedIds() == std::vector<std::uint32_t>{firstId}; }));
    const auto held = server->heldNotifications();
    ASSERT_EQ(held.size(), calls);
    EXPECT_EQ(held.front().body, "n0");
    EXPECT_EQ(held.back().body, "n" + std::to_string(calls - 1));

    server->releaseNotifyAnswers();
    ASSERT_TRUE(runLoopUntil(
        [&] { return delegate->delivered.size() == 1 + calls + kept && server->notificationCount() == 1 + calls + kept; },
        30));
    // The centre sends nothing more: every one it kept has had its answer.
    ASSERT_TRUE(testsupport::drainMainQueue());
    const auto sent = server->notifications();
    ASSERT_EQ(sent.size(), 1 + calls + kept) << "a notification left out came after all";
    // The oldest waiting ones were left out; the rest came in order.
    EXPECT_EQ(sent[1 + calls].body, "n" + std::to_string(burst - kept + 1));
    EXPECT_EQ(sent.back().body, "newest");
    EXPECT_EQ(sent.back().replacesId, sent[sent.size() - 2].id);
}

TEST_F(UserNotificationCenterTest, ClicksRepliesAndClosingComeBackForOurNotificationsOnly) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    UserNotification n = message("chat-1");
    n.hasReplyButton = true;
    deliver(n);
    deliver(message("chat-2"));
    const auto sent = server->notifications();

    server->invokeAction(sent[0].id, "default");
    ASSERT_TRUE(runLoopUntil([&] { return delegate->answers.size() == 1; }));
    EXPECT_EQ(delegate->answers[0].way, "click");
    EXPECT_EQ(delegate->answers[0].notification.identifier, "chat-1");

    server->reply(sent[0].id, "on my way");
    ASSERT_TRUE(runLoopUntil([&] { return delegate->answers.size() == 2; }));
    EXPECT_EQ(delegate->answers[1].way, "reply");
    EXPECT_EQ(delegate->answers[1].reply, "on my way");
    EXPECT_EQ(delegate->answers[1].notification.title, "Ann");

    // Another program's id, an unknown action: nothing comes back.
    server->close(sent[1].id);
    ASSERT_TRUE(runLoopUntil([&] { return center->deliveredNotifications().size() == 1; }));
    server->invokeAction(4242, "default");
    server->invokeAction(sent[0].id, "something-else");
    // A notification that has just closed still answers: the user acted as it went.
    server->invokeAction(sent[1].id, "default");
    ASSERT_TRUE(runLoopUntil([&] { return delegate->answers.size() >= 3; }));
    EXPECT_EQ(delegate->answers.size(), 3u);
    EXPECT_EQ(delegate->answers[2].notification.identifier, "chat-2");
}

TEST_F(UserNotificationCenterTest, AReplyToAWithdrawnNotificationStillComesBackWithinABound) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    deliver(withReplyField(message("chat-1", "Ann")));
    deliver(withReplyField(message("chat-2", "Bob")));
    const auto sent = server->notifications();

    // The window became active: everything is withdrawn, and a reply typed into one of them as
    // it went still reaches the program, with what it was.
    center->removeAllDeliveredNotifications();
    ASSERT_TRUE(runLoopUntil([&] { return server->openIds().empty(); }));
    server->reply(sent[1].id, "typed as it went");
    ASSERT_TRUE(runLoopUntil([&] { return delegate->answers.size() == 1; }));
    EXPECT_EQ(delegate->answers[0].notification.identifier, "chat-2");
    EXPECT_EQ(delegate->answers[0].notification.title, "Bob");
    EXPECT_EQ(delegate->answers[0].reply, "typed as it went");

    // One withdrawn by its identifier: the one on screen, and one still on its way.
    deliver(message("chat-3", "Cy"));
    center->removeDeliveredNotification("chat-3");
    EXPECT_TRUE(center->deliveredNotifications().empty());
    center->deliverNotification(withReplyField(message("chat-4", "Di")));
    center->removeDeliveredNotification("chat-4");
    ASSERT_TRUE(runLoopUntil([&] { return server->notificationCount() == 4 && server->openIds().empty(); }));
    EXPECT_TRUE(center->deliveredNotifications().empty());
    server->reply(server->notifications()[3].id, "to Di");
    ASSERT_TRUE(runLoopUntil([&] { return delegate->answers.size() == 2; }));
    EXPECT_EQ(delegate->answers[1].notification.identifier, "chat-4");

    // Only the newest withdrawn ones are kept: the oldest answers no more.
    for (std::size_t i = 0; i < UserNotificationCenter::withdrawnNotificationsKept; ++i) {
        deliver(withReplyField(message("burst-" + std::to_string(i))));
        center->removeDeliveredNotification("burst-" + std::to_string(i));
    }
    server->reply(sent[1].id, "too late");
    server->reply(server->notifications().back().id, "marker");
    ASSERT_TRUE(runLoopUntil([&] { return delegate->answers.size() >= 3; }));
    EXPECT_EQ(delegate->answers.size(), 3u);
    EXPECT_EQ(delegate->answers.back().reply, "marker");
}

// A desktop that keeps every notification in its list never reports one closed: the centre still
// keeps a bounded list (the oldest closed, their replies still taken) and no pictures.
TEST_F(UserNotificationCenterTest, ADesktopThatKeepsEveryNotificationGetsTheOldestClosed) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    constexpr std::size_t extra = 3;
    for (std::size_t i = 0; i < UserNotificationCenter::deliveredNotificationsKept + extra; ++i) {
        UserNotification n = withReplyField(message("chat-" + std::to_string(i)));
        n.contentImage = picture(64, 64);
        deliver(std::move(n));
    }
    const auto delivered = center->deliveredNotifications();
    ASSERT_EQ(delivered.size(), UserNotificationCenter::deliveredNotificationsKept);
    EXPECT_EQ(delivered.front().identifier, "chat-" + std::to_string(extra));
    EXPECT_FALSE(delivered.back().contentImage) << "the server has the picture; the list keeps none";

    const auto sent = server->notifications();
    ASSERT_TRUE(runLoopUntil([&] { return server->closedIds().size() == extra; }));
    EXPECT_EQ(server->closedIds(), (std::vector<std::uint32_t>{sent[0].id, sent[1].id, sent[2].id}));
    // A reply typed into the oldest as it went is still the user's.
    server->reply(sent[0].id, "typed as it went");
    ASSERT_TRUE(runLoopUntil([&] { return delegate->answers.size() == 1; }));
    EXPECT_EQ(delegate->answers[0].notification.identifier, "chat-0");
    EXPECT_EQ(delegate->answers[0].reply, "typed as it went");
    // Its chat's next notification is a new one, not a replacement of the closed one.
    deliver(message("chat-0", "Ann", "again"));
    EXPECT_EQ(server->notifications().back().replacesId, 0u);
}

TEST_F(UserNotificationCenterTest, ForgedSignalsFromAnotherProgramAreIgnored) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    deliver(withReplyField(message("chat-1")));
    const auto id = server->notifications()[0].id;

    GDBusConnection* impostor = testsupport::newSessionBusConnection();
    ASSERT_TRUE(impostor);
    g_dbus_connection_emit_signal(impostor, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "NotificationReplied", g_variant_new("(us)", id, "forged"), nullptr);
    g_dbus_connection_emit_signal(impostor, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
    g_dbus_connection_flush_sync(impostor, nullptr, nullptr);
    server->reply(id, "real");  // marker
    ASSERT_TRUE(runLoopUntil([&] { return !delegate->answers.empty(); }));
    ASSERT_EQ(delegate->answers.size(), 1u);
    EXPECT_EQ(delegate->answers[0].reply, "real");
    g_dbus_connection_close_sync(impostor, nullptr, nullptr);
    g_object_unref(impostor);
}

// What the server says is untrusted: each signal comes through the one call it stands for, and a
// reply only where a reply field was offered. A click never arrives as a reply nor a reply as a
// click; everything else is refused (and logged), and the next signal still counts.
TEST_F(UserNotificationCenterTest, EachSignalReachesItsOwnCallAndRepliesOnlyWhereAFieldWasOffered) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    // The last word before Notify takes the field away from one notification (as the lock does).
    center->setPresentationCheck([](UserNotification n) -> std::optional<UserNotification> {
        if (n.identifier == "field-taken") n.hasReplyButton = false;
        return n;
    });
    deliver(withReplyField(message("field")));
    deliver(message("no-field"));
    deliver(withReplyField(message("field-taken")));
    deliver(message("marker"));
    const auto sent = server->notifications();
    const std::map<std::string, std::uint32_t> ids = {
        {"field", sent[0].id}, {"no-field", sent[1].id}, {"field-taken", sent[2].id}, {"marker", sent[3].id},
        {"never given", 4242u}};

    const std::string longest(UserNotificationCenter::maximumReplyLength, 'x');
    struct Case {
        const char* name;
        const char* target;
        const char* action;  // an "ActionInvoked" key, or none for "NotificationReplied"
        std::string reply;
        std::string answer;  // what the delegate hears; empty for nothing
    };
    const Case cases[] = {
        {"a click", "field", "default", "", "click field"},
        {"a reply", "field", nullptr, "on my way", "reply field: on my way"},
        {"a reply as long as allowed", "field", nullptr, longest, "reply field: 65536 bytes"},
        {"a reply past the bound", "field", nullptr, longest + "x", ""},
        {"an empty reply", "field", nullptr, "", ""},
        {"a reply to a notification without a field", "no-field", nullptr, "sneaked in", ""},
        {"a reply where the last check took the field away", "field-taken", nullptr, "sneaked in", ""},
        {"a click on another program's notification", "never given", "default", "", ""},
        {"a reply to another program's notification", "never given", nullptr, "hi", ""},
        {"another action's key", "field", "inline-reply", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->answers.clear();
        if (c.action)
            server->invokeAction(ids.at(c.target), c.action);
        else
            server->reply(ids.at(c.target), c.reply);
        server->invokeAction(ids.at("marker"), "default");  // the server's signals keep their order
        ASSERT_TRUE(runLoopUntil([&] {
            return !delegate->answers.empty() && delegate->answers.back().notification.identifier == "marker";
        }));
        std::vector<std::string> heard;
        for (auto& answer : delegate->answers) {
            if (answer.notification.identifier == "marker") continue;
            const auto& reply = answer.reply;
            heard.push_back(answer.way + " " + *answer.notification.identifier +
                            (answer.way == "reply"
                                 ? ": " + (reply.size() > 64 ? std::to_string(reply.size()) + " bytes" : reply)
                                 : ""));
        }
        EXPECT_EQ(heard, c.answer.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.answer});
    }

    // A server without "inline-reply" was offered no field, whatever the notification asked.
    center.reset();
    server.reset();
    start(FakeNotificationServer::capabilitiesWithoutInlineReply());
    deliver(withReplyField(message("asked for a field")));
    EXPECT_FALSE(center->deliveredNotifications()[0].hasReplyButton);
    const auto offeredNone = server->notifications()[0].id;
    delegate->answers.clear();
    server->reply(offeredNone, "sneaked in");
    server->invokeAction(offeredNone, "default");
    ASSERT_TRUE(runLoopUntil([&] { return !delegate->answers.empty(); }));
    ASSERT_EQ(delegate->answers.size(), 1u);
    EXPECT_EQ(delegate->answers[0].way, "click");
}

TEST_F(UserNotificationCenterTest, RemoveAllClosesEveryNotificationStillShown) {
    start(FakeNotificationServer::capabilitiesWithoutInlineReply());
    deliver(message("chat-1"));
    deliver(message("chat-2"));
    deliver(message("chat-3"));
    const auto sent = server->notifications();
    server->close(sent[1].id);  // the user dismissed one already
    ASSERT_TRUE(runLoopUntil([&] { return center->deliveredNotifications().size() == 2; }));

    center->removeAllDeliveredNotifications();
    EXPECT_TRUE(center->deliveredNotifications().empty());
    ASSERT_TRUE(runLoopUntil([&] { return server->openIds().empty(); }));
    EXPECT_EQ(server->closedIds(), (std::vector<std::uint32_t>{sent[0].id, sent[2].id}));

    // One on its way while everything is withdrawn does not stay on screen.
    center->deliverNotification(message("chat-4"));
    center->removeAllDeliveredNotifications();
    ASSERT_TRUE(runLoopUntil([&] { return server->closedIds().size() == 3; }));
    EXPECT_TRUE(server->openIds().empty());
    // The next one of a withdrawn chat starts afresh.
    deliver(message("chat-1"));
    EXPECT_EQ(server->notifications().back().replacesId, 0u);
}

// The program's last word before each Notify: it may change a notification or keep it back, also
// one that waited for the one before it with its identifier. A withdrawal picks what it names, on
// screen and on its way; a reply to a withdrawn one still comes back.
TEST_F(UserNotificationCenterTest, TheLastWordBeforeNotifyAndAWithdrawalOfSome) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    bool locked = false;
    center->setPresentationCheck([&locked](UserNotification n) -> std::optional<UserNotification> {
        if (!locked || n.userInfo["kind"] == "private") return n;
        if (n.title == "Drop") return std::nullopt;
        n.title = "New Message";
        n.informativeText = "";
        n.hasReplyButton = false;
        return n;
    });
    auto kind = [](UserNotification n, const char* value) {
        n.userInfo["kind"] = value;
        return n;
    };
    deliver(kind(withReplyField(message("chat-1", "Ann", "open text")), "open"));
    deliver(kind(message("chat-2", "Bob", "private"), "private"));
    const auto shown = server->notifications();

    // One on its way when the withdrawal comes is closed as its id arrives.
    center->deliverNotification(kind(message("chat-3", "Carol", "on its way"), "open"));
    center->withdrawDeliveredNotifications([](const UserNotification& n) { return n.userInfo.at("kind") == "open"; });
    ASSERT_TRUE(runLoopUntil([&] { return server->closedIds().size() == 2; }));
    EXPECT_EQ(server->closedIds()[0], shown[0].id);
    EXPECT_EQ(server->openIds(), std::vector<std::uint32_t>{shown[1].id});
    server->reply(shown[0].id, "typed as it went");
    ASSERT_TRUE(runLoopUntil([&] { return !delegate->answers.empty(); }));
    EXPECT_EQ(delegate->answers.back().reply, "typed as it went");

    // Decided before, checked now: changed, or kept back altogether.
    locked = true;
    deliver(kind(message("chat-4", "Dan", "secret"), "open"));
    EXPECT_EQ(server->notifications().back().summary, "New Message");
    EXPECT_EQ(server->notifications().back().body, "");
    center->deliverNotification(kind(message("chat-5", "Drop", "secret"), "open"));
    deliver(kind(message("chat-6", "Eve", "marker"), "private"));
    for (const auto& n : server->notifications()) EXPECT_NE(n.summary, "Drop");
}

TEST_F(UserNotificationCenterTest, NotificationsBeforeTheCapabilitiesWaitForThem) {
    server = FakeNotificationServer::start(FakeNotificationServer::capabilitiesWithInlineReply());
    ASSERT_TRUE(server);
    center = std::make_unique<UserNotificationCenter>(identity());
    center->setDelegate(delegate);
    EXPECT_FALSE(center->capabilitiesKnown());
    UserNotification n = message("chat-1");
    n.hasReplyButton = true;
    center->deliverNotification(n);
    // Delivered, and in the server's list (which it writes after its answer).
    ASSERT_TRUE(runLoopUntil([&] { return delegate->delivered.size() == 1 && server->notificationCount() == 1; }));
    EXPECT_TRUE(center->serverSupports("inline-reply"));
    EXPECT_TRUE(server->notifications()[0].hasAction("inline-reply"));
}

TEST_F(UserNotificationCenterTest, ANewServerIsAskedAgainAndKnowsNoOldIds) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    deliver(message("chat-1"));
    ASSERT_TRUE(center->serverSupports("inline-reply"));

    server.reset();  // the desktop's server goes away ...
    server = FakeNotificationServer::start(FakeNotificationServer::capabilitiesWithoutInlineReply());
    ASSERT_TRUE(server);  // ... and another one takes over
    ASSERT_TRUE(runLoopUntil([&] { return !center->serverSupports("inline-reply"); }));
    EXPECT_TRUE(center->deliveredNotifications().empty());

    UserNotification n = message("chat-1");
    n.hasReplyButton = true;
    deliver(n);
    const auto sent = server->notifications();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].replacesId, 0u);
    EXPECT_FALSE(sent[0].hasAction("inline-reply"));
}

TEST_F(UserNotificationCenterTest, WithoutAServerNothingWaitsAndALaterServerIsUsed) {
    center = std::make_unique<UserNotificationCenter>(identity());
    center->setDelegate(delegate);
    bool known = false;
    center->whenCapabilitiesKnown([&] { known = true; });
    ASSERT_TRUE(runLoopUntil([&] { return known; }, 15.0));
    EXPECT_TRUE(center->capabilities().empty());
    // A server that starts later is asked, and takes the next notification.
    server = FakeNotificationServer::start(FakeNotificationServer::capabilitiesWithInlineReply());
    ASSERT_TRUE(server);
    ASSERT_TRUE(runLoopUntil([&] { return center->serverSupports("inline-reply"); }));
    deliver(message("chat-2"));
    ASSERT_EQ(delegate->delivered.size(), 1u);
    EXPECT_EQ(delegate->delivered[0].identifier, "chat-2");
}

}  // namespace
