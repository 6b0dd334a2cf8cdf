#include "app/privacy/PrivacyViewController.h"

#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>


#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "kit/WQSecureTextField.h"
#include "app/controls/ZOAAlertPopover.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Translation.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "app/privacy/ShakableWindow.h"
#include "app/privacy/WQPasswordHandler.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "platform/web/WebContext.h"

namespace parlivo {

namespace {

void log(std::string_view message) { tovak::debugPrint(PrivacyViewController::kClassName, message); }

// The wording travels with each key as the translators' comment; the table holds the text.
std::string text(const char* key, const char* comment) { return platform::localizedComment(key, comment); }

// How long the wait lasts, in words: seconds up to two minutes, whole minutes (rounded up) above.
std::string waitText(std::chrono::seconds wait) {
    const auto seconds = wait.count();
    const auto count = static_cast<unsigned long>(seconds < 120 ? seconds : (seconds + 59) / 60);
    return platform::localizedFormat(seconds < 120 ? platform::translatedPlural("%@ second", "%@ seconds", count)
                                                   : platform::translatedPlural("%@ minute", "%@ minutes", count),
                                     {std::to_string(count)});
}

void defaultLogOut(Trellik& trellik, std::function<void(bool)> completion) {
    if (auto delegate = trellik.webViewDelegate()) {
        delegate->handleLogOut(std::move(completion));
        return;
    }
    // No page was ever built (the configuration never came): nothing to tell a page, but what
    // an earlier run stored of the session still goes.
    platform::WebContext::shared().removeAllWebsiteData(std::move(completion));
}

}  // namespace

std::shared_ptr<PrivacyViewController> PrivacyViewController::create(Trellik& trellik, PrivacyLock& lock, Services services) {
    if (!services.logOut)
        services.logOut = [&trellik](std::function<void(bool)> completion) { defaultLogOut(trellik, std::move(completion)); };
    auto controller = std::shared_ptr<PrivacyViewController>(new PrivacyViewController(trellik, lock, std::move(services)));
    controller->viewDidLoad();
    return controller;
}

PrivacyViewController::PrivacyViewController(Trellik& trellik, PrivacyLock& lock, Services services)
    : trellik_(trellik),
      lock_(lock),
      services_(std::move(services)),
      attempts_(trellik.settings(), services_.clock),
      file_(InterfaceFile::load("PrivacyViewController")) {
    view_ = file_.outlet<Gtk::Widget>("privacyView");
    passwordTextField_ = file_.derivedOutlet<tovak::WQSecureTextField>("passwordTextField");
    doneButton_ = file_.outlet<Gtk::Button>("doneButton");
    forgotButton_ = file_.outlet<Gtk::Button>("forgotButton");
    touchIDView_ = file_.outlet<Gtk::Widget>("touchIDView");
    touchIDLabel_ = file_.outlet<Gtk::Label>("touchIDLabel");
    titleLabel_ = file_.outlet<Gtk::Label>("titleLabel");
    messageLabel_ = file_.outlet<Gtk::Label>("messageLabel");
    auto* promptLabel = file_.outlet<Gtk::Label>("promptLabel");

    const std::string name = tovak::WQApplicationInfo::applicationName();
    titleLabel_->set_text(platform::localizedFormat(text("LOCK_SCREEN_TITLE", "%@ is locked"), {name}));
    promptLabel->set_text(text("LOCK_SCREEN_PROMPT", "Enter your password to unlock."));
    passwordTextField_->set_placeholder_text(text("LOCK_SCREEN_PASSWORD", "Password"));
    doneButton_->set_tooltip_text(text("LOCK_SCREEN_UNLOCK", "Unlock"));
    forgotButton_->set_label(text("LOCK_SCREEN_FORGOT", "Forgot password?"));
    touchIDLabel_->set_text(text("TOUCH_ID_UNLOCK", "[Ambrel for WhatsApp would like to ... ]"));
    // What the screen says in words (a wrong password, a failed log-out) is a notification to
    // the accessibility bus: screen readers speak such an element as it comes into view.
    messageLabel_->get_accessible()->set_role(Atk::ROLE_NOTIFICATION);
    // The cover is the only thing the user may reach while locked: it takes the pointer's
    // clicks as well, so the page under it never sees one.
    view_->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::SCROLL_MASK);
}

PrivacyViewController::~PrivacyViewController() {
    if (waitTimer_) waitTimer_->invalidate();
    for (auto& connection : connections_) connection.disconnect();
    keyWindowObserver_.reset();
    touchIDSupportObserver_.reset();
    if (auto alert = forgotAlert_.lock()) alert->close();
    // The builder holds the widgets: the view goes with it once it has left the main view.
    if (auto* parent = view_->get_parent()) dynamic_cast<Gtk::Container&>(*parent).remove(*view_);
}

Gtk::Widget& PrivacyViewController::view() { return *view_; }

// --- Life cycle ---

void PrivacyViewController::viewDidLoad() {
    std::weak_ptr<PrivacyViewController> weak = weak_from_this();
    auto bind = [weak](void (PrivacyViewController::*method)()) {
        return [weak, method] {
            if (auto self = weak.lock()) (self.get()->*method)();
        };
    };
    connections_.push_back(passwordTextField_->signal_activate().connect(bind(&PrivacyViewController::checkPassword)));
    connections_.push_back(doneButton_->signal_clicked().connect(bind(&PrivacyViewController::checkPassword)));
    connections_.push_back(forgotButton_->signal_clicked().connect(bind(&PrivacyViewController::forgotButtonClicked)));
    // Mapping is the view's "did appear" (also when the window comes back from the tray);
    // unmapping its "did disappear".
    connections_.push_back(view_->signal_map().connect(bind(&PrivacyViewController::viewDidAppear)));
    connections_.push_back(view_->signal_unmap().connect(bind(&PrivacyViewController::viewDidDisappear)));
    // A wait that began before (another lock, another run of the program) goes on.
    if (attempts_.waitRemaining().count() > 0)
        startWait(platform::localizedFormat(
            text("LOCK_SCREEN_STILL_WAITING", "Too many wrong passwords. You can try again in %@."),
            {waitText(attempts_.waitRemaining())}));
    if (view_->get_mapped()) viewDidAppear();
}

void PrivacyViewController::viewDidAppear() {
    std::weak_ptr<PrivacyViewController> weak = weak_from_this();
    keyWindowObserver_ =
        platform::NotificationCenter::defaultCenter().addObserver(names::didBecomeKeyWindow, [weak](const auto&) {
            if (auto self = weak.lock()) self->windowDidMoveToFront();
        });
    // fprintd's first answer may come after the lock: the offer that found it unknown is made
    // again once it is known.
    // So is the offer when fingerprints become usable while the lock screen is up (fprintd came
    // back, a reader was plugged in, a finger enrolled): what fprintd said before is no final
    // answer, and an offer made on an old "yes" may have failed meanwhile.
    lastTouchIDSupport_ = tovak::WQTouchID::cachedSupported();
    touchIDSupportObserver_ = tovak::WQTouchID::addSupportObserver([weak] {
        auto self = weak.lock();
        if (!self) return;
        const auto support = tovak::WQTouchID::cachedSupported();
        const bool becameUsable = support == true && self->lastTouchIDSupport_ != true;
        self->lastTouchIDSupport_ = support;
        if (!self->waitingForTouchIDSupport_ && !becameUsable) return;
        self->waitingForTouchIDSupport_ = false;
        self->showTouchID();
    });
    focusPasswordField();
    showTouchID();
}

void PrivacyViewController::viewDidDisappear() {
    keyWindowObserver_.reset();
    touchIDSupportObserver_.reset();
    waitingForTouchIDSupport_ = false;
}

void PrivacyViewController::windowDidMoveToFront() {
    log("WINDOW MOVED TO FRONT!");
    showTouchID();
    std::weak_ptr<PrivacyViewController> weak = weak_from_this();
    // The window settles first; then the field takes the focus.
    platform::MainQueue::after(0.2, [weak] {
        if (auto self = weak.lock()) self->focusPasswordField();
    });
}

void PrivacyViewController::focusPasswordField() {
    auto* window = dynamic_cast<Gtk::Window*>(view_->get_toplevel());
    if (!window || !passwordTextField_->is_sensitive()) return;
    // Already where the keys go: a grab would select what the user has begun to type (an entry
    // selects its text as it takes the focus), and the next key would replace it.
    if (passwordTextField_->has_focus()) return;
    passwordTextField_->grab_focus();
}

// --- Password ---

void PrivacyViewController::checkPassword() {
    // One check at a time; a second Return while the first hashes would only repeat it. During
    // the wait after wrong passwords nothing is checked (nor counted).
    if (checkingPassword_ || waiting_) return;
    if (const auto wait = attempts_.waitRemaining(); wait.count() > 0) {
        startWait(platform::localizedFormat(
            text("LOCK_SCREEN_STILL_WAITING", "Too many wrong passwords. You can try again in %@."), {waitText(wait)}));
        return;
    }
    checkingPassword_ = true;
    // A message about the last try goes; one about this try comes into view anew.
    messageLabel_->set_visible(false);
    updateInputState();
    std::weak_ptr<PrivacyViewController> weak = weak_from_this();
    WQPasswordHandler::checkPassword(trellik_.settings(), passwordTextField_->get_text(), std::string(keys::privacyPassword),
                                     [weak](bool matched) {
                                         auto self = weak.lock();
                                         // Gone: the lock was released another way meanwhile.
                                         if (!self) return;
                                         self->checkingPassword_ = false;
                                         self->updateInputState();
                                         if (!matched) {
                                             self->passwordDidNotMatch();
                                             return;
                                         }
                                         // Ends a fingerprint verification that may still run.
                                         self->touchID_.cancel();
                                         self->unlockedByUser();
                                     });
}

void PrivacyViewController::unlockedByUser() {
    attempts_.recordSuccess();
    lock_.setPrivacyLockdown(false);
}

void PrivacyViewController::passwordDidNotMatch() {
    log("Wrong password");
    attempts_.recordFailure();
    // The shake is for the eye; the words are for everyone, a screen reader's user included.
    if (const auto wait = attempts_.waitRemaining(); wait.count() > 0) {
        startWait(platform::localizedFormat(text("LOCK_SCREEN_WRONG_PASSWORD_WAIT",
                                                 "Wrong password. You can try again in %@."),
                                            {waitText(wait)}));
    } else {
        showMessage(text("LOCK_SCREEN_WRONG_PASSWORD", "Wrong password. Try again."));
    }
    if (auto* window = dynamic_cast<ShakableWindow*>(view_->get_toplevel())) window->shake();
    // The typed text stays, selected, so the next try simply types over it.
    focusPasswordField();
    passwordTextField_->select_region(0, -1);
    showTouchID();
}

// --- Fingerprint ---

void PrivacyViewController::showTouchID() {
    log("Show TouchID 1");
    auto* window = dynamic_cast<Gtk::Window*>(view_->get_toplevel());
    if (!window || !window->get_visible() || !window->is_active()) return;
    log("Show TouchID 2");
    // The reader is listening already: that is the offer.
    if (didShowTouchID_) return;
    log("Show TouchID 3");
    if (!trellik_.settings().privacyModeTouchIDEnabled.get()) return;
    if (!touchID_.supported()) {
        // What this screen saw: fprintd's next "usable" is a change to it, even where fprintd's
        // own "no" was never told (a newer question was under way).
        lastTouchIDSupport_ = tovak::WQTouchID::cachedSupported();
        waitingForTouchIDSupport_ = !lastTouchIDSupport_.has_value();
        return;
    }
    log("Show TouchID 4");
    std::weak_ptr<PrivacyViewController> weak = weak_from_this();
    didShowTouchID_ = touchID_.authenticate(touchIDLabel_->get_text(), [weak](bool success) {
        if (auto self = weak.lock()) self->touchIDDidFinish(success);
    });
    touchIDView_->set_visible(didShowTouchID_);
}

void PrivacyViewController::touchIDDidFinish(bool success) {
    didShowTouchID_ = false;
    touchIDView_->set_visible(false);
    // An offer that never reached the reader was made on an answer of fprintd's that no longer
    // held (it went away, or the device was taken): as far as this screen knows the fingerprint
    // is unusable now, and fprintd's next "usable" offers it again. Without that, a "no" and a
    // "yes" that came close together (only the newest answer is told) would look like no change.
    if (!success && !touchID_.lastVerificationReachedTheReader()) lastTouchIDSupport_ = false;
    // A failure or a cancel leaves the password field as the way in.
    if (success) unlockedByUser();
}

// --- Forgotten password ---

void PrivacyViewController::forgotButtonClicked() {
    if (auto open = forgotAlert_.lock(); loggingOut_ || (open && open->isShown())) return;
    const std::string name = tovak::WQApplicationInfo::applicationName();
    ZOAAlert alert;
    alert.messageText = text("FORGOT_PASSWORD_HEADER", "Disable privacy?");
    alert.informativeText = platform::localizedFormat(
        text("FORGOT_PASSWORD_BODY", "If you proceed, the privacy mode of %@ will be disabled. To protect your privacy "
                                     "%@ will be logged out of the %@ service after that."),
        {name, name, "WhatsApp"});
    alert.buttons = {text("FORGOT_PASSWORD_PROCEED", "Proceed"), text("FORGOT_PASSWORD_CANCEL", "Cancel")};
    alert.style = ZOAAlert::Style::critical;
    std::weak_ptr<PrivacyViewController> weak = weak_from_this();
    forgotAlert_ = ZOAAlertPopover::showWithAlert(
        std::move(alert),
        [weak](int response) {
            auto self = weak.lock();
            if (!self || response != ZOAAlertPopover::firstButtonReturn || self->loggingOut_) return;
            log("Disabling privacy mode");
            self->loggingOut_ = true;
            self->messageLabel_->set_visible(false);
            self->updateInputState();
            // The lock goes only once the page is logged out and its data removed: a release
            // before that would show the session of the user who forgot the password.
            Trellik& trellik = self->trellik_;
            PrivacyLock& lock = self->lock_;
            self->services_.logOut([weak, &trellik, &lock](bool completed) {
                if (completed) {
                    // Privacy goes off: a count of wrong passwords means nothing any more.
                    UnlockAttempts(trellik.settings()).recordSuccess();
                    lock.setPrivacyLockdown(false);
                    trellik.setPrivacyModeEnabled(false);
                }
                if (auto self = weak.lock()) self->logOutDidFinish(completed);
            });
        },
        Gdk::Rectangle(), *forgotButton_, ZOAAlertPopover::RectEdge::maxY);
}

void PrivacyViewController::logOutDidFinish(bool completed) {
    loggingOut_ = false;
    updateInputState();
    if (completed) return;
    platform::systemLog("The log-out did not complete; the privacy lock stays", platform::LogLevel::warning);
    showMessage(text("FORGOT_PASSWORD_FAILED", "The log-out could not be completed, so the lock stays. Please try again."));
}

void PrivacyViewController::showMessage(const std::string& message) {
    // Out of view and back: a screen reader speaks the notification as it comes into view.
    messageLabel_->set_visible(false);
    messageLabel_->set_text(message);
    messageLabel_->set_visible(true);
}

void PrivacyViewController::updateInputState() {
    // While a check, the log-out or the wait after wrong passwords runs, the field keeps its
    // focus and text but takes no input.
    const bool busy = checkingPassword_ || loggingOut_ || waiting_;
    passwordTextField_->set_editable(!busy);
    doneButton_->set_sensitive(!busy);
    forgotButton_->set_sensitive(!loggingOut_);
}

// --- The wait after wrong passwords ---

void PrivacyViewController::startWait(const std::string& message) {
    log("Waiting after wrong passwords");
    waiting_ = true;
    updateInputState();
    showMessage(message);
    scheduleWaitCheck(attempts_.waitRemaining());
}

void PrivacyViewController::scheduleWaitCheck(std::chrono::seconds after) {
    if (waitTimer_) waitTimer_->invalidate();
    std::weak_ptr<PrivacyViewController> weak = weak_from_this();
    waitTimer_ = platform::Timer::scheduled(double(std::max<std::int64_t>(after.count(), 1)), false,
                                            [weak](platform::Timer&) {
                                                if (auto self = weak.lock()) self->refreshWait();
                                            });
}

void PrivacyViewController::refreshWait() {
    if (!waiting_) return;
    if (const auto wait = attempts_.waitRemaining(); wait.count() > 0) {
        scheduleWaitCheck(wait);
        return;
    }
    waiting_ = false;
    if (waitTimer_) waitTimer_->invalidate();
    updateInputState();
    showMessage(text("LOCK_SCREEN_TRY_AGAIN_NOW", "You can try again now."));
    focusPasswordField();
}

}  // namespace parlivo
