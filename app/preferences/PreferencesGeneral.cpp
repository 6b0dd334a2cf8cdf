/*
 * Builds the General preference pane from its interface file. The constructor fills in default
 * services, takes the outlets and labels them, and packs in a drawn do-not-disturb switch. It then
 * sets up, binds and shows launch at login, in that order. One follow call reruns applyRules,
 * which greys controls out, whenever one of the eight settings it lists changes. Spelling
 * dictionaries are listed once on a worker queue, then given one bound check box each on the main
 * thread; an alive flag, cleared in the destructor, drops a late result.
 */
#include "app/preferences/PreferencesGeneral.h"

#include <algorithm>
#include <optional>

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
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"
#include "platform/system/VendorServices.h"
#include "platform/web/SpellingDictionaries.h"

namespace parlivo {

namespace {

// Tag for the debug line written when the Return key action changes.
constexpr std::string_view kClassName = "PreferencesGeneral";


// ReturnKeyAction::send gets the "Send message" title; every other case gets "New line".
std::string returnKeyActionTitle(ReturnKeyAction action) {
    return action == ReturnKeyAction::send ? platform::localized("RETURN_KEY_ACTION_SEND", "Send message")
                                           : platform::localized("RETURN_KEY_ACTION_NEW_LINE", "New line");
}

}  // namespace

// Members are built in declaration order, so support_ loads the interface file before the body
// takes any outlet from it.
PreferencesGeneral::PreferencesGeneral(Trellik& trellik, tovak::WQLaunchAtLoginManager& launchAtLogin,
                                       Services services)
    : trellik_(trellik),
      launchAtLogin_(launchAtLogin),
      services_(std::move(services)),
      support_(interfaceFile, trellik) {
    // Only empty services get a default, so a caller's own function for any of the three is kept.
    if (!services_.terminate)
        services_.terminate = [] {
            // Quits only when a default Gio application exists; otherwise the button does nothing.
            if (auto application = Gio::Application::get_default()) application->quit();
        };
    if (!services_.checkForUpdates) services_.checkForUpdates = [] { platform::VendorServices::shared().checkForUpdates(); };
    if (!services_.showSupport)
        services_.showSupport = [&trellik] {
            if (auto application = trellik.applicationDelegate()) application->showSupportAlert();
        };

    const InterfaceFile& file = support_.file();
    // view_ owns the top-level widget, so it is deleted with the pane.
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
    outlets_.menuBarCountButton = file.outlet<Gtk::CheckButton>("menuBarCountButton");
    outlets_.startHiddenButton = file.outlet<Gtk::CheckButton>("startHiddenButton");
    outlets_.spellCheckingButton = file.outlet<Gtk::CheckButton>("spellCheckingButton");
    outlets_.spellingLanguagesBox = file.outlet<Gtk::FlowBox>("spellingLanguagesBox");
    outlets_.noDictionaryLabel = file.outlet<Gtk::Label>("noDictionaryLabel");
    outlets_.downloadsAskButton = file.outlet<Gtk::CheckButton>("downloadsAskButton");
    outlets_.downloadsFolderButton = file.outlet<Gtk::FileChooserButton>("downloadsFolderButton");
    // These labels are set in code, each a localized string with an English fallback, over the
    // text in the interface file.
    outlets_.menuBarCountButton->set_label(
        platform::localized("PREFERENCES_TRAY_COUNT", "Draw the number of unread messages on it"));
    outlets_.startHiddenButton->set_label(platform::localized("PREFERENCES_START_HIDDEN", "Start hidden in the tray"));
    outlets_.spellCheckingButton->set_label(
        platform::localized("PREFERENCES_SPELL_CHECKING", "Check spelling while typing"));
    outlets_.downloadsAskButton->set_label(
        platform::localized("PREFERENCES_DOWNLOADS_ASK", "Ask where to save each file"));
    file.outlet<Gtk::Label>("downloadsFolderLabel")
        ->set_text(platform::localized("PREFERENCES_DOWNLOADS_FOLDER", "Otherwise save to:"));
    outlets_.downloadsFolderButton->set_title(
        platform::localized("PREFERENCES_DOWNLOADS_FOLDER_TITLE", "Folder for Downloads"));

    // The switch is ours, drawn in code; the layout keeps its place.
    outlets_.doNotDisturbSwitch = Gtk::manage(new QORSwitch());
    // Gtk::manage hands the switch to the container; PACK_SHRINK keeps it at its natural size.
    file.outlet<Gtk::Box>("doNotDisturbSwitchContainer")->pack_start(*outlets_.doNotDisturbSwitch, Gtk::PACK_SHRINK);
    outlets_.doNotDisturbSwitch->show();
    // The switch has no text of its own: the label's mnemonic and the accessible name both point
    // to it.
    file.outlet<Gtk::Label>("doNotDisturbLabel")->set_mnemonic_widget(*outlets_.doNotDisturbSwitch);
    outlets_.doNotDisturbSwitch->get_accessible()->set_name(file.outlet<Gtk::Label>("doNotDisturbLabel")->get_text());

    // As the pane loads: the update button shows, and every control reaches its setting or action.
    outlets_.checkForUpdateButton->set_visible(true);
    // The %@ in the localized title is filled with the application's name.
    outlets_.closeAppButton->set_label(platform::localizedFormat(platform::localized("QUIT_APP_BUTTON", "Quit %@"),
                                                    {tovak::WQApplicationInfo::applicationName()}));
    // showingLaunchAtLogin_ is set while code sets the box, so only a user's toggle reaches the
    // manager.
    outlets_.launchAtLoginButton->signal_toggled().connect([this] {
        if (showingLaunchAtLogin_) return;
        launchAtLogin_.setLaunchAtLogin(outlets_.launchAtLoginButton->get_active());
        // Registering the login item can fail: show what the manager reached.
        showLaunchAtLogin();
    });
    // All three buttons share buttonClicked, which tells them apart by the sender pointer.
    for (Gtk::Button* button : {outlets_.supportButton, outlets_.checkForUpdateButton, outlets_.closeAppButton})
        button->signal_clicked().connect([this, button] { buttonClicked(button); });

    // The Return key entries are appended before bindControls binds that combo box, and the rules'
    // follow comes last, after every binding exists.
    setUpControls();
    bindControls();
    // Launch at login is not a setting, so it is shown directly from the manager's state.
    showLaunchAtLogin();
}

// Clearing the flag makes a dictionary list still queued for the main thread drop itself.
PreferencesGeneral::~PreferencesGeneral() {
    *alive_ = false;
    // The recorder belongs to the shortcut, not to this pane: it leaves before the pane's views go.
    if (auto* shortcut = WQShortcut::of(trellik_)) {
        auto& recorder = shortcut->shortcutView();
        // Removed only while this pane's container is still its parent, since another container
        // may hold the recorder by now.
        if (recorder.get_parent() == outlets_.shortcutContainerView) outlets_.shortcutContainerView->remove(recorder);
    }
}

std::string PreferencesGeneral::toolbarItemLabel() const {
    return platform::localized("PREFERENCES_GENERAL", "General");
}

void PreferencesGeneral::setUpControls() {
    // One entry per ReturnKeyAction, whose id is its raw value as text: a raw value n gives the id
    // "n".
    for (ReturnKeyAction action : allCases<ReturnKeyAction>())
        outlets_.returnKeyActionButton->append(std::to_string(rawValue(action)), returnKeyActionTitle(action));
    if (auto* shortcut = WQShortcut::of(trellik_)) {
        auto& recorder = shortcut->shortcutView();
        // The recorder is one widget, possibly still packed elsewhere; GTK will not pack a widget
        // that has a parent, so it is taken out first.
        if (auto* parent = dynamic_cast<Gtk::Container*>(recorder.get_parent())) parent->remove(recorder);
        outlets_.shortcutContainerView->pack_start(recorder, Gtk::PACK_EXPAND_WIDGET);
        recorder.show();
    }
}

void PreferencesGeneral::bindControls() {
    const Settings& settings = trellik_.settings();
    // The two-argument binds go through PaneSupport: a key the model owns is written by the
    // model's writer, any other by SettingBinding::bind's default.
    support_.bind(*outlets_.doNotDisturbSwitch, settings.doNotDisturbEnabled);
    support_.bind(*outlets_.desktopNotificationButton, settings.desktopNotificationsEnabled);
    support_.bind(*outlets_.menuBarNotificationButton, settings.menuBarNotificationsEnabeld);
    support_.bind(*outlets_.dockIconNotificationButton, settings.dockIconNotificationsEnabeld);
    support_.bind(*outlets_.desktopNotificationShowSenderButton, settings.desktopNotificationsShowSender);
    // Shows its fallback (the sender box) while its own key holds nothing; the first click stores it.
    support_.bind(*outlets_.desktopNotificationShowSenderPictureButton, settings.desktopNotificationsShowSenderImage);
    support_.bind(*outlets_.desktopNotificationShowMessagePreviewButton, settings.desktopNotificationsShowMessagePreview);
    support_.bind(*outlets_.desktopNotificationPlayAudioButton, settings.desktopNotificationsPlayAudio);
    // The icon boxes write through showIcon, which refuses to hide both icons.
    support_.bind(*outlets_.showMenuBarIconButton, settings.showMenuBarIcon, [this](bool on) { showIcon(true, on); });
    support_.bind(*outlets_.showDockIconButton, settings.showDockIcon, [this](bool on) { showIcon(false, on); });
    // Writes the key directly and logs its raw value under kClassName.
    support_.bind(*outlets_.returnKeyActionButton, settings.returnKeyAction, [&settings](ReturnKeyAction action) {
        settings.returnKeyAction.set(action);
        tovak::debugPrint(kClassName, "Return key action: " + std::to_string(rawValue(action)));
    });
    support_.bind(*outlets_.menuBarCountButton, settings.menuBarShowsUnreadCount);
    support_.bind(*outlets_.startHiddenButton, settings.startHidden);
    support_.bind(*outlets_.spellCheckingButton, settings.spellCheckingEnabled);
    support_.bind(*outlets_.downloadsAskButton, settings.downloadsAskWhereToSave);
    // The chooser shows the folder in effect, not the stored key, and writes the chosen path into
    // downloadsFolder.
    support_.bind(
        *outlets_.downloadsFolderButton, settings.downloadsFolder,
        [&settings] { return settings.downloadsFolderInEffect().string(); },
        [&settings](const std::string& folder) { settings.downloadsFolder.set(folder); });
    // Lists every setting applyRules and the dictionary note read; a setting read there but left
    // out here would leave its controls stale until the pane is shown again.
    support_.follow({&settings.doNotDisturbEnabled, &settings.desktopNotificationsEnabled, &settings.showMenuBarIcon,
                     &settings.showDockIcon, &settings.menuBarNotificationsEnabeld, &settings.spellCheckingEnabled,
                     &settings.downloadsAskWhereToSave, &settings.spellCheckingLanguages},
                    [this] { applyRules(); });
}

void PreferencesGeneral::viewWillAppear() {
    // Settings are shown again first; the dictionary list is fetched only once per pane.
    fillControls();
    listDictionaries();
}

void PreferencesGeneral::listDictionaries() {
    // Reading every checker's folders takes a moment: done once, off the main thread, when the
    // pane is first shown.
    if (listingDictionaries_ || dictionariesListed_) return;
    listingDictionaries_ = true;
    // The worker keeps a weak_ptr to the flag and a plain this; this is used only on the main
    // thread, after the flag shows the pane still lives.
    platform::WorkQueue::global().async([alive = std::weak_ptr<bool>(alive_), this] {
        std::vector<std::pair<std::string, std::string>> dictionaries;  // tag, name
        // Each entry pairs a tag with a display name, and the name may be the tag itself.
        for (const auto& dictionary : platform::installedSpellingDictionaries())
            dictionaries.emplace_back(dictionary.tag, platform::spellingLanguageName(dictionary.tag));
        platform::MainQueue::async([alive, this, dictionaries = std::move(dictionaries)] {
            if (auto living = alive.lock(); living && *living) showDictionaries(dictionaries);
        });
    });
}

void PreferencesGeneral::showDictionaries(const std::vector<std::pair<std::string, std::string>>& dictionaries) {
    // Marks the list done, so later calls to listDictionaries return at once.
    listingDictionaries_ = false;
    dictionariesListed_ = true;
    const Settings& settings = trellik_.settings();
    for (const auto& [tag, name] : dictionaries) {
        // The flow box owns each box through Gtk::manage; spellingLanguageButtons_ keeps a plain
        // pointer, in list order.
        auto* box = Gtk::manage(new Gtk::CheckButton(name));
        // The tooltip gives the tag only when the name differs from it.
        if (name != tag) box->set_tooltip_text(tag);
        box->show();
        outlets_.spellingLanguagesBox->add(*box);
        spellingLanguageButtons_.emplace_back(tag, box);
        // Checked while spelling is checked in it: the languages chosen, or the system's.
        support_.bind(
            *box, settings.spellCheckingLanguages,
            [this, tag] {
                // Worked out again on every show, so with nothing chosen a box is checked while
                // its tag serves the system's language.
                const auto shown = shownSpellingLanguages();
                return std::find(shown.begin(), shown.end(), tag) != shown.end();
            },
            [this, tag](bool on) { chooseSpellingLanguage(tag, on); });
    }
    // Run again now that the boxes exist, so the dictionary note matches the list and the
    // settings.
    applyRules();
}

// What to install where spelling would be checked in no language: no dictionary at all, or none
// for the system's language while the user has chosen none of those installed.
void PreferencesGeneral::showDictionaryNote() {
    // Before the list arrives nothing is known, so the label stays as it was.
    if (!dictionariesListed_) return;
    const Settings& settings = trellik_.settings();
    const auto system = systemSpellingLanguages();
    // With no system language, the install hint names the package for "en_US".
    const std::string language = system.empty() ? "en_US" : system.front();
    std::string note;
    // No box at all: the note asks for any dictionary. The second case needs spelling on, nothing
    // chosen and no box serving the system's language.
    if (spellingLanguageButtons_.empty()) {
        note = platform::localizedFormat(
            platform::localized("PREFERENCES_NO_DICTIONARY",
                                "No spelling dictionary is installed. Install one with the package manager, "
                                "for example the package %@, to have spelling checked."),
            {platform::spellingDictionaryPackage(language)});
    } else if (settings.spellCheckingEnabled.get() && settings.spellCheckingLanguages.get().empty() &&
               !system.empty() && shownSpellingLanguages().empty()) {
        note = platform::localizedFormat(
            platform::localized("PREFERENCES_NO_DICTIONARY_FOR_LANGUAGE",
                                "There is no spelling dictionary for %@. Install the package %@ to have spelling "
                                "checked in it, or choose a language above."),
            {platform::spellingLanguageName(language), platform::spellingDictionaryPackage(language)});
    }
    // An empty note hides the label.
    outlets_.noDictionaryLabel->set_text(note);
    outlets_.noDictionaryLabel->set_visible(!note.empty());
}

std::vector<std::string> PreferencesGeneral::shownSpellingLanguages() const {
    const auto chosen = trellik_.settings().spellCheckingLanguages.get();
    // Chosen languages are shown as they are, even one that has no box.
    if (!chosen.empty()) return chosen;
    // The system's language, as enchant serves it: its own dictionary, else the first of
    // another region of the language ("de_DE" for "de_AT").
    std::vector<std::string> shown;
    for (const auto& language : systemSpellingLanguages()) {
        // The language part plus an underscore: "de_AT" gives "de_", and a tag without an
        // underscore, such as "de", gives "de_" too.
        const std::string prefix = language.substr(0, language.find('_')) + "_";
        std::optional<std::string> match;
        for (const auto& [tag, box] : spellingLanguageButtons_) {
            // An exact tag wins and ends the search. Otherwise the first tag in list order that
            // shares the prefix, or equals the bare language, is kept: with boxes "en_GB",
            // "de_DE", "de" and the system on "de_AT", "de_DE" is kept.
            if (tag == language) {
                match = tag;
                break;
            }
            // A later partial match never replaces an earlier one, but a later exact match still
            // does.
            if (!match && (tag.compare(0, prefix.size(), prefix) == 0 || tag == prefix.substr(0, prefix.size() - 1)))
                match = tag;
        }
        // A system language with no match adds nothing, so the result can be empty.
        if (match) shown.push_back(*match);
    }
    return shown;
}

void PreferencesGeneral::chooseSpellingLanguage(const std::string& tag, bool on) {
    const Settings& settings = trellik_.settings();
    // Starting from what is checked now: the system's language, while nothing was chosen.
    std::vector<std::string> languages;
    // The list is rebuilt from the boxes in list order, with the clicked tag taking its new state.
    // With de_DE checked by the system fallback and en_US then ticked, [de_DE, en_US] is stored,
    // which pins the fallback as a choice.
    for (const auto& [language, box] : spellingLanguageButtons_)
        if (language == tag ? on : box->get_active()) languages.push_back(language);
    // Spelling is switched off with its own box: the last language stays.
    if (languages.empty()) return;
    settings.spellCheckingLanguages.set(languages);
}

// Nothing is undone when the pane leaves the screen.
void PreferencesGeneral::viewDidDisappear() {}

void PreferencesGeneral::fillControls() {
    // Bindings are shown first, then launch at login, then the rules, which read the settings
    // fresh.
    support_.showAll();
    showLaunchAtLogin();
    applyRules();
}

void PreferencesGeneral::showLaunchAtLogin() {
    // The flag mutes the toggled handler, so showing the manager's state never writes it back.
    showingLaunchAtLogin_ = true;
    outlets_.launchAtLoginButton->set_active(launchAtLogin_.launchAtLogin());
    showingLaunchAtLogin_ = false;
    // Greyed, with the reason under it (and for screen readers), where this run cannot be
    // started at login.
    const auto& reason = launchAtLogin_.loginItemUnavailableReason();
    // A reason present means unavailable: the box greys out, and the label, tooltip and accessible
    // description carry the text. Without one, all three are emptied and the label is hidden.
    outlets_.launchAtLoginButton->set_sensitive(!reason);
    outlets_.launchAtLoginUnavailableLabel->set_text(reason.value_or(""));
    outlets_.launchAtLoginUnavailableLabel->set_visible(reason.has_value());
    outlets_.launchAtLoginButton->set_tooltip_text(reason.value_or(""));
    if (auto accessible = outlets_.launchAtLoginButton->get_accessible()) accessible->set_description(reason.value_or(""));
}

void PreferencesGeneral::applyRules() {
    const Settings& settings = trellik_.settings();
    const bool doNotDisturb = settings.doNotDisturbEnabled.get();
    // The name is stored so doNotDisturbImageName reports the picture shown.
    doNotDisturbImageName_ = doNotDisturb ? doNotDisturbColorImage : doNotDisturbBWImage;
    outlets_.doNotDisturbImageView->set(resourceImage(doNotDisturbImageName_, 32));

    // Do-not-disturb overrides every channel: while it is on, every notification box greys out,
    // whatever its own setting.
    const bool notificationsPossible = !doNotDisturb;
    const bool desktopNotifications = settings.desktopNotificationsEnabled.get();
    const bool menuBarIcon = settings.showMenuBarIcon.get();
    const bool dockIcon = settings.showDockIcon.get();
    outlets_.desktopNotificationButton->set_sensitive(notificationsPossible);
    // A channel's box stays live only while its icon is shown.
    outlets_.menuBarNotificationButton->set_sensitive(notificationsPossible && menuBarIcon);
    outlets_.dockIconNotificationButton->set_sensitive(notificationsPossible && dockIcon);
    for (Gtk::CheckButton* detail :
         {outlets_.desktopNotificationShowSenderButton, outlets_.desktopNotificationShowSenderPictureButton,
          outlets_.desktopNotificationShowMessagePreviewButton, outlets_.desktopNotificationPlayAudioButton})
        detail->set_sensitive(notificationsPossible && desktopNotifications);
    // The unread count needs do-not-disturb off, the tray icon shown and its notifications on.
    outlets_.menuBarCountButton->set_sensitive(notificationsPossible && menuBarIcon &&
                                               settings.menuBarNotificationsEnabeld.get());
    // Only the language boxes depend on the spelling switch; the switch itself stays live.
    outlets_.spellingLanguagesBox->set_sensitive(settings.spellCheckingEnabled.get());
    showDictionaryNote();
    outlets_.downloadsFolderButton->set_sensitive(!settings.downloadsAskWhereToSave.get());
    // One of the two icons can go only while the other stays.
    outlets_.showMenuBarIconButton->set_sensitive(dockIcon);
    outlets_.showDockIconButton->set_sensitive(menuBarIcon);
}

void PreferencesGeneral::showIcon(bool menuBar, bool shown) {
    // The rules grey out the last icon, but a state that would hide both is refused here too (the
    // box then shows the stored state again).
    const Settings& settings = trellik_.settings();
    // Unticking the tray icon while showDockIcon is false returns without writing, and the same
    // holds the other way round.
    if (!shown && !(menuBar ? settings.showDockIcon : settings.showMenuBarIcon).get()) return;
    // Written through the model's setters, not the keys directly.
    if (menuBar)
        trellik_.setShowMenuBarIcon(shown);
    else
        trellik_.setShowDockIcon(shown);
}

// The sender is compared with the three button outlets; any other widget is ignored.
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
