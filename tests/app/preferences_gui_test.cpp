// The General and Privacy preference panes over a real settings model: filled from the
// settings without writing anything back, every control writing its key, the grey-out rules,
// the password entries (the current password asked first where one is in force), the pane
// inert while locked; and the wallpaper kept when a new one cannot be converted.

#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeFprintd.h"
#include "tests/support/RunLoop.h"
#include "tests/app/TrellikTestSupport.h"
#include "kit/WQDirectory.h"
#include "kit/WQLaunchAtLoginManager.h"
#include "kit/WQSecureTextField.h"
#include "app/controls/QORSwitch.h"
#include "platform/foundation/PropertyList.h"
#include "app/preferences/PreferencesGeneral.h"
#include "app/preferences/PreferencesPrivacy.h"
#include "app/preferences/WallpaperStore.h"
#include "app/privacy/WQPasswordHandler.h"
#include "app/settings/ActivationPolicy.h"
#include "app/shell/ShortcutRecorder.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/WQShortcut.h"
#include "platform/system/VendorServices.h"
#include "platform/web/SpellingDictionaries.h"
#include "tests/support/StandardDefaults.h"

using namespace parlivo;
using namespace trelliktest;
namespace fs = std::filesystem;

namespace {

using testsupport::defaults;
bool stored(std::string_view key) { return defaults().boolForKey(std::string(key)); }
void store(std::string_view key, bool value) { defaults().setBool(std::string(key), value); }
const std::string kPasswordKey = "WQPassowrdHandler.privacyPassword";

class PreferencesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    void SetUp() override {
        clearSettings();
        defaults().remove(kPasswordKey);
        ApplicationActivation::setPolicy(ActivationPolicy::regular);
        tovak::WQIdleTimer::Environment environment;
        // The user never goes idle here: the lock engages only when a test says so.
        environment.now = [] { return tovak::WQIdleTimer::Clock::time_point(std::chrono::hours(1)); };
        environment.addMonitor = [](std::uint64_t, std::function<void()>) { return platform::ObserverToken(); };
        trellik = std::make_unique<Trellik>();
        parts = std::make_unique<SettingsModelParts>(*trellik, std::move(environment), std::nullopt);
        attachStatusItemAndShortcut(*parts);
        // Past the start-up work it posts (the status item, the dock icon), before the log starts.
        ASSERT_TRUE(testsupport::runLoopPastTimer(1e-7));
        window = std::make_shared<RecordingWindow>(log);
        web = std::make_shared<RecordingWebView>(log);
        trellik->setWindowDelegate(window);
        trellik->setWebViewDelegate(web);
        log.events.clear();
    }

    void TearDown() override {
        host.remove();
        parts.reset();
        trellik.reset();
    }

    tovak::WQIdleTimer& idleTimer() { return parts->privacyLock.idleTimer(); }

    // Shows the pane as the preferences window does.
    void present(PreferencesPane& pane) {
        host.add(pane.view());
        host.show_all();
        pane.viewWillAppear();
        testsupport::runLoopUntil([&] { return pane.view().get_mapped(); });
    }

    // The user clicks a check box.
    static void click(Gtk::CheckButton* box) { box->clicked(); }

    EventLog log;
    std::unique_ptr<Trellik> trellik;
    std::unique_ptr<SettingsModelParts> parts;
    std::shared_ptr<RecordingWindow> window;
    std::shared_ptr<RecordingWebView> web;
    Gtk::Window host;
};

// The user types a new password into both fields.
void typeNewPassword(const PreferencesPrivacy::Outlets& o, const std::string& password) {
    o.setPasswordTextField->set_text(password);
    o.confirmPasswordTextField->set_text(password);
}

// A launch-at-login manager over its own settings whose login item registers only when allowed.
struct LaunchAtLogin {
    fs::path file = fs::path(g_get_tmp_dir()) / "launch-defaults.plist";
    bool registrationWorks = true;
    platform::UserDefaults settings{(fs::remove(file), file)};
    tovak::WQLaunchAtLoginManager manager{settings, [this](const std::string&, bool enabled) {
                                              return !enabled || registrationWorks;
                                          }};
    LaunchAtLogin() { manager.setLaunchAtLoginHelperBundleId("net.vantreo.mac.WhatsApp-Helper"); }
};

}  // namespace

// --- General ---

TEST_F(PreferencesTest, GeneralShowsTheStoredSettingsAndFillingWritesNothing) {
    store(keys::doNotDisturbEnabled, false);
    store(keys::desktopNotificationsEnabled, true);
    store(keys::menuBarNotificationsEnabeld, false);
    store(keys::dockIconNotificationsEnabeld, true);
    store(keys::desktopNotificationsShowSender, true);  // the picture box follows it while its own key is unset
    store(keys::desktopNotificationsShowMessagePreview, false);
    store(keys::desktopNotificationsPlayAudio, true);
    store(keys::showMenuBarIcon, true);
    store(keys::showDockIcon, false);
    defaults().setInteger(std::string(keys::returnKeyAction), 2);
    // The window follows the launcher-icon setting, stored here as another process would.
    log.events.clear();
    LaunchAtLogin launch;
    PreferencesGeneral pane(*trellik, launch.manager);
    present(pane);
    const auto& o = pane.outlets();

    EXPECT_FALSE(o.doNotDisturbSwitch->checked());
    EXPECT_EQ(pane.doNotDisturbImageName(), "DoNotDisturbBW");
    EXPECT_TRUE(o.desktopNotificationButton->get_active());
    EXPECT_FALSE(o.menuBarNotificationButton->get_active());
    EXPECT_TRUE(o.dockIconNotificationButton->get_active());
    EXPECT_TRUE(o.desktopNotificationShowSenderButton->get_active());
    EXPECT_TRUE(o.desktopNotificationShowSenderPictureButton->get_active());
    EXPECT_FALSE(o.desktopNotificationShowMessagePreviewButton->get_active());
    EXPECT_TRUE(o.desktopNotificationPlayAudioButton->get_active());
    EXPECT_FALSE(o.launchAtLoginButton->get_active());
    EXPECT_TRUE(o.showMenuBarIconButton->get_active());
    EXPECT_FALSE(o.showDockIconButton->get_active());
    EXPECT_EQ(o.returnKeyActionButton->get_active_id(), "2");
    EXPECT_EQ(o.returnKeyActionButton->get_active_text(), "New line");
    EXPECT_TRUE(o.checkForUpdateButton->get_visible());

    // Shown again (as the pane comes on screen) it writes nothing back.
    pane.fillControls();
    EXPECT_FALSE(defaults().object(std::string(keys::desktopNotificationsShowSenderImage)))
        << "the picture box showed its fallback without storing it";
    EXPECT_TRUE(log.events.empty()) << "no setter ran: " << (log.events.empty() ? "" : log.events.front());

    // Each box follows its own setting, changed elsewhere, and the picture box its fallback;
    // none of that writes either.
    store(keys::dockIconNotificationsEnabeld, false);
    EXPECT_FALSE(o.dockIconNotificationButton->get_active());
    store(keys::desktopNotificationsShowSender, false);
    EXPECT_FALSE(o.desktopNotificationShowSenderPictureButton->get_active());
    EXPECT_FALSE(defaults().object(std::string(keys::desktopNotificationsShowSenderImage)));
    EXPECT_TRUE(log.events.empty());

    // The return-key list: "Send message" (1), then "New line" (2).
    EXPECT_EQ(o.returnKeyActionButton->get_model()->children().size(), 2u);
    o.returnKeyActionButton->set_active_id("1");
    EXPECT_EQ(defaults().integerForKey(std::string(keys::returnKeyAction)), 1);

    // Changed while the pane is hidden, a setting shows when it comes back.
    pane.viewDidDisappear();
    trellik->setShowDockIcon(true);
    pane.viewWillAppear();
    EXPECT_TRUE(o.showDockIconButton->get_active());
}

TEST_F(PreferencesTest, GeneralControlsEachWriteTheirOwnSetting) {
    LaunchAtLogin launch;
    int quits = 0, updateChecks = 0, supports = 0;
    PreferencesGeneral pane(*trellik, launch.manager,
                            {[&] { ++quits; }, [&] { ++updateChecks; }, [&] { ++supports; }});
    present(pane);
    const auto& o = pane.outlets();
    struct Case {
        Gtk::CheckButton* box;
        std::string_view key;
        const char* setterEvent;  // the delegate call a settings-model setter makes, or none
    } cases[] = {
        {o.desktopNotificationButton, keys::desktopNotificationsEnabled, nullptr},
        {o.menuBarNotificationButton, keys::menuBarNotificationsEnabeld, nullptr},
        {o.dockIconNotificationButton, keys::dockIconNotificationsEnabeld, nullptr},
        {o.desktopNotificationShowSenderButton, keys::desktopNotificationsShowSender, nullptr},
        {o.desktopNotificationShowSenderPictureButton, keys::desktopNotificationsShowSenderImage, nullptr},
        {o.desktopNotificationShowMessagePreviewButton, keys::desktopNotificationsShowMessagePreview, nullptr},
        {o.desktopNotificationPlayAudioButton, keys::desktopNotificationsPlayAudio, nullptr},
        {o.showDockIconButton, keys::showDockIcon, "window.willChange(0,1)"},
        {o.menuBarCountButton, keys::menuBarShowsUnreadCount, nullptr},
        {o.startHiddenButton, keys::startHidden, nullptr},
        {o.spellCheckingButton, keys::spellCheckingEnabled, nullptr},
        {o.downloadsAskButton, keys::downloadsAskWhereToSave, nullptr},
    };
    for (const auto& c : cases) {
        const bool before = c.box->get_active();
        log.events.clear();
        click(c.box);
        EXPECT_EQ(stored(c.key), !before) << c.key;
        click(c.box);
        EXPECT_EQ(stored(c.key), before) << c.key;
        if (c.setterEvent) {
            EXPECT_NE(std::find(log.events.begin(), log.events.end(), c.setterEvent), log.events.end()) << c.key;
        }
    }

    // Do-not-disturb through the switch, as the user toggles it: stored (the page follows the key,
    // no setter tells it), and the pane shows the coloured picture.
    log.events.clear();
    o.doNotDisturbSwitch->setCheckedByUser(true);
    EXPECT_TRUE(stored(keys::doNotDisturbEnabled));
    EXPECT_EQ(log.events, std::vector<std::string>{});
    EXPECT_EQ(pane.doNotDisturbImageName(), "DoNotDisturbColor");

    // Launch at login: the box shows what the manager reached.
    click(o.launchAtLoginButton);
    EXPECT_TRUE(launch.manager.launchAtLogin());
    EXPECT_TRUE(o.launchAtLoginButton->get_active());
    click(o.launchAtLoginButton);
    EXPECT_FALSE(o.launchAtLoginButton->get_active());
    launch.registrationWorks = false;
    click(o.launchAtLoginButton);
    EXPECT_FALSE(launch.manager.launchAtLogin());
    EXPECT_FALSE(o.launchAtLoginButton->get_active()) << "a failed registration leaves the box off";

    o.closeAppButton->clicked();
    o.checkForUpdateButton->clicked();
    o.supportButton->clicked();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(updateChecks, 1);
    EXPECT_EQ(supports, 1);

    // The global shortcut's recorder sits in its container, and stays with the shortcut when
    // the pane goes.
    ASSERT_TRUE(WQShortcut::of(*trellik));
    auto& recorder = WQShortcut::of(*trellik)->shortcutView();
    EXPECT_EQ(recorder.get_parent(), o.shortcutContainerView);
}

// Spelling: one box per dictionary installed (listed off the main thread as the pane comes on
// screen), the system's language checked while none is chosen, any number of languages, never
// none (the checking itself has its own box); the package to install is named by language.
TEST_F(PreferencesTest, GeneralChoosesTheSpellingLanguagesAmongTheDictionariesInstalled) {
    // A dictionary of the user's own beside the system's English.
    const auto folder = fs::path(g_get_user_config_dir()) / "enchant" / "hunspell";
    fs::create_directories(folder);
    std::ofstream(folder / "la_VA.aff") << "SET UTF-8\n";
    std::ofstream(folder / "la_VA.dic") << "1\nsalve\n";
    g_setenv("LANGUAGE", "en_GB", TRUE);  // served by the English of another region
    LaunchAtLogin launch;
    PreferencesGeneral pane(*trellik, launch.manager);
    present(pane);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return pane.dictionariesListed(); }));
    const auto& o = pane.outlets();
    auto box = [&](const std::string& tag) -> Gtk::CheckButton* {
        for (const auto& [language, button] : pane.spellingLanguageButtons())
            if (language == tag) return button;
        return nullptr;
    };
    ASSERT_TRUE(box("en_US"));
    ASSERT_TRUE(box("la_VA"));
    // Named for a person, the tag beside it.
    EXPECT_EQ(box("en_US")->get_label(), "English (US)");
    EXPECT_EQ(box("la_VA")->get_label(), "Latin (VA)");
    EXPECT_EQ(box("la_VA")->get_tooltip_text(), "la_VA");
    EXPECT_FALSE(o.noDictionaryLabel->get_visible());
    EXPECT_TRUE(box("en_US")->get_active());
    EXPECT_FALSE(box("la_VA")->get_active());
    EXPECT_TRUE(trellik->settings().spellCheckingLanguages.get().empty()) << "showing chose nothing";

    click(box("la_VA"));
    EXPECT_EQ(trellik->settings().spellCheckingLanguages.get(), (std::vector<std::string>{"en_US", "la_VA"}));
    click(box("en_US"));
    EXPECT_EQ(trellik->settings().spellCheckingLanguages.get(), std::vector<std::string>{"la_VA"});
    EXPECT_FALSE(box("en_US")->get_active());
    click(box("la_VA"));  // the last one stays
    EXPECT_TRUE(box("la_VA")->get_active());
    EXPECT_EQ(trellik->settings().spellCheckingLanguages.get(), std::vector<std::string>{"la_VA"});
    // Chosen elsewhere, shown here.
    trellik->settings().spellCheckingLanguages.set({"en_US"});
    EXPECT_TRUE(box("en_US")->get_active());
    EXPECT_FALSE(box("la_VA")->get_active());

    EXPECT_TRUE(o.spellingLanguagesBox->get_sensitive());
    click(o.spellCheckingButton);
    EXPECT_FALSE(trellik->settings().spellCheckingEnabled.get());
    EXPECT_FALSE(o.spellingLanguagesBox->get_sensitive());
    g_unsetenv("LANGUAGE");

    // No dictionary for the system's language, and none chosen: spelling would be checked in
    // nothing, and the pane says what to install, until a language is chosen.
    trellik->settings().spellCheckingEnabled.set(true);
    trellik->settings().spellCheckingLanguages.set({});
    g_setenv("LANGUAGE", "de_DE", TRUE);
    {
        PreferencesGeneral german(*trellik, launch.manager);
        present(german);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return german.dictionariesListed(); }));
        const auto& note = *german.outlets().noDictionaryLabel;
        EXPECT_TRUE(note.get_visible());
        const std::string text = note.get_text();
        EXPECT_NE(text.find("hunspell-de-de"), std::string::npos) << text;
        trellik->settings().spellCheckingLanguages.set({"en_US"});
        EXPECT_FALSE(note.get_visible());
    }
    g_unsetenv("LANGUAGE");

    for (auto [tag, package] : {std::pair{"de_AT", "hunspell-de-at"}, {"de_LU", "hunspell-de-de"}, {"pt_BR", "hunspell-pt-br"},
                                {"fr_BE", "hunspell-fr"}, {"ar_EG", "hunspell-ar"}, {"hi_IN", "hunspell-hi"},
                                {"es_MX", "hunspell-es"}, {"en", "hunspell-en-us"}, {"tlh", "hunspell-en-us"}})
        EXPECT_EQ(platform::spellingDictionaryPackage(tag), package) << tag;
}

// Downloads: the folder is used only while the panel does not ask; it shows the folder in
// effect (the user's download folder until one is chosen) and the one chosen elsewhere.
TEST_F(PreferencesTest, GeneralChoosesWhereDownloadsGo) {
    LaunchAtLogin launch;
    PreferencesGeneral pane(*trellik, launch.manager);
    present(pane);
    const auto& o = pane.outlets();
    const auto current = [&] { return std::string(o.downloadsFolderButton->get_filename()); };
    EXPECT_TRUE(o.downloadsAskButton->get_active());
    EXPECT_FALSE(o.downloadsFolderButton->get_sensitive());
    click(o.downloadsAskButton);
    EXPECT_FALSE(trellik->settings().downloadsAskWhereToSave.get());
    EXPECT_TRUE(o.downloadsFolderButton->get_sensitive());
    const fs::path chosen = fs::path(g_get_tmp_dir()) / "chosen-downloads";
    fs::create_directories(chosen);
    trellik->settings().downloadsFolder.set(chosen.string());
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return current() == chosen.string(); })) << current();
    // The user picks a folder in the button's dialog.
    const fs::path picked = fs::path(g_get_tmp_dir()) / "picked-downloads";
    fs::create_directories(picked);
    o.downloadsFolderButton->set_filename(picked.string());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return current() == picked.string(); }));
    g_signal_emit_by_name(o.downloadsFolderButton->gobj(), "file-set");
    EXPECT_EQ(trellik->settings().downloadsFolder.get(), picked.string());
}

TEST_F(PreferencesTest, GeneralGreysOutWhatCannotApply) {
    LaunchAtLogin launch;
    PreferencesGeneral pane(*trellik, launch.manager);
    present(pane);
    const auto& o = pane.outlets();
    const std::vector<Gtk::CheckButton*> details{o.desktopNotificationShowSenderButton,
                                                 o.desktopNotificationShowSenderPictureButton,
                                                 o.desktopNotificationShowMessagePreviewButton,
                                                 o.desktopNotificationPlayAudioButton};
    auto allSensitive = [](const std::vector<Gtk::CheckButton*>& boxes, bool sensitive) {
        for (auto* box : boxes)
            if (box->get_sensitive() != sensitive) return false;
        return true;
    };

    // Defaults: everything usable.
    EXPECT_TRUE(allSensitive(details, true));
    EXPECT_TRUE(o.menuBarNotificationButton->get_sensitive() && o.dockIconNotificationButton->get_sensitive());

    // Desktop notifications off: the four details grey, the counts stay.
    click(o.desktopNotificationButton);
    EXPECT_TRUE(allSensitive(details, false));
    EXPECT_TRUE(o.desktopNotificationButton->get_sensitive());
    EXPECT_TRUE(o.menuBarNotificationButton->get_sensitive() && o.dockIconNotificationButton->get_sensitive());
    click(o.desktopNotificationButton);
    EXPECT_TRUE(allSensitive(details, true));

    // Do-not-disturb: all seven notification boxes grey, keeping their states.
    const bool senderShown = o.desktopNotificationShowSenderButton->get_active();
    trellik->setDoNotDisturbEnabled(true);
    EXPECT_TRUE(allSensitive(details, false));
    EXPECT_FALSE(o.desktopNotificationButton->get_sensitive() || o.menuBarNotificationButton->get_sensitive() ||
                 o.dockIconNotificationButton->get_sensitive());
    EXPECT_EQ(o.desktopNotificationShowSenderButton->get_active(), senderShown);
    trellik->setDoNotDisturbEnabled(false);

    // Hiding the tray icon greys its count and keeps the taskbar entry from going too.
    click(o.showMenuBarIconButton);
    EXPECT_FALSE(stored(keys::showMenuBarIcon));
    EXPECT_FALSE(o.menuBarNotificationButton->get_sensitive());
    EXPECT_FALSE(o.showDockIconButton->get_sensitive());
    EXPECT_TRUE(o.showMenuBarIconButton->get_sensitive());
    // Even a toggle that got past the grey-out could not hide both.
    o.showDockIconButton->set_active(false);
    EXPECT_TRUE(stored(keys::showDockIcon)) << "both icons hidden is impossible";
    EXPECT_TRUE(o.showDockIconButton->get_active());
    click(o.showMenuBarIconButton);
    EXPECT_TRUE(o.showDockIconButton->get_sensitive());
}

// A run that cannot be started at login (a development run) shows launch at login greyed, with
// the reason under it; a click that got past the grey-out changes nothing.
TEST_F(PreferencesTest, GeneralSaysWhyThisRunCannotStartAtLogin) {
    LaunchAtLogin launch;
    PreferencesGeneral usable(*trellik, launch.manager);
    present(usable);
    EXPECT_TRUE(usable.outlets().launchAtLoginButton->get_sensitive());
    EXPECT_FALSE(usable.outlets().launchAtLoginUnavailableLabel->get_visible());
    host.remove();

    launch.manager.setLoginItemUnavailableReason("Not available in this development run.");
    PreferencesGeneral pane(*trellik, launch.manager);
    present(pane);
    const auto& o = pane.outlets();
    EXPECT_FALSE(o.launchAtLoginButton->get_sensitive());
    EXPECT_TRUE(o.launchAtLoginUnavailableLabel->get_visible());
    EXPECT_EQ(o.launchAtLoginUnavailableLabel->get_text(), "Not available in this development run.");
    o.launchAtLoginButton->set_active(true);
    EXPECT_FALSE(o.launchAtLoginButton->get_active()) << "shows the stored choice again";
    EXPECT_FALSE(launch.manager.launchAtLogin());
}

// --- Privacy ---

namespace {

// Answers the fingerprint question at once with what the test says.
struct TouchID {
    bool supported = false;
    int questions = 0;
    PreferencesPrivacy::Services services() {
        return {[this](std::function<void(bool)> answer) {
            ++questions;
            answer(supported);
        }};
    }
};

bool waitFor(const std::function<bool()>& condition) { return testsupport::runLoopUntil(condition, 10); }

}  // namespace

TEST_F(PreferencesTest, PrivacyShowsTheStoredSettingsAndGreysOutByItsRules) {
    store(keys::privacyModeEnabled, false);
    store(keys::privacyDesktopNotificationsShowSender, true);
    defaults().setInteger(std::string(keys::privacyLockAfter), 1800);
    defaults().setDouble(std::string(keys::privacyStealthModeAlpha), 0.7);
    TouchID touchID;
    PreferencesPrivacy pane(*trellik, parts->privacyLock, touchID.services());
    present(pane);
    const auto& o = pane.outlets();

    EXPECT_FALSE(o.privacyEnableSwitch->checked());
    EXPECT_EQ(pane.privacyImageName(), PreferencesPrivacy::unlockedImage);
    EXPECT_EQ(o.lockAfterPopUpButton->get_active_id(), "1800");
    EXPECT_EQ(o.lockAfterPopUpButton->get_active_text(), "30 minutes");
    EXPECT_TRUE(o.privacyDesktopNotificationShowSenderPictureButton->get_active()) << "follows the sender box";
    EXPECT_NEAR(o.privacyStealthModeSlider->get_value(), 0.7, 1e-9);
    EXPECT_FALSE(o.privacyStealthModeEnabledSwitch->checked());
    EXPECT_EQ(touchID.questions, 1) << "asked as the pane appears";
    EXPECT_TRUE(log.events.empty()) << "filling wrote nothing";
    EXPECT_FALSE(defaults().object(std::string(keys::privacyDesktopNotificationsShowSenderImage)));

    // Privacy off: its dependent controls grey; stealth mode never.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
             o.lockAfterPopUpButton, o.privacyResetPasswordButton, o.privacyDesktopNotificationButton,
             o.privacyEnableTouchIDButton, o.privacyDesktopNotificationShowSenderButton,
             o.privacyMenuBarNotificationButton, o.privacyDockIconNotificationButton})
        EXPECT_FALSE(w->get_sensitive());
    EXPECT_TRUE(o.privacyStealthModeEnabledSwitch->get_sensitive() && o.privacyStealthModeSlider->get_sensitive() &&
                o.privacyShowChatContentMouseOver->get_sensitive());

    store(keys::privacyModeEnabled, true);
    pane.fillControls();
    EXPECT_EQ(pane.privacyImageName(), PreferencesPrivacy::lockedImage);
    EXPECT_TRUE(o.lockAfterPopUpButton->get_sensitive() && o.privacyResetPasswordButton->get_sensitive());
    EXPECT_FALSE(o.privacyEnableTouchIDButton->get_sensitive()) << "no fingerprint reader";
    touchID.supported = true;
    pane.viewWillAppear();
    EXPECT_TRUE(o.privacyEnableTouchIDButton->get_sensitive());

    // Notification details follow the locked-notifications box; the counts follow the icons.
    EXPECT_TRUE(o.privacyDesktopNotificationShowSenderButton->get_sensitive());
    click(o.privacyDesktopNotificationButton);
    EXPECT_FALSE(stored(keys::privacyDesktopNotificationsEnabled));
    EXPECT_FALSE(o.privacyDesktopNotificationShowSenderButton->get_sensitive());
    EXPECT_FALSE(o.privacyDesktopNotificationPlayAudioButton->get_sensitive());
    trellik->setShowMenuBarIcon(false);
    EXPECT_FALSE(o.privacyMenuBarNotificationButton->get_sensitive());
    EXPECT_TRUE(o.privacyDockIconNotificationButton->get_sensitive());
}

// On a machine without fprintd, "Unlock with a fingerprint" cannot be used: it shows off, greyed,
// and says why (to the eye and to a screen reader), whatever was stored; with a reader that has an
// enrolled finger it shows the stored choice again, which was kept meanwhile.
TEST_F(PreferencesTest, TheFingerprintBoxSaysWhyItCannotBeUsedWithoutAReader) {
    setenv("PARLIVO_FPRINT_BUS", "session", 1);  // where the tests' fprintd stands (none yet)
    store(keys::privacyModeEnabled, true);
    store(keys::privacyModeTouchIDEnabled, true);
    auto answered = [](PreferencesPrivacy& pane, bool available) {
        const auto& o = pane.outlets();
        return waitFor([&] { return o.privacyEnableTouchIDButton->get_sensitive() == available &&
                                    o.privacyTouchIDUnavailableLabel->get_visible() == !available; });
    };
    {
        PreferencesPrivacy pane(*trellik, parts->privacyLock);
        present(pane);
        const auto& o = pane.outlets();
        ASSERT_TRUE(answered(pane, false));
        EXPECT_FALSE(o.privacyEnableTouchIDButton->get_active());
        EXPECT_TRUE(o.privacyTouchIDUnavailableLabel->get_mapped());
        const std::string why = o.privacyTouchIDUnavailableLabel->get_text();
        EXPECT_EQ(why, "No fingerprint reader with an enrolled finger was found.");
        EXPECT_EQ(o.privacyEnableTouchIDButton->get_tooltip_text(), why);
        EXPECT_EQ(o.privacyEnableTouchIDButton->get_accessible()->get_description(), why);
        EXPECT_TRUE(stored(keys::privacyModeTouchIDEnabled)) << "the choice is kept";
    }

    testsupport::FakeFprintd fprintd;
    ASSERT_TRUE(fprintd.start());
    PreferencesPrivacy pane(*trellik, parts->privacyLock);
    present(pane);
    const auto& o = pane.outlets();
    ASSERT_TRUE(answered(pane, true));
    EXPECT_TRUE(o.privacyEnableTouchIDButton->get_active());
    EXPECT_FALSE(o.privacyEnableTouchIDButton->get_has_tooltip());
    EXPECT_EQ(o.privacyEnableTouchIDButton->get_accessible()->get_description(), "");
}

TEST_F(PreferencesTest, PrivacyControlsEachWriteTheirOwnSetting) {
    store(keys::privacyModeEnabled, true);
    TouchID touchID{true};
    PreferencesPrivacy pane(*trellik, parts->privacyLock, touchID.services());
    present(pane);
    const auto& o = pane.outlets();
    struct Case {
        Gtk::CheckButton* box;
        std::string_view key;
    } cases[] = {
        {o.privacyEnableTouchIDButton, keys::privacyModeTouchIDEnabled},
        {o.privacyDesktopNotificationShowSenderButton, keys::privacyDesktopNotificationsShowSender},
        {o.privacyDesktopNotificationShowSenderPictureButton, keys::privacyDesktopNotificationsShowSenderImage},
        {o.privacyDesktopNotificationShowMessagePreviewButton, keys::privacyDesktopNotificationsShowPreview},
        {o.privacyDesktopNotificationPlayAudioButton, keys::privacyDesktopNotificationsPlayAudio},
        {o.privacyMenuBarNotificationButton, keys::privacyMenuBarNotification},
        {o.privacyDockIconNotificationButton, keys::privacyDockIconNotification},
        {o.privacyShowChatContentMouseOver, keys::privacyStealthModeShowContentOnMouseOver},
        {o.privacyDesktopNotificationButton, keys::privacyDesktopNotificationsEnabled},
    };
    for (const auto& c : cases) {
        const bool before = c.box->get_active();
        click(c.box);
        EXPECT_EQ(stored(c.key), !before) << c.key;
        click(c.box);
        EXPECT_EQ(stored(c.key), before) << c.key;
    }

    o.lockAfterPopUpButton->set_active_id("60");
    EXPECT_EQ(defaults().integerForKey(std::string(keys::privacyLockAfter)), 60);
    EXPECT_TRUE(idleTimer().isRunning());

    log.events.clear();
    o.privacyStealthModeSlider->set_value(0.35);
    EXPECT_NEAR(defaults().doubleForKey(std::string(keys::privacyStealthModeAlpha)), 0.35, 1e-9);
    EXPECT_TRUE(trellik->privacyStealthModeActive()) << "a new opacity switches stealth mode on";

    o.privacyStealthModeEnabledSwitch->setCheckedByUser(false);
    EXPECT_FALSE(trellik->privacyStealthModeActive());
    o.privacyStealthModeEnabledSwitch->setCheckedByUser(true);
    EXPECT_TRUE(trellik->privacyStealthModeActive());
    EXPECT_TRUE(o.privacyStealthModeEnabledSwitch->checked());
}

TEST_F(PreferencesTest, PrivacyGoesOnOnlyThroughAConfirmedPassword) {
    TouchID touchID;
    PreferencesPrivacy pane(*trellik, parts->privacyLock, touchID.services());
    present(pane);
    const auto& o = pane.outlets();

    // Switched on, then cancelled: nothing stored, the switch back off.
    o.privacyEnableSwitch->setCheckedByUser(true);
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::newPassword);
    EXPECT_EQ(o.paneView->get_visible_child(), o.setPasswordView);
    EXPECT_FALSE(stored(keys::privacyModeEnabled)) << "not before a password is confirmed";
    o.setPasswordTextField->set_text("typed");
    o.confirmPasswordTextField->set_text("typed");
    o.showNewPasswordButton->set_active(true);
    o.setPasswordCancelButton->clicked();
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::none);
    EXPECT_FALSE(o.privacyEnableSwitch->checked());
    EXPECT_FALSE(stored(keys::privacyModeEnabled));
    EXPECT_FALSE(defaults().object(kPasswordKey));
    EXPECT_FALSE(idleTimer().isRunning());
    EXPECT_TRUE(o.setPasswordTextField->get_text().empty()) << "the typed text does not stay";
    EXPECT_TRUE(o.confirmPasswordTextField->get_text().empty());
    EXPECT_FALSE(o.setPasswordTextField->get_visibility()) << "shown text goes hidden again";

    // Switched on with nothing typed: "Set Password" waits for a password typed twice alike, and
    // Return in an empty field sets nothing.
    o.privacyEnableSwitch->setCheckedByUser(true);
    EXPECT_FALSE(o.setPasswordDoneButton->get_sensitive());
    o.setPasswordTextField->activate();
    o.confirmPasswordTextField->activate();
    o.setPasswordDoneButton->clicked();
    EXPECT_FALSE(pane.isBusy());
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::newPassword);
    testsupport::drainMainQueue();
    EXPECT_FALSE(stored(keys::privacyModeEnabled));
    EXPECT_FALSE(defaults().object(kPasswordKey));
    o.setPasswordTextField->set_text("x");
    EXPECT_FALSE(o.setPasswordDoneButton->get_sensitive()) << "typed once is not enough";
    o.confirmPasswordTextField->set_text("x");
    EXPECT_TRUE(o.setPasswordDoneButton->get_sensitive());
    o.setPasswordTextField->set_text("");
    EXPECT_FALSE(o.setPasswordDoneButton->get_sensitive());

    // A typo in the second field: said once it cannot match by typing on, and nothing is set;
    // "Show password" shows both as typed.
    o.setPasswordTextField->set_text("s3cret");
    o.setPasswordTextField->activate();
    EXPECT_TRUE(o.confirmPasswordTextField->is_focus()) << "Return goes on to the second field";
    o.confirmPasswordTextField->set_text("s3c");
    EXPECT_FALSE(o.passwordsDifferLabel->get_visible()) << "not while it is still being typed";
    o.confirmPasswordTextField->set_text("s3cx");
    EXPECT_TRUE(o.passwordsDifferLabel->get_visible());
    EXPECT_FALSE(o.setPasswordDoneButton->get_sensitive());
    o.confirmPasswordTextField->activate();
    EXPECT_FALSE(pane.isBusy());
    EXPECT_FALSE(o.setPasswordTextField->get_visibility());
    o.showNewPasswordButton->set_active(true);
    EXPECT_TRUE(o.setPasswordTextField->get_visibility() && o.confirmPasswordTextField->get_visibility());
    o.showNewPasswordButton->set_active(false);
    EXPECT_FALSE(o.setPasswordTextField->get_visibility() || o.confirmPasswordTextField->get_visibility());

    // Typed again alike, and Return pressed.
    o.confirmPasswordTextField->set_text("s3cret");
    EXPECT_FALSE(o.passwordsDifferLabel->get_visible());
    o.confirmPasswordTextField->activate();
    EXPECT_TRUE(pane.isBusy()) << "hashed on a worker while the window goes on";
    EXPECT_FALSE(o.setPasswordDoneButton->get_sensitive());
    ASSERT_TRUE(waitFor([&] { return pane.entry() == PreferencesPrivacy::Entry::none; }));
    EXPECT_TRUE(stored(keys::privacyModeEnabled));
    EXPECT_TRUE(o.privacyEnableSwitch->checked());
    EXPECT_EQ(pane.privacyImageName(), PreferencesPrivacy::lockedImage);
    EXPECT_TRUE(o.lockAfterPopUpButton->get_sensitive());
    EXPECT_TRUE(idleTimer().isRunning());
    const auto record = defaults().stringForKey(kPasswordKey);
    ASSERT_TRUE(record);
    EXPECT_TRUE(WQPasswordHandler::parseRecord(*record)) << "the salted form";
    EXPECT_EQ(WQPasswordHandler::verify("s3cret", *record), WQPasswordHandler::Verdict::match);
}

TEST_F(PreferencesTest, PrivacyAsksForThePasswordInForceBeforeChangingItOrSwitchingOff) {
    TouchID touchID;
    PreferencesPrivacy pane(*trellik, parts->privacyLock, touchID.services());
    present(pane);
    const auto& o = pane.outlets();
    // Privacy on with the password "old".
    o.privacyEnableSwitch->setCheckedByUser(true);
    typeNewPassword(o, "old");
    o.setPasswordDoneButton->clicked();
    ASSERT_TRUE(waitFor([&] { return pane.entry() == PreferencesPrivacy::Entry::none; }));
    ASSERT_TRUE(stored(keys::privacyModeEnabled));
    const auto oldRecord = defaults().stringForKey(kPasswordKey);

    auto answerCurrent = [&](const std::string& password) {
        o.currentPasswordTextField->set_text(password);
        o.verifyPasswordDoneButton->clicked();
        EXPECT_TRUE(pane.isBusy());
        return waitFor([&] { return !pane.isBusy(); });
    };

    // Switching off: the current password first; an empty answer is none, a wrong one changes
    // nothing.
    o.privacyEnableSwitch->setCheckedByUser(false);
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::currentPassword);
    EXPECT_EQ(o.paneView->get_visible_child(), o.verifyPasswordView);
    EXPECT_FALSE(o.verifyPasswordDoneButton->get_sensitive());
    o.currentPasswordTextField->activate();
    EXPECT_FALSE(pane.isBusy());
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::currentPassword);
    ASSERT_TRUE(answerCurrent("guess"));
    EXPECT_TRUE(o.wrongPasswordLabel->get_visible());
    EXPECT_TRUE(stored(keys::privacyModeEnabled));
    o.verifyPasswordCancelButton->clicked();
    EXPECT_TRUE(o.privacyEnableSwitch->checked()) << "cancelled: the switch shows privacy on again";
    EXPECT_TRUE(stored(keys::privacyModeEnabled));

    // Changing the password: the current one, then the new one.
    o.privacyResetPasswordButton->clicked();
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::currentPassword);
    EXPECT_FALSE(o.wrongPasswordLabel->get_visible());
    ASSERT_TRUE(answerCurrent("old"));
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::newPassword);
    EXPECT_EQ(defaults().stringForKey(kPasswordKey), oldRecord) << "nothing changed yet";
    typeNewPassword(o, "new");
    o.confirmPasswordTextField->activate();
    ASSERT_TRUE(waitFor([&] { return pane.entry() == PreferencesPrivacy::Entry::none; }));
    const auto newRecord = defaults().stringForKey(kPasswordKey).value_or("");
    EXPECT_EQ(WQPasswordHandler::verify("new", newRecord), WQPasswordHandler::Verdict::match);
    EXPECT_TRUE(stored(keys::privacyModeEnabled)) << "privacy stays on";

    // Switching off with the right password: off, the timer stops, the record stays.
    o.privacyEnableSwitch->setCheckedByUser(false);
    ASSERT_TRUE(answerCurrent("new"));
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::none);
    EXPECT_FALSE(stored(keys::privacyModeEnabled));
    EXPECT_FALSE(o.privacyEnableSwitch->checked());
    EXPECT_FALSE(idleTimer().isRunning());
    EXPECT_FALSE(o.lockAfterPopUpButton->get_sensitive());
    EXPECT_EQ(defaults().stringForKey(kPasswordKey), newRecord);

    // With privacy off, the stale record guards nothing: switching on just asks for a new one.
    o.privacyEnableSwitch->setCheckedByUser(true);
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::newPassword);
}

TEST_F(PreferencesTest, PrivacyPaneIsInertWhileLocked) {
    TouchID touchID{true};
    PreferencesPrivacy pane(*trellik, parts->privacyLock, touchID.services());
    present(pane);
    const auto& o = pane.outlets();
    o.privacyEnableSwitch->setCheckedByUser(true);
    typeNewPassword(o, "pw");
    o.confirmPasswordTextField->activate();
    ASSERT_TRUE(waitFor([&] { return pane.entry() == PreferencesPrivacy::Entry::none; }));

    // An entry is open when the lock engages: it closes, and nothing can be touched.
    o.privacyResetPasswordButton->clicked();
    ASSERT_EQ(pane.entry(), PreferencesPrivacy::Entry::currentPassword);
    o.currentPasswordTextField->set_text("pw");
    parts->privacyLock.setPrivacyLockdown(true);
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::none);
    EXPECT_TRUE(o.currentPasswordTextField->get_text().empty());
    EXPECT_FALSE(o.paneView->get_sensitive());
    EXPECT_FALSE(o.privacyEnableSwitch->is_sensitive());

    const std::string record = defaults().stringForKey(kPasswordKey).value_or("");
    const double alpha = defaults().doubleForKey(std::string(keys::privacyStealthModeAlpha));
    EXPECT_FALSE(o.privacyEnableSwitch->setCheckedByUser(false)) << "the switch refuses";
    EXPECT_FALSE(o.privacyStealthModeEnabledSwitch->setCheckedByUser(true));
    // Even what reaches the pane's actions and controls directly writes nothing.
    pane.buttonClicked(o.privacyResetPasswordButton);
    EXPECT_EQ(pane.entry(), PreferencesPrivacy::Entry::none);
    pane.privacyEnabledSwitched(*o.privacyEnableSwitch);
    o.privacyStealthModeSlider->set_value(alpha > 0.5 ? 0.1 : 0.9);
    click(o.privacyDesktopNotificationButton);
    EXPECT_TRUE(o.privacyDesktopNotificationButton->get_active()) << "the box shows the stored state again";
    EXPECT_NEAR(o.privacyStealthModeSlider->get_value(), alpha, 1e-9);
    EXPECT_TRUE(stored(keys::privacyModeEnabled));
    EXPECT_TRUE(stored(keys::privacyDesktopNotificationsEnabled));
    EXPECT_EQ(defaults().doubleForKey(std::string(keys::privacyStealthModeAlpha)), alpha);
    EXPECT_EQ(defaults().stringForKey(kPasswordKey), record);

    parts->privacyLock.setPrivacyLockdown(false);
    EXPECT_TRUE(o.paneView->get_sensitive());
    EXPECT_TRUE(o.privacyEnableSwitch->is_sensitive());
}

// --- Wallpaper ---

TEST_F(PreferencesTest, AWallpaperThatCannotBeConvertedKeepsTheOldOne) {
    const fs::path file = tovak::WQDirectory::userContentDirectory() / "wallpaper.jpg";
    auto storeAndWait = [&](Glib::RefPtr<const Gdk::Pixbuf> image) {
        std::optional<bool> result;
        storeWallpaper(parts->wallpaper, image, [&](bool ok) { result = ok; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(false);
    };
    auto picture = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 32, 24);
    picture->fill(0x3366ccff);
    EXPECT_TRUE(storeAndWait(picture));
    std::string old;
    {
        std::ifstream in(file, std::ios::binary);
        old.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(old.size(), 2u);
    EXPECT_EQ(old.substr(0, 2), "\xFF\xD8") << "stored as JPEG";
    EXPECT_NE(std::find(log.events.begin(), log.events.end(), "web.updateWallpaper"), log.events.end());

    // Wider than JPEG allows: the conversion fails, and the old file stays as it was.
    log.events.clear();
    EXPECT_FALSE(storeAndWait(Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 65536, 1)));
    std::string now;
    {
        std::ifstream in(file, std::ios::binary);
        now.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(now, old);
    EXPECT_TRUE(log.events.empty()) << "the page is not told of a change that did not happen";

    // No picture (the well was emptied): the stored wallpaper goes.
    EXPECT_TRUE(storeAndWait({}));
    EXPECT_FALSE(fs::exists(file));
}
