/*
 * Recording fakes for the settings model's delegates and observers, all writing into one shared
 * EventLog so a test can compare the exact order of delegate calls, change signals and
 * notifications. The two delegate fakes append each call's name with its arguments. The two
 * recorders subscribe when constructed and keep their tokens. clearSettings removes every listed
 * key from the standard defaults. Every fake holds the log by reference, so the log must outlive
 * all of them.
 */
#pragma once

// Recording stand-ins for the settings model's delegates, shared by the settings-model tests.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"

namespace trelliktest {

using namespace parlivo;

// One ordered log of every delegate call and notification. `probe` runs at each event and its
// text is appended, so a test can see what was stored at the moment of the call.
struct EventLog {
    // Entries in the order the events happened; tests compare this vector as a whole.
    std::vector<std::string> events;
    std::function<std::string()> probe;
    // The probe's text is appended before storing, so with a probe returning " [not yet stored]",
    // "changed x" becomes "changed x [not yet stored]"; with no probe set the event is stored
    // unchanged.
    void add(std::string event) {
        if (probe) event += probe();
        events.push_back(std::move(event));
    }
};

// Activation policies are logged as their integer values, so a switch from the first to the second
// enumerator reads "window.willChange(0,1)".
struct RecordingWindow : TrellikWindowDelegate {
    explicit RecordingWindow(EventLog& log) : log(log) {}
    // A reference, not a copy, so every fake built on the same log adds to one ordered sequence.
    EventLog& log;
    void handleStatusButtonClick() override { log.add("window.handleStatusButtonClick"); }
    void handleDockButtonClick() override { log.add("window.handleDockButtonClick"); }
    void showWindow() override { log.add("window.showWindow"); }
    void handleShortcut() override { log.add("window.handleShortcut"); }
    void willChangeActivationPolicy(ActivationPolicy current, ActivationPolicy next) override {
        log.add("window.willChange(" + std::to_string(int(current)) + "," + std::to_string(int(next)) + ")");
    }
    void didChangeActivationPolicy(ActivationPolicy current, ActivationPolicy set) override {
        log.add("window.didChange(" + std::to_string(int(current)) + "," + std::to_string(int(set)) + ")");
    }
};

struct RecordingWebView : TrellikWebViewDelegate {
    explicit RecordingWebView(EventLog& log) : log(log) {}
    EventLog& log;
    // The arguments of one showShareView call, moved in so a test can inspect the directory, file
    // paths and text afterwards.
    struct Share {
        std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory;
        std::optional<std::vector<std::filesystem::path>> fileUrls;
        std::optional<std::string> text;
    };
    // One entry per showShareView call, in call order.
    std::vector<Share> shares;
    void handleLogOut() override { log.add("web.handleLogOut"); }
    void openChat(const UserNotification& n) override { log.add("web.openChat(" + n.identifier + ")"); }
    void openChatLink(const std::string& phone, const std::string& text) override {
        log.add("web.openChatLink(" + phone + "," + text + ")");
    }
    // Only the identifier is logged here, whereas keepReply also logs the reply text.
    void sendReply(const UserNotification& n, const std::string& reply) override {
        log.add("web.sendReply(" + n.identifier + ")");
    }
    void keepReply(const UserNotification& n, const std::string& reply) override {
        log.add("web.keepReply(" + n.identifier + "," + reply + ")");
    }
    void updateWallpaper() override { log.add("web.updateWallpaper"); }
    void reloadWebApp() override { log.add("web.reloadWebApp"); }
    void startAudioRecording() override { log.add("web.startAudioRecording"); }
    void stopAudioRecording(bool send) override { log.add(std::string("web.stopAudioRecording(") + (send ? "true)" : "false)")); }
    void sendMenuCommand(NativeAction action) override { log.add("web.sendMenuCommand(" + std::to_string(int(action)) + ")"); }
    void showShareView(std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory,
                       std::optional<std::vector<std::filesystem::path>> fileUrls,
                       std::optional<std::string> text) override {
        log.add("web.showShareView");
        shares.push_back({std::move(tempDirectory), std::move(fileUrls), std::move(text)});
    }
};

// Records the change signals of the model's settings and in-memory state, as a preference pane or
// a menu that follows them hears them: "changed <key>", "changed stealth mode", "changed window
// mode".
class ChangeRecorder {
public:
    // Registers three observers whose lambdas capture the log by reference and append a "changed
    // ..." entry.
    ChangeRecorder(EventLog& log, const Trellik& model) {
        // Filtered to the settings' own store as sender, so only that store's change posts are
        // recorded.
        tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            platform::UserDefaults::didChangeNotification, &model.settings().store(),
            [&log](const platform::Notification& n) {
                // A post without a string under the changed-key entry is logged as "changed ?".
                const auto* key = n.info<std::string>(std::string(platform::UserDefaults::changedKey));
                log.add("changed " + (key ? *key : std::string("?")));
            }));
        tokens_.push_back(model.observePrivacyStealthModeActive([&log] { log.add("changed stealth mode"); }));
        tokens_.push_back(model.observeWindowMode([&log] { log.add("changed window mode"); }));
    }

private:
    // The three subscription tokens, held for as long as the recorder lives.
    std::vector<platform::ObserverToken> tokens_;
};

// Records the settings model's notifications, with whether the object was the model (or none).
class NotificationRecorder {
public:
    // The model is kept only as an address to compare each notification's sender against; it is
    // never dereferenced.
    NotificationRecorder(EventLog& log, const void* model) {
        for (std::string_view name : {names::privacyChanged, names::doNotDisturbModeChanged, names::stealthModeChanged,
                                      names::visualizationStyleChanged, names::windowModeChanged}) {
            // No sender filter, so posts from any object or none are seen, and the suffix tells
            // them apart.
            tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
                name, [&log, model](const platform::Notification& n) {
                    // A post whose sender is the model logs "post <name>(model)". Any other
                    // non-null sender gives "(other)", and a null sender gives "(none)".
                    log.add("post " + n.name + (n.object == model ? "(model)" : n.object ? "(other)" : "(none)"));
                }));
        }
    }

private:
    std::vector<platform::ObserverToken> tokens_;
};

// Every key the settings model reads or writes, so each test starts from the registered defaults.
inline void clearSettings() {
    // Removing a key lets the registered default show through again; keys not in this list keep
    // values from earlier tests.
    for (std::string_view key :
         {keys::doNotDisturbEnabled, keys::desktopNotificationsEnabled, keys::menuBarNotificationsEnabeld,
          keys::dockIconNotificationsEnabeld, keys::desktopNotificationsShowSender,
          keys::desktopNotificationsShowSenderImage, keys::desktopNotificationsShowMessagePreview,
          keys::desktopNotificationsPlayAudio, keys::launchAtLogin, keys::showMenuBarIcon, keys::showDockIcon,
          keys::returnKeyAction, keys::privacyLockdown, keys::privacyModeEnabled, keys::privacyLockAfter,
          keys::privacyDesktopNotificationsEnabled, keys::privacyDesktopNotificationsShowSender,
          keys::privacyDesktopNotificationsShowSenderImage, keys::privacyDesktopNotificationsShowPreview,
          keys::privacyDesktopNotificationsPlayAudio,
          keys::privacyMenuBarNotification, keys::privacyDockIconNotification, keys::privacyStealthModeAlpha,
          keys::privacyStealthModeShowContentOnMouseOver, keys::kMonochromeMenuBar, keys::kVisualStyle, keys::kFontSize,
          keys::globalKeyboardShortcut, keys::spellCheckingEnabled, keys::spellCheckingLanguages, keys::startHidden,
          keys::downloadsAskWhereToSave, keys::downloadsFolder, keys::menuBarShowsUnreadCount})
        platform::UserDefaults::standard().remove(std::string(key));
}

}  // namespace trelliktest
