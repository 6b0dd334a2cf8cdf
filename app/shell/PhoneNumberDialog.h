#pragma once

#include <functional>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "platform/foundation/ObserverToken.h"

namespace parlivo {

class PrivacyGate;

// "Open Chat by Phone Number…": asks for the number as people write and paste it ("+49 (170)
// 123-4567"), says at once what is wrong with one that is no number, and offers Open only for one
// that is. Open hands the digits of its international form to `accepted`; `finished` runs once
// when the dialog is done, either way (on a later turn: the dialog may be let go then). Steps
// aside while the program is locked (behind `gate`, the program's privacy gate, which outlives
// it). Main thread.
class PhoneNumberDialog {
public:
    PhoneNumberDialog(PrivacyGate& gate, Gtk::Window* parent, std::function<void(const std::string& digits)> accepted,
                      std::function<void()> finished);
    PhoneNumberDialog(const PhoneNumberDialog&) = delete;
    PhoneNumberDialog& operator=(const PhoneNumberDialog&) = delete;

    void present();
    // Whether it has been answered (and is on its way out).
    bool isDone() const { return done_; }

    Gtk::Dialog& dialog() { return dialog_; }
    Gtk::Entry& entry() { return entry_; }
    // What is wrong with the number typed, while something is.
    Gtk::Label& problem() { return problem_; }
    Gtk::Button& openButton() { return *open_; }

private:
    void check();
    void respond(int response);

    PrivacyGate& gate_;
    Gtk::Dialog dialog_;
    Gtk::Label explanation_;
    Gtk::Entry entry_;
    Gtk::Label problem_;
    Gtk::Button* open_ = nullptr;
    std::function<void(const std::string&)> accepted_;
    std::function<void()> finished_;
    platform::ObserverToken lockAside_;
    bool done_ = false;
};

}  // namespace parlivo
