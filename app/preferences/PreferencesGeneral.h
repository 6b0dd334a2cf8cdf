#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/filechooserbutton.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "app/preferences/PaneSupport.h"
#include "app/shell/PreferencesPane.h"

namespace tovak {
class WQLaunchAtLoginManager;
}

namespace parlivo {

class QORSwitch;
class Trellik;

// The first preference pane: do-not-disturb, the notification channels and what a desktop
// notification shows, launch at login, the tray icon and taskbar entry, what Return does, the
// global shortcut, and buttons for support, updates and quitting. Every control is bound to its
// setting: it shows the setting as it changes, wherever it was changed, and writes its own key
// (through the settings model where that does more) when the user changes it; the grey-out rules
// keep the user from hiding both icons and from settings that have no effect (notification
// details while notifications are off). Main thread only.
class PreferencesGeneral : public PreferencesPane {
public:
    static constexpr const char* viewIdentifier = "General";
    static constexpr const char* interfaceFile = "PreferencesGeneral";
    static constexpr const char* doNotDisturbColorImage = "DoNotDisturbColor";
    static constexpr const char* doNotDisturbBWImage = "DoNotDisturbBW";

    // What the buttons reach outside the settings; empty members do the program's default.
    struct Services {
        std::function<void()> terminate;        // default: quits the application
        std::function<void()> checkForUpdates;  // default: the updater stand-in's check
        std::function<void()> showSupport;      // default: the settings model's support prompt
    };

    struct Outlets {
        Gtk::Image* doNotDisturbImageView = nullptr;
        QORSwitch* doNotDisturbSwitch = nullptr;
        Gtk::CheckButton* desktopNotificationButton = nullptr;
        Gtk::CheckButton* menuBarNotificationButton = nullptr;
        Gtk::CheckButton* dockIconNotificationButton = nullptr;
        Gtk::CheckButton* desktopNotificationShowSenderButton = nullptr;
        Gtk::CheckButton* desktopNotificationShowSenderPictureButton = nullptr;
        Gtk::CheckButton* desktopNotificationShowMessagePreviewButton = nullptr;
        Gtk::CheckButton* desktopNotificationPlayAudioButton = nullptr;
        Gtk::CheckButton* launchAtLoginButton = nullptr;
        // Why launch at login cannot be switched in this run, shown while it cannot.
        Gtk::Label* launchAtLoginUnavailableLabel = nullptr;
        Gtk::CheckButton* showMenuBarIconButton = nullptr;
        Gtk::CheckButton* showDockIconButton = nullptr;
        Gtk::CheckButton* menuBarCountButton = nullptr;
        Gtk::CheckButton* startHiddenButton = nullptr;
        Gtk::CheckButton* spellCheckingButton = nullptr;
        // One check box per dictionary installed (spellingLanguageButtons), filled as the pane
        // comes on screen; where spelling would be checked in no language (no dictionary at all,
        // or none for the system's language and none chosen), noDictionaryLabel says what to install.
        Gtk::FlowBox* spellingLanguagesBox = nullptr;
        Gtk::Label* noDictionaryLabel = nullptr;
        Gtk::CheckButton* downloadsAskButton = nullptr;
        Gtk::FileChooserButton* downloadsFolderButton = nullptr;
        Gtk::Box* shortcutContainerView = nullptr;
        Gtk::ComboBoxText* returnKeyActionButton = nullptr;
        Gtk::Button* supportButton = nullptr;
        Gtk::Button* checkForUpdateButton = nullptr;
        Gtk::Button* closeAppButton = nullptr;
    };

    PreferencesGeneral(Trellik& trellik, tovak::WQLaunchAtLoginManager& launchAtLogin, Services services = {});
    ~PreferencesGeneral() override;

    // PreferencesPane
    std::string paneIdentifier() const override { return viewIdentifier; }
    std::string toolbarItemLabel() const override;
    std::string toolbarItemImage() const override { return "preferences-system"; }
    Gtk::Widget& view() override { return *view_; }
    void viewWillAppear() override;
    void viewDidDisappear() override;
    bool hasResizableWidth() const { return false; }
    bool hasResizableHeight() const { return false; }

    const Outlets& outlets() const { return outlets_; }
    // The image the do-not-disturb picture shows ("DoNotDisturbColor" or "DoNotDisturbBW").
    const std::string& doNotDisturbImageName() const { return doNotDisturbImageName_; }

    // Shows every setting again (nothing is written back) and applies the grey-out rules; what
    // the pane does as it comes on screen. The launch-at-login box, whose state the manager
    // keeps, is shown again here too.
    void fillControls();

    // The spelling languages' check boxes, by dictionary tag, once the list has come.
    const std::vector<std::pair<std::string, Gtk::CheckButton*>>& spellingLanguageButtons() const {
        return spellingLanguageButtons_;
    }
    // Whether the dictionaries have been listed (on a worker, as the pane first comes on screen).
    bool dictionariesListed() const { return dictionariesListed_; }

    // The buttons' action; it looks at its sender and ignores one it does not know.
    void buttonClicked(Gtk::Widget* sender);

private:
    void setUpControls();
    void bindControls();
    void applyRules();
    // Hides one of the icons, but never both: the program must stay reachable.
    void showIcon(bool menuBar, bool shown);
    void showLaunchAtLogin();
    void listDictionaries();
    void showDictionaries(const std::vector<std::pair<std::string, std::string>>& dictionaries);  // tag, name
    // The languages whose boxes show checked: the chosen ones, or the dictionaries that serve the
    // system's language.
    std::vector<std::string> shownSpellingLanguages() const;
    void showDictionaryNote();
    // Adds or removes one language of the languages checked; the last one stays.
    void chooseSpellingLanguage(const std::string& tag, bool on);

    Trellik& trellik_;
    tovak::WQLaunchAtLoginManager& launchAtLogin_;
    Services services_;
    PaneSupport support_;
    std::unique_ptr<Gtk::Widget> view_;
    Outlets outlets_;
    std::string doNotDisturbImageName_;
    bool showingLaunchAtLogin_ = false;
    std::vector<std::pair<std::string, Gtk::CheckButton*>> spellingLanguageButtons_;
    bool listingDictionaries_ = false;
    bool dictionariesListed_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parlivo
