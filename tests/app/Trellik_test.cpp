// The settings model: setters persist first (the key's own signal tells its followers), then tell
// their delegates in order, then post; the privacy lock's state machine; typed readers; the
// objects made around the model (the unread count, the idle lock, the wallpaper) as the model's
// names reach them.

#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <fstream>

#include "tests/support/RunLoop.h"
#include "tests/app/TrellikTestSupport.h"
#include "kit/WQDirectory.h"
#include "kit/WQIdleTimer.h"
#include "platform/foundation/PropertyList.h"
#include "app/settings/ActivationPolicy.h"
#include "app/shell/TrellikParts.h"
#include "tests/support/StandardDefaults.h"

using namespace parlivo;
using namespace trelliktest;
namespace fs = std::filesystem;

namespace {

using testsupport::defaults;

// A clock the test moves by hand, for the idle timer.
struct FakeClock {
    tovak::WQIdleTimer::Clock::time_point now = tovak::WQIdleTimer::Clock::time_point(std::chrono::hours(1));
};

class TrellikTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearSettings();
        ApplicationActivation::setPolicy(ActivationPolicy::regular);
    }

    // Makes the model with the objects the shell makes around it, and lets its queued start-up
    // work run.
    void makeModel() {
        tovak::WQIdleTimer::Environment environment;
        environment.now = [clock = clock] { return clock->now; };
        environment.addMonitor = [](std::uint64_t, std::function<void()>) { return platform::ObserverToken(); };
        trellik = std::make_unique<Trellik>();
        parts = std::make_unique<SettingsModelParts>(*trellik, std::move(environment), std::nullopt);
        ASSERT_TRUE(testsupport::drainMainQueue());
        recorder = std::make_unique<NotificationRecorder>(log, trellik.get());
        changes = std::make_unique<ChangeRecorder>(log, *trellik);
    }

    void attachDelegates() {
        window = std::make_shared<RecordingWindow>(log);
        web = std::make_shared<RecordingWebView>(log);
        trellik->setWindowDelegate(window);
        trellik->setWebViewDelegate(web);
    }

    tovak::WQIdleTimer& idleTimer() { return parts->privacyLock.idleTimer(); }

    void TearDown() override {
        changes.reset();
        recorder.reset();
        parts.reset();
        trellik.reset();
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    EventLog log;
    std::unique_ptr<Trellik> trellik;
    std::unique_ptr<SettingsModelParts> parts;
    std::unique_ptr<NotificationRecorder> recorder;
    std::unique_ptr<ChangeRecorder> changes;
    std::shared_ptr<RecordingWindow> window;
    std::shared_ptr<RecordingWebView> web;
};

struct SetterCase {
    const char* name;
    std::function<void(Trellik&)> set;
    std::string_view key;                 // empty: nothing is persisted
    platform::PropertyList stored;        // the value the key holds afterwards
    std::vector<std::string> withDelegates;
};

std::vector<SetterCase> setterCases() {
    const std::string dnd = "post kNotifyDoNotDisturbModeChanged(model)";
    const std::string stealth = "post kNotifyStealthModeChanged(model)";
    const std::string stealthChanged = "changed stealth mode";
    return {
        {"doNotDisturbEnabled", [](Trellik& t) { t.setDoNotDisturbEnabled(true); }, keys::doNotDisturbEnabled, true,
         {"changed doNotDisturbEnabled", dnd}},
        {"desktopNotificationsEnabled", [](Trellik& t) { t.setDesktopNotificationsEnabled(false); },
         keys::desktopNotificationsEnabled, false, {"changed desktopNotificationsEnabled"}},
        {"showMenuBarIcon", [](Trellik& t) { t.setShowMenuBarIcon(false); }, keys::showMenuBarIcon, false,
         {"changed showMenuBarIcon"}},
        {"showDockIcon", [](Trellik& t) { t.setShowDockIcon(false); }, keys::showDockIcon, false,
         // The model follows the key like any reader (its observer came first).
         {"window.willChange(0,1)", "window.didChange(1,1)", "changed showDockIcon"}},
        {"privacyModeEnabled", [](Trellik& t) { t.setPrivacyModeEnabled(false); }, keys::privacyModeEnabled, false,
         {"changed privacyModeEnabled"}},
        {"privacyLockAfter", [](Trellik& t) { t.setPrivacyLockAfter(PrivacyTimeInterval::tenMinutes); },
         keys::privacyLockAfter, 600, {"changed privacyLockAfter"}},
        {"privacyDesktopNotificationsEnabled", [](Trellik& t) { t.setPrivacyDesktopNotificationsEnabled(false); },
         keys::privacyDesktopNotificationsEnabled, false, {"changed privacyDesktopNotificationsEnabled"}},
        // The model follows the key like any reader (its observer came first) and raises the stealth
        // mode's one signal for it, with the state already on.
        {"privacyStealthModeAlpha", [](Trellik& t) { t.setPrivacyStealthModeAlpha(0.5); },
         keys::privacyStealthModeAlpha, 0.5,
         {stealthChanged, "changed privacyStealthModeAlpha", stealth, stealth}},
        {"privacyStealthModeActive", [](Trellik& t) { t.setPrivacyStealthModeActive(false); }, {}, {},
         {stealthChanged, stealth}},
        {"privacyStealthModeShowContentOnMouseOver",
         [](Trellik& t) { t.setPrivacyStealthModeShowContentOnMouseOver(false); },
         keys::privacyStealthModeShowContentOnMouseOver, false,
         {"changed privacyStealthModeShowContentOnMouseOver", stealth}},
        {"monochromeMenuBar", [](Trellik& t) { t.setMonochromeMenuBar(true); }, keys::kMonochromeMenuBar, true,
         {"changed kMonochromeMenuBar"}},
        {"visualStyle", [](Trellik& t) { t.setVisualStyle(VisualStyle::dark); }, keys::kVisualStyle, 2,
         {"changed kVisualStyle", "post kNotifyVisualizationStyleChanged(model)"}},
        {"fontSize", [](Trellik& t) { t.setFontSize(120); }, keys::kFontSize, 120,
         {"changed kFontSize"}},
        {"windowMode", [](Trellik& t) { t.setWindowMode(WindowMode::alwaysOnTop); }, {}, {},
         {"changed window mode", "post kNotifyWindowModeChanged(none)"}},
    };
}

// Without delegates, the change signals and the notifications remain.
std::vector<std::string> withoutDelegates(const std::vector<std::string>& events) {
    std::vector<std::string> left;
    for (const auto& event : events)
        if (event.rfind("post ", 0) == 0 || event.rfind("changed ", 0) == 0) left.push_back(event);
    return left;
}

}  // namespace

TEST_F(TrellikTest, EverySetterPersistsFirstThenTellsFollowersAndDelegatesInOrderThenPosts) {
    for (bool withDelegates : {true, false}) {
        for (const auto& c : setterCases()) {
            SCOPED_TRACE(std::string(c.name) + (withDelegates ? " with delegates" : " without delegates"));
            clearSettings();
            ApplicationActivation::setPolicy(ActivationPolicy::regular);
            makeModel();
            if (withDelegates) attachDelegates();
            log.events.clear();
            // Every event notes whether the new value was already stored when it happened.
            log.probe = [&c] {
                if (c.key.empty()) return std::string();
                auto now = defaults().object(std::string(c.key));
                return now && *now == c.stored ? std::string() : std::string(" [not yet stored]");
            };
            c.set(*trellik);
            log.probe = nullptr;
            if (!c.key.empty()) {
                EXPECT_EQ(defaults().object(std::string(c.key)), c.stored);
            }
            EXPECT_EQ(log.events, withDelegates ? c.withDelegates : withoutDelegates(c.withDelegates));
            TearDown();
        }
    }
}

TEST_F(TrellikTest, StealthAlphaIsClampedAndWindowModeIsNotPersisted) {
    makeModel();
    for (auto [given, stored] : std::vector<std::pair<double, double>>{{1.1, 1.0}, {-0.1, 0.0}, {0.25, 0.25}, {std::nan(""), 1.0}}) {
        trellik->setPrivacyStealthModeAlpha(given);
        EXPECT_EQ(defaults().doubleForKey(std::string(keys::privacyStealthModeAlpha)), stored) << given;
    }
    EXPECT_TRUE(trellik->privacyStealthModeActive());

    trellik->setWindowMode(WindowMode::alwaysOnTop);
    TearDown();
    makeModel();
    EXPECT_EQ(trellik->windowMode(), WindowMode::defaultMode);
    EXPECT_FALSE(trellik->privacyStealthModeActive());
}

TEST_F(TrellikTest, DockIconAlreadyInPlaceOnlyPersistsAndTellsItsFollowers) {
    makeModel();
    attachDelegates();
    ASSERT_EQ(ApplicationActivation::policy(), ActivationPolicy::regular);
    log.events.clear();
    trellik->setShowDockIcon(true);
    EXPECT_EQ(log.events, std::vector<std::string>{"changed showDockIcon"});
    EXPECT_TRUE(defaults().boolForKey(std::string(keys::showDockIcon)));
}

TEST_F(TrellikTest, StartUpAppliesTheStoredDockIconSettingOnALaterTurn) {
    defaults().setBool(std::string(keys::showDockIcon), false);
    makeModel();
    EXPECT_EQ(ApplicationActivation::policy(), ActivationPolicy::accessory);
}

TEST_F(TrellikTest, TypedReadersApplyTheirFallbacks) {
    makeModel();
    struct Case {
        std::int64_t stored;
        VisualStyle style;
        ReturnKeyAction returnKey;
        PrivacyTimeInterval lockAfter;
    };
    for (const Case& c : {Case{7, VisualStyle::automatic, ReturnKeyAction::send, PrivacyTimeInterval::oneHour},
                          Case{-1, VisualStyle::automatic, ReturnKeyAction::send, PrivacyTimeInterval::oneHour},
                          Case{2, VisualStyle::dark, ReturnKeyAction::newLine, PrivacyTimeInterval::oneHour},
                          Case{0, VisualStyle::automatic, ReturnKeyAction::send, PrivacyTimeInterval::oneHour},
                          Case{3, VisualStyle::mixed, ReturnKeyAction::send, PrivacyTimeInterval::oneHour},
                          Case{120, VisualStyle::automatic, ReturnKeyAction::send, PrivacyTimeInterval::oneHour},
                          Case{600, VisualStyle::automatic, ReturnKeyAction::send, PrivacyTimeInterval::tenMinutes}}) {
        defaults().setInteger(std::string(keys::kVisualStyle), c.stored);
        defaults().setInteger(std::string(keys::returnKeyAction), c.stored);
        defaults().setInteger(std::string(keys::privacyLockAfter), c.stored);
        EXPECT_EQ(trellik->currentVisualStyle(), c.style) << c.stored;
        EXPECT_EQ(trellik->currentReturnKeyAction(), c.returnKey) << c.stored;
        EXPECT_EQ(trellik->currentLockAfter(), c.lockAfter) << c.stored;
    }

    // The sender-image keys are used only when they hold a Bool.
    defaults().setBool(std::string(keys::desktopNotificationsShowSender), false);
    EXPECT_FALSE(trellik->showSenderImage());
    defaults().setString(std::string(keys::desktopNotificationsShowSenderImage), "yes");
    EXPECT_FALSE(trellik->showSenderImage());
    defaults().setBool(std::string(keys::desktopNotificationsShowSenderImage), true);
    EXPECT_TRUE(trellik->showSenderImage());
    defaults().setBool(std::string(keys::privacyDesktopNotificationsShowSender), true);
    EXPECT_TRUE(trellik->privacyShowSenderImage());
    defaults().setBool(std::string(keys::privacyDesktopNotificationsShowSenderImage), false);
    EXPECT_FALSE(trellik->privacyShowSenderImage());
}

TEST_F(TrellikTest, DefaultPreferencesSuitAFirstTimeUser) {
    std::ifstream file(fs::path(PARLIVO_SOURCE_DIR) / "app/resources/bundle/DefaultPreferences.plist");
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto plist = platform::PropertyList::parse(bytes);
    ASSERT_TRUE(plist && plist->isDictionary());
    const auto& d = *plist;
    for (std::string_view key : {keys::desktopNotificationsEnabled, keys::desktopNotificationsShowSender,
                                 keys::desktopNotificationsShowMessagePreview, keys::showMenuBarIcon, keys::showDockIcon})
        EXPECT_EQ(d[key].asBool(), true) << key;
    EXPECT_EQ(d[keys::privacyModeEnabled].asBool(), false);
    EXPECT_EQ(d[keys::privacyLockAfter].asInt(), 300);
    EXPECT_EQ(d[keys::privacyDesktopNotificationsShowSender].asBool(), false);
    EXPECT_EQ(d[keys::privacyDesktopNotificationsShowPreview].asBool(), false);
    EXPECT_EQ(d[keys::returnKeyAction].asInt(), 1);
    EXPECT_EQ(d[keys::kVisualStyle].asInt(), 0);
    // A font size in CSS pixels: the web's standard size, the page as designed.
    EXPECT_EQ(d[keys::kFontSize].asInt(), 16);
    for (std::string_view absent : {keys::desktopNotificationsShowSenderImage,
                                    keys::privacyDesktopNotificationsShowSenderImage, keys::privacyLockdown})
        EXPECT_FALSE(d.contains(absent)) << absent;
    for (const auto& [key, value] : *d.asDictionary()) {
        EXPECT_NE(key.rfind("Tovak.", 0), 0u) << key;
        EXPECT_NE(key.rfind("mainWindow.", 0), 0u) << key;
    }

    // The model registers them: with nothing stored, the defaults show through.
    makeModel();
    EXPECT_EQ(trellik->currentLockAfter(), PrivacyTimeInterval::fiveMinutes);
    EXPECT_TRUE(defaults().boolForKey(std::string(keys::showMenuBarIcon)));
}

// --- Privacy lock ---

TEST_F(TrellikTest, IdleLocksThenUnlockRestartsTheTimer) {
    defaults().setInteger(std::string(keys::privacyLockAfter), 60);
    makeModel();
    trellik->setPrivacyModeEnabled(true);
    ASSERT_TRUE(idleTimer().isRunning());
    EXPECT_EQ(idleTimer().secondsLeft(), 60);
    // A video the camera records counts as input (the lock would close the camera and the
    // recording with it): the idle time starts again from each report.
    clock->now += std::chrono::seconds(50);
    platform::NotificationCenter::defaultCenter().post(names::cameraRecording);
    clock->now += std::chrono::seconds(50);
    idleTimer().tick();
    EXPECT_FALSE(defaults().boolForKey(std::string(keys::privacyLockdown)));
    EXPECT_EQ(idleTimer().secondsLeft(), 10);
    log.events.clear();

    // Idle for longer than the interval: the timer announces it and the lock engages (the lock
    // posts its notification, not the model).
    clock->now += std::chrono::seconds(61);
    idleTimer().tick();
    EXPECT_TRUE(defaults().boolForKey(std::string(keys::privacyLockdown)));
    EXPECT_EQ(log.events, (std::vector<std::string>{"changed privacyLockdown", "post kPrivacyChanged(other)"}));
    EXPECT_FALSE(idleTimer().isRunning());

    // Locking again stores and posts nothing.
    parts->privacyLock.setPrivacyLockdown(true);
    EXPECT_EQ(log.events.size(), 2u);

    // The lock screen unlocks: stored, posted, and the timer runs again with the interval.
    parts->privacyLock.setPrivacyLockdown(false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"changed privacyLockdown", "post kPrivacyChanged(other)",
                                                    "changed privacyLockdown", "post kPrivacyChanged(other)"}));
    EXPECT_TRUE(idleTimer().isRunning());
    idleTimer().tick();  // the timer reports as of its last tick
    EXPECT_EQ(idleTimer().secondsLeft(), 60);

    // An unlock that changes nothing still restarts the timer, silently.
    clock->now += std::chrono::seconds(30);
    idleTimer().tick();
    parts->privacyLock.setPrivacyLockdown(false);
    EXPECT_EQ(log.events.size(), 4u);
    idleTimer().tick();
    EXPECT_EQ(idleTimer().secondsLeft(), 60);

    // A new interval restarts it.
    trellik->setPrivacyLockAfter(PrivacyTimeInterval::halfHour);
    idleTimer().tick();
    EXPECT_EQ(idleTimer().secondsLeft(), 1800);

    // Forgotten password: unlock, then privacy off: the timer ends stopped.
    parts->privacyLock.setPrivacyLockdown(true);
    parts->privacyLock.setPrivacyLockdown(false);
    trellik->setPrivacyModeEnabled(false);
    EXPECT_FALSE(idleTimer().isRunning());
}

TEST_F(TrellikTest, PrivacyOffStaysOff) {
    makeModel();
    ASSERT_FALSE(idleTimer().isRunning());
    parts->privacyLock.setPrivacyLockdown(false);
    trellik->setPrivacyLockAfter(PrivacyTimeInterval::oneMinute);
    EXPECT_FALSE(idleTimer().isRunning());

    // A stray idle notification does not lock while privacy mode is off.
    log.events.clear();
    platform::NotificationCenter::defaultCenter().post(tovak::kWQIdleTimerNotification);
    EXPECT_FALSE(defaults().boolForKey(std::string(keys::privacyLockdown)));
    EXPECT_TRUE(log.events.empty());

    // Turning privacy off while armed stops the timer; the lock state is left alone.
    trellik->setPrivacyModeEnabled(true);
    EXPECT_TRUE(idleTimer().isRunning());
    trellik->setPrivacyModeEnabled(false);
    EXPECT_FALSE(idleTimer().isRunning());
}

TEST_F(TrellikTest, StartingWithPrivacyOnStartsLockedWithoutANotification) {
    defaults().setBool(std::string(keys::privacyModeEnabled), true);
    defaults().setBool(std::string(keys::privacyLockdown), false);
    int posts = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        names::privacyChanged, [&](const platform::Notification&) { ++posts; });
    makeModel();
    EXPECT_TRUE(defaults().boolForKey(std::string(keys::privacyLockdown)));
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(idleTimer().isRunning());
}

// --- Desktop notifications ---

namespace {
struct RecordingDelivery : DesktopNotificationDelivery {
    std::vector<std::string> calls;
    void deliver(const NotificationPage&, const IncomingMessage& m, bool privacy) override {
        calls.push_back("deliver " + m.id + (privacy ? " privacy" : ""));
    }
    void removeAllDelivered(const NotificationPage&) override { calls.push_back("removeAll"); }
    void removeDelivered(const NotificationPage&, const std::string& id) override { calls.push_back("remove " + id); }
    void playSound(const UserNotification& n) override { calls.push_back("sound " + n.identifier); }
};
}  // namespace

TEST_F(TrellikTest, DesktopNotificationsCountAndRespectTheSettings) {
    makeModel();
    attachDelegates();
    changes.reset();  // the settings are written here directly; the delegates are what is watched
    auto delivery = std::make_shared<RecordingDelivery>();
    parts->notificationDelivery = delivery;
    auto page = parts->makePageNotifications({"main", ""}, [this] { return trellik->webViewDelegate(); });
    auto message = [](std::string id) { return IncomingMessage{"Ann", "Hi", "", std::nullopt, std::move(id), "", ""}; };

    page->show(message("chat-1"));  // defaults: notifications on
    defaults().setBool(std::string(keys::doNotDisturbEnabled), true);
    page->show(message("chat-2"));  // counted, not shown
    defaults().setBool(std::string(keys::doNotDisturbEnabled), false);
    defaults().setBool(std::string(keys::privacyLockdown), true);
    page->show(message("chat-3"));  // the privacy variant
    defaults().setBool(std::string(keys::privacyDesktopNotificationsEnabled), false);
    page->show(message("chat-4"));  // off while locked
    EXPECT_EQ(page->unreadMessages(), 4);
    EXPECT_EQ(delivery->calls, (std::vector<std::string>{"deliver chat-1", "deliver chat-3 privacy"}));

    // Sound on delivery: the privacy switch counts while locked, do-not-disturb always.
    delivery->calls.clear();
    UserNotification shown;
    shown.identifier = "chat-1";
    shown.title = "Ann";
    shown.body = "Hi";
    page->didDeliver(shown);
    defaults().setBool(std::string(keys::privacyDesktopNotificationsPlayAudio), false);
    page->didDeliver(shown);
    defaults().setBool(std::string(keys::privacyLockdown), false);
    defaults().setBool(std::string(keys::doNotDisturbEnabled), true);
    page->didDeliver(shown);
    EXPECT_EQ(delivery->calls, std::vector<std::string>{"sound chat-1"});

    // A click and a reply each count down and go their own way: a click opens the chat and
    // brings the window up, a reply goes to the chat and leaves the window. A second click on
    // the same notification counts nothing.
    auto& notifications = *page;
    log.events.clear();
    notifications.didClick(shown);
    UserNotification answered = shown;
    answered.identifier = "chat-2";
    notifications.didReply(answered, "ok");
    notifications.didClick(shown);
    EXPECT_EQ(page->unreadMessages(), 2);
    EXPECT_EQ(log.events, (std::vector<std::string>{"web.openChat(chat-1)", "window.showWindow",
                                                    "web.sendReply(chat-2)", "web.openChat(chat-1)",
                                                    "window.showWindow"}));

    // A reply while locked goes to the web view too: it keeps the text for the user (the page
    // is never asked while locked).
    log.events.clear();
    defaults().setBool(std::string(keys::privacyLockdown), true);
    answered.identifier = "chat-3";
    notifications.didReply(answered, "ok");
    defaults().setBool(std::string(keys::privacyLockdown), false);
    EXPECT_EQ(log.events, std::vector<std::string>{"web.sendReply(chat-3)"});
    EXPECT_EQ(page->unreadMessages(), 1);

    // Clearing drops the count to zero, and a late click does not take it below.
    page->clearDelivered();
    notifications.didClick(shown);
    EXPECT_EQ(page->unreadMessages(), 0);
    page->setUnreadMessages(-5);
    EXPECT_EQ(page->unreadMessages(), 0);
}

TEST_F(TrellikTest, ANotificationWithTheTagOfAStandingOneReplacesItAndCountsOnce) {
    makeModel();
    auto delivery = std::make_shared<RecordingDelivery>();
    parts->notificationDelivery = delivery;
    auto page = parts->makePageNotifications({"main", ""}, [this] { return trellik->webViewDelegate(); });
    auto message = [](std::string id) { return IncomingMessage{"Ann", "Hi", "", std::nullopt, std::move(id), "", ""}; };

    page->show(message("chat-1"));
    page->show(message("chat-1"));  // replaces the first
    page->show(message(""));        // no tag: never replaces
    page->show(message(""));
    EXPECT_EQ(page->unreadMessages(), 3);

    // The page closed it: gone from the screen, still unread; the next one of its tag counts.
    page->withdraw("chat-1");
    EXPECT_EQ(page->unreadMessages(), 3);
    page->show(message("chat-1"));
    EXPECT_EQ(page->unreadMessages(), 4);
    EXPECT_EQ(delivery->calls, (std::vector<std::string>{"deliver chat-1", "deliver chat-1", "deliver ", "deliver ",
                                                         "remove chat-1", "deliver chat-1"}));

    // After clearing, the tag starts afresh.
    page->clearDelivered();
    page->show(message("chat-1"));
    EXPECT_EQ(page->unreadMessages(), 1);
}

// --- Forwarders and services ---

TEST_F(TrellikTest, ForwardersReachTheWebViewWhenThereIsOne) {
    makeModel();
    trellik->handleLogOut();  // no delegate: nothing happens
    attachDelegates();
    log.events.clear();
    trellik->handleLogOut();
    trellik->reloadWebApp();
    trellik->stopAudioRecording(true);
    trellik->sendMenuCommand(NativeAction::newGroup);
    EXPECT_EQ(log.events, (std::vector<std::string>{"web.handleLogOut", "web.reloadWebApp",
                                                    "web.stopAudioRecording(true)", "web.sendMenuCommand(3)"}));
}

// The settings model keeps no window or view alive: its owners do. One that went is simply not
// told any more.
TEST_F(TrellikTest, DelegatesAreHeldWeakly) {
    makeModel();
    attachDelegates();
    std::weak_ptr<RecordingWindow> windowGone = window;
    std::weak_ptr<RecordingWebView> webGone = web;
    window.reset();
    web.reset();
    EXPECT_TRUE(windowGone.expired());
    EXPECT_TRUE(webGone.expired());
    EXPECT_FALSE(trellik->windowDelegate());
    EXPECT_FALSE(trellik->webViewDelegate());
    log.events.clear();
    trellik->setDoNotDisturbEnabled(true);
    trellik->setWindowMode(WindowMode::alwaysOnTop);
    EXPECT_EQ(withoutDelegates(log.events), log.events) << "nothing but the signals and notifications remain";
}

TEST_F(TrellikTest, WallpaperIsWrittenReplacedRemovedAndAFailedWriteKeepsTheOldOne) {
    makeModel();
    attachDelegates();
    const fs::path file = tovak::WQDirectory::userContentDirectory() / "wallpaper.jpg";
    auto contents = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    log.events.clear();
    parts->wallpaper.set(std::vector<std::uint8_t>{'o', 'n', 'e'});
    EXPECT_EQ(contents(), "one");
    parts->wallpaper.set(std::vector<std::uint8_t>{'t', 'w', 'o'});
    EXPECT_EQ(contents(), "two");
    parts->wallpaper.set(std::nullopt);
    EXPECT_FALSE(fs::exists(file));
    parts->wallpaper.set(std::nullopt);  // nothing to delete: logged, the page is still told
    EXPECT_EQ(log.events, std::vector<std::string>(4, "web.updateWallpaper"));

    // Something that cannot be replaced stands in the way: it is left as it was.
    fs::create_directories(file / "keep");
    parts->wallpaper.set(std::vector<std::uint8_t>{'x'});
    EXPECT_TRUE(fs::is_directory(file / "keep"));
    EXPECT_EQ(log.events.size(), 5u);
    fs::remove_all(file);
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".wallpaper.jpg."), std::string::npos) << "temporary file left";
}
