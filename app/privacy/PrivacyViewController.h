#pragma once

#include <optional>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <sigc++/connection.h>

#include "kit/WQTouchID.h"
#include "app/controls/InterfaceFile.h"
#include "app/privacy/UnlockAttempts.h"
#include "platform/foundation/ObserverToken.h"

namespace Gtk {
class Button;
class Label;
class Widget;
}  // namespace Gtk
namespace tovak {
class WQSecureTextField;
}
namespace platform {
class Timer;
}

namespace parlivo {

class PrivacyLock;
class Trellik;
class ZOAAlertPopover;

// The lock screen: the cover over the whole main view while the privacy lock is engaged. It
// takes the password (checked by WQPasswordHandler on a worker), offers the fingerprint through
// fprintd whenever its window is the active one, shakes the window after a wrong password, and
// leads out through a log-out when the password is forgotten. Its own unlock releases the lock
// through the settings model, which stores it; the main view controller, following the lock's
// key, then takes the cover away. Main thread only.
//
// Wrong passwords cost a wait after the first few (UnlockAttempts): while it lasts no try is
// checked, the field and the unlock button take nothing, and the screen says, in words a screen
// reader speaks, how long; a restart does not end it. "Forgot password?" stays.
//
// fprintd shows nothing of its own, so the screen says when the reader is listening. A running
// verification is the fingerprint offer: further offers (the window becoming active again, a
// wrong password) leave it running instead of starting a second one.
class PrivacyViewController : public std::enable_shared_from_this<PrivacyViewController> {
public:
    static constexpr std::string_view kClassName = "PrivacyViewController";

    // What the lock screen reaches outside itself; tests replace parts.
    struct Services {
        // Logs the page out and removes its website data; `completion` runs once, later, with
        // true only when both have completed. Default: the settings model's web-view delegate, or,
        // without one (no page was ever built), the removal of the website data alone.
        std::function<void(std::function<void(bool completed)> completion)> logOut;
        // The time the wait after wrong passwords goes by (tests set their own). Default: the
        // system's.
        UnlockAttempts::Clock clock;
    };

    // `lock` is the lock it releases; it and the settings model outlive the screen.
    static std::shared_ptr<PrivacyViewController> create(Trellik& trellik, PrivacyLock& lock, Services services = {});
    ~PrivacyViewController();
    PrivacyViewController(const PrivacyViewController&) = delete;
    PrivacyViewController& operator=(const PrivacyViewController&) = delete;

    Gtk::Widget& view();

    // Checks the typed password: a match releases the lock, a mismatch shakes the window and
    // offers the fingerprint again. Return in the field and the done button run it.
    void checkPassword();
    // Offers the fingerprint: only while the view's window is active, "privacyModeTouchIDEnabled"
    // is on and fprintd has a reader with an enrolled finger. A match releases the lock.
    void showTouchID();
    void focusPasswordField();
    // The main window became active ("kNotifyDidBecomeKeyWindow"): offer the fingerprint, and
    // give the password field the focus once the window has settled.
    void windowDidMoveToFront();
    // "Forgot password?": asks in a popover whether to switch privacy off; Proceed logs the page
    // out and releases the lock only once the log-out has completed.
    void forgotButtonClicked();

    // --- State, for the owner and tests ---
    tovak::WQSecureTextField& passwordTextField() { return *passwordTextField_; }
    Gtk::Button& doneButton() { return *doneButton_; }
    Gtk::Button& forgotButton() { return *forgotButton_; }
    // A fingerprint verification is running (the screen says the reader listens).
    bool didShowTouchID() const { return didShowTouchID_; }
    bool isCheckingPassword() const { return checkingPassword_; }
    bool isLoggingOut() const { return loggingOut_; }
    // The wait after wrong passwords is on.
    bool isWaitingAfterWrongPasswords() const { return waiting_; }
    // Looks at the wait again (its timer does, when it should be over).
    void refreshWait();
    // The forgot-password popover while it is open.
    std::shared_ptr<ZOAAlertPopover> forgotPasswordAlert() const { return forgotAlert_.lock(); }
    Gtk::Widget& touchIDView() { return *touchIDView_; }
    Gtk::Label& messageLabel() { return *messageLabel_; }

private:
    PrivacyViewController(Trellik& trellik, PrivacyLock& lock, Services services);
    void viewDidLoad();
    void viewDidAppear();
    void viewDidDisappear();
    void passwordDidNotMatch();
    void touchIDDidFinish(bool success);
    void logOutDidFinish(bool completed);
    void showMessage(const std::string& text);
    void updateInputState();
    // Starts the wait (it lasts as long as UnlockAttempts says) with `message` on the screen.
    void startWait(const std::string& message);
    void scheduleWaitCheck(std::chrono::seconds after);
    void unlockedByUser();

    Trellik& trellik_;
    PrivacyLock& lock_;
    Services services_;
    tovak::WQTouchID touchID_;
    bool didShowTouchID_ = false;
    bool waitingForTouchIDSupport_ = false;
    std::optional<bool> lastTouchIDSupport_;  // what fprintd said as last heard here
    bool checkingPassword_ = false;
    bool loggingOut_ = false;
    bool waiting_ = false;
    UnlockAttempts attempts_;
    std::shared_ptr<platform::Timer> waitTimer_;

    Gtk::Widget* view_ = nullptr;
    tovak::WQSecureTextField* passwordTextField_ = nullptr;
    Gtk::Button* doneButton_ = nullptr;
    Gtk::Button* forgotButton_ = nullptr;
    Gtk::Widget* touchIDView_ = nullptr;
    Gtk::Label* touchIDLabel_ = nullptr;
    Gtk::Label* titleLabel_ = nullptr;
    Gtk::Label* messageLabel_ = nullptr;

    std::weak_ptr<ZOAAlertPopover> forgotAlert_;
    std::vector<sigc::connection> connections_;
    platform::ObserverToken keyWindowObserver_;
    platform::ObserverToken touchIDSupportObserver_;
    // Holds the widgets; the first member to go, once the view has left the main view.
    InterfaceFile file_;
};

}  // namespace parlivo
