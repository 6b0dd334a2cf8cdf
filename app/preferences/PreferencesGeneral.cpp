#include "app/preferences/PreferencesGeneral.h"

#include <gdkmm/pixbuf.h>
#include <giomm/application.h>

#include "kit/ButtonState.h"
#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "kit/WQLaunchAtLoginManager.h"
#include "app/controls/QORSwitch.h"
#include "platform/foundation/Localized.h"
#include "app/settings/Enums.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "app/shell/ShortcutRecorder.h"
#include "app/shell/WQShortcut.h"
#include "platform/system/VendorServices.h"

namespace parlivo {

namespace {

constexpr std::string_view kClassName = "PreferencesGeneral";


std::string returnKeyActionTitle(ReturnKeyAction action) {
    return action == ReturnKeyAction::send ? platform::localized("RETURN_KEY_ACTION_SEND", "Send message")
                                           : platform::localized("RETURN_KEY_ACTION_NEW_LINE", "New line");
}

}  // namespace

PreferencesGeneral::PreferencesGeneral(Trellik& trellik, tovak::WQLaunchAtLoginManager& launchAtLogin,
                                       Services services)
    : trellik_(trellik),
      launchAtLogin_(launchAtLogin),
      services_(std::move(services)),
      support_(interfaceFile) {
    if (!services_.terminate)
        services_.terminate = [] {
            if (auto application = Gio::Application::get_default()) application->quit();
        };
    if (!services_.checkForUpdates) services_.checkForUpdates = [] { platform::VendorServices::shared().checkForUpdates(); };
    if (!services_.showSupport) services_.showSupport = [&trellik] { trellik.showSupportAlert(); };

    const InterfaceFile& file = support_.file();
    view_.reset(file.outlet<Gtk::Widget>("view"));
    outlets_.doNotDisturbImageView = file.outlet<Gtk::Image>("doNotDisturbImageView");
    outlets_.desktopNotificationButton = file.outlet<Gtk::CheckButton>("desktopNotificationButton");
    outlets_.menuBarNotificationButton = file.outlet<Gtk::CheckButton>("menuBarNotificationButton");
    outlets_.dockIconNotificationButton = file.outlet<Gtk::CheckButton>("dockIconNotificationButton");
    outlets_.desktopNotificationShowSenderButton = file.outlet<Gtk::CheckButton>("desktopNotificationShowSenderButton");
    outlets_.desktopNotificationShowSenderPictureButton =
        file.outlet<Gtk::CheckButton>("desktopNotificationShowSenderPictureButton");
    outlets_.desktopNotificationShowMessagePreviewButton =
        file.outlet<Gtk::CheckButton>("desktopNotificationShowMessagePreviewButton");
    outlets_.desktopNotificationPlayAudioButton = file.outlet<Gtk::CheckButton>("desktopNotificationPlayAudioButton");
    outlets_.launchAtLoginButton = file.outlet<Gtk::CheckButton>("launchAtLoginButton");
    outlets_.launchAtLoginUnavailableLabel = file.outlet<Gtk::Label>("launchAtLoginUnavailableLabel");
    outlets_.showMenuBarIconButton = file.outlet<Gtk::CheckButton>("showMenuBarIconButton");
    outlets_.showDockIconButton = file.outlet<Gtk::CheckButton>("showDockIconButton");
    outlets_.shortcutContainerView = file.outlet<Gtk::Box>("shortcutContainerView");
    outlets_.returnKeyActionButton = file.outlet<Gtk::ComboBoxText>("returnKeyActionButton");
    outlets_.supportButton = file.outlet<Gtk::Button>("supportButton");
    outlets_.checkForUpdateButton = file.outlet<Gtk::Button>("checkForUpdateButton");
    outlets_.closeAppButton = file.outlet<Gtk::Button>("closeAppButton");

    // The switch is ours, drawn in code; the layout keeps its place.
    outlets_.doNotDisturbSwitch = Gtk::manage(new QORSwitch());
    file.outlet<Gtk::Box>("doNotDisturbSwitchContainer")->pack_start(*outlets_.doNotDisturbSwitch, Gtk::PACK_SHRINK);
    outlets_.doNotDisturbSwitch->show();
    file.outlet<Gtk::Label>("doNotDisturbLabel")->set_mnemonic_widget(*outlets_.doNotDisturbSwitch);
    outlets_.doNotDisturbSwitch->get_accessible()->set_name(file.outlet<Gtk::Label>("doNotDisturbLabel")->get_text());

    // As the pane loads: the update button shows, and every control reaches its setting or action.
    outlets_.checkForUpdateButton->set_visible(true);
    outlets_.closeAppButton->set_label(platform::localizedFormat(platform::localized("QUIT_APP_BUTTON", "Quit %@"),
                                                    {tovak::WQApplicationInfo::applicationName()}));
    outlets_.launchAtLoginButton->signal_toggled().connect([this] {
        if (showingLaunchAtLogin_) return;
        launchAtLogin_.setLaunchAtLogin(outlets_.launchAtLoginButton->get_active());
        // Registering the login item can fail: show what the manager reached.
        showLaunchAtLogin();
    });
    for (Gtk::Button* button : {outlets_.supportButton, outlets_.checkForUpdateButton, outlets_.closeAppButton})
        button->signal_clicked().connect([this, button] { buttonClicked(button); });

    setUpControls();
    bindControls();
    showLaunchAtLogin();
}

PreferencesGeneral::~PreferencesGeneral() {
    // The recorder belongs to the shortcut, not to this pane: it leaves before the pane's views go.
    if (auto* shortcut = WQShortcut::of(trellik_)) {
        auto& recorder = shortcut->shortcutView();
        if (recorder.get_parent() == outlets_.shortcutContainerView) outlets_.shortcutContainerView->remove(recorder);
    }
}

std::string PreferencesGeneral::toolbarItemLabel() const {
    return platform::localized("PREFERENCES_GENERAL", "General");
}

void PreferencesGeneral::setUpControls() {
    for (ReturnKeyAction action : allCases<ReturnKeyAction>())
        outlets_.returnKeyActionButton->append(std::to_string(rawValue(action)), returnKeyActionTitle(action));
    if (auto* shortcut = WQShortcut::of(trellik_)) {
        auto& recorder = shortcut->shortcutView();
        if (auto* parent = dynamic_cast<Gtk::Container*>(recorder.get_parent())) parent->remove(recorder);
        outlets_.shortcutContainerView->pack_start(recorder, Gtk::PACK_EXPAND_WIDGET);
        recorder.show();
    }
}

void PreferencesGeneral::bindControls() {
    const Settings& settings = trellik_.settings();
    support_.bind(*outlets_.doNotDisturbSwitch, settings.doNotDisturbEnabled,
                  PaneSupport::through(trellik_, &Trellik::setDoNotDisturbEnabled));
    support_.bind(*outlets_.desktopNotificationButton, settings.desktopNotificationsEnabled,
                  PaneSupport::through(trellik_, &Trellik::setDesktopNotificationsEnabled));
    support_.bind(*outlets_.menuBarNotificationButton, settings.menuBarNotificationsEnabeld);
    support_.bind(*outlets_.dockIconNotificationButton, settings.dockIconNotificationsEnabeld);
    support_.bind(*outlets_.desktopNotificationShowSenderButton, settings.desktopNotificationsShowSender);
    // Shows its fallback (the sender box) while its own key holds nothing; the first click stores it.
    support_.bind(*outlets_.desktopNotificationShowSenderPictureButton, settings.desktopNotificationsShowSenderImage);
    support_.bind(*outlets_.desktopNotificationShowMessagePreviewButton, settings.desktopNotificationsShowMessagePreview);
    support_.bind(*outlets_.desktopNotificationPlayAudioButton, settings.desktopNotificationsPlayAudio);
    support_.bind(*outlets_.showMenuBarIconButton, settings.showMenuBarIcon, [this](bool on) { showIcon(true, on); });
    support_.bind(*outlets_.showDockIconButton, settings.showDockIcon, [this](bool on) { showIcon(false, on); });
    support_.bind(*outlets_.returnKeyActionButton, settings.returnKeyAction, [&settings](ReturnKeyAction action) {
        settings.returnKeyAction.set(action);
        tovak::debugPrint(kClassName, "Return key action: " + std::to_string(rawValue(action)));
    });
    support_.follow({&settings.doNotDisturbEnabled, &settings.desktopNotificationsEnabled, &settings.showMenuBarIcon,
                     &settings.showDockIcon},
                    [this] { applyRules(); });
}

void PreferencesGeneral::viewWillAppear() { fillControls(); }

void PreferencesGeneral::viewDidDisappear() {}

void PreferencesGeneral::fillControls() {
    support_.showAll();
    showLaunchAtLogin();
    applyRules();
}

void PreferencesGeneral::showLaunchAtLogin() {
    showingLaunchAtLogin_ = true;
    outlets_.launchAtLoginButton->set_active(launchAtLogin_.launchAtLogin());
    showingLaunchAtLogin_ = false;
    // Greyed, with the reason under it (and for screen readers), where this run cannot be
    // started at login.
    const auto& reason = launchAtLogin_.loginItemUnavailableReason();
    outlets_.launchAtLoginButton->set_sensitive(!reason);
    outlets_.launchAtLoginUnavailableLabel->set_text(reason.value_or(""));
    outlets_.launchAtLoginUnavailableLabel->set_visible(reason.has_value());
    outlets_.launchAtLoginButton->set_tooltip_text(reason.value_or(""));
    if (auto accessible = outlets_.launchAtLoginButton->get_accessible()) accessible->set_description(reason.value_or(""));
}

void PreferencesGeneral::applyRules() {
    const Settings& settings = trellik_.settings();
    const bool doNotDisturb = settings.doNotDisturbEnabled.get();
    doNotDisturbImageName_ = doNotDisturb ? doNotDisturbColorImage : doNotDisturbBWImage;
    outlets_.doNotDisturbImageView->set(resourceImage(doNotDisturbImageName_, 32));

    const bool notificationsPossible = !doNotDisturb;
    const bool desktopNotifications = settings.desktopNotificationsEnabled.get();
    const bool menuBarIcon = settings.showMenuBarIcon.get();
    const bool dockIcon = settings.showDockIcon.get();
    outlets_.desktopNotificationButton->set_sensitive(notificationsPossible);
    outlets_.menuBarNotificationButton->set_sensitive(notificationsPossible && menuBarIcon);
    outlets_.dockIconNotificationButton->set_sensitive(notificationsPossible && dockIcon);
    for (Gtk::CheckButton* detail :
         {outlets_.desktopNotificationShowSenderButton, outlets_.desktopNotificationShowSenderPictureButton,
          outlets_.desktopNotificationShowMessagePreviewButton, outlets_.desktopNotificationPlayAudioButton})
        detail->set_sensitive(notificationsPossible && desktopNotifications);
    // One of the two icons can go only while the other stays.
    outlets_.showMenuBarIconButton->set_sensitive(dockIcon);
    outlets_.showDockIconButton->set_sensitive(menuBarIcon);
}

void PreferencesGeneral::showIcon(bool menuBar, bool shown) {
    // The rules grey out the last icon, but a state that would hide both is refused here too (the
    // box then shows the stored state again).
    const Settings& settings = trellik_.settings();
    if (!shown && !(menuBar ? settings.showDockIcon : settings.showMenuBarIcon).get()) return;
    if (menuBar)
        trellik_.setShowMenuBarIcon(shown);
    else
        trellik_.setShowDockIcon(shown);
}

void PreferencesGeneral::buttonClicked(Gtk::Widget* sender) {
    if (sender == outlets_.closeAppButton) {
        services_.terminate();
    } else if (sender == outlets_.supportButton) {
        services_.showSupport();
    } else if (sender == outlets_.checkForUpdateButton) {
        services_.checkForUpdates();
    }
}

}  // namespace parlivo
