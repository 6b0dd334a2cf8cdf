/*
 * Builds the phone number dialog, checks the entry on every change, and answers once. check sets
 * Open and the problem line from chatlink::phoneNumber. respond hands over the number, hides the
 * dialog, drops the lock token and runs finished on a later main-queue turn. done_ makes every
 * response after the first one do nothing.
 */
#include "app/shell/PhoneNumberDialog.h"

#include <gtkmm/box.h>

#include "app/config/ChatLink.h"
#include "app/controls/DialogWindow.h"
#include "app/privacy/PrivacyGate.h"
#include "kit/WQApplicationInfo.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"

namespace parlivo {

PhoneNumberDialog::PhoneNumberDialog(PrivacyGate& gate, Gtk::Window* parent,
                                     std::function<void(const std::string&)> accepted, std::function<void()> finished)
    : gate_(gate), accepted_(std::move(accepted)), finished_(std::move(finished)) {
    dialog_.set_title(platform::localized("PHONE_NUMBER_TITLE", "Open Chat by Phone Number"));
    dialog_.set_resizable(false);
    dialog_.add_button(platform::localized("CANCEL", "Cancel"), Gtk::RESPONSE_CANCEL);
    open_ = dialog_.add_button(platform::localized("PHONE_NUMBER_OPEN", "Open Chat"), Gtk::RESPONSE_OK);
    open_->get_style_context()->add_class("suggested-action");
    dialog_.set_default_response(Gtk::RESPONSE_OK);

    explanation_.set_text(platform::localized("PHONE_NUMBER_EXPLANATION",
                                              "The phone number of the chat, with its country code:"));
    entry_.set_placeholder_text("+49 170 1234567");
    entry_.set_input_purpose(Gtk::INPUT_PURPOSE_PHONE);
    setUpEntryQuestion(dialog_, explanation_, entry_, problem_).pack_start(problem_, Gtk::PACK_SHRINK);

    entry_.signal_changed().connect([this] { check(); });
    dialog_.signal_response().connect([this](int response) { respond(response); });
    attachDialog(dialog_, parent);
    // Runs once before showing, so Open and the problem line start out matching the empty entry.
    check();
}

void PhoneNumberDialog::present() {
    // The first call only gets the lock token from the gate and returns; only later calls present
    // the dialog here.
    if (!lockAside_) {
        lockAside_ = showSteppingAsideForLock(gate_, dialog_, "PhoneNumberDialog");
        return;
    }
    dialog_.present();
}

void PhoneNumberDialog::check() {
    const std::string typed = entry_.get_text();
    auto number = chatlink::phoneNumber(typed);
    // Open is sensitive exactly while the text parses as a number.
    open_->set_sensitive(number.has_value());
    // Nothing typed is nothing wrong yet.
    const bool wrong = !number && typed.find_first_not_of(" \t") != std::string::npos;
    problem_.set_text(wrong ? number.error().message : std::string());
    problem_.set_visible(wrong);
}

void PhoneNumberDialog::respond(int response) {
    if (done_) return;
    if (response == Gtk::RESPONSE_OK) {
        // Parsed again rather than trusting Open's state: the default response lets Return send OK
        // while Open is insensitive.
        auto number = chatlink::phoneNumber(std::string(entry_.get_text()));
        // Return in the field with a number that is none: the dialog stays, and says why.
        if (!number) return;
        done_ = true;
        if (accepted_) accepted_(*number);
    }
    // Cancel and closing the window reach this point as well, so every way out marks the dialog
    // done.
    done_ = true;
    dialog_.hide();
    lockAside_ = {};
    // finished_ is copied into the task, so the call does not read the dialog, which finished may
    // let go.
    platform::MainQueue::async([finished = finished_] {
        if (finished) finished();
    });
}

}  // namespace parlivo
