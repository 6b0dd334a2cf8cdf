// Desktop notifications end to end inside the program, against a fake notification server on
// the test's private session bus: from the page's message to what the server shows (settings in
// both columns, do-not-disturb, sender and preview rules, the reply rule for both kinds of
// server), and back from a click or a reply to what would reach the page; clearing, the unread
// count, tray and badge, and the sounds played on delivery.

#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <cstdlib>
#include <set>

#include "tests/support/FakeNotificationServer.h"
#include "tests/app/PayloadFixture.h"
#include "tests/support/RunLoop.h"
#include "kit/StringExtensions.h"
#include "kit/WQBase64DataConverter.h"
#include "tests/app/TrellikTestSupport.h"
#include "kit/WQDirectory.h"
#include "tests/support/WavFile.h"
#include "app/config/DynamicData.h"
#include "platform/foundation/MainQueue.h"
#include "platform/system/URLSession.h"
#include "platform/media/Sound.h"
#include "app/notifications/WQDesktopNotificationDelivery.h"
#include "app/notifications/WQNotificationSound.h"
#include "app/settings/Settings.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/TrellikStatusItem.h"
#include "app/shell/WQWindowController.h"
#include "platform/system/LauncherEntry.h"
#include "platform/ui/StatusNotifierItem.h"
#include "platform/ui/UserNotificationCenter.h"
#include "tests/support/StandardDefaults.h"

using namespace parlivo;
using namespace trelliktest;
using testsupport::FakeNotificationServer;
using testsupport::runLoopUntil;
using platform::PropertyList;
namespace fs = std::filesystem;

namespace {

using testsupport::defaults;

// Stands in for the main view controller: what its page would be asked to run, built as the web
// host builds it (the reply text and the chat tag through the one escaper).
struct PageWebView : RecordingWebView {
    explicit PageWebView(EventLog& log) : RecordingWebView(log) {}
    std::vector<std::string> scripts;
    void openChat(const UserNotification& n) override {
        RecordingWebView::openChat(n);
        if (!n.identifier.empty()) scripts.push_back("wqOpenChat(" + tovak::javascriptStringLiteral(n.identifier) + ");");
    }
    void sendReply(const UserNotification& n, const std::string& reply) override {
        RecordingWebView::sendReply(n, reply);
        if (!n.identifier.empty())
            scripts.push_back("wqSendMessageToChatWithTag(" + tovak::javascriptStringLiteral(reply) + ", " +
                              tovak::javascriptStringLiteral(n.identifier) + ");");
    }
};

std::string dataURL(const void* bytes, std::size_t size, std::string_view type = "png") {
    gchar* base64 = g_base64_encode(static_cast<const guchar*>(bytes), size);
    std::string url = "data:image/" + std::string(type) + ";base64," + base64;
    g_free(base64);
    return url;
}

// A picture of one colour as the page sends it.
std::string pictureDataURL(int width, int height, const char* format = "png") {
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, std::string_view(format) == "png", 8, width, height);
    pixbuf->fill(0x3366ccff);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf->gobj(), &buffer, &size, format, nullptr, nullptr);
    std::string url = dataURL(buffer, size, format);
    g_free(buffer);
    return url;
}

// The page's usual sender picture is smaller; this one is scaled down before it is shown.
std::string iconDataURL() { return pictureDataURL(400, 400); }

PropertyList messageBody(PropertyList title, std::string body, std::string id, bool icon = true) {
    PropertyList message = PropertyList::dictionary();
    if (!title.isNull()) message.set("title", title);
    if (!body.empty()) message.set("body", body);
    if (icon) message.set("icon", iconDataURL());
    if (!id.empty()) message.set("id", id);
    return message;
}

// The configuration the deliveries of this file are handed, as the start hands the program's.
DynamicData& configuration() {
    static auto* client = new std::shared_ptr<DynamicData>(DynamicData::create(platform::URLSession::shared(), {}));
    return **client;
}

void configure(bool allowSendingFromNotification, bool send) {
    auto root = payloadfixture::validRoot();
    root.set("AllowMessageSendingFromNotification", allowSendingFromNotification);
    root.set("Send", send);
    ASSERT_TRUE(configuration().processConfigurationData(payloadfixture::seal(root), true));
}

class DesktopNotificationsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
        setenv("PARLIVO_AUDIO_SINK", "fakesink", 1);
    }

    void SetUp() override {
        clearSettings();
        for (auto key : {WQNotificationSoundManager::keyFileName, WQNotificationSoundManager::keyCustomSound,
                         WQNotificationSoundManager::keyURL})
            defaults().remove(std::string(key));
        configure(true, true);
    }

    void TearDown() override { stop(); }

    // A server of the given kind, and the settings model with its delivery through a centre of
    // its own.
    void start(std::vector<std::string> capabilities) {
        server = FakeNotificationServer::start(std::move(capabilities));
        ASSERT_TRUE(server);
        trellik = std::make_unique<Trellik>();
        parts = std::make_unique<SettingsModelParts>(*trellik);
        attachStatusItemAndShortcut(*parts);
        bool started = false;
        platform::MainQueue::after(0.01, [&] { started = true; });  // after the model's own start-up turns
        ASSERT_TRUE(runLoopUntil([&] { return started; }));
        center = std::make_unique<platform::UserNotificationCenter>(platform::UserNotificationCenter::Identity{
            "Parlivo for WhatsApp", "net.vantreo.mac.WhatsApp", "net.vantreo.mac.WhatsApp"});
        parts->notificationDelivery = WQDesktopNotificationDelivery::create(
            trellik->settings(), parts->privacyLock, *center, configuration(),
            [this] { return parts->unreadTotal.pageCount(); });
        page = parts->makePageNotifications({"main", "Personal"}, [this] { return trellik->webViewDelegate(); });
        web = std::make_shared<PageWebView>(log);
        window = std::make_shared<RecordingWindow>(log);
        trellik->setWebViewDelegate(web);
        trellik->setWindowDelegate(window);
    }

    void stop() {
        page.reset();
        parts.reset();
        trellik.reset();
        center.reset();
        server.reset();
    }

    // Waits until the server holds `count` notifications and the centre has their answers.
    void waitForNotifications(std::size_t count) {
        ASSERT_TRUE(runLoopUntil([&] { return server->notificationCount() >= count; }));
        ASSERT_EQ(server->notificationCount(), count);
        const auto ids = server->openIds();
        ASSERT_TRUE(runLoopUntil([&] { return center->deliveredNotifications().size() == ids.size(); }));
    }

    void set(std::string_view key, bool value) { defaults().setBool(std::string(key), value); }
    bool isOpen(std::uint32_t id) const {
        const auto open = server->openIds();
        return std::find(open.begin(), open.end(), id) != open.end();
    }

    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<Trellik> trellik;
    std::unique_ptr<SettingsModelParts> parts;
    // The program's one page, as MainPage::make makes it (the settings model's web view is its
    // controller here).
    std::shared_ptr<DesktopNotifications> page;
    std::unique_ptr<platform::UserNotificationCenter> center;
    EventLog log;
    std::shared_ptr<PageWebView> web;
    std::shared_ptr<RecordingWindow> window;
};

}  // namespace

TEST_F(DesktopNotificationsTest, WhatIsShownFollowsTheSettingsOfTheLockState) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    struct Case {
        const char* name;
        std::vector<std::pair<std::string_view, bool>> settings;
        PropertyList message;
        bool shown;
        const char* title = "";
        const char* body = "";
        bool image = false;
        bool sound = true;
    };
    using namespace keys;
    const auto full = [] { return messageBody("Ann", "See you at 8 <3", "chat-1"); };
    const std::vector<Case> cases = {
        {"all on", {}, full(), true, "Ann", "See you at 8 &lt;3", true},
        {"sender hidden: no picture either", {{desktopNotificationsShowSender, false}}, full(), true,
         "New WhatsApp Message", "See you at 8 &lt;3", false},
        {"picture switched off", {{desktopNotificationsShowSenderImage, false}}, full(), true, "Ann",
         "See you at 8 &lt;3", false},
        {"picture on, sender hidden",
         {{desktopNotificationsShowSender, false}, {desktopNotificationsShowSenderImage, true}}, full(), true,
         "New WhatsApp Message", "See you at 8 &lt;3", true},
        {"preview hidden", {{desktopNotificationsShowMessagePreview, false}}, full(), true, "Ann",
         "Click here for details", true},
        {"sound off", {{desktopNotificationsPlayAudio, false}}, full(), true, "Ann", "See you at 8 &lt;3", true, false},
        {"notifications off", {{desktopNotificationsEnabled, false}}, full(), false},
        {"do not disturb", {{doNotDisturbEnabled, true}}, full(), false},
        {"only an id", {}, messageBody(nullptr, "", "chat-2", false), true, "", "", false},
        {"a number as the title", {}, messageBody(PropertyList(42), "", "chat-3", false), true, "42", "", false},
        {"an icon that is no picture", {}, [] {
             auto m = messageBody("Bob", "Hi", "chat-4", false);
             m.set("icon", "data:image/png;base64,bm90IGEgcGljdHVyZQ==");
             return m;
         }(), true, "Bob", "Hi", false},
        {"locked: the privacy defaults", {{privacyLockdown, true}}, full(), true, "New WhatsApp Message",
         "Click here for details", false},
        {"locked: sender and preview allowed",
         {{privacyLockdown, true}, {privacyDesktopNotificationsShowSender, true}, {privacyDesktopNotificationsShowPreview, true}},
         full(), true, "Ann", "See you at 8 &lt;3", true},
        {"locked: the normal switches do not count",
         {{privacyLockdown, true}, {desktopNotificationsShowSender, false}, {privacyDesktopNotificationsShowSender, true}},
         full(), true, "Ann", "Click here for details", true},
        {"locked: sound off", {{privacyLockdown, true}, {privacyDesktopNotificationsPlayAudio, false}}, full(), true,
         "New WhatsApp Message", "Click here for details", false, false},
        {"locked: notifications off", {{privacyLockdown, true}, {privacyDesktopNotificationsEnabled, false}}, full(), false},
        {"locked: the normal switch off does not count",
         {{privacyLockdown, true}, {desktopNotificationsEnabled, false}}, full(), true, "New WhatsApp Message",
         "Click here for details", false},
        {"locked with do not disturb", {{privacyLockdown, true}, {doNotDisturbEnabled, true}}, full(), false},
    };

    std::vector<const Case*> shown;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        clearSettings();
        for (const auto& [key, value] : c.settings) set(key, value);
        PropertyList message = c.message;
        message.set("id", "chat-" + std::to_string(i));  // one chat each: nothing replaces anything
        page->show(message);
        if (c.shown) shown.push_back(&c);
    }
    // Every message counts, shown or not.
    EXPECT_EQ(page->unreadMessages(), int(cases.size()));
    clearSettings();
    page->show(messageBody("marker", "", "marker", false));
    waitForNotifications(shown.size() + 1);

    const auto sent = server->notifications();
    EXPECT_EQ(sent.back().summary, "marker");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Case& c = *shown[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sent[i].summary, c.title);
        EXPECT_EQ(sent[i].body, c.body);
        EXPECT_EQ(sent[i].image.has_value(), c.image);
        if (c.image) {
            EXPECT_EQ(sent[i].image->width, WQDesktopNotificationDelivery::maximumImageSide);  // scaled down
        }
        EXPECT_EQ(sent[i].soundName, c.sound ? std::optional<std::string>("message-new-instant") : std::nullopt);
        EXPECT_EQ(sent[i].suppressSound, !c.sound);
        EXPECT_EQ(sent[i].desktopEntry, "net.vantreo.mac.WhatsApp");
    }
}

// The main thread reads a sender picture only when its cost is small and known before it starts:
// a short PNG or sequential JPEG whose header declares at most maximumImageSide a side. Anything else goes to
// the pictures' thread, which reads it (scaled down) or refuses it as before.
TEST(SenderPictureReading, OnlyShortPngAndJpegPicturesOfASmallDeclaredSizeAreReadOnTheMainThread) {
    gtk_init(nullptr, nullptr);
    using Reading = WQDesktopNotificationDelivery::PictureReading;
    const int side = WQDesktopNotificationDelivery::maximumImageSide;
    const auto bytesOf = [](const std::string& url) { return *tovak::WQBase64DataConverter().base64ToData(url); };
    // A few bytes of payload may declare any size: a 96 x 96 PNG whose header claims 30000 x 30000.
    auto claimsHuge = bytesOf(pictureDataURL(96, 96));
    for (std::size_t at : {16u, 20u}) std::copy_n("\x00\x00\x75\x30", 4, claimsHuge.begin() + at);
    // Stray bytes between a JPEG's segments: the image reader skips them; the header's reading
    // here does not guess.
    auto strayByte = bytesOf(pictureDataURL(96, 96, "jpeg"));
    strayByte.insert(strayByte.begin() + 4 + (strayByte[4] << 8 | strayByte[5]), 0x00);
    // A progressive JPEG: its scans, each over the whole picture, are not bounded by its size.
    auto progressive = bytesOf(pictureDataURL(96, 96, "jpeg"));
    for (std::size_t at = 2; at + 1 < progressive.size(); ++at)
        if (progressive[at] == 0xff && progressive[at + 1] == 0xc0) {
            progressive[at + 1] = 0xc2;
            break;
        }
    const auto small = bytesOf(pictureDataURL(96, 96));
    struct Case {
        const char* name;
        std::string icon;
        Reading reading;
    };
    const std::vector<Case> cases = {
        {"none", "", Reading::none},
        {"a small PNG", pictureDataURL(96, 96), Reading::mainThread},
        {"a small JPEG", pictureDataURL(96, 96, "jpeg"), Reading::mainThread},
        {"a PNG of the largest side", pictureDataURL(side, 40), Reading::mainThread},
        {"a PNG one pixel wider", pictureDataURL(side + 1, 40), Reading::pictureThread},
        {"a JPEG one pixel higher", pictureDataURL(40, side + 1, "jpeg"), Reading::pictureThread},
        {"a header that claims a huge picture", dataURL(claimsHuge.data(), claimsHuge.size()), Reading::pictureThread},
        {"a JPEG with a stray byte", dataURL(strayByte.data(), strayByte.size(), "jpeg"), Reading::pictureThread},
        {"a progressive JPEG", dataURL(progressive.data(), progressive.size(), "jpeg"), Reading::pictureThread},
        {"a PNG cut within its header", dataURL(small.data(), 20), Reading::pictureThread},
        {"another format", pictureDataURL(16, 16, "bmp"), Reading::pictureThread},
        {"no picture", "data:image/png;base64,bm90IGEgcGljdHVyZQ==", Reading::pictureThread},
        {"not Base64", "data:image/png;base64,=A", Reading::pictureThread},
        {"a small PNG in a text over the length",
         pictureDataURL(96, 96) + std::string(WQDesktopNotificationDelivery::maximumMainThreadIconLength, '\n'),
         Reading::pictureThread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WQDesktopNotificationDelivery::pictureReading(c.icon), c.reading);
    }
    // Every cut of a header is read within its bytes (a sanitizer build tells); one cut before
    // the size goes to the pictures' thread, which refuses it.
    for (const auto& whole : {small, bytesOf(pictureDataURL(96, 96, "jpeg"))})
        for (std::size_t length = 0; length < std::min<std::size_t>(whole.size(), 400); ++length) {
            const auto reading = WQDesktopNotificationDelivery::pictureReading(dataURL(whole.data(), length));
            if (length < 24) {
                EXPECT_EQ(reading, Reading::pictureThread) << length;
            }
        }

    // What the main thread reads is capped at maximumImageSide squared, whatever the header says:
    // a larger picture is refused there before its pixels are taken; the pictures' thread still
    // scales it down.
    const auto large = pictureDataURL(4 * side, 4 * side);
    EXPECT_FALSE(WQDesktopNotificationDelivery::senderImage(large, std::nullopt, std::int64_t{side} * side));
    const auto scaled = WQDesktopNotificationDelivery::senderImage(large, std::nullopt);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, side);
}

// Small pictures are read on the main thread, large ones on the pictures' thread: the
// notifications still come in the order of their messages, each with its picture.
TEST_F(DesktopNotificationsTest, SmallAndLargePicturesKeepTheOrderOfTheirMessages) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    const std::vector<std::pair<std::string, int>> messages = {
        {"large", 1000}, {"small", 96}, {"none", 0}, {"small again", 64}, {"large again", 600}, {"last", 32}};
    for (const auto& [title, side] : messages) {
        auto message = messageBody(PropertyList(title), "Hi", "chat-" + title, false);
        if (side > 0) message.set("icon", pictureDataURL(side, side));
        page->show(message);
    }
    waitForNotifications(messages.size());
    const auto sent = server->notifications();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& [title, side] = messages[i];
        SCOPED_TRACE(title);
        EXPECT_EQ(sent[i].summary, title);
        EXPECT_EQ(sent[i].image ? sent[i].image->width : 0, std::min(side, WQDesktopNotificationDelivery::maximumImageSide));
    }
}

TEST_F(DesktopNotificationsTest, TheReplyFieldNeedsSenderPreviewTheConfigurationAndAServerThatOffersIt) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string_view, bool>> settings;
        bool allow, send;
        bool reply;  // where the server offers a reply field
        bool withChat = true;  // the message names its chat ("id")
    };
    using namespace keys;
    const std::vector<Case> cases = {
        {"everything allows it", {}, true, true, true},
        {"configuration forbids sending from notifications", {}, false, true, false},
        {"configuration forbids sending", {}, true, false, false},
        {"sender hidden", {{desktopNotificationsShowSender, false}}, true, true, false},
        {"preview hidden", {{desktopNotificationsShowMessagePreview, false}}, true, true, false},
        {"locked, even with everything shown",
         {{privacyLockdown, true}, {privacyDesktopNotificationsShowSender, true}, {privacyDesktopNotificationsShowPreview, true}},
         true, true, false},
        // Nothing could place a reply to it: no field rather than a reply that goes nowhere.
        {"the message names no chat", {}, true, true, false, false},
    };
    for (bool serverOffersReply : {true, false}) {
        SCOPED_TRACE(serverOffersReply ? "server with inline reply" : "server without inline reply");
        start(serverOffersReply ? FakeNotificationServer::capabilitiesWithInlineReply()
                                : FakeNotificationServer::capabilitiesWithoutInlineReply());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            clearSettings();
            for (const auto& [key, value] : c.settings) set(key, value);
            configure(c.allow, c.send);
            page->show(messageBody("Ann", "Hi", c.withChat ? "chat-" + std::to_string(i) : "", false));
        }
        waitForNotifications(cases.size());
        const auto sent = server->notifications();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_TRUE(sent[i].hasAction("default"));
            EXPECT_EQ(sent[i].hasAction("inline-reply"), serverOffersReply && cases[i].reply);
        }
        stop();
    }
}

TEST_F(DesktopNotificationsTest, AClickOpensTheChatAndShowsTheWindowAndAReplyIsSentToTheChat) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    auto& badge = platform::LauncherEntry::shared();
    page->show(messageBody("Ann", "Hi", "chat-1@c.us"));
    page->show(messageBody("Bob", "Yo", "chat-2@c.us"));
    waitForNotifications(2);
    EXPECT_EQ(page->unreadMessages(), 2);
    EXPECT_EQ(badge.badgeCount(), 2);
    EXPECT_EQ(TrellikStatusItem::of(*trellik)->statusItem()->iconName(), TrellikStatusItem::themedIconName("StatusItemDefaultNotification"));
    const auto sent = server->notifications();
    log.events.clear();

    server->invokeAction(sent[0].id, "default");
    ASSERT_TRUE(runLoopUntil([&] { return web->scripts.size() == 1; }));
    EXPECT_EQ(web->scripts[0], R"(wqOpenChat("chat-1@c.us");)");
    EXPECT_EQ(log.events, (std::vector<std::string>{"web.openChat(chat-1@c.us)", "window.showWindow"}));
    EXPECT_EQ(page->unreadMessages(), 1);
    EXPECT_EQ(badge.badgeCount(), 1);

    // A reply goes to its chat and leaves the window where it is.
    server->reply(sent[1].id, "On my way, \"soon\"\n</script>");
    ASSERT_TRUE(runLoopUntil([&] { return web->scripts.size() == 2; }));
    EXPECT_EQ(web->scripts[1], R"(wqSendMessageToChatWithTag("On my way, \"soon\"\n\u003c\/script>", "chat-2@c.us");)");
    EXPECT_EQ(log.events.back(), "web.sendReply(chat-2@c.us)");
    EXPECT_EQ(page->unreadMessages(), 0);
    EXPECT_FALSE(badge.badgeCount());
    EXPECT_EQ(TrellikStatusItem::of(*trellik)->statusItem()->iconName(), TrellikStatusItem::themedIconName("StatusItemDefaultIdle-symbolic"));
}

TEST_F(DesktopNotificationsTest, WhileLockedAReplyAndAClickStillGoToTheWebViewWhichHoldsThemBack) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    page->show(messageBody("Ann", "Hi", "chat-1", false));
    waitForNotifications(1);
    const auto id = server->notifications()[0].id;
    ASSERT_TRUE(server->notifications()[0].hasAction("inline-reply"));

    // The web view decides what waits for the unlock (the page behind the lock screen is never
    // asked); the window comes up for the click, not for the reply.
    parts->privacyLock.setPrivacyLockdown(true);  // the idle timer locked the program meanwhile
    // The lock took it off the desktop; a reply typed into it as it went is the user's all the same.
    ASSERT_TRUE(runLoopUntil([&] { return server->openIds().empty(); }));
    log.events.clear();
    server->reply(id, "typed into a notification of a locked program");
    server->invokeAction(id, "default");
    ASSERT_TRUE(runLoopUntil([&] { return log.events.size() >= 3; }));
    EXPECT_EQ(log.events, (std::vector<std::string>{"web.sendReply(chat-1)", "web.openChat(chat-1)",
                                                    "window.showWindow"}));
    parts->privacyLock.setPrivacyLockdown(false);
}

// The lock takes off the desktop what was shown there with the unlocked settings, and a message
// decided before the lock that reaches the desktop after it shows only what the lock's settings
// allow: no sender, no text, no picture, no reply field. What was shown for the lock stays.
TEST_F(DesktopNotificationsTest, TheLockWithdrawsWhatWasShownAndDecidesAgainWhatIsStillOnItsWay) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    using namespace keys;
    for (auto [key, value] : std::initializer_list<std::pair<std::string_view, bool>>{
             {privacyDesktopNotificationsEnabled, true},
             {privacyDesktopNotificationsShowSender, false},
             {privacyDesktopNotificationsShowSenderImage, false},
             {privacyDesktopNotificationsShowPreview, false}})
        set(key, value);
    page->show(messageBody("Ann", "Hi", "chat-1"));
    waitForNotifications(1);
    const auto shown = server->notifications()[0];
    ASSERT_EQ(shown.summary, "Ann");
    ASSERT_TRUE(shown.hasAction("inline-reply"));

    // A message, and the lock in the same turn: its picture is still being decoded when the lock
    // comes, and its notification was decided for the unlocked program.
    page->show(messageBody("Bob", "Secret plans", "chat-2"));
    parts->privacyLock.setPrivacyLockdown(true);
    ASSERT_TRUE(runLoopUntil([&] { return server->notificationCount() == 2; }));
    const auto late = server->notifications()[1];
    EXPECT_EQ(late.summary, "New WhatsApp Message");
    EXPECT_EQ(late.body, "Click here for details");
    EXPECT_FALSE(late.image);
    EXPECT_FALSE(late.hasAction("inline-reply"));
    ASSERT_TRUE(runLoopUntil([&] { return server->closedIds() == std::vector<std::uint32_t>{shown.id}; }));
    EXPECT_EQ(page->unreadMessages(), 2) << "the count stays for the tray and the badge";

    // A second lock leaves the lock's own notification alone.
    parts->privacyLock.setPrivacyLockdown(false);
    parts->privacyLock.setPrivacyLockdown(true);
    page->show(messageBody("Carol", "marker", "chat-3", false));
    waitForNotifications(3);
    EXPECT_EQ(server->closedIds(), std::vector<std::uint32_t>{shown.id});

    // With no notifications for the lock, one decided before it goes nowhere.
    set(privacyDesktopNotificationsEnabled, false);
    auto delivery = std::make_shared<platform::UserNotification>();
    delivery->title = "Dan";
    delivery->userInfo[std::string(WQDesktopNotificationDelivery::lockVariantKey)] = "0";
    auto* own = dynamic_cast<WQDesktopNotificationDelivery*>(page->delivery().get());
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->presentationCheck(*delivery));
    parts->privacyLock.setPrivacyLockdown(false);
    EXPECT_TRUE(own->presentationCheck(*delivery)) << "unlocked, it goes as it was decided";
}

TEST_F(DesktopNotificationsTest, RemovingNotificationsClosesEveryOneAndClearsTheCount) {
    start(FakeNotificationServer::capabilitiesWithoutInlineReply());
    page->show(messageBody("Ann", "one", "chat-1", false));
    page->show(messageBody("Bob", "two", "chat-2", false));
    page->show(messageBody("Ann", "three", "chat-1", false));  // replaces "one"
    waitForNotifications(3);
    const auto shown = server->openIds();
    EXPECT_EQ(shown.size(), 2u);
    EXPECT_EQ(page->unreadMessages(), 2);  // on screen and in the count

    page->clearDelivered();  // the page's "removeNotifications"
    ASSERT_TRUE(runLoopUntil([&] { return server->openIds().empty(); }));
    // Each one shown is closed. The replacement's answer may still be on its way when the page
    // clears: the program then closes that id once more as it arrives, which is harmless.
    const auto closed = server->closedIds();
    EXPECT_EQ(std::set<std::uint32_t>(closed.begin(), closed.end()), std::set<std::uint32_t>(shown.begin(), shown.end()));
    EXPECT_EQ(page->unreadMessages(), 0);
    EXPECT_FALSE(platform::LauncherEntry::shared().badgeCount());
}

TEST_F(DesktopNotificationsTest, TheCustomSoundIsPlayedOnDeliveryAndOnlyIt) {
    start(FakeNotificationServer::capabilitiesWithoutInlineReply());
    std::vector<std::string> played;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Sound::didStartPlayingNotification,
        [&](const platform::Notification& n) { played.push_back(*n.info<std::string>("path")); });
    int finished = 0;
    auto endToken = platform::NotificationCenter::defaultCenter().addObserver(
        platform::Sound::didFinishPlayingNotification, [&](const platform::Notification&) { ++finished; });

    // A theme sound: the server plays it by name, the program plays nothing.
    WQNotificationSoundManager manager(parlivo::Settings::standard());
    manager.saveCurrentSound(*manager.soundForName("Bell"));
    page->show(messageBody("Ann", "one", "chat-1", false));
    waitForNotifications(1);
    EXPECT_EQ(server->notifications()[0].soundName, "bell");

    // The custom sound: no sound name for the server; the program plays the file on delivery.
    ASSERT_TRUE(testsupport::writeWavFile(fs::temp_directory_path() / "chosen.wav", 0.3));
    std::optional<bool> imported;
    manager.userSelectedSound->importCustomSound(fs::temp_directory_path() / "chosen.wav",
                                                 [&](bool ok) { imported = ok; });
    ASSERT_TRUE(runLoopUntil([&] { return imported.has_value(); }, 30.0));
    ASSERT_TRUE(*imported);
    manager.saveCurrentSound(*manager.userSelectedSound);
    page->show(messageBody("Ann", "two", "chat-2", false));
    waitForNotifications(2);
    EXPECT_FALSE(server->notifications()[1].soundName);
    EXPECT_TRUE(server->notifications()[1].suppressSound);
    ASSERT_TRUE(runLoopUntil([&] { return !played.empty(); }));
    EXPECT_EQ(played, std::vector<std::string>{*manager.userSelectedSound->url});
    // One notification sound at a time (one asked for while it plays is dropped): the marker's
    // below must find it ended.
    ASSERT_TRUE(runLoopUntil([&] { return finished == 1; }));

    // Do-not-disturb switched on after showing and before delivery: nothing plays.
    page->show(messageBody("Ann", "three", "chat-3", false));
    set(keys::doNotDisturbEnabled, true);
    waitForNotifications(3);
    set(keys::doNotDisturbEnabled, false);
    page->show(messageBody("Ann", "four", "chat-4", false));  // marker
    waitForNotifications(4);
    ASSERT_TRUE(runLoopUntil([&] { return played.size() >= 2; }));
    EXPECT_EQ(played.size(), 2u);
}

TEST_F(DesktopNotificationsTest, TheMainWindowBecomingKeyClearsThemAll) {
    server = FakeNotificationServer::start(FakeNotificationServer::capabilitiesWithInlineReply());
    ASSERT_TRUE(server);
    // The program's own settings model and notification centre.
    SettingsModelParts& model = connectedSettingsModel();
    auto page = model.makePageNotifications({"main", ""}, {});
    page->show(messageBody("Ann", "Hi", "chat-1", false));
    page->show(messageBody("Bob", "Yo", "chat-2", false));
    ASSERT_TRUE(runLoopUntil([&] { return server->openIds().size() == 2; }));
    ASSERT_TRUE(runLoopUntil([&] {
        return platform::UserNotificationCenter::defaultCenter().deliveredNotifications().size() == 2;
    }));
    EXPECT_EQ(page->unreadMessages(), 2);

    auto controller = WQWindowController::instantiate(nullptr, model.trellik, model.privacyGate);
    ASSERT_TRUE(controller);
    controller->window()->setShownPage(page);  // as setPage hands over the page's
    controller->makeKeyAndOrderFront();
    ASSERT_TRUE(runLoopUntil([&] { return controller->window()->is_active(); }, 10.0));
    ASSERT_TRUE(runLoopUntil([&] { return server->openIds().empty(); }));
    EXPECT_EQ(page->unreadMessages(), 0);
    EXPECT_FALSE(platform::LauncherEntry::shared().badgeCount());
    controller->destroyWindow();
}

// --- Several pages ---

// Two pages (two accounts) over one delivery and one server. Each notification carries its page:
// what the user does with one comes back to that page's object and its controller alone, even
// where both pages have a chat of the same tag and title; each count is the page's own and the
// tray and the badge show the sum; with two pages a title names its account.
TEST_F(DesktopNotificationsTest, AClickAndAReplyReachThePageTheNotificationCameFromAndNoOther) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    EventLog workLog;
    auto workWeb = std::make_shared<PageWebView>(workLog);
    auto work = parts->makePageNotifications({"work", "Work"}, [&] { return workWeb; });
    auto& badge = platform::LauncherEntry::shared();

    page->show(messageBody("Ann", "Hi", "chat-1@c.us", false));
    work->show(messageBody("Ann", "Hi", "chat-1@c.us", false));  // the same chat in the other account
    work->show(messageBody("Bob", "Yo", "chat-2@c.us", false));
    waitForNotifications(3);  // nothing replaced anything: each page's tags are its own
    const auto sent = server->notifications();
    EXPECT_EQ(sent[0].summary, "Ann \u2014 Personal");
    EXPECT_EQ(sent[1].summary, "Ann \u2014 Work");
    EXPECT_EQ(sent[2].summary, "Bob \u2014 Work");
    EXPECT_EQ(page->unreadMessages(), 1);
    EXPECT_EQ(work->unreadMessages(), 2);
    EXPECT_EQ(parts->unreadTotal.unreadMessages(), 3);
    EXPECT_EQ(badge.badgeCount(), 3);

    // The work account's notification of the chat both accounts have: the work page only.
    log.events.clear();
    server->invokeAction(sent[1].id, "default");
    ASSERT_TRUE(runLoopUntil([&] { return workWeb->scripts.size() == 1; }));
    EXPECT_EQ(workWeb->scripts[0], R"(wqOpenChat("chat-1@c.us");)");
    server->reply(sent[1].id, "for work");
    ASSERT_TRUE(runLoopUntil([&] { return workWeb->scripts.size() == 2; }));
    EXPECT_EQ(workWeb->scripts[1], R"(wqSendMessageToChatWithTag("for work", "chat-1@c.us");)");
    // The same with the first account's: the first page only.
    server->reply(sent[0].id, "personal");
    ASSERT_TRUE(runLoopUntil([&] { return web->scripts.size() == 1; }));
    EXPECT_EQ(web->scripts[0], R"(wqSendMessageToChatWithTag("personal", "chat-1@c.us");)");
    EXPECT_EQ(workWeb->scripts.size(), 2u);
    EXPECT_EQ(log.events, (std::vector<std::string>{"window.showWindow", "web.sendReply(chat-1@c.us)"}))
        << "the first page's controller was asked for nothing of the work account's";
    EXPECT_EQ(page->unreadMessages(), 0);
    EXPECT_EQ(work->unreadMessages(), 1);
    EXPECT_EQ(badge.badgeCount(), 1);

    // Clearing one page (its window looked at, its "removeNotifications") leaves the other's.
    page->show(messageBody("Carol", "Hey", "chat-3@c.us", false));
    waitForNotifications(4);
    const auto carol = server->notifications()[3].id;
    page->clearDelivered();
    ASSERT_TRUE(runLoopUntil([&] { return !isOpen(carol); }));
    EXPECT_TRUE(isOpen(sent[1].id));
    EXPECT_TRUE(isOpen(sent[2].id));
    EXPECT_EQ(work->unreadMessages(), 1);
    EXPECT_EQ(parts->unreadTotal.unreadMessages(), 1);

    // A page that went takes nothing more, and nothing of it reaches the other page's chats: a
    // reply typed into one of its notifications is only kept for the user there, never placed.
    // The first page's reply after it is the marker: the signals come in order.
    work.reset();
    EXPECT_EQ(parts->unreadTotal.unreadMessages(), 0);
    EXPECT_FALSE(badge.badgeCount());
    log.events.clear();
    server->reply(sent[2].id, "to a page that is gone");
    server->invokeAction(sent[2].id, "default");
    server->reply(carol, "marker");
    ASSERT_TRUE(runLoopUntil([&] { return web->scripts.size() == 2; }));
    EXPECT_EQ(web->scripts[1], R"(wqSendMessageToChatWithTag("marker", "chat-3@c.us");)");
    EXPECT_EQ(workWeb->scripts.size(), 2u);
    EXPECT_EQ(log.events, (std::vector<std::string>{"web.keepReply(chat-2@c.us,to a page that is gone)",
                                                    "web.sendReply(chat-3@c.us)"}))
        << "the click on the gone page's notification reached no page";

    // One page again: the title is the sender's alone.
    page->show(messageBody("Dan", "Hi", "chat-4@c.us", false));
    waitForNotifications(5);
    EXPECT_EQ(server->notifications()[4].summary, "Dan");

    // A window made again makes the account's new page before the old one goes: the new one
    // takes the account's notifications, also after the old one went.
    auto again = std::make_shared<PageWebView>(workLog);
    auto newer = parts->makePageNotifications({"main", "Personal"}, [&] { return again; });
    page.reset();
    server->invokeAction(server->notifications()[4].id, "default");
    ASSERT_TRUE(runLoopUntil([&] { return again->scripts.size() == 1; }));
    EXPECT_EQ(again->scripts[0], R"(wqOpenChat("chat-4@c.us");)");
    EXPECT_EQ(web->scripts.size(), 2u);
}

// The lock's rules hold for every page: what the unlocked settings showed is withdrawn from
// both, nothing is sent for either while the lock's settings show none, and a reply typed as the
// lock came goes to its own page's controller, which keeps it.
TEST_F(DesktopNotificationsTest, TheLockHoldsForEveryPage) {
    start(FakeNotificationServer::capabilitiesWithInlineReply());
    EventLog workLog;
    auto workWeb = std::make_shared<PageWebView>(workLog);
    auto work = parts->makePageNotifications({"work", "Work"}, [&] { return workWeb; });
    page->show(messageBody("Ann", "Hi", "chat-1", false));
    work->show(messageBody("Bob", "Yo", "chat-1", false));
    waitForNotifications(2);
    const auto sent = server->notifications();

    set(keys::privacyDesktopNotificationsEnabled, false);
    parts->privacyLock.setPrivacyLockdown(true);
    ASSERT_TRUE(runLoopUntil([&] { return server->openIds().empty(); }));
    page->show(messageBody("Carol", "locked", "chat-2", false));
    work->show(messageBody("Dan", "locked", "chat-2", false));
    log.events.clear();
    server->reply(sent[1].id, "typed as the lock came");
    ASSERT_TRUE(runLoopUntil([&] { return workLog.events.size() == 1; }));
    EXPECT_EQ(workLog.events[0], "web.sendReply(chat-1)");
    EXPECT_TRUE(log.events.empty());

    parts->privacyLock.setPrivacyLockdown(false);
    work->show(messageBody("Eve", "marker", "chat-3", false));
    waitForNotifications(3);
    EXPECT_EQ(server->notifications()[2].summary, "Eve \u2014 Work") << "nothing was sent while locked";
    EXPECT_EQ(page->unreadMessages(), 2);
    EXPECT_EQ(work->unreadMessages(), 2);  // the reply counted one down
}
