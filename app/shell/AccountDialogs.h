#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/radiobutton.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "platform/system/Error.h"

namespace parlivo {

class PrivacyGate;
class WQWindowNotificationController;

namespace accountdialogs {

// The notice in the window that the list of accounts could not be read and the program goes on
// with the first account alone (the store kept the file aside and logged why), in the window's
// queue of notices.
std::string damagedListText(const platform::Error& refusal);
void showDamagedList(const platform::Error& refusal, WQWindowNotificationController& queue);
// What the user is told of a change of the list the store refused (AccountStoreErrorCode).
std::string refusalText(const platform::Error& refusal);

}  // namespace accountdialogs

// "Add Account…" and "Rename…": asks for the account's name and, for a new account, offers the
// colours of its icon. OK hands the name (and the colour chosen) to `accepted`, which answers
// with what is wrong when the change is refused (the dialog stays and says it) or none when it
// was made (the dialog goes). `finished` runs once when the dialog is done, on a later turn.
// Steps aside while the program is locked (behind `gate`, which outlives it). Main thread.
class AccountNameDialog {
public:
    enum class Purpose { add, rename };
    using Accept = std::function<std::optional<std::string>(const std::string& name, const std::string& color)>;
    AccountNameDialog(PrivacyGate& gate, Gtk::Window* parent, Purpose purpose, const std::string& name,
                      const std::string& color, Accept accepted, std::function<void()> finished);
    AccountNameDialog(const AccountNameDialog&) = delete;
    AccountNameDialog& operator=(const AccountNameDialog&) = delete;

    void present();
    bool isDone() const { return done_; }

    Gtk::Dialog& dialog() { return dialog_; }
    Gtk::Entry& entry() { return entry_; }
    Gtk::Label& problem() { return problem_; }
    Gtk::Button& okButton() { return *ok_; }
    // The colours offered (none when renaming), in the palette's order.
    const std::vector<std::unique_ptr<Gtk::RadioButton>>& colorButtons() const { return colors_; }

private:
    void check();
    void respond(int response);
    std::string chosenColor() const;

    PrivacyGate& gate_;
    Gtk::Dialog dialog_;
    Gtk::Label explanation_;
    Gtk::Entry entry_;
    Gtk::Label colorLabel_;
    Gtk::Box colorRow_;
    std::vector<std::unique_ptr<Gtk::RadioButton>> colors_;
    std::vector<std::string> colorValues_;
    Gtk::Label problem_;
    Gtk::Button* ok_ = nullptr;
    Accept accepted_;
    std::function<void()> finished_;
    platform::ObserverToken lockAside_;
    bool done_ = false;
};

// The question before an account is removed: names the account and says what goes. Remove
// hands over to `confirmed`; `finished` runs once when it is answered, either way, on a later
// turn. Steps aside while the program is locked. Main thread.
class AccountRemovalQuestion {
public:
    AccountRemovalQuestion(PrivacyGate& gate, Gtk::Window* parent, const std::string& accountName,
                           std::function<void()> confirmed, std::function<void()> finished);
    AccountRemovalQuestion(const AccountRemovalQuestion&) = delete;
    AccountRemovalQuestion& operator=(const AccountRemovalQuestion&) = delete;

    void present();
    bool isDone() const { return done_; }
    Gtk::MessageDialog& dialog() { return dialog_; }

    static std::string questionText(const std::string& accountName);

private:
    void respond(int response);

    PrivacyGate& gate_;
    Gtk::MessageDialog dialog_;
    std::function<void()> confirmed_;
    std::function<void()> finished_;
    platform::ObserverToken lockAside_;
    bool done_ = false;
};

}  // namespace parlivo
