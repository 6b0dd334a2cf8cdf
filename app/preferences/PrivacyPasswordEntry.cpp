/*
 * Runs the privacy pane's password flow: it swaps the pane's stack to the new-password or
 * current-password view, keeps each view's Done button and mismatch label in step with what is
 * typed, and hands the password to WQPasswordHandler, whose callback finishes the flow. The fields
 * entry_, purpose_ and busy_ gate every action, so a click from a view that is not open, or a
 * second Return while a hash runs, does nothing. A verified current password either turns privacy
 * mode off or moves on to the new-password view, by purpose_. Cancelling, finishing and a lock all
 * end in closeEntry, usually followed by refill_ so the pane's controls show the stored settings
 * again.
 */
#include "app/preferences/PrivacyPasswordEntry.h"

#include "kit/DebugPrint.h"
#include "kit/WQSecureTextField.h"
#include "app/privacy/WQPasswordHandler.h"
#include "app/settings/Keys.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"

namespace parlivo {

namespace {

// Logged as the pane the flow belongs to.
constexpr std::string_view kClassName = "PreferencesPrivacy";

void log(std::string_view message) { tovak::debugPrint(kClassName, message); }

// Built once from the settings key; every WQPasswordHandler call uses it, so storing, checking and
// hasPassword agree on one entry.
const std::string privacyPasswordName(keys::privacyPassword);

}  // namespace

PrivacyPasswordEntry::PrivacyPasswordEntry(Trellik& trellik, const PrivacyLock& lock, const Controls& controls,
                                           std::function<void()> refill)
    : trellik_(trellik), lock_(lock), c_(controls), refill_(std::move(refill)) {}

// The alive_ member is destroyed with the entry, so the weak copies held by pending password
// callbacks can no longer be locked and those answers are dropped.
PrivacyPasswordEntry::~PrivacyPasswordEntry() { *alive_ = false; }

bool PrivacyPasswordEntry::passwordInForce() const {
    // A stored password counts only while privacy mode is on; with the mode off, nothing needs the
    // current password.
    return trellik_.settings().privacyModeEnabled.get() &&
           WQPasswordHandler::hasPassword(trellik_.settings(), privacyPasswordName);
}

void PrivacyPasswordEntry::showPasswordEntry(Purpose purpose) {
    // Both fields and the show-text toggle start empty and off, so nothing typed for an earlier
    // purpose carries over; with empty fields updateEntryButtons greys out Done.
    entry_ = Entry::newPassword;
    purpose_ = purpose;
    c_.setPasswordTextField->set_text("");
    c_.confirmPasswordTextField->set_text("");
    c_.showNewPasswordButton->set_active(false);
    c_.paneView->set_visible_child(*c_.setPasswordView);
    updateEntryButtons();
    c_.setPasswordTextField->grab_focus();
}

void PrivacyPasswordEntry::showCurrentPasswordEntry(Purpose purpose) {
    entry_ = Entry::currentPassword;
    purpose_ = purpose;
    c_.currentPasswordTextField->set_text("");
    // A wrong-password notice from an earlier try would otherwise still be showing.
    c_.wrongPasswordLabel->hide();
    c_.paneView->set_visible_child(*c_.verifyPasswordView);
    updateEntryButtons();
    c_.currentPasswordTextField->grab_focus();
}

void PrivacyPasswordEntry::closeEntry() {
    entry_ = Entry::none;
    // Also clears busy_, so a view closed while a hash ran opens usable the next time.
    setEntryBusy(false);
    c_.setPasswordTextField->set_text("");
    c_.confirmPasswordTextField->set_text("");
    // Shown text goes hidden again, whoever opens the entry next.
    c_.showNewPasswordButton->set_active(false);
    c_.currentPasswordTextField->set_text("");
    c_.wrongPasswordLabel->hide();
    c_.paneView->set_visible_child(*c_.containerView);
}

void PrivacyPasswordEntry::closeForLock() {
    // Nothing half done stays open behind a lock.
    closeEntry();
    refill_();
}

void PrivacyPasswordEntry::setEntryBusy(bool busy) {
    busy_ = busy;
    // Only fields and Cancel buttons are listed; the Done buttons follow busy_ through
    // updateEntryButtons.
    for (Gtk::Widget* widget :
         {static_cast<Gtk::Widget*>(c_.setPasswordTextField), static_cast<Gtk::Widget*>(c_.confirmPasswordTextField),
          static_cast<Gtk::Widget*>(c_.showNewPasswordButton), static_cast<Gtk::Widget*>(c_.setPasswordCancelButton),
          static_cast<Gtk::Widget*>(c_.currentPasswordTextField),
          static_cast<Gtk::Widget*>(c_.verifyPasswordCancelButton)})
        widget->set_sensitive(!busy);
    updateEntryButtons();
}

std::optional<Glib::ustring> PrivacyPasswordEntry::confirmedNewPassword() const {
    const Glib::ustring password = c_.setPasswordTextField->get_text();
    // For example "abc" and "abc" gives "abc"; "abc" and "ab" gives none; two empty fields give
    // none.
    if (password.empty() || c_.confirmPasswordTextField->get_text() != password) return std::nullopt;
    return password;
}

void PrivacyPasswordEntry::updateEntryButtons() {
    c_.setPasswordDoneButton->set_sensitive(!busy_ && confirmedNewPassword().has_value());
    c_.verifyPasswordDoneButton->set_sensitive(!busy_ && !c_.currentPasswordTextField->get_text().empty());
    // Said while typing, but only once the second field cannot become the first by typing on.
    const std::string password = c_.setPasswordTextField->get_text();
    const std::string again = c_.confirmPasswordTextField->get_text();
    // For example, with "secret" typed first, "sec" hides the label (typing on may still match),
    // "sex" shows it, and an empty second field hides it.
    c_.passwordsDifferLabel->set_visible(!again.empty() && !password.starts_with(again));
}

void PrivacyPasswordEntry::setPasswordAction(Gtk::Widget* sender) {
    if (entry_ != Entry::newPassword || busy_) return;
    // A lock that engaged since the view opened closes it instead of acting on the click.
    if (lock_.privacyLockdown()) return closeForLock();
    if (sender == c_.setPasswordTextField) {
        // Return in the first field goes on to the second.
        if (!c_.setPasswordTextField->get_text().empty()) c_.confirmPasswordTextField->grab_focus();
        return;
    }
    if (sender == c_.confirmPasswordTextField || sender == c_.setPasswordDoneButton) {
        // Return sets nothing until both fields hold the same password, as the greyed-out
        // button does; Return on two that differ says so.
        const auto password = confirmedNewPassword();
        if (!password) {
            if (!c_.confirmPasswordTextField->get_text().empty()) {
                c_.passwordsDifferLabel->show();
                c_.confirmPasswordTextField->select_region(0, -1);
            }
            return;
        }
        log("Setting new password");
        setEntryBusy(true);
        // The callback may arrive after the entry is destroyed; it locks this weak copy first and
        // returns if that fails.
        std::weak_ptr<bool> alive = alive_;
        WQPasswordHandler::setPassword(trellik_.settings(), *password, privacyPasswordName,
                                       [this, alive](bool stored) {
                                           // The answer arrives with busy_ still set; closeEntry
                                           // clears it whether or not the password was stored.
                                           if (!alive.lock()) return;
                                           // A password confirmed before the lock engaged still counts.
                                           if (stored && !trellik_.settings().privacyModeEnabled.get())
                                               trellik_.setPrivacyModeEnabled(true);
                                           closeEntry();
                                           refill_();
                                       });
        return;
    }
    if (sender == c_.setPasswordCancelButton) {
        log("No password set");
        closeEntry();
        refill_();  // the privacy switch goes back to the stored state
    }
}

void PrivacyPasswordEntry::verifyPasswordAction(Gtk::Widget* sender) {
    if (entry_ != Entry::currentPassword || busy_) return;
    if (lock_.privacyLockdown()) return closeForLock();
    if (sender == c_.verifyPasswordCancelButton) {
        closeEntry();
        refill_();
        return;
    }
    if (sender != c_.currentPasswordTextField && sender != c_.verifyPasswordDoneButton) return;
    if (c_.currentPasswordTextField->get_text().empty()) return;
    setEntryBusy(true);
    std::weak_ptr<bool> alive = alive_;
    WQPasswordHandler::checkPassword(trellik_.settings(), c_.currentPasswordTextField->get_text(), privacyPasswordName,
                                     [this, alive](bool matched) {
                                         // Also drops an answer for a view already closed, for
                                         // example by a lock or by Cancel while the check ran.
                                         if (!alive.lock() || entry_ != Entry::currentPassword) return;
                                         setEntryBusy(false);
                                         // The lock may have engaged while the check ran, so it is
                                         // looked at again before the result is used.
                                         if (lock_.privacyLockdown()) return closeForLock();
                                         if (!matched) {
                                             c_.wrongPasswordLabel->show();
                                             // The wrong password is selected so the next
                                             // keystroke replaces it.
                                             c_.currentPasswordTextField->select_region(0, -1);
                                             c_.currentPasswordTextField->grab_focus();
                                             return;
                                         }
                                         if (purpose_ == Purpose::disablePrivacy) {
                                             closeEntry();
                                             // The entry closes before privacy mode goes off, so
                                             // refill_ shows the pane's content with the new
                                             // setting.
                                             trellik_.setPrivacyModeEnabled(false);
                                             refill_();
                                         } else {
                                             // Any purpose other than disabling privacy means a
                                             // change, so the new-password view opens for
                                             // changePassword.
                                             showPasswordEntry(Purpose::changePassword);
                                         }
                                     });
}

}  // namespace parlivo
