#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/Enums.h"
#include "app/settings/UserNotification.h"

namespace tovak {
class WQTemporaryDirectory;
}

namespace parlivo {

// The main view controller's side of the settings model: the web view it hosts. Trellik holds it
// weakly (its owner keeps it) and calls it on the main thread. None of the calls returns a result.
class TrellikWebViewDelegate {
public:
    virtual ~TrellikWebViewDelegate() = default;

    // Log the web client out.
    virtual void handleLogOut() = 0;
    // The same, for a caller that must know the outcome: `completion` runs exactly once, with
    // true only when the page's log-out and the removal of its website data have both completed.
    // A delegate that cannot tell answers false after logging out.
    virtual void handleLogOut(std::function<void(bool completed)> completion) {
        handleLogOut();
        if (completion) completion(false);
    }
    // A clicked notification and a reply typed into one, each on its own way from the desktop's
    // signal: a click opens the notification's chat, a reply sends `reply` to it. While the
    // program is locked neither reaches the page: a click opens its chat after the unlock, a
    // reply is kept for the user.
    virtual void openChat(const UserNotification& clicked) = 0;
    virtual void sendReply(const UserNotification& notification, const std::string& reply) = 0;
    // A reply typed into a notification whose own page is gone (its account was removed): nothing
    // can place it, so it is kept for the user as an unsent reply is, and never sent here.
    virtual void keepReply(const UserNotification& notification, const std::string& reply) = 0;
    // Hand the stored wallpaper file ("wallpaper.jpg" of the user-content folder), or its
    // absence, to the page.
    virtual void updateWallpaper() = 0;
    // Reload the web client from scratch.
    virtual void reloadWebApp() = 0;
    // Start / stop recording a voice message in the page; `send` true sends it, false discards.
    virtual void startAudioRecording() = 0;
    virtual void stopAudioRecording(bool send) = 0;
    // Perform a menu or touch-bar command in the page.
    virtual void sendMenuCommand(NativeAction action) = 0;
    // Open the chat of `phone` (the digits of its international form, checked) with `text` put
    // into its editor and never sent: the page goes to the web client's own address for it. The
    // caller waits for the unlock and for a page that has started up.
    virtual void openChatLink(const std::string& phone, const std::string& text) {}
    // Show the share overlay for the given files or text (exactly one is set). The overlay keeps
    // the temporary directory, which holds the files, for as long as it is open.
    virtual void showShareView(std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory,
                               std::optional<std::vector<std::filesystem::path>> fileUrls,
                               std::optional<std::string> text) = 0;
};

// Where an object that left the settings model finds the web-view delegate the model holds now
// (none while there is none).
using WebViewDelegateSource = std::function<std::shared_ptr<TrellikWebViewDelegate>()>;

}  // namespace parlivo
