/*
 * Backs the settings model with the user-defaults store. Each SettingFormat specialization reads
 * and writes one value type under a key; enum readers turn raw values that name no case into a
 * fixed fallback case. SettingKey::observe and Settings::observe turn the store's per-key change
 * notification into callbacks, and one token can cover several settings. Settings::standard is the
 * single instance over the standard store, and registerDefaultPreferences fills that store's
 * registered defaults from the bundled plist. The remaining functions derive values in effect:
 * notification choices by lock state, spelling languages, the downloads folder, and whether an
 * automatic style shows dark.
 */
#include "app/settings/Settings.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Appearance.h"

#include <glib.h>

namespace parlivo {

// --- Formats ---

bool SettingFormat<bool>::read(const platform::UserDefaults& store, std::string_view key) {
    return store.boolForKey(key);
}
bool SettingFormat<bool>::holdsOwn(const platform::UserDefaults& store, std::string_view key) {
    // True whenever the stored object reads as a boolean at all, whether true or false: the
    // optional from asBool counts by presence here, not by its content.
    const auto value = store.object(key);
    return value && value->asBool();
}
void SettingFormat<bool>::write(platform::UserDefaults& store, std::string_view key, bool value) {
    store.setBool(key, value);
}

std::int64_t SettingFormat<std::int64_t>::read(const platform::UserDefaults& store, std::string_view key) {
    return store.integerForKey(key);
}
void SettingFormat<std::int64_t>::write(platform::UserDefaults& store, std::string_view key, std::int64_t value) {
    store.setInteger(key, value);
}

double SettingFormat<double>::read(const platform::UserDefaults& store, std::string_view key) {
    return store.doubleForKey(key);
}
void SettingFormat<double>::write(platform::UserDefaults& store, std::string_view key, double value) {
    store.setDouble(key, value);
}

std::optional<std::string> SettingFormat<std::optional<std::string>>::read(const platform::UserDefaults& store,
                                                                           std::string_view key) {
    return store.stringForKey(key);
}

std::optional<bool> SettingFormat<std::optional<bool>>::read(const platform::UserDefaults& store, std::string_view key) {
    const auto value = store.object(key);
    // An absent key gives none; otherwise the result is whatever asBool makes of the stored
    // object.
    return value ? value->asBool() : std::nullopt;
}

std::optional<platform::PropertyList> SettingFormat<std::optional<platform::PropertyList>>::read(
    const platform::UserDefaults& store, std::string_view key) {
    return store.object(key);
}
template <class T>
void OptionalFormat<T>::write(platform::UserDefaults& store, std::string_view key, const std::optional<T>& value) {
    // A null value removes the key.
    store.set(key, value ? platform::PropertyList(*value) : platform::PropertyList());
}
// The template body lives only in this file, so these three instantiations are the OptionalFormat
// writers other files can link against.
template struct OptionalFormat<std::string>;
template struct OptionalFormat<bool>;
template struct OptionalFormat<platform::PropertyList>;

std::vector<std::string> SettingFormat<std::vector<std::string>>::read(const platform::UserDefaults& store,
                                                                     std::string_view key) {
    std::vector<std::string> texts;
    const auto value = store.object(key);
    // A missing key or a value that is not an array gives an empty list; non-string items are
    // skipped, so ["en_US", 3, "de_DE"] reads as {"en_US", "de_DE"}.
    if (const auto* array = value ? value->asArray() : nullptr) {
        for (const auto& item : *array)
            if (const std::string* text = item.asString()) texts.push_back(*text);
    }
    return texts;
}
void SettingFormat<std::vector<std::string>>::write(platform::UserDefaults& store, std::string_view key,
                                                    const std::vector<std::string>& value) {
    platform::PropertyList::Array array;
    for (const auto& text : value) array.emplace_back(text);
    store.set(key, platform::PropertyList(std::move(array)));
}

VisualStyle SettingFormat<VisualStyle>::read(const platform::UserDefaults& store, std::string_view key) {
    // A raw value with no case, such as 7, reads as automatic.
    return fromRaw<VisualStyle>(store.integerForKey(key)).value_or(VisualStyle::automatic);
}
void SettingFormat<VisualStyle>::write(platform::UserDefaults& store, std::string_view key, VisualStyle value) {
    store.setInteger(key, rawValue(value));
}

ReturnKeyAction SettingFormat<ReturnKeyAction>::read(const platform::UserDefaults& store, std::string_view key) {
    // Only the raw value 2 reads as newLine; every other integer, 1 or anything else, reads as
    // send.
    return store.integerForKey(key) == rawValue(ReturnKeyAction::newLine) ? ReturnKeyAction::newLine
                                                                          : ReturnKeyAction::send;
}
void SettingFormat<ReturnKeyAction>::write(platform::UserDefaults& store, std::string_view key, ReturnKeyAction value) {
    store.setInteger(key, rawValue(value));
}

PrivacyTimeInterval SettingFormat<PrivacyTimeInterval>::read(const platform::UserDefaults& store,
                                                             std::string_view key) {
    // Seconds that match no choice, such as 120, read as oneHour.
    return fromRaw<PrivacyTimeInterval>(store.integerForKey(key)).value_or(PrivacyTimeInterval::oneHour);
}
void SettingFormat<PrivacyTimeInterval>::write(platform::UserDefaults& store, std::string_view key,
                                               PrivacyTimeInterval value) {
    store.setInteger(key, rawValue(value));
}

// --- Change signals ---

platform::ObserverToken SettingKey::observe(std::function<void()> changed) const {
    // The store announces each key it may read differently (UserDefaults::didChangeNotification);
    // each setting hears its own.
    return platform::NotificationCenter::defaultCenter().addObserver(
        platform::UserDefaults::didChangeNotification, store_,
        [key = key_, fallbackKey = fallbackKey_, changed = std::move(changed)](const platform::Notification& notification) {
            // The changed key's name comes in the notification's info under changedKey; a
            // notification without it calls nothing.
            const auto* name = notification.info<std::string>(std::string(platform::UserDefaults::changedKey));
            // Fires for the setting's own key and, when a fallback key is set, for that one as
            // well.
            if (name && (*name == key || (!fallbackKey.empty() && *name == fallbackKey))) changed();
        });
}

platform::ObserverToken Settings::observe(std::initializer_list<const SettingKey*> settings,
                                          std::function<void()> changed) {
    // The callback is shared by every per-setting observer, so it is moved once. Each matching
    // notification calls it once, so a change to two listed keys calls it twice.
    auto shared = std::make_shared<std::function<void()>>(std::move(changed));
    auto tokens = std::make_shared<std::vector<platform::ObserverToken>>();
    for (const SettingKey* setting : settings) tokens->push_back(setting->observe([shared] { (*shared)(); }));
    // The returned token holds the per-setting tokens; its cleanup clears them all together. An
    // empty list gives a token that observes nothing.
    return platform::ObserverToken([tokens] { tokens->clear(); });
}

// --- Settings ---

Settings& Settings::standard() {
    // Never destroyed: settings are read until the very end, as the store is.
    static auto* settings = new Settings(platform::UserDefaults::standard());
    return *settings;
}

bool Settings::synchronize() const { return store_.synchronize(); }

void Settings::registerDefaultPreferences() const {
    auto path = platform::Bundle::main().pathForResource("DefaultPreferences", "plist");
    // A program without the resource registers no defaults and logs nothing.
    if (!path) return;
    const std::string bytes =
        platform::FileManager::contentsAtPath(*path, platform::PropertyList::maxParseBytes).value_or("");
    auto preferences = platform::PropertyList::parse(bytes);
    if (!preferences || !preferences->isDictionary()) {
        // The detail is only filled when parsing failed; a plist that parsed but is not a
        // dictionary logs an empty detail.
        const std::string error = preferences ? std::string() : preferences.error().message;
        platform::systemLog("DefaultPreferences.plist is not a dictionary; no defaults registered: " + error,
                            platform::LogLevel::error);
        return;
    }
    store_.registerDefaults(*preferences);
}

std::optional<std::string> Settings::readTextOnly(const platform::UserDefaults& store, std::string_view key) {
    const auto value = store.object(key);
    // Only a value stored as a string counts; a number or array under the key gives none.
    const std::string* text = value ? value->asString() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::string> Settings::readURL(const platform::UserDefaults& store, std::string_view key) {
    return store.urlForKey(key);
}

Settings::NotificationChoices Settings::notificationChoices(bool locked, bool replyPossible) const {
    const bool quiet = doNotDisturbEnabled.get();
    NotificationChoices choices;
    // Do-not-disturb turns off only showing and sound. The sender, image and preview flags still
    // follow their own settings, so callers must check `show` first.
    if (locked) {
        choices.show = !quiet && privacyDesktopNotificationsEnabled.get();
        choices.showSender = privacyDesktopNotificationsShowSender.get();
        choices.showSenderImage = privacyDesktopNotificationsShowSenderImage.get();
        choices.showPreview = privacyDesktopNotificationsShowPreview.get();
        choices.playSound = !quiet && privacyDesktopNotificationsPlayAudio.get();
    } else {
        choices.show = !quiet && desktopNotificationsEnabled.get();
        choices.showSender = desktopNotificationsShowSender.get();
        choices.showSenderImage = desktopNotificationsShowSenderImage.get();
        choices.showPreview = desktopNotificationsShowMessagePreview.get();
        choices.playSound = !quiet && desktopNotificationsPlayAudio.get();
        // A reply answers what the user read: the sender and the message on screen. Never while
        // locked (nothing goes into a chat of a locked program).
        choices.replyField = replyPossible && choices.showSender && choices.showPreview;
    }
    return choices;
}

std::vector<std::string> Settings::spellCheckingLanguagesInEffect() const {
    // Spelling switched off gives an empty list, whatever languages are stored.
    if (!spellCheckingEnabled.get()) return {};
    auto chosen = spellCheckingLanguages.get();
    return chosen.empty() ? systemSpellingLanguages() : chosen;
}

std::filesystem::path Settings::downloadsFolderInEffect() const {
    // A stored folder counts only when non-empty and absolute; a relative text such as "Downloads"
    // falls through to the system's download directory.
    if (auto chosen = downloadsFolder.get(); chosen && !chosen->empty() && std::filesystem::path(*chosen).is_absolute())
        return *chosen;
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); folder && *folder) return folder;
    // Last resort when no XDG download directory is set: the Downloads folder in the home
    // directory.
    return platform::FileManager::homeDirectory() / "Downloads";
}

std::vector<std::string> systemSpellingLanguages() {
    std::vector<std::string> tags;
    // Example: "de_AT.UTF-8@euro", "de_AT", "de.UTF-8", "de", "C" leaves "de_AT" and "de" after
    // this loop.
    for (const char* const* name = g_get_language_names(); name && *name; ++name) {
        std::string tag = *name;
        // "de_AT.UTF-8@euro" and "de_AT" name the same language; only the plain form is a tag.
        if (tag.empty() || tag == "C" || tag == "POSIX" || tag.find_first_of(".@") != std::string::npos) continue;
        // Keeps the first occurrence of each tag and the locale's order.
        if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    // "de_AT" then "de": the first is enough, enchant falls back to the language itself.
    std::vector<std::string> kept;
    for (const auto& tag : tags) {
        // A tag is covered when an earlier kept tag begins with it plus '_'. So "de" after "de_AT"
        // is dropped, while "en" before "en_US" keeps both, because order decides.
        const bool covered = std::any_of(kept.begin(), kept.end(), [&](const std::string& earlier) {
            return earlier.compare(0, tag.size(), tag) == 0 && earlier.size() > tag.size() && earlier[tag.size()] == '_';
        });
        if (!covered) kept.push_back(tag);
    }
    // A locale that names no language (C, POSIX) shows the program in English: spelling follows.
    if (kept.empty()) kept.push_back("en");
    return kept;
}

bool systemIsDark() {
    // Any stored value decides alone: a stored "Light" gives light without asking the platform.
    // Only when the key is absent does the platform's preference decide.
    if (auto stored = Settings::standard().appleInterfaceStyle.get())
        return interfaceStyleIsDark(stored);
    return platform::Appearance::systemPrefersDark();
}

std::string_view appearance(VisualStyle style) {
    // The && skips systemIsDark for every style but automatic; the false passed then is ignored by
    // the two-argument overload.
    return appearance(style, style == VisualStyle::automatic && systemIsDark());
}

std::string_view styleName(VisualStyle style) {
    return styleName(style, style == VisualStyle::automatic && systemIsDark());
}

}  // namespace parlivo
