/*
 * Turns native events into calls of the page's functions. Most commands build their script in
 * pagescripts and hand it to run, which evaluates it only while the web view is alive and reports
 * whether it did. Settings-based commands read settings_ at the moment of the call. placeReply and
 * cancelReply use callAsyncJavaScript so the page's promise is awaited and its value mapped to an
 * outcome. launchAtLoginReminder stands apart: it builds a window notification whose three buttons
 * write choices into the launch-at-login manager.
 */
#include "app/web/WebClientCommands.h"

#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "kit/WQLaunchAtLoginManager.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localized.h"
#include "app/notifications/WQWindowNotification.h"
#include "app/settings/Settings.h"
#include "app/web/Wallpaper.h"
#include "platform/system/Crypto.h"
#include "app/web/PageScripts.h"

namespace parlivo {

namespace {

void debugLog(std::string_view message) { tovak::debugPrint(WebClientCommands::kClassName, message); }


// Whether a reply's call failed before the page's function could type anything: the web view had
// no page yet, or the function is missing or no function (an old configuration). The page's own
// function answers every failure of its own, so any other failure is the page going away
// meanwhile (a reload, its process ending), which may have come after Return.
bool failedBeforeItRan(const platform::JavaScriptEvaluator::Result& result) {
    if (platform::JavaScriptEvaluator::neverRan(result)) return true;
    const std::string& message = result.error().message;
    // The error text is matched by name: a ReferenceError for a missing function, a TypeError for
    // a value that is not a function.
    return message.find("ReferenceError") != std::string::npos || message.find("TypeError") != std::string::npos;
}

// The wallpaper is an image the user chose; anything larger than this is no wallpaper.
constexpr std::uintmax_t kMaximumWallpaperBytes = 64u << 20;

}  // namespace

// With the web view gone, false is returned and `completion` is never called. Callers that ignore
// the result lose the command silently.
bool WebClientCommands::run(const std::string& script, Completion completion) const {
    auto webView = webView_.lock();
    if (!webView) return false;
    webView->evaluateJavaScript(script, std::move(completion));
    return true;
}

void WebClientCommands::windowStatusDidChange(bool isKeyWindow) const {
    run(pagescripts::windowStatusDidChange(isKeyWindow));
}

bool WebClientCommands::handleLogOut(Completion completion) const {
    return run(pagescripts::handleLogOut(), std::move(completion));
}

void WebClientCommands::updateWallpaper() const {
    const auto file = Wallpaper::file();
    // Read with kMaximumWallpaperBytes as the limit. Without contents, the page is told there is
    // no wallpaper rather than being left with the old one.
    const auto contents = platform::FileManager::contentsAtPath(file, kMaximumWallpaperBytes);
    if (!contents) {
        debugLog("Did not receive Wallpaper Data");
        run(pagescripts::modifyWallpaper(std::nullopt));
        return;
    }
    debugLog("Received Wallpaper Data");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents->data());
    run(pagescripts::modifyWallpaper(platform::Crypto::base64({bytes, contents->size()})));
}

void WebClientCommands::applyAppearance() const {
    // Returns before the settings are read when there is no page.
    if (!webView_.lock()) return;
    const auto& settings = settings_;
    run(pagescripts::setZoom(settings.kFontSize.get()));
    run(pagescripts::setStyle(settings.visualStyleName()));
}

void WebClientCommands::updateDoNotDisturb() const {
    run(pagescripts::setDoNotDisturb(settings_.doNotDisturbEnabled.get()));
}

void WebClientCommands::enableSending(bool enabled) const { run(pagescripts::enableSending(enabled)); }

void WebClientCommands::startAudioRecording() const { run(pagescripts::startAudioRecording()); }

void WebClientCommands::stopAudioRecording(bool send) const { run(pagescripts::stopAudioRecording(send)); }

bool WebClientCommands::sendMenuCommand(NativeAction action) const {
    const auto script = pagescripts::menuCommand(action);
    // False when pagescripts has no script for `action`; the page is not asked.
    if (!script) return false;
    run(*script);
    return true;
}

void WebClientCommands::updateStealthMode(bool stealthModeActive) const {
    const bool show =
        stealthModeActive && settings_.privacyStealthModeShowContentOnMouseOver.get();
    run(pagescripts::setStealthModeShowContentOnMouseOver(show));
}

bool WebClientCommands::getChatListWidth(Completion completion) const {
    return run(pagescripts::getChatListWidth(), std::move(completion));
}

void WebClientCommands::openChat(std::string_view tag, std::function<void()> opened) const {
    // An empty tag runs nothing, and `opened` is not called.
    if (tag.empty()) return;
    // `opened` runs once the evaluation ends, whether or not it succeeded.
    run(pagescripts::openChat(tag), [opened = std::move(opened)](const auto&) {
        if (opened) opened();
    });
}

void WebClientCommands::placeReply(std::string_view text, std::string_view tag, const ReplyTicket& ticket,
                                   std::function<void(ReplyOutcome)> done) const {
    auto webView = webView_.lock();
    if (!webView) {
        if (done) done(ReplyOutcome::notSent);
        return;
    }
    // The page's function answers with a promise: awaited, so the answer is where the text went.
    webView->callAsyncJavaScript(
        "return " + pagescripts::sendMessageToChatWithTag(text, tag, ticket.instance, ticket.token, ticket.deadline),
        [done = std::move(done)](const platform::JavaScriptEvaluator::Result& result) {
            const auto value = platform::JavaScriptEvaluator::valueOf(result);
            auto outcome = ReplyOutcome::notSent;
            // true means sent, and the string "unsure" means unsure. A failure after the function
            // may have started also means unsure, since the text may already have gone out.
            // Everything else is notSent, such as false, another value, or a missing function.
            if (value && value->asBool() == true) outcome = ReplyOutcome::sent;
            else if (value && value->asString() && *value->asString() == "unsure") outcome = ReplyOutcome::unsure;
            else if (!result && !failedBeforeItRan(result)) outcome = ReplyOutcome::unsure;
            if (done) done(outcome);
        });
}

void WebClientCommands::cancelReply(std::string_view token, std::function<void(bool neverSent)> done) const {
    auto webView = webView_.lock();
    if (!webView) {
        // No page: nothing of it can press Return any more.
        if (done) done(true);
        return;
    }
    webView->callAsyncJavaScript("return " + pagescripts::cancelReply(token),
                                 [done = std::move(done)](const platform::JavaScriptEvaluator::Result& result) {
                                     const auto value = platform::JavaScriptEvaluator::valueOf(result);
                                     // neverSent is true only for an exact true from the page. An
                                     // error or any other value counts as possibly sent.
                                     if (done) done(value && value->asBool() == true);
                                 });
}

void WebClientCommands::lockDown(bool locked) const { run(pagescripts::lockDown(locked)); }

void WebClientCommands::sendSharedText(std::string_view text) const { run(pagescripts::sendSharedText(text)); }

void WebClientCommands::downloadBlob(std::string_view url) const { run(pagescripts::downloadBlob(url)); }

std::shared_ptr<WQWindowNotification> WebClientCommands::launchAtLoginReminder(tovak::WQLaunchAtLoginManager& manager) {
    // Not offered where a start at login could not start what runs now.
    if (manager.launchAtLogin() || !manager.showReminder() || manager.loginItemUnavailableReason()) return nullptr;
    auto finish = [](WQWindowNotification& notification) {
        // Each button calls this after writing its choice, so the delegate learns that the
        // notification is done.
        if (auto delegate = notification.delegate.lock()) delegate->windowNotificationDidFinish(notification.shared_from_this());
    };
    // The buttons keep a raw pointer, so `manager` must outlive the notification.
    auto* target = &manager;
    const std::string text = platform::localizedFormat(
        platform::localizedComment("LAUNCH_AT_LOGIN_REMINDER",
                                   "Would you like to launch %@ automatically when you log in to your Mac?"),
        {tovak::WQApplicationInfo::applicationName()});
    auto notification = WQWindowNotification::create(
        text, "AppIconLarge", platform::localizedComment("LAUNCH_AT_LOGIN_YES", "Yes, please"),
        [target, finish](WQWindowNotification& n) {
            target->setLaunchAtLogin(true);
            target->setShowReminder(false);
            finish(n);
        },
        platform::localizedComment("LAUNCH_AT_LOGIN_NO", "No, thank you"),
        [target, finish](WQWindowNotification& n) {
            target->setLaunchAtLogin(false);
            target->setShowReminder(false);
            finish(n);
        },
        platform::localizedComment("LAUNCH_AT_LOGIN_REMIND", "Remind me later"),
        [target, finish](WQWindowNotification& n) {
            // "Remind me later" keeps showReminder on, so a later call offers the reminder again.
            target->setShowReminder(true);
            finish(n);
        },
        1000);
    notification->identifier = "LaunchAtLogin";
    return notification;
}

}  // namespace parlivo
