#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtkmm/application.h>
#include <gtkmm/messagedialog.h>

#include "app/shell/AppDelegate.h"
#include "app/shell/ApplicationHost.h"

namespace parlivo {

class AccountStore;
class PhoneNumberDialog;
class SharedConfiguration;
class SpellChecking;
class WQWindowController;

// The program's Gtk::Application: owns the bus name "net.vantreo.mac.WhatsApp", so a second
// start reaches the running instance instead of starting another process. It maps the
// application's life to its delegate: "startup" is will-finish-launching, the first
// activation finishes launching, a later one is a reopen, "open" brings share URLs and
// "shutdown" is terminate. It also makes the windows the delegate asks for.
class Application : public Gtk::Application, public ApplicationHost {
public:
    static Glib::RefPtr<Application> create();

    // How the page's "exit" ends the process: at once, with its status, and without the terminate
    // sequence (the C library's exit). The program's main() gives it, so that the shared library
    // the program lives in ends no process itself.
    using ProcessExit = std::function<void(int status)>;

    // Saves the launch arguments, then runs the main loop. Returns the exit status.
    static int runMain(int argc, char** argv, ProcessExit exitProcess);

    const std::shared_ptr<AppDelegate>& delegate() const { return delegate_; }

    // ApplicationHost
    std::shared_ptr<MainWindowControllerHandle> instantiateMainWindowController() override;
    std::shared_ptr<PreferencesWindowHandle> makePreferencesWindowController(
        const std::vector<std::string>& paneIdentifiers, const std::string& title) override;
    std::shared_ptr<AboutWindowHandle> makeAboutWindowController() override;
    void setAutomaticCustomizeTouchBarMenuItemEnabled(bool enabled) override { touchBarCustomization_ = enabled; }
    bool isAutomaticCustomizeTouchBarMenuItemEnabled() const override { return touchBarCustomization_; }
    std::vector<std::string> pasteboardTypes() const override;
    void hideApplication() override;
    void terminate() override;
    void closeKeyWindow() override;
    void minimizeKeyWindow() override;
    void toggleFullScreen() override;
    void editCommand(const std::string& command) override;
    void showInformation(const std::string& message) override;
    void showAlert(const std::string& title, const std::string& message) override;
    void presentSupportAlert(std::function<void(int response)> onResponse) override;
    void askForPhoneNumber(std::function<void(const std::string& digits)> accepted) override;

    // The one information dialog (the update check's answer), while it is shown.
    Gtk::MessageDialog* informationDialog() const { return information_.get(); }
    // The phone-number dialog, while it is open.
    PhoneNumberDialog* phoneNumberDialog() const { return phoneNumber_.get(); }
    // The accounts of the main window; none before it is made.
    AccountStore* accounts() const { return accounts_.get(); }
    // The account to show that an activation carries in its platform data, under this key (a
    // string: the account's name or id): "--account" hands it to a running copy this way, and
    // D-Bus activation may give it (org.freedesktop.Application.Activate or Open). The program
    // exports no actions on the bus: an activation is the one road in.
    static constexpr const char* accountPlatformDataKey = "parlivo-account";
    // Shows the account (before the window is made: once it is), and brings the window up.
    void showAccountNamed(const std::string& idOrName);

protected:
    Application();
    ~Application() override;
    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    // An activation or an open from another start: the account it asks for is shown first.
    void before_emit_vfunc(const Glib::VariantBase& platformData) override;
    void shutdown();

private:
    void finishLaunchingOnce();
    // quit(), and every dialog goes with it: a dialog's own main loop (gtk_dialog_run, which
    // GTK's file chooser still runs for its messages) would otherwise hold the program until
    // someone answers it.
    void quitEndingDialogs();
    WQWindowController* mainController() const;
    Gtk::Window* mainWindow() const;
    // Lets go of a dialog on a later turn: it may be inside its own signal handler now.
    static void disposeLater(std::unique_ptr<Gtk::MessageDialog> dialog);

    // The accounts and the configuration their pages share: made with the main window, and
    // declared before the delegate, whose window's pages use them, so that they outlive it.
    std::unique_ptr<AccountStore> accounts_;
    std::shared_ptr<SharedConfiguration> sharedConfiguration_;
    std::optional<std::string> accountToShow_;
    // The files or links being opened came with an account to show them in: nobody is asked.
    bool accountNamedForOpen_ = false;
    std::shared_ptr<AppDelegate> delegate_;
    ProcessExit exitProcess_;
    bool launched_ = false;
    bool touchBarCustomization_ = false;
    std::unique_ptr<Gtk::MessageDialog> information_;
    std::unique_ptr<PhoneNumberDialog> phoneNumber_;
    std::uint64_t phoneNumberGeneration_ = 0;
    std::unique_ptr<SpellChecking> spellChecking_;
};

}  // namespace parlivo
