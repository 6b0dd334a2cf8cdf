#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/Enums.h"
#include "app/settings/UserNotification.h"
#include "platform/web/ScriptMessage.h"

namespace tovak {
class WQLaunchAtLoginManager;
}

namespace parlivo {

class Settings;
class WQWindowNotification;

// The page side of the commands the native side sends the web client: each reads the settings it
// needs and runs its script (pagescripts) in the current web view. Without a web view a command
// is dropped and answers false. Main thread only; free of any toolkit so that tests drive it with
// a fake evaluator.
class WebClientCommands {
public:
    static constexpr std::string_view kClassName = "WebClientCommands";
    using Completion = platform::JavaScriptEvaluator::Completion;

    // `settings`: what the page is told (zoom, style, do-not-disturb, stealth); it outlives the
    // commands.
    explicit WebClientCommands(const Settings& settings) : settings_(settings) {}

    void setWebView(std::weak_ptr<platform::JavaScriptEvaluator> webView) { webView_ = std::move(webView); }
    std::shared_ptr<platform::JavaScriptEvaluator> webView() const { return webView_.lock(); }

    // Runs `script` in the current web view; false (and no completion) without one.
    bool run(const std::string& script, Completion completion = {}) const;

    void windowStatusDidChange(bool isKeyWindow) const;
    // false without a web view (the log-out then goes on at once).
    bool handleLogOut(Completion completion) const;
    // "wallpaper.jpg" of the user-content folder as a data URL, or no wallpaper.
    void updateWallpaper() const;
    // Zoom ("kFontSize") before style (the current visual style's word).
    void applyAppearance() const;
    void updateDoNotDisturb() const;
    void enableSending(bool enabled) const;
    void startAudioRecording() const;
    void stopAudioRecording(bool send) const;
    // The page's part of a menu command; false for camera, image and video (the media controller's).
    bool sendMenuCommand(NativeAction action) const;
    void updateStealthMode(bool stealthModeActive) const;
    // Whether stealth mode blurs the page now: while it is active, unless the pointer is over
    // the window and the content may show then ("privacyStealthModeShowContentOnMouseOver").
    static bool stealthObscuresContent(bool stealthModeActive, bool showContentOnMouseOver, bool pointerInside) {
        return stealthModeActive && !(showContentOnMouseOver && pointerInside);
    }
    bool getChatListWidth(Completion completion) const;
    // A click on the notification `tag`: the page opens its chat (then `opened` runs).
    void openChat(std::string_view tag, std::function<void()> opened) const;
    // What the page answered about a reply.
    enum class ReplyOutcome {
        sent,     // typed into the notification's own chat and sent
        notSent,  // not sent, and not in any editor
        unsure,   // typed and Return pressed, but nothing tells whether it went
    };
    // Asks the page to put `text` into the chat of the notification `tag` (the one the user saw:
    // `ticket.instance`) and send it, not after `ticket.deadline` and not once `ticket.token` is
    // cancelled. `done` runs once: sent only when the page answered that it sent it (true),
    // unsure when it answered "unsure" or the page went away before it answered (it may have
    // pressed Return); notSent without a web view, when the page function is missing, or on any
    // other answer.
    struct ReplyTicket {
        std::string instance;
        std::string token;
        std::int64_t deadline = 0;  // milliseconds since 1970
    };
    void placeReply(std::string_view text, std::string_view tag, const ReplyTicket& ticket,
                    std::function<void(ReplyOutcome)> done) const;
    // Withdraws the reply `token`: `done(true)` when the page says it never pressed Return for
    // it (and now never will), `done(false)` when it did, or gave no answer.
    void cancelReply(std::string_view token, std::function<void(bool neverSent)> done) const;
    void lockDown(bool locked) const;
    void sendSharedText(std::string_view text) const;
    void downloadBlob(std::string_view url) const;

    // The in-window reminder to start with the session, when launch at login is off and the
    // reminder is still wanted; none otherwise.
    static std::shared_ptr<WQWindowNotification> launchAtLoginReminder(tovak::WQLaunchAtLoginManager& manager);

private:
    const Settings& settings_;
    std::weak_ptr<platform::JavaScriptEvaluator> webView_;
};

}  // namespace parlivo
