// The lock screen in the real main window, against a fake fprintd on the test's private session
// bus: the password and the fingerprint release the lock, a wrong password shakes the window and
// offers the fingerprint again, the fingerprint waits for the window to be active, and the
// forgotten-password way out releases the lock only once the log-out has completed.
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/popover.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "tests/support/FakeFprintd.h"
#include "tests/support/KeyPress.h"
#include "tests/support/RunLoop.h"
#include "kit/WQSecureTextField.h"
#include "kit/WQTouchID.h"
#include "app/controls/ZOAAlertPopover.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "app/privacy/PrivacyViewController.h"
#include "app/privacy/WQPasswordHandler.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/WQWindowController.h"
#include "tests/support/StandardDefaults.h"

using namespace parlivo;
using testsupport::FakeFprintd;
using testsupport::runLoopUntil;

namespace {

using testsupport::defaults;

class LockScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("PARLIVO_FPRINT_BUS", "session", 1);
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    void SetUp() override {
        defaults().setBool(std::string(keys::privacyModeEnabled), true);
        defaults().setBool(std::string(keys::privacyLockdown), true);
        defaults().setBool(std::string(keys::privacyModeTouchIDEnabled), true);
        // A light record: the real count costs 100 ms a check, and the format is the same.
        defaults().setString(WQPasswordHandler::key(keys::privacyPassword), *WQPasswordHandler::makeRecord("secret", 1000));
        changes = platform::NotificationCenter::defaultCenter().addObserver(names::privacyChanged, [this](const auto&) {
            ++privacyChanges;
            modeEnabledWhenReleased = defaults().boolForKey(std::string(keys::privacyModeEnabled));
        });
        privacyLock = std::make_unique<PrivacyLock>(Settings::standard());
        windowController = WQWindowController::instantiate(nullptr, connectedSettingsModel().trellik,
                                                      connectedSettingsModel().privacyGate);
        ASSERT_TRUE(windowController);
    }

    void TearDown() override {
        lock.reset();
        privacyLock.reset();
        if (other) other->hide();
        windowController->destroyWindow();
        changes.reset();
        defaults().remove(std::string(keys::privacyLockdown));
        defaults().remove(std::string(keys::privacyModeEnabled));
        defaults().remove(WQPasswordHandler::key(keys::privacyPassword));
        defaults().remove(std::string(keys::privacyUnlockFailures));
    }

    WQWindow& window() { return *windowController->window(); }
    bool locked() { return defaults().boolForKey(std::string(keys::privacyLockdown)); }

    // The lock screen in the window, which is shown and active (as the main view controller's
    // layering puts it there).
    void showLocked(PrivacyViewController::Services services = {}) {
        makeLock(std::move(services));
        windowController->makeKeyAndOrderFront();
        ASSERT_TRUE(runLoopUntil([&] { return window().is_active() && lock->view().get_mapped(); }, 10.0));
    }
    void makeLock(PrivacyViewController::Services services = {}) {
        lock = PrivacyViewController::create(Trellik::shared(), *privacyLock, std::move(services));
        windowController->contentView()->pack_start(lock->view(), Gtk::PACK_EXPAND_WIDGET);
        lock->view().show();
    }
    // Types the password and presses Return; waits until it has been checked.
    void enter(const std::string& password) {
        lock->passwordTextField().set_text(password);
        lock->passwordTextField().activate();
        ASSERT_TRUE(lock->isCheckingPassword());
        ASSERT_TRUE(runLoopUntil([&] { return !lock || !lock->isCheckingPassword() || !locked(); }));
    }
    // fprintd's answer to a question asked now.
    std::optional<bool> fprintdAnswer() {
        std::optional<bool> answer;
        tovak::WQTouchID::checkSupported([&](bool supported) { answer = supported; });
        if (!runLoopUntil([&] { return answer.has_value(); }, 10.0)) return std::nullopt;
        return answer;
    }
    bool verificationsStarted(int count) {
        return runLoopUntil([&] { return fprintd.snapshot().verifyStarts == count; }, 10.0);
    }

    FakeFprintd fprintd;
    std::shared_ptr<WQWindowController> windowController;
    std::unique_ptr<PrivacyLock> privacyLock;
    std::shared_ptr<PrivacyViewController> lock;
    std::unique_ptr<Gtk::Window> other;
    platform::ObserverToken changes;
    int privacyChanges = 0;
    bool modeEnabledWhenReleased = false;
};

}  // namespace

TEST_F(LockScreenTest, TheRightPasswordReleasesTheLockOnceAndEndsTheFingerprintVerification) {
    fprintd.with([](auto& s) { s.verdict = FakeFprintd::Verdict::never; });
    ASSERT_TRUE(fprintd.start());
    showLocked();
    // The reader listens as soon as the window is active (once fprintd has answered).
    ASSERT_TRUE(verificationsStarted(1));
    EXPECT_TRUE(lock->didShowTouchID());
    EXPECT_TRUE(lock->touchIDView().get_visible());
    EXPECT_TRUE(lock->passwordTextField().has_focus());

    enter("secret");
    EXPECT_FALSE(locked());
    EXPECT_EQ(privacyChanges, 1);
    EXPECT_TRUE(modeEnabledWhenReleased);
    // The verification still running was stopped and the reader given back.
    ASSERT_TRUE(runLoopUntil([&] { return fprintd.snapshot().releases == 1; }));
    EXPECT_EQ(fprintd.snapshot().verifyStops, 1);
}

// Keys typed as the window comes to the front all stay: the field takes the focus a moment after
// the window does, and that must not select what the user has begun to type (the next key would
// replace it).
TEST_F(LockScreenTest, KeysTypedAsTheWindowComesToTheFrontAllStay) {
    // A reader is there, as for every case here: what the process learns of it lasts.
    fprintd.with([](auto& s) { s.verdict = FakeFprintd::Verdict::never; });
    ASSERT_TRUE(fprintd.start());
    showLocked();
    ASSERT_TRUE(lock->passwordTextField().has_focus());
    auto type = [&](const std::string& keys) {
        const std::string expected = lock->passwordTextField().get_text() + keys;
        for (char key : keys) testsupport::pressKey(GTK_WIDGET(window().gobj()), gdk_unicode_to_keyval(guint32(key)));
        ASSERT_TRUE(runLoopUntil([&] { return lock->passwordTextField().get_text() == expected; }))
            << "typed so far: " << lock->passwordTextField().get_text();
    };
    // The window comes to the front again (a click, the tray, the shortcut) and the user types at once.
    platform::NotificationCenter::defaultCenter().post(names::didBecomeKeyWindow, windowController.get());
    type("sec");
    ASSERT_TRUE(testsupport::runLoopPastTimer(0.2));
    type("ret");
    EXPECT_EQ(lock->passwordTextField().get_text(), "secret");
}

// A wrong password keeps the lock, shakes the window, says so in words (a notification to the
// accessibility bus, which screen readers speak) and offers the fingerprint again where the
// setting allows it; with no password stored every entry is wrong, the empty one included, and
// an empty entry is wrong even against a record an earlier version made of the empty password.
TEST_F(LockScreenTest, AWrongPasswordShakesTheWindowAndOffersTheFingerprintAgain) {
    struct Case {
        const char* what;
        bool storedPassword;
        std::string typed;
        bool fingerprintEnabled;
        std::optional<std::string> record = std::nullopt;  // in place of the fixture's
    } cases[] = {
        {"wrong password", true, "Secret", true},
        {"fingerprint off", true, "wrong", false},
        {"no password stored, empty entry", false, "", true},
        {"the empty password's old record, empty entry", true, "", false, WQPasswordHandler::makeRecord("", 1000)},
    };
    fprintd.with([](auto& s) { s.verdict = FakeFprintd::Verdict::noMatch; });
    ASSERT_TRUE(fprintd.start());
    int started = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case's two wrong passwords are free ones.
        defaults().remove(std::string(keys::privacyUnlockFailures));
        if (!c.storedPassword) defaults().remove(WQPasswordHandler::key(keys::privacyPassword));
        if (c.record) defaults().setString(WQPasswordHandler::key(keys::privacyPassword), *c.record);
        defaults().setBool(std::string(keys::privacyModeTouchIDEnabled), c.fingerprintEnabled);
        if (lock) windowController->contentView()->remove(lock->view());
        showLocked();
        if (c.fingerprintEnabled) {
            // The first offer came and the finger did not match: the password field stays.
            ASSERT_TRUE(verificationsStarted(++started));
            ASSERT_TRUE(runLoopUntil([&] { return !lock->didShowTouchID(); }));
            EXPECT_FALSE(lock->touchIDView().get_visible());
        }

        enter(c.typed);
        EXPECT_TRUE(locked());
        EXPECT_EQ(privacyChanges, 0);
        EXPECT_TRUE(window().isShaking());
        EXPECT_TRUE(lock->messageLabel().get_mapped());
        EXPECT_EQ(lock->messageLabel().get_text(), "Wrong password. Try again.");
        EXPECT_EQ(lock->messageLabel().get_accessible()->get_role(), Atk::ROLE_NOTIFICATION);
        EXPECT_EQ(lock->passwordTextField().get_text(), c.typed) << "the typed text stays";
        EXPECT_EQ(lock->didShowTouchID(), c.fingerprintEnabled) << "offered again right after";
        if (c.fingerprintEnabled) {
            ASSERT_TRUE(verificationsStarted(++started));
        }
        ASSERT_TRUE(runLoopUntil([&] { return !window().isShaking() && !lock->didShowTouchID(); }));
        // The next try takes the words away; they come into view again if it is wrong too.
        lock->passwordTextField().activate();
        EXPECT_FALSE(lock->messageLabel().get_visible());
        ASSERT_TRUE(runLoopUntil([&] { return !lock->isCheckingPassword(); }));
        EXPECT_TRUE(lock->messageLabel().get_visible());
        ASSERT_TRUE(runLoopUntil([&] { return !window().isShaking() && !lock->didShowTouchID(); }));
        if (c.fingerprintEnabled) ++started;
    }
    EXPECT_EQ(fprintd.snapshot().verifyStarts, started);
}

// After the free wrong passwords each one costs a wait: no try is checked (nor counted) until it
// is over, the screen says how long in words a screen reader speaks, a new lock screen (the next
// lock, a restart) keeps the wait, "Forgot password?" stays, and the right password opens the
// lock as soon as the wait is over. The lock screen's time is the test's.
TEST_F(LockScreenTest, WrongPasswordsCostAWaitThatAlsoHoldsForTheNextLockScreen) {
    defaults().setBool(std::string(keys::privacyModeTouchIDEnabled), false);
    auto now = std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::now());
    PrivacyViewController::Services services;
    services.clock = [now] { return *now; };
    showLocked(services);
    for (int i = 0; i < 3; ++i) {
        enter("wrong");
        EXPECT_EQ(lock->messageLabel().get_text(), "Wrong password. Try again.") << "free try " << i + 1;
        ASSERT_TRUE(runLoopUntil([&] { return !window().isShaking(); }));
    }
    enter("wrong");
    EXPECT_TRUE(lock->isWaitingAfterWrongPasswords());
    EXPECT_EQ(lock->messageLabel().get_text(), "Wrong password. You can try again in 5 seconds.");
    EXPECT_EQ(lock->messageLabel().get_accessible()->get_role(), Atk::ROLE_NOTIFICATION);
    EXPECT_TRUE(lock->messageLabel().get_mapped());
    EXPECT_FALSE(lock->passwordTextField().get_editable());
    EXPECT_FALSE(lock->doneButton().is_sensitive());
    EXPECT_TRUE(lock->forgotButton().is_sensitive()) << "the way out stays";
    // Return during the wait checks nothing and counts nothing, even the right password.
    lock->passwordTextField().set_text("secret");
    lock->passwordTextField().activate();
    EXPECT_FALSE(lock->isCheckingPassword());
    EXPECT_TRUE(locked());
    UnlockAttempts attempts(Trellik::shared().settings(), [now] { return *now; });
    EXPECT_EQ(attempts.failures(), 4);

    // The next lock screen (a lock later, or the program started again) keeps the wait.
    windowController->contentView()->remove(lock->view());
    showLocked(services);
    EXPECT_TRUE(lock->isWaitingAfterWrongPasswords());
    EXPECT_EQ(lock->messageLabel().get_text(), "Too many wrong passwords. You can try again in 5 seconds.");
    *now += std::chrono::seconds(3);
    lock->refreshWait();
    EXPECT_TRUE(lock->isWaitingAfterWrongPasswords()) << "two seconds are left";
    *now += std::chrono::seconds(2);
    lock->refreshWait();
    EXPECT_FALSE(lock->isWaitingAfterWrongPasswords());
    EXPECT_EQ(lock->messageLabel().get_text(), "You can try again now.");
    EXPECT_TRUE(lock->passwordTextField().get_editable());

    // The right password, at once after the wait: never refused, and the count starts again.
    enter("secret");
    EXPECT_FALSE(locked());
    EXPECT_EQ(attempts.failures(), 0);
    EXPECT_FALSE(defaults().object(std::string(keys::privacyUnlockFailures)));
}

// The fingerprint is offered only to an active window: a lock that engages while another
// window has the focus prompts once its own window becomes active, and a match releases it.
TEST_F(LockScreenTest, TheFingerprintWaitsForTheWindowToBeActiveAndAMatchReleasesTheLock) {
    ASSERT_TRUE(fprintd.start());
    windowController->makeKeyAndOrderFront();
    ASSERT_TRUE(runLoopUntil([&] { return window().is_active(); }, 10.0));
    other = std::make_unique<Gtk::Window>();
    other->present();
    ASSERT_TRUE(runLoopUntil([&] { return other->get_mapped(); }));
    other->get_window()->focus(GDK_CURRENT_TIME);
    ASSERT_TRUE(runLoopUntil([&] { return other->is_active() && !window().is_active(); }, 10.0));

    makeLock();
    ASSERT_TRUE(runLoopUntil([&] { return lock->view().get_mapped(); }));
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_FALSE(lock->didShowTouchID());
    EXPECT_EQ(fprintd.snapshot().claims, 0);

    windowController->makeKeyAndOrderFront();
    ASSERT_TRUE(runLoopUntil([&] { return !locked(); }, 10.0));
    EXPECT_EQ(fprintd.snapshot().verifyStarts, 1);
    EXPECT_EQ(privacyChanges, 1);
}

// A reader that fprintd offers only after the lock screen came up (fprintd started late, a reader
// plugged in, a finger enrolled) is offered then: what fprintd said before is no final answer.
TEST_F(LockScreenTest, AFingerprintReaderThatComesAfterTheLockIsOfferedThen) {
    showLocked();
    // Without fprintd: no reader (an offer made on an earlier test's answer fails meanwhile).
    ASSERT_TRUE(runLoopUntil([&] { return tovak::WQTouchID::cachedSupported() == false && !lock->didShowTouchID(); }));

    ASSERT_TRUE(fprintd.start());
    ASSERT_TRUE(verificationsStarted(1));
    EXPECT_TRUE(lock->didShowTouchID());
    EXPECT_TRUE(locked());
}

// An offer that never reached the reader (another program held it) leaves the fingerprint to
// fprintd's next "usable", which offers it again; a finger that did not match is no such case.
TEST_F(LockScreenTest, AnOfferThatNeverReachedTheReaderIsMadeAgainWhenTheReaderIsFree) {
    fprintd.with([](auto& s) {
        s.deviceBusy = true;
        s.verdict = FakeFprintd::Verdict::never;
    });
    ASSERT_TRUE(fprintd.start());
    // The program has heard of this fprintd before the lock comes up (its coming is news that
    // would rightly offer the fingerprint once more).
    ASSERT_EQ(fprintdAnswer(), true);
    showLocked();
    ASSERT_TRUE(runLoopUntil([&] { return fprintd.snapshot().claims == 1 && !lock->didShowTouchID(); }, 10.0));
    // fprintd's answers to the program's own questions say nothing new: the busy reader is not
    // claimed again and again (each offer asks fprintd once more).
    ASSERT_EQ(fprintdAnswer(), true);
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(fprintd.snapshot().claims, 1);
    EXPECT_FALSE(lock->didShowTouchID());
    EXPECT_EQ(fprintd.snapshot().verifyStarts, 0);

    // The other program lets go; fprintd's next answer (here after an enrolment) says "usable".
    fprintd.with([](auto& s) { s.deviceBusy = false; });
    fprintd.emitEnrollCompleted();
    ASSERT_TRUE(verificationsStarted(1));
    EXPECT_TRUE(lock->didShowTouchID());
    EXPECT_TRUE(locked());
}

// Proceed logs the page out first; the lock goes, then privacy mode, only once the log-out has
// completed. A log-out that cannot complete keeps both and says so; Cancel changes nothing.
TEST_F(LockScreenTest, TheForgottenPasswordWayOutReleasesTheLockOnlyAfterTheLogOut) {
    std::vector<std::function<void(bool)>> logOuts;
    PrivacyViewController::Services services;
    services.logOut = [&](std::function<void(bool)> completion) { logOuts.push_back(std::move(completion)); };
    showLocked(services);

    auto ask = [&] {
        lock->forgotButton().clicked();
        auto alert = lock->forgotPasswordAlert();
        EXPECT_TRUE(alert && alert->isShown());
        return alert;
    };
    auto alert = ask();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alert().messageText, "Disable privacy?");
    EXPECT_NE(alert->alert().informativeText.find("logged out of the WhatsApp service"), std::string::npos);
    EXPECT_EQ(alert->alert().style, ZOAAlert::Style::critical);
    EXPECT_EQ(alert->popover()->get_relative_to(), &lock->forgotButton());
    alert->dismissAlert(1);  // Cancel
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_TRUE(logOuts.empty());
    EXPECT_TRUE(locked());

    // Proceed, and the log-out fails: the lock stays.
    ask()->dismissAlert(0);
    ASSERT_EQ(logOuts.size(), 1u);
    EXPECT_TRUE(lock->isLoggingOut());
    EXPECT_FALSE(lock->forgotButton().is_sensitive());
    EXPECT_TRUE(locked()) << "nothing is released before the log-out has completed";
    logOuts[0](false);
    EXPECT_TRUE(locked());
    EXPECT_TRUE(defaults().boolForKey(std::string(keys::privacyModeEnabled)));
    EXPECT_TRUE(lock->messageLabel().get_visible());
    EXPECT_TRUE(lock->forgotButton().is_sensitive());
    EXPECT_EQ(privacyChanges, 0);

    // Proceed again, and this time the log-out completes.
    ask()->dismissAlert(0);
    ASSERT_EQ(logOuts.size(), 2u);
    EXPECT_FALSE(lock->messageLabel().get_visible());
    logOuts[1](true);
    EXPECT_FALSE(locked());
    EXPECT_EQ(privacyChanges, 1);
    EXPECT_TRUE(modeEnabledWhenReleased) << "the lock goes first, then privacy mode";
    EXPECT_FALSE(defaults().boolForKey(std::string(keys::privacyModeEnabled)));
    EXPECT_TRUE(defaults().stringForKey(WQPasswordHandler::key(keys::privacyPassword))) << "the record stays";
}
