#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/PropertyList.h"
#include "app/settings/Enums.h"
#include "app/settings/Keys.h"

namespace platform {
class UserDefaults;
}

namespace parlivo {

// How a value of one type is read from the store and written to it. The enumerations read with
// the fallback every reader of theirs agrees on.
template <class T>
struct SettingFormat;

// A value that may be absent: none reads while the key holds nothing of its kind, and writing none
// removes the key.
template <class T>
struct OptionalFormat {
    static void write(platform::UserDefaults& store, std::string_view key, const std::optional<T>& value);
};

template <>
struct SettingFormat<bool> {
    static bool read(const platform::UserDefaults& store, std::string_view key);
    static void write(platform::UserDefaults& store, std::string_view key, bool value);
    // Whether the key holds a Bool of its own (not merely something that reads as one).
    static bool holdsOwn(const platform::UserDefaults& store, std::string_view key);
};
template <>
struct SettingFormat<std::int64_t> {
    static std::int64_t read(const platform::UserDefaults& store, std::string_view key);
    static void write(platform::UserDefaults& store, std::string_view key, std::int64_t value);
};
template <>
struct SettingFormat<double> {
    static double read(const platform::UserDefaults& store, std::string_view key);
    static void write(platform::UserDefaults& store, std::string_view key, double value);
};
// A text (a number stored there reads as its digits).
template <>
struct SettingFormat<std::optional<std::string>> : OptionalFormat<std::string> {
    static std::optional<std::string> read(const platform::UserDefaults& store, std::string_view key);
};
// A Bool, or none while the key holds no Bool.
template <>
struct SettingFormat<std::optional<bool>> : OptionalFormat<bool> {
    static std::optional<bool> read(const platform::UserDefaults& store, std::string_view key);
};
// Whatever the key holds.
template <>
struct SettingFormat<std::optional<platform::PropertyList>> : OptionalFormat<platform::PropertyList> {
    static std::optional<platform::PropertyList> read(const platform::UserDefaults& store, std::string_view key);
};
// A list of texts: what the key holds of strings, in order (anything else in it is left out; a
// key that holds no array reads as empty). Written as an array of strings.
template <>
struct SettingFormat<std::vector<std::string>> {
    static std::vector<std::string> read(const platform::UserDefaults& store, std::string_view key);
    static void write(platform::UserDefaults& store, std::string_view key, const std::vector<std::string>& value);
};
// A stored value outside 0 to 3 (negative ones too) reads as automatic.
template <>
struct SettingFormat<VisualStyle> {
    static VisualStyle read(const platform::UserDefaults& store, std::string_view key);
    static void write(platform::UserDefaults& store, std::string_view key, VisualStyle value);
};
// Only a stored 2 reads as newLine; every other value as send.
template <>
struct SettingFormat<ReturnKeyAction> {
    static ReturnKeyAction read(const platform::UserDefaults& store, std::string_view key);
    static void write(platform::UserDefaults& store, std::string_view key, ReturnKeyAction value);
};
// A stored value that is none of the choices reads as oneHour.
template <>
struct SettingFormat<PrivacyTimeInterval> {
    static PrivacyTimeInterval read(const platform::UserDefaults& store, std::string_view key);
    static void write(platform::UserDefaults& store, std::string_view key, PrivacyTimeInterval value);
};

// One key of the settings, whatever its type: the key, and its change signal.
class SettingKey {
public:
    std::string_view key() const { return key_; }
    // The key's "changed" signal: `changed` runs on the main thread after every write of the key
    // in this program (also one that writes the value it had), after a registered default
    // changed what it reads, and after the store read a change another program made to it. A
    // setting read with a fallback to another key is also told when that key changes.
    [[nodiscard]] platform::ObserverToken observe(std::function<void()> changed) const;

protected:
    SettingKey(platform::UserDefaults& store, std::string_view key, std::string_view fallbackKey)
        : store_(&store), key_(key), fallbackKey_(fallbackKey) {}
    platform::UserDefaults& store() const { return *store_; }
    std::string_view fallbackKey() const { return fallbackKey_; }

private:
    platform::UserDefaults* store_;
    std::string key_;
    std::string fallbackKey_;
};

// The key a Bool setting reads while its own holds no Bool (and follows as its own).
struct FallbackKey {
    std::string_view key;
};

// One setting: its value, read from the store at the moment of the call (with its fallback), and
// its change signal. Writing is given by the kinds below.
template <class T>
class Setting : public SettingKey {
public:
    using Reader = T (*)(const platform::UserDefaults& store, std::string_view key);
    using Value = T;

    Setting(platform::UserDefaults& store, std::string_view key, Reader read = &SettingFormat<T>::read)
        : SettingKey(store, key, {}), read_(read) {}
    Setting(platform::UserDefaults& store, std::string_view key, FallbackKey fallback)
        requires std::is_same_v<T, bool>
        : SettingKey(store, key, fallback.key), read_(&SettingFormat<T>::read) {}

    T get() const {
        if constexpr (std::is_same_v<T, bool>) {
            if (!fallbackKey().empty() && !SettingFormat<bool>::holdsOwn(store(), key()))
                return read_(store(), fallbackKey());
        }
        return read_(store(), key());
    }

protected:
    void write(const T& value) const { SettingFormat<T>::write(store(), key(), value); }

private:
    Reader read_;
};

// A setting anyone may write: its writing does nothing but store it.
template <class T>
class WritableSetting : public Setting<T> {
public:
    using Setting<T>::Setting;
    void set(const T& value) const { this->write(value); }
};

class Trellik;

// A setting the settings model writes, through its setter of the same name, which does what a
// change of it sets off (the window, the page, the tray, the notifications the program posts).
// Everyone else reads it.
template <class T>
class ModelSetting : public Setting<T> {
public:
    using Setting<T>::Setting;

private:
    friend class Trellik;
    friend class PrivacyLock;  // "privacyLockdown", the lock's own state
    void set(const T& value) const { this->write(value); }
};

// The program's settings: one typed accessor and one change signal per key (keys.h names
// them), over one user-defaults store. Every reader of a setting reads it here, and every value
// derived from settings is computed here, once. Readers call get() when they need the value and
// observe() what they keep on screen. Main thread only.
// Whether the system runs dark: a stored "AppleInterfaceStyle" decides when present; without
// it (the usual case on Linux) the desktop's preference (platform::Appearance) does.
// Main thread only.
bool systemIsDark();
// The dictionary tags of the user's language, from the locale (LC_MESSAGES, LANGUAGE and LANG as
// GLib reads them): "de_AT" for de_AT.UTF-8, in the order of preference, without "C" and
// "POSIX" ("en" when that is all the locale says, as the program then speaks English). A
// dictionary of another region of the same language serves a tag (enchant falls back to the
// language).
std::vector<std::string> systemSpellingLanguages();
// appearance() and styleName() for the system's current darkness.
std::string_view appearance(VisualStyle style);
std::string_view styleName(VisualStyle style);

class Settings {
public:
    // The settings of the standard user defaults, made on first use and never destroyed.
    static Settings& standard();
    // The settings over `store` (tests, and tools with a file of their own). The store must
    // outlive them.
    explicit Settings(platform::UserDefaults& store) : store_(store) {}
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

private:
    // First: every setting below is made over it.
    platform::UserDefaults& store_;

public:

    // The store itself, for what follows the store rather than a key (its write failures) and
    // for objects that keep settings of their own over it.
    platform::UserDefaults& store() const { return store_; }
    // Writes every change not yet in the file, now (before the program ends). True when the file
    // holds them all.
    bool synchronize() const;

    // Registers the bundle's "DefaultPreferences.plist" as the registered defaults. A file that
    // is not a dictionary registers nothing, and says so in the log.
    void registerDefaultPreferences() const;

    // Runs `changed` whenever any of `settings` changes (see SettingKey::observe).
    [[nodiscard]] static platform::ObserverToken observe(std::initializer_list<const SettingKey*> settings,
                                                         std::function<void()> changed);

    // --- The settings model's, written through Trellik's setters. "privacyLockdown" is whether
    // the lock screen is up, written and read by PrivacyLock alone; "launchAtLogin" is read once at the start, to seed the
    // launch-at-login manager's own key ---
    ModelSetting<bool> doNotDisturbEnabled{store_, keys::doNotDisturbEnabled};
    ModelSetting<bool> desktopNotificationsEnabled{store_, keys::desktopNotificationsEnabled};
    ModelSetting<bool> showMenuBarIcon{store_, keys::showMenuBarIcon};
    ModelSetting<bool> showDockIcon{store_, keys::showDockIcon};
    ModelSetting<bool> privacyModeEnabled{store_, keys::privacyModeEnabled};
    ModelSetting<PrivacyTimeInterval> privacyLockAfter{store_, keys::privacyLockAfter};
    ModelSetting<bool> privacyDesktopNotificationsEnabled{store_, keys::privacyDesktopNotificationsEnabled};
    ModelSetting<double> privacyStealthModeAlpha{store_, keys::privacyStealthModeAlpha};
    ModelSetting<bool> privacyStealthModeShowContentOnMouseOver{store_, keys::privacyStealthModeShowContentOnMouseOver};
    ModelSetting<bool> kMonochromeMenuBar{store_, keys::kMonochromeMenuBar};
    ModelSetting<VisualStyle> kVisualStyle{store_, keys::kVisualStyle};
    ModelSetting<std::int64_t> kFontSize{store_, keys::kFontSize};
    ModelSetting<bool> privacyLockdown{store_, keys::privacyLockdown};
    ModelSetting<bool> launchAtLogin{store_, keys::launchAtLogin};
    ModelSetting<bool> tovakLaunchAtLoginManager{store_, keys::tovakLaunchAtLoginManager};

    // --- Written by the preference panes as they are. A "...ShowSenderImage" reads its own Bool
    // while it holds one, else its sender key's. "pageMicrophoneAllowed" and "pageCameraAllowed"
    // are the user's answers for the page's use of the microphone and the camera, none until
    // asked ---
    WritableSetting<bool> menuBarNotificationsEnabeld{store_, keys::menuBarNotificationsEnabeld};
    WritableSetting<bool> dockIconNotificationsEnabeld{store_, keys::dockIconNotificationsEnabeld};
    WritableSetting<bool> desktopNotificationsShowSender{store_, keys::desktopNotificationsShowSender};
    WritableSetting<bool> desktopNotificationsShowSenderImage{store_, keys::desktopNotificationsShowSenderImage, FallbackKey{keys::desktopNotificationsShowSender}};
    WritableSetting<bool> desktopNotificationsShowMessagePreview{store_, keys::desktopNotificationsShowMessagePreview};
    WritableSetting<bool> desktopNotificationsPlayAudio{store_, keys::desktopNotificationsPlayAudio};
    WritableSetting<ReturnKeyAction> returnKeyAction{store_, keys::returnKeyAction};
    WritableSetting<bool> privacyModeTouchIDEnabled{store_, keys::privacyModeTouchIDEnabled};
    // The lock screen's count of wrong passwords (UnlockAttempts reads it).
    WritableSetting<std::optional<platform::PropertyList>> privacyUnlockFailures{store_, keys::privacyUnlockFailures};
    WritableSetting<bool> privacyDesktopNotificationsShowSender{store_, keys::privacyDesktopNotificationsShowSender};
    WritableSetting<bool> privacyDesktopNotificationsShowSenderImage{store_, keys::privacyDesktopNotificationsShowSenderImage, FallbackKey{keys::privacyDesktopNotificationsShowSender}};
    WritableSetting<bool> privacyDesktopNotificationsShowPreview{store_, keys::privacyDesktopNotificationsShowPreview};
    WritableSetting<bool> privacyDesktopNotificationsPlayAudio{store_, keys::privacyDesktopNotificationsPlayAudio};
    WritableSetting<bool> privacyMenuBarNotification{store_, keys::privacyMenuBarNotification};
    WritableSetting<bool> privacyDockIconNotification{store_, keys::privacyDockIconNotification};
    WritableSetting<std::optional<bool>> pageMicrophoneAllowed{store_, keys::pageMicrophoneAllowed};
    WritableSetting<std::optional<bool>> pageCameraAllowed{store_, keys::pageCameraAllowed};
    // Spelling: checked or not, and in which languages (dictionary tags; empty: the system's
    // language, spellCheckingLanguagesInEffect()).
    WritableSetting<bool> spellCheckingEnabled{store_, keys::spellCheckingEnabled};
    WritableSetting<std::vector<std::string>> spellCheckingLanguages{store_, keys::spellCheckingLanguages};
    // Every start leaves the window hidden in the tray, as a start at login does.
    WritableSetting<bool> startHidden{store_, keys::startHidden};
    // Where downloads go: asked each time, or into the folder (downloadsFolderInEffect()).
    WritableSetting<bool> downloadsAskWhereToSave{store_, keys::downloadsAskWhereToSave};
    WritableSetting<std::optional<std::string>> downloadsFolder{store_, keys::downloadsFolder, &readTextOnly};
    // The tray icon carries the unread count (within menuBarNotificationsEnabeld's rules).
    WritableSetting<bool> menuBarShowsUnreadCount{store_, keys::menuBarShowsUnreadCount};

    // --- Kept by other parts of the program ---
    WritableSetting<bool> mainWindowFullScreen{store_, keys::mainWindowFullScreen};
    WritableSetting<bool> mainWindowIsOnScreen{store_, keys::mainWindowIsOnScreen};
    // Told once, the first time the window closed into the tray (WQWindow).
    WritableSetting<bool> closedToTrayExplained{store_, keys::closedToTrayExplained};
    // A window's saved frame, under the key the window keeps it with ("NSWindow Frame " and the
    // window's autosave name).
    WritableSetting<std::optional<std::string>> windowFrame(std::string_view frameKey) const {
        return {store_, frameKey};
    }
    WritableSetting<std::optional<platform::PropertyList>> globalKeyboardShortcut{store_, keys::globalKeyboardShortcut};
    WritableSetting<std::optional<std::string>> diagnosisUUID{store_, keys::diagnosisUUID};
    WritableSetting<std::int64_t> diagnosisLaunchNumber{store_, keys::diagnosisLaunchNumber};
    // The page's own text: only a text counts.
    WritableSetting<std::optional<std::string>> localWebStore{store_, keys::localWebStore, &readTextOnly};
    WritableSetting<std::int64_t> mediaType{store_, keys::mediaType};
    // The sound's file name: only a text counts.
    WritableSetting<std::optional<std::string>> notificationSoundFileName{store_, keys::notificationSoundFileName,
                                                                          &readTextOnly};
    WritableSetting<bool> notificationSoundCustomSound{store_, keys::notificationSoundCustomSound};
    // A URL; a plain absolute path reads as its file URL.
    WritableSetting<std::optional<std::string>> notificationSoundURL{store_, keys::notificationSoundURL, &readURL};
    // The password store's record under a name ("WQPassowrdHandler." + name).
    WritableSetting<std::optional<std::string>> passwordRecord(std::string_view name) const {
        return {store_, std::string(keys::passwordHandlerPrefix) + std::string(name)};
    }

    // The system's "AppleInterfaceStyle": "Dark" when the system runs dark. Read, never written.
    Setting<std::optional<std::string>> appleInterfaceStyle{store_, keys::appleInterfaceStyle};

    // --- Derived values, each computed here only ---

    // The current visual style ("kVisualStyle", automatic following the system): its appearance
    // for windows and views, and its word for the page and the notification panel. Follow
    // kVisualStyle's signal (and the system's appearance) to keep them current.
    std::string_view visualAppearance() const { return appearance(kVisualStyle.get()); }
    std::string_view visualStyleName() const { return styleName(kVisualStyle.get()); }

    // What a desktop notification of a new message shows and does, under the lock state: the
    // privacy keys while `locked`, the normal ones otherwise. Do-not-disturb allows neither a
    // notification nor its sound. A reply field needs a reply that could reach its chat
    // (`replyPossible`: the message names a chat and the configuration lets notifications send),
    // the sender and the text on screen, and no lock.
    struct NotificationChoices {
        bool show = false;        // delivered at all
        bool showSender = false;  // the sender in the title
        bool showSenderImage = false;
        bool showPreview = false;  // the message's text
        bool playSound = false;    // a sound may play now
        bool replyField = false;   // the reply field offered
    };
    NotificationChoices notificationChoices(bool locked, bool replyPossible = false) const;

    // The languages spelling is checked in now: none while checking is off, else the chosen
    // ones, or with none chosen the system's (systemSpellingLanguages()).
    std::vector<std::string> spellCheckingLanguagesInEffect() const;
    // The folder downloads go to when the panel does not ask: the chosen one, else the user's
    // download folder (XDG_DOWNLOAD_DIR), else "Downloads" in the home folder.
    std::filesystem::path downloadsFolderInEffect() const;

    // The page's font size ("kFontSize", which the page applies as its zoom) runs from the
    // smallest to the largest in whole steps; the standard size shows the page as designed. The
    // preferences slider and the zoom keys share them.
    static constexpr std::int64_t fontSizeSmallest = 12;
    static constexpr std::int64_t fontSizeLargest = 24;
    static constexpr std::int64_t fontSizeStandard = 16;

private:
    static std::optional<std::string> readTextOnly(const platform::UserDefaults& store, std::string_view key);
    static std::optional<std::string> readURL(const platform::UserDefaults& store, std::string_view key);
};

}  // namespace parlivo
