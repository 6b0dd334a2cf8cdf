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

// A question about the accounts in a message dialog: `answered` gets the response once, and
// `finished` runs once afterwards, on a later turn. Steps aside while the program is locked
// (behind `gate`, which outlives it). Main thread.
class AccountQuestion {
public:
    AccountQuestion(const AccountQuestion&) = delete;
    AccountQuestion& operator=(const AccountQuestion&) = delete;
    virtual ~AccountQuestion() = default;

    void present();
    bool isDone() const { return done_; }
    Gtk::MessageDialog& dialog() { return dialog_; }

protected:
    AccountQuestion(PrivacyGate& gate, Gtk::Window* parent, const std::string& question, std::function<void()> finished,
                    const char* name);
    virtual void answered(int response) = 0;

    Gtk::MessageDialog dialog_;

private:
    void respond(int response);

    PrivacyGate& gate_;
    std::function<void()> finished_;
    const char* name_;
    platform::ObserverToken lockAside_;
    bool done_ = false;
};

// The question before an account is removed: names the account and says what goes. Remove
// hands over to `confirmed`.
class AccountRemovalQuestion : public AccountQuestion {
public:
    AccountRemovalQuestion(PrivacyGate& gate, Gtk::Window* parent, const std::string& accountName,
                           std::function<void()> confirmed, std::function<void()> finished);

    static std::string questionText(const std::string& accountName);

private:
    void answered(int response) override;

    std::function<void()> confirmed_;
};

// A chat link from outside with several accounts: which account opens it. One button per
// account in the list's order, the shown one the default; a choice hands its id to `chosen`,
// Cancel or closing hands none.
class AccountChoiceQuestion : public AccountQuestion {
public:
    struct Choice {
        std::string id;
        std::string name;
    };
    AccountChoiceQuestion(PrivacyGate& gate, Gtk::Window* parent, std::vector<Choice> choices,
                          const std::string& shownId, std::function<void(std::optional<std::string> id)> chosen,
                          std::function<void()> finished);

    static std::string questionText();
    // The buttons of the accounts, in the choices' order.
    const std::vector<Gtk::Button*>& accountButtons() const { return buttons_; }
    // A newer link takes the question over: its answer goes to `chosen` from now on.
    void setChosen(std::function<void(std::optional<std::string> id)> chosen) { chosen_ = std::move(chosen); }

private:
    void answered(int response) override;

    std::vector<Choice> choices_;
    std::vector<Gtk::Button*> buttons_;
    std::function<void(std::optional<std::string> id)> chosen_;
};

}  // namespace parlivo
