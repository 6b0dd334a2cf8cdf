/*
 * Describes notification sounds, plays them and keeps the chosen one in the settings.
 * WQNotificationSoundManager builds a list: the default sound, then the bundle's listed sounds
 * whose files exist, then the user's custom sound. It finds sounds in that list by file name or
 * display name and falls back to the default. A sound resolves to its stored file if it has one
 * and to a named sound otherwise, with the fallback sound when either cannot be loaded. Importing
 * a custom sound copies, probes and stores the chosen file on a work queue, then sets the sound's
 * url back on the main queue.
 */
#include "app/notifications/WQNotificationSound.h"

#include <glib.h>

#include "kit/DebugPrint.h"
#include "kit/WQDirectory.h"
#include "kit/WQTempFile.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/WorkQueue.h"
#include "platform/media/Sound.h"
#include "app/settings/Settings.h"

namespace parlivo {

namespace fs = std::filesystem;

namespace {

// The sound list is ours, but a broken installation must not make us read a huge file.
constexpr std::uintmax_t kMaximumListSize = 1024 * 1024;

std::optional<std::string> fileURL(const fs::path& path) {
    // GLib needs an absolute path here and returns null otherwise; the returned string is copied
    // and then freed.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) return std::nullopt;
    std::string text(uri);
    g_free(uri);
    return text;
}

// Only local files: the stored URL comes from the settings file.
std::optional<fs::path> filePath(const std::string& url) {
    // GLib returns null for anything but a file: URI, and for one that names a host.
    gchar* path = g_filename_from_uri(url.c_str(), nullptr, nullptr);
    if (!path) return std::nullopt;
    fs::path result(path);
    g_free(path);
    return result;
}

std::optional<fs::path> storedURL(const Settings& settings) {
    // No stored URL, or one that is no local file, gives no path.
    auto url = settings.notificationSoundURL.get();
    return url ? filePath(*url) : std::nullopt;
}

// The import's work, off the main thread: validates a private copy of the chosen file and
// stores it as the custom sound. The stored file's path, or none.
std::optional<fs::path> storeCustomSound(const fs::path& chosenFile, const std::string& extension) {
    auto log = [](std::string_view line) { tovak::debugPrint(WQNotificationSound::kClassName, line); };
    // Validation works on a private copy, so the chosen file cannot change under the check.
    tovak::WQTempFile temporary(extension);
    // The read is bounded by maximumFileSize; bytes that cannot be read or copied end the import.
    auto bytes = platform::FileManager::contentsAtPath(chosenFile, WQNotificationSound::maximumFileSize);
    if (!bytes || !platform::FileManager::writeAtomically(temporary.url(), *bytes)) {
        log("Could not copy file to temp directory");
        return std::nullopt;
    }
    // The duration is probed on the temporary copy, so the bytes checked are the bytes stored
    // below.
    const auto duration = platform::Sound::probeDurationNow(temporary.url());
    if (!duration) {
        log("Could not load sound file");
        return std::nullopt;
    }
    // A sound exactly maximumDuration long passes; only longer ones are refused.
    if (*duration > WQNotificationSound::maximumDuration) {
        log("Sound file too long (> 15s)");
        return std::nullopt;
    }
    log("Can choose sound file");

    // Written whole beside the old file and renamed over it: a failure keeps the old one.
    const std::string storedName =
        std::string(WQNotificationSound::userSelectedSoundFileName) + (extension.empty() ? "" : "." + extension);
    const fs::path destination = tovak::WQDirectory::userContentDirectory() / storedName;
    // Written with permissions 0600, readable only by the user.
    if (auto written = platform::FileManager::writeAtomically(destination, *bytes, 0600); !written) {
        log("Could not store sound file: " + written.error().message);
        return std::nullopt;
    }
    return destination;
}

}  // namespace

// --- WQNotificationSound ---

WQNotificationSound::WQNotificationSound(std::string name, std::string fileName, std::optional<fs::path> url,
                                         bool customSound)
    : name(std::move(name)), fileName(std::move(fileName)), url(std::move(url)), customSound(customSound) {}

WQNotificationSound::~WQNotificationSound() = default;

std::shared_ptr<platform::Sound> WQNotificationSound::sound() const {
    // A sound with a url plays that file; otherwise its fileName is looked up as a named sound.
    // Either case falls back to fallbackSoundName, which can still give none.
    if (url) {
        if (auto file = platform::Sound::contentsOfFile(*url)) return file;
        return platform::Sound::named(fallbackSoundName);
    }
    if (auto named = platform::Sound::named(fileName)) return named;
    return platform::Sound::named(fallbackSoundName);
}

// Compares fileName only, so the custom entry counts whether or not a file was ever imported.
bool WQNotificationSound::isUserSelectedCustomSound() const { return fileName == userSelectedSoundFileName; }

void WQNotificationSound::play() {
    auto resolved = sound();
    if (!resolved) {
        tovak::debugPrint(kClassName, "Could not find sound: " + name);
        return;
    }
    // The same sound again restarts the one that may still be playing.
    if (preview_ && preview_->path() == resolved->path()) resolved = preview_;
    preview_ = resolved;
    // If play reports failure, the sound is stopped and started once more; the second result is
    // not checked.
    if (!resolved->play()) {
        resolved->stop();
        resolved->play();
    }
}

void WQNotificationSound::importCustomSound(const fs::path& chosenFile, std::function<void(bool)> completion) {
    std::string extension = chosenFile.extension().string();
    // Example: "tone.mp3" gives "mp3".
    if (!extension.empty()) extension.erase(0, 1);  // without the dot
    std::weak_ptr<WQNotificationSound> weak = weak_from_this();

    // The sound is held weakly, so an import does not keep a released sound alive; the path,
    // extension and completion move into the job.
    platform::WorkQueue::global().async([weak, chosenFile, extension, completion = std::move(completion)]() mutable {
        // The temporary copy is gone before the caller hears of the result.
        const std::optional<fs::path> stored = storeCustomSound(chosenFile, extension);
        platform::MainQueue::async([weak, stored, completion = std::move(completion)] {
            auto self = weak.lock();
            // completion gets true only when a file was stored and the sound still exists; the url
            // is not written to the settings here, saveCurrentSound does that.
            if (stored && self) {
                self->url = stored;
                tovak::debugPrint(kClassName, "Copied sound file to " + fileURL(*stored).value_or(stored->string()));
            }
            if (completion) completion(stored && self);
        });
    });
}

// --- WQNotificationSoundManager ---

WQNotificationSoundManager::WQNotificationSoundManager(Settings& settings)
    : WQNotificationSoundManager(settings, platform::Bundle::main()) {}

WQNotificationSoundManager::WQNotificationSoundManager(Settings& settings, const platform::Bundle& bundle)
    : settings_(settings) {
    defaultSound = std::make_shared<WQNotificationSound>(platform::localizedComment("DEFAULT", "Default"),
                                                         std::string(WQNotificationSound::defaultSoundName),
                                                         std::nullopt, false);
    // The custom sound takes its url from the stored settings, so a file imported earlier is found
    // again at start.
    userSelectedSound = std::make_shared<WQNotificationSound>(
        platform::localizedComment("CUSTOM", "Custom"), std::string(WQNotificationSound::userSelectedSoundFileName),
        storedURL(settings_), true);

    soundList.push_back(defaultSound);
    // A missing, unreadable or unparsable list leaves only the default and custom sounds.
    if (auto path = bundle.pathForResource(std::string(soundListResource), "plist")) {
        auto bytes = platform::FileManager::contentsAtPath(*path, kMaximumListSize);
        std::optional<platform::PropertyList> list;
        if (bytes)
            if (auto parsed = platform::PropertyList::parse(*bytes)) list = std::move(*parsed);
        if (const auto* entries = list ? list->asArray() : nullptr) {
            for (const auto& entry : *entries) {
                const std::string* name = entry["Name"].asString();
                const std::string* fileName = entry["FileName"].asString();
                const auto custom = entry["CustomSound"].asBool();
                // Entries that lack any of the three keys with the right type are skipped, and so
                // are those whose sound file the bundle does not have.
                if (!name || !fileName || !custom) continue;
                if (!platform::Sound::pathForSoundNamed(*fileName, bundle)) continue;
                soundList.push_back(std::make_shared<WQNotificationSound>(*name, *fileName, std::nullopt, *custom));
            }
        }
    }
    // The custom sound always comes last, after the bundled ones.
    soundList.push_back(userSelectedSound);
}

WQNotificationSoundManager::~WQNotificationSoundManager() = default;

std::shared_ptr<WQNotificationSound> WQNotificationSoundManager::currentSound() const {
    const auto name = settings_.notificationSoundFileName.get();
    // Without a stored file name, the default sound's name is looked up.
    return soundForFileName(name ? std::string_view(*name) : WQNotificationSound::defaultSoundName);
}

std::shared_ptr<WQNotificationSound> WQNotificationSoundManager::soundForFileName(std::string_view text) const {
    return soundMatching(text, &WQNotificationSound::fileName);
}

std::shared_ptr<WQNotificationSound> WQNotificationSoundManager::soundForName(std::string_view text) const {
    return soundMatching(text, &WQNotificationSound::name);
}

std::shared_ptr<WQNotificationSound> WQNotificationSoundManager::soundMatching(
    std::string_view text, std::string WQNotificationSound::*field) const {
    // The first match wins; no match gives defaultSound, so the result is never null.
    for (const auto& sound : soundList)
        if ((*sound).*field == text) return sound;
    return defaultSound;
}

void WQNotificationSoundManager::saveCurrentSound(const WQNotificationSound& sound) {
    settings_.notificationSoundFileName.set(sound.fileName);
    settings_.notificationSoundCustomSound.set(sound.customSound);
    // A sound without a url, or with a path GLib cannot turn into a URI, clears the stored URL.
    settings_.notificationSoundURL.set(sound.url ? fileURL(*sound.url) : std::nullopt);
    tovak::debugPrint(kClassName, "Changed sound to: " + sound.fileName);
}

// Reads the settings directly, without a manager: no stored name means the default sound, with no
// URL and not custom.
NotificationSoundSettings WQNotificationSoundManager::currentSoundSettings(const Settings& settings) {
    auto name = settings.notificationSoundFileName.get();
    if (!name) return {std::string(WQNotificationSound::defaultSoundName), std::nullopt, false};
    return {std::move(*name), storedURL(settings), settings.notificationSoundCustomSound.get()};
}

}  // namespace parlivo
