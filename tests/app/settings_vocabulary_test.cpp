// The shared vocabulary: enum raw values and their readers, the visual style's words, that no two
// constants share a key or a notification name, and the settings object's keys: each tells its
// own followers, and only the model writes its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <glib.h>

#include "platform/foundation/UserDefaults.h"
#include "app/settings/Enums.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "app/settings/Settings.h"

using namespace parlivo;

// fromRaw yields an empty result for any raw value that names no case; 0, 59, 120, -60 and 7200
// sit around or between the five accepted values, and each must be refused.
TEST(SettingsEnums, RawValuesAndCases) {
    EXPECT_EQ(fromRaw<PrivacyTimeInterval>(60), PrivacyTimeInterval::oneMinute);
    EXPECT_EQ(fromRaw<PrivacyTimeInterval>(3600), PrivacyTimeInterval::oneHour);
    for (int raw : {0, 59, 120, -60, 7200}) EXPECT_FALSE(fromRaw<PrivacyTimeInterval>(raw)) << raw;
    // allCases must list the intervals in ascending raw order, 60, 300, 600, 1800, 3600; the
    // lambda maps each case back through rawValue, so this one comparison covers both the order
    // and the values.
    EXPECT_EQ((std::vector<std::int64_t>{60, 300, 600, 1800, 3600}), [] {
        std::vector<std::int64_t> raws;
        for (auto value : allCases<PrivacyTimeInterval>()) raws.push_back(rawValue(value));
        return raws;
    }());

    // VisualStyle accepts exactly 0 through 3, with automatic at 0 and mixed at 3; 4, 7 and -1 are
    // refused, and automatic must come first in allCases.
    EXPECT_EQ(fromRaw<VisualStyle>(0), VisualStyle::automatic);
    EXPECT_EQ(fromRaw<VisualStyle>(3), VisualStyle::mixed);
    for (int raw : {4, 7, -1}) EXPECT_FALSE(fromRaw<VisualStyle>(raw)) << raw;
    EXPECT_EQ(allCases<VisualStyle>().front(), VisualStyle::automatic);

    // WindowMode accepts 1 but not 2, and ReturnKeyAction starts at 1, so a raw 0 yields no case
    // just as 3 does.
    EXPECT_EQ(fromRaw<WindowMode>(1), WindowMode::alwaysOnTop);
    EXPECT_FALSE(fromRaw<WindowMode>(2));
    EXPECT_EQ(fromRaw<ReturnKeyAction>(1), ReturnKeyAction::send);
    EXPECT_EQ(fromRaw<ReturnKeyAction>(2), ReturnKeyAction::newLine);
    EXPECT_FALSE(fromRaw<ReturnKeyAction>(0));
    EXPECT_FALSE(fromRaw<ReturnKeyAction>(3));
    EXPECT_EQ(rawValue(TrellikStatusItemStyle::warning), 2);
    EXPECT_EQ(allCases<NativeAction>().size(), 12u);
    // Each of the twelve NativeAction cases must carry the raw value of its position in allCases,
    // 0 through 11, so a case inserted in the middle shifts every later code; camera at 7 and
    // contact at 11 pin two of them by name.
    for (size_t code = 0; code < allCases<NativeAction>().size(); ++code)
        EXPECT_EQ(rawValue(allCases<NativeAction>()[code]), static_cast<std::int64_t>(code));
    EXPECT_EQ(rawValue(NativeAction::camera), 7);
    EXPECT_EQ(rawValue(NativeAction::contact), 11);
}

TEST(SettingsEnums, VisualStyleWordsAndAppearances) {
    struct Case {
        VisualStyle style;
        bool systemDark;
        std::string_view appearance, word;
    } cases[] = {
        {VisualStyle::automatic, false, "NSAppearanceNameVibrantLight", "Light"},
        {VisualStyle::automatic, true, "NSAppearanceNameVibrantDark", "Dark"},
        {VisualStyle::light, true, "NSAppearanceNameVibrantLight", "Light"},
        {VisualStyle::dark, false, "NSAppearanceNameVibrantDark", "Dark"},
        {VisualStyle::mixed, false, "NSAppearanceNameVibrantDark", "Mixed"},
    };
    // The table covers where systemDark matters: automatic follows it, light and dark ignore it,
    // and mixed takes the dark appearance while keeping its own word "Mixed"; the raw value is
    // streamed so a failure names the style.
    for (const auto& c : cases) {
        EXPECT_EQ(appearance(c.style, c.systemDark), c.appearance) << rawValue(c.style);
        EXPECT_EQ(styleName(c.style, c.systemDark), c.word) << rawValue(c.style);
    }
    // interfaceStyleIsDark compares case-sensitively: only "Dark" counts, while "dark" and an
    // absent value do not.
    EXPECT_TRUE(interfaceStyleIsDark(std::string("Dark")));
    EXPECT_FALSE(interfaceStyleIsDark(std::string("dark")));
    EXPECT_FALSE(interfaceStyleIsDark(std::nullopt));
    EXPECT_EQ(title(VisualStyle::automatic), "Auto");
    // The key text is compared letter for letter, so its spelling must stay exactly as written
    // here.
    EXPECT_EQ(titleKey(VisualStyle::mixed), "VUSIAL_STYLE_MIXED");
}

TEST(SettingsEnums, AStoredInterfaceStyleDecidesAuto) {
    auto& defaults = platform::UserDefaults::standard();
    // The one-argument overloads take the system's darkness from keys::appleInterfaceStyle in the
    // standard defaults: "Dark" makes automatic dark, and "dark" gives Light because the
    // comparison is case-sensitive.
    defaults.setString(std::string(keys::appleInterfaceStyle), "Dark");
    EXPECT_EQ(styleName(VisualStyle::automatic), "Dark");
    EXPECT_EQ(appearance(VisualStyle::automatic), "NSAppearanceNameVibrantDark");
    defaults.setString(std::string(keys::appleInterfaceStyle), "dark");
    EXPECT_EQ(styleName(VisualStyle::automatic), "Light");
    // Removing the key keeps the stored style from leaking into other tests that share the
    // standard defaults.
    defaults.remove(std::string(keys::appleInterfaceStyle));
}

TEST(SettingsVocabulary, NoKeyOrNameIsUsedTwice) {
    const std::string_view keyList[] = {
        keys::doNotDisturbEnabled, keys::desktopNotificationsEnabled, keys::menuBarNotificationsEnabeld,
        keys::dockIconNotificationsEnabeld, keys::desktopNotificationsShowSender,
        keys::desktopNotificationsShowSenderImage, keys::desktopNotificationsShowMessagePreview,
        keys::desktopNotificationsPlayAudio, keys::launchAtLogin, keys::tovakLaunchAtLoginManager,
        keys::showMenuBarIcon, keys::showDockIcon, keys::returnKeyAction, keys::privacyLockdown,
        keys::privacyModeEnabled, keys::privacyModeTouchIDEnabled, keys::privacyLockAfter,
        keys::privacyDesktopNotificationsEnabled, keys::privacyDesktopNotificationsShowSender,
        keys::privacyDesktopNotificationsShowSenderImage, keys::privacyDesktopNotificationsShowPreview,
        keys::privacyDesktopNotificationsPlayAudio, keys::privacyMenuBarNotification,
        keys::privacyDockIconNotification, keys::privacyStealthModeAlpha,
        keys::privacyStealthModeShowContentOnMouseOver, keys::kMonochromeMenuBar, keys::kVisualStyle, keys::kFontSize,
        keys::mainWindowFrame, keys::mainWindowFullScreen, keys::mainWindowIsOnScreen, keys::globalKeyboardShortcut,
        keys::diagnosisUUID, keys::diagnosisLaunchNumber, keys::localWebStore, keys::mediaType,
        keys::notificationSoundFileName, keys::notificationSoundCustomSound, keys::notificationSoundURL,
        keys::userSelectedSoundFileName, keys::tovakLaunchAtLoginManagerLaunchCount,
        keys::tovakLaunchAtLoginShowReminder, keys::tovakWQThemeManagerTheme, keys::appleInterfaceStyle,
        keys::pageMicrophoneAllowed, keys::pageCameraAllowed, keys::privacyUnlockFailures,
        keys::closedToTrayExplained,
    };
    // insert's second member is false when the value is already present, so a repeated key fails
    // on its second occurrence and the message names it; the list has to be extended by hand for
    // each new key.
    std::set<std::string_view> seen;
    for (auto key : keyList) EXPECT_TRUE(seen.insert(key).second) << key;
    EXPECT_EQ(keys::menuBarNotificationsEnabeld, "menuBarNotificationsEnabeld");  // stored spelling

    const std::string_view nameList[] = {names::privacyChanged, names::doNotDisturbModeChanged,
                                         names::stealthModeChanged, names::visualizationStyleChanged,
                                         names::windowModeChanged, names::showAbout, names::didBecomeKeyWindow,
                                         names::notificationWindowDidBecomeKeyAndOrderedFront};
    // Names are checked in their own set, so a key and a notification name with the same text do
    // not fail the test.
    std::set<std::string_view> seenNames;
    for (auto name : nameList) EXPECT_TRUE(seenNames.insert(name).second) << name;
}

namespace {

// The requirement is checked on a const reference, so set must be callable on a const setting with
// a default Value; a type whose set is missing, inaccessible or non-const fails it.
template <class S>
concept WritableByAnyone = requires(const S& setting) { setting.set(typename S::Value{}); };

}  // namespace

TEST(SettingsObject, EachKeyTellsItsOwnFollowersAndOnlyTheModelWritesItsOwnKeys) {
    static_assert(WritableByAnyone<WritableSetting<bool>>);
    // Both checks run at compile time, so giving ModelSetting a usable set makes this file stop
    // compiling rather than fail when run.
    static_assert(!WritableByAnyone<ModelSetting<bool>>, "a key of the model's is written through Trellik's setter");

    // A private file, removed first, gives the store an empty start, so the sender-image key holds
    // no Bool and an earlier run leaves nothing behind.
    const auto file = std::filesystem::path(g_get_tmp_dir()) / "settings-object.plist";
    std::filesystem::remove(file);
    platform::UserDefaults store(file);
    Settings settings(store);
    std::vector<std::string> heard;
    auto picture = settings.desktopNotificationsShowSenderImage.observe([&] { heard.push_back("picture"); });
    auto fontSize = settings.kFontSize.observe([&] { heard.push_back("font size"); });

    // Of these four writes only two may be heard: the sender flag reaches the picture follower
    // through the fallback, the direct store write reaches the font-size follower, and the same
    // key in the standard store and an unrelated key reach no one.
    settings.desktopNotificationsShowSender.set(false);   // the picture's fallback
    store.setInteger(keys::kFontSize, 20);                // any writer of the store
    Settings::standard().store().setInteger(keys::kFontSize, 18);  // another store's key of that name
    settings.desktopNotificationsPlayAudio.set(true);     // another key
    EXPECT_EQ(heard, (std::vector<std::string>{"picture", "font size"}));
    EXPECT_FALSE(settings.desktopNotificationsShowSenderImage.get()) << "holds no Bool: reads its fallback";
    // The 20 written to this store is read back, not the 18 written to the standard store.
    EXPECT_EQ(settings.kFontSize.get(), 20);

    // After the token is reset, the set that follows stores true on the picture key itself, which
    // get then reads in place of its fallback.
    picture.reset();
    settings.desktopNotificationsShowSenderImage.set(true);
    EXPECT_EQ(heard.size(), 2u) << "an ended observation hears nothing";
    EXPECT_TRUE(settings.desktopNotificationsShowSenderImage.get());
    // Removes the font size written into the standard store so it cannot reach later tests.
    Settings::standard().store().remove(keys::kFontSize);
}
