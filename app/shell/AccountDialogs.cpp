/*
 * Builds the shell's account dialogs: the name dialog for adding or renaming an account, the
 * questions for removing an account and for choosing the account a link opens in, and the texts
 * and notice for refused account-list changes. Each dialog's first present() only hands it to
 * showSteppingAsideForLock and keeps the returned value in lockAside_. A response is handled once:
 * done_ is set, the dialog hides, lockAside_ is released, and the finished callback is queued on
 * the main queue, so it runs after the response handler has returned. AccountQuestion's subclasses
 * supply answered(), which runs before finished is queued.
 */
#include "app/shell/AccountDialogs.h"

#include <atkmm/object.h>
#include <gtkmm/cssprovider.h>

#include "app/accounts/AccountStore.h"
#include "app/controls/DialogWindow.h"
#include "app/notifications/WQWindowNotification.h"
#include "app/privacy/PrivacyGate.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"

namespace parlivo {

namespace accountdialogs {

// The error is not read, so every refusal gives the same text.
std::string damagedListText(const platform::Error&) {
    // The refusal's own words name the file and where it was put, for the log; the user is told
    // what it means for them.
    return platform::localized("ACCOUNTS_LIST_DAMAGED",
                               "The list of your accounts could not be read; it was kept aside. Only the first "
                               "account is shown. The other accounts' data is still on this computer.");
}

void showDamagedList(const platform::Error& refusal, WQWindowNotificationController& queue) {
    // The OK action reaches the queue through the notification's weak delegate, so a queue that is
    // already gone is skipped.
    auto notice = WQWindowNotification::create(
        damagedListText(refusal), "AppIconLarge", platform::localized("ACCOUNTS_LIST_DAMAGED_OK", "OK"),
        [](WQWindowNotification& notification) {
            if (auto queue = notification.delegate.lock()) queue->windowNotificationDidFinish(notification.shared_from_this());
        },
        std::nullopt, {}, std::nullopt, {}, 2000);
    queue.addNotification(notice);
}

// Two AccountStore codes get texts with their limits filled in; any other code or domain gives the
// generic text with the error's own message.
std::string refusalText(const platform::Error& refusal) {
    namespace code = AccountStoreErrorCode;
    if (refusal.domain == AccountStoreErrorDomain && refusal.code == code::invalidName)
        return platform::localizedFormat(
            platform::localized("ACCOUNT_NAME_REFUSED", "A name has 1 to %@ characters, and no control characters."),
            {std::to_string(AccountStore::maxNameCharacters)});
    if (refusal.domain == AccountStoreErrorDomain && refusal.code == code::tooManyAccounts)
        return platform::localizedFormat(
            platform::localized("ACCOUNTS_TOO_MANY", "There can be no more than %@ accounts."),
            {std::to_string(AccountStore::maxAccounts)});
    return platform::localizedFormat(
        platform::localized("ACCOUNTS_NOT_SAVED", "The list of accounts could not be saved (%@)."), {refusal.message});
}

}  // namespace accountdialogs

// --- The name ---

AccountNameDialog::AccountNameDialog(PrivacyGate& gate, Gtk::Window* parent, Purpose purpose, const std::string& name,
                                     const std::string& color, Accept accepted, std::function<void()> finished)
    : gate_(gate), colorRow_(Gtk::ORIENTATION_HORIZONTAL, 4), accepted_(std::move(accepted)),
      finished_(std::move(finished)) {
    // Adding and renaming differ in title and button, and only adding shows the colour row.
    const bool adding = purpose == Purpose::add;
    dialog_.set_title(adding ? platform::localized("ACCOUNT_ADD_TITLE", "Add Account")
                             : platform::localized("ACCOUNT_RENAME_TITLE", "Rename Account"));
    dialog_.set_resizable(false);
    dialog_.add_button(platform::localized("CANCEL", "Cancel"), Gtk::RESPONSE_CANCEL);
    ok_ = dialog_.add_button(adding ? platform::localized("ACCOUNT_ADD", "Add")
                                    : platform::localized("ACCOUNT_RENAME", "Rename"),
                             Gtk::RESPONSE_OK);
    ok_->get_style_context()->add_class("suggested-action");
    dialog_.set_default_response(Gtk::RESPONSE_OK);

    explanation_.set_text(platform::localized("ACCOUNT_NAME_LABEL", "Name of the account:"));
    entry_.set_text(name);
    // set_max_length counts characters, the unit the refusal text's maxNameCharacters names.
    entry_.set_max_length(static_cast<int>(AccountStore::maxNameCharacters));
    Gtk::Box* content = &setUpEntryQuestion(dialog_, explanation_, entry_, problem_);
    if (adding) {
        colorLabel_.set_text(platform::localized("ACCOUNT_COLOR_LABEL", "Colour of its icon:"));
        colorLabel_.set_xalign(0);
        content->pack_start(colorLabel_, Gtk::PACK_SHRINK);
        content->pack_start(colorRow_, Gtk::PACK_SHRINK);
        // One group makes the buttons exclusive; set_mode(false) draws each as a plain toggle
        // button filled with its colour.
        Gtk::RadioButton::Group group;
        std::size_t number = 0;
        for (const auto palette : AccountStore::palette()) {
            auto button = std::make_unique<Gtk::RadioButton>(group);
            button->set_mode(false);
            button->set_size_request(28, 28);
            // The palette entry is copied into a string, since both the CSS text and colorValues_
            // need it.
            const std::string value(palette);
            // The colour's name is no help to a screen reader's user; its place in the row is.
            button->get_accessible()->set_name(platform::localizedFormat(
                platform::localized("ACCOUNT_COLOR_NUMBER", "Colour %@"), {std::to_string(++number)}));
            auto provider = Gtk::CssProvider::create();
            // A palette value that is not valid CSS throws Glib::Error; the button stays, only
            // without its colour style.
            try {
                provider->load_from_data("button { background: " + value + "; min-width: 24px; min-height: 24px; }"
                                         " button:checked { box-shadow: inset 0 0 0 3px #ffffff; }");
                button->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            } catch (const Glib::Error&) {
            }
            // Only a button whose value equals `color` is made active here; with no match the
            // group keeps GTK's default of its first button.
            if (value == color) button->set_active(true);
            colorRow_.pack_start(*button, Gtk::PACK_SHRINK);
            // colorValues_ and colors_ grow together, so index i names the same colour in both,
            // which chosenColor relies on.
            colorValues_.push_back(value);
            colors_.push_back(std::move(button));
        }
        colorLabel_.show();
        colorRow_.show_all();
    }
    content->pack_start(problem_, Gtk::PACK_SHRINK);

    entry_.signal_changed().connect([this] { check(); });
    dialog_.signal_response().connect([this](int response) { respond(response); });
    attachDialog(dialog_, parent);
    // Run once at construction so the OK button's state matches the initial name before anything
    // is typed.
    check();
}

void AccountNameDialog::present() {
    if (!lockAside_) {
        lockAside_ = showSteppingAsideForLock(gate_, dialog_, "AccountNameDialog");
        return;
    }
    dialog_.present();
}

// Empty when no button is active, as in a rename dialog, which has no colour buttons.
std::string AccountNameDialog::chosenColor() const {
    for (std::size_t i = 0; i < colors_.size(); ++i)
        if (colors_[i]->get_active()) return colorValues_[i];
    return {};
}

// Enables OK only for a name checkedName accepts, and explains a refusal under the entry.
void AccountNameDialog::check() {
    const auto name = AccountStore::checkedName(std::string(entry_.get_text()));
    ok_->set_sensitive(name.has_value());
    // Nothing typed is nothing wrong yet.
    const bool wrong = !name && !std::string(entry_.get_text()).empty();
    problem_.set_text(wrong ? accountdialogs::refusalText(name.error()) : std::string());
    problem_.set_visible(wrong);
}

// OK with a name that fails the check keeps the dialog open; any other response skips accepted_.
// done_ turns every response after the first handled one into a no-op.
void AccountNameDialog::respond(int response) {
    if (done_) return;
    if (response == Gtk::RESPONSE_OK) {
        const std::string name = entry_.get_text();
        if (!AccountStore::checkedName(name)) return;
        // A refused change: the dialog stays, and says why.
        if (auto refused = accepted_ ? accepted_(name, chosenColor()) : std::nullopt) {
            problem_.set_text(*refused);
            problem_.show();
            return;
        }
    }
    done_ = true;
    dialog_.hide();
    lockAside_ = {};
    // The lambda holds its own copy of finished_, not this, so it runs even if the dialog is
    // destroyed before the queue reaches it.
    platform::MainQueue::async([finished = finished_] {
        if (finished) finished();
    });
}

// --- The removal ---

AccountQuestion::AccountQuestion(PrivacyGate& gate, Gtk::Window* parent, const std::string& question,
                                 std::function<void()> finished, const char* name)
    : dialog_(question, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true),
      gate_(gate),
      finished_(std::move(finished)),
      name_(name) {
    dialog_.signal_response().connect([this](int response) { respond(response); });
    attachDialog(dialog_, parent);
}

void AccountQuestion::present() {
    if (!lockAside_) {
        lockAside_ = showSteppingAsideForLock(gate_, dialog_, name_);
        return;
    }
    dialog_.present();
}

// Same order as the name dialog: mark done, hide, release the lock hand-off, let the subclass act
// on the answer, then queue finished.
void AccountQuestion::respond(int response) {
    if (done_) return;
    done_ = true;
    dialog_.hide();
    lockAside_ = {};
    answered(response);
    platform::MainQueue::async([finished = finished_] {
        if (finished) finished();
    });
}

std::string AccountRemovalQuestion::questionText(const std::string& accountName) {
    return platform::localizedFormat(platform::localized("ACCOUNT_REMOVE_QUESTION", "Remove the account “%@”?"),
                                     {accountName});
}

AccountRemovalQuestion::AccountRemovalQuestion(PrivacyGate& gate, Gtk::Window* parent, const std::string& accountName,
                                               std::function<void()> confirmed, std::function<void()> finished)
    : AccountQuestion(gate, parent, questionText(accountName), std::move(finished), "AccountRemovalQuestion"),
      confirmed_(std::move(confirmed)) {
    dialog_.set_secondary_text(platform::localized(
        "ACCOUNT_REMOVE_EXPLANATION",
        "The account is signed out and its data on this computer is deleted. The other accounts stay as they are."));
    dialog_.add_button(platform::localized("CANCEL", "Cancel"), Gtk::RESPONSE_CANCEL);
    auto* remove = dialog_.add_button(platform::localized("ACCOUNT_REMOVE", "Remove"), Gtk::RESPONSE_ACCEPT);
    remove->get_style_context()->add_class("destructive-action");
    // Return does not delete anything.
    dialog_.set_default_response(Gtk::RESPONSE_CANCEL);
}

// Only the Remove button's RESPONSE_ACCEPT runs confirmed_; Cancel, closing the window or Escape
// give other responses.
void AccountRemovalQuestion::answered(int response) {
    if (response == Gtk::RESPONSE_ACCEPT && confirmed_) confirmed_();
}

std::string AccountChoiceQuestion::questionText() {
    return platform::localized("ACCOUNT_CHOOSE_FOR_LINK", "Open the chat in which account?");
}

AccountChoiceQuestion::AccountChoiceQuestion(PrivacyGate& gate, Gtk::Window* parent, std::vector<Choice> choices,
                                             const std::string& shownId,
                                             std::function<void(std::optional<std::string> id)> chosen,
                                             std::function<void()> finished)
    : AccountQuestion(gate, parent, questionText(), std::move(finished), "AccountChoiceQuestion"),
      choices_(std::move(choices)),
      chosen_(std::move(chosen)) {
    dialog_.set_secondary_text(
        platform::localized("ACCOUNT_CHOOSE_FOR_LINK_EXPLANATION", "A link asks to open a chat. Choose the account to open it in."));
    dialog_.add_button(platform::localized("CANCEL", "Cancel"), Gtk::RESPONSE_CANCEL);
    // The responses of the accounts' buttons are their places in the list, from 0 on: GTK's own
    // responses are all negative.
    for (std::size_t at = 0; at < choices_.size(); ++at) {
        // With choices A and B and shownId naming B, B's button answers 1 and Return picks it.
        buttons_.push_back(dialog_.add_button(choices_[at].name, static_cast<int>(at)));
        // A name is the user's own text, never a mnemonic.
        buttons_.back()->set_use_underline(false);
        if (choices_[at].id == shownId) dialog_.set_default_response(static_cast<int>(at));
    }
}

void AccountChoiceQuestion::answered(int response) {
    // chosen_ is moved out, so the callback runs at most once; a later call finds it empty.
    auto chosen = std::move(chosen_);
    if (!chosen) return;
    // A negative response, such as Cancel or closing the dialog, or one outside the list gives
    // std::nullopt: with two choices, -6 or 2 both do.
    if (response >= 0 && static_cast<std::size_t>(response) < choices_.size())
        chosen(choices_[static_cast<std::size_t>(response)].id);
    else
        chosen(std::nullopt);
}

}  // namespace parlivo
