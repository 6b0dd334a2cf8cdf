#include "app/notifications/DesktopNotifications.h"

#include <algorithm>

#include "kit/DebugPrint.h"
#include "platform/foundation/Log.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"

namespace parlivo {

namespace {

// The settings model's own lines, as they always were.
void log(std::string_view message) { tovak::debugPrint("DesktopNotifications", message); }

// Standing notifications remembered for the count; past this many the oldest are forgotten (they
// would count again if the page notified with their tag).
constexpr std::size_t kMaximumStandingNotifications = 512;

bool eraseIdentifier(std::deque<std::string>& list, const std::string& identifier) {
    auto found = std::find(list.begin(), list.end(), identifier);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

}  // namespace

DesktopNotifications::DesktopNotifications(const Settings& settings, const PrivacyLock& lock,
                                           WebViewDelegateSource webView, WindowDelegateSource window)
    : settings_(settings), lock_(lock), webView_(std::move(webView)), window_(std::move(window)) {
    lockObserver_ = lock_.observePrivacyLockdown([this] { lockChanged(); });
}

void DesktopNotifications::lockChanged() {
    if (!lock_.privacyLockdown()) return;
    // The chats' texts and senders leave the desktop with the user.
    if (auto delivery = delivery_) delivery->withdrawForLock();
}

void DesktopNotifications::setUnreadMessages(int value) {
    unreadMessages_ = std::max(0, value);
    unreadChanged_.emit();
}

void DesktopNotifications::clearDelivered() {
    standingNotifications_.clear();
    setUnreadMessages(0);
    if (auto delivery = delivery_) delivery->removeAllDelivered();
}

void DesktopNotifications::show(const IncomingMessage& message) {
    // The Notifications API: a notification with the tag of one still standing replaces it, on
    // screen (the delivery's identifier) and in the count.
    const bool replaces = !message.id.empty() && eraseIdentifier(standingNotifications_, message.id);
    if (!message.id.empty()) {
        standingNotifications_.push_back(message.id);
        if (standingNotifications_.size() > kMaximumStandingNotifications) standingNotifications_.pop_front();
    }
    const bool locked = lock_.privacyLockdown();
    if (settings_.notificationChoices(locked).show)
        if (auto delivery = delivery_) delivery->deliver(message, locked);
    setUnreadMessages(replaces ? unreadMessages_ : unreadMessages_ + 1);
}

void DesktopNotifications::show(const platform::PropertyList& messageBody) {
    show(IncomingMessage::fromMessageBody(messageBody));
}

void DesktopNotifications::withdraw(const std::string& identifier) {
    if (identifier.empty()) return;
    eraseIdentifier(standingNotifications_, identifier);
    if (auto delivery = delivery_) delivery->removeDelivered(identifier);
}

void DesktopNotifications::countDown(const UserNotification& notification) {
    // Only a standing notification takes the count down: one clicked or replied to after the list
    // was cleared (or after it was already clicked or replied to) would otherwise hide the next
    // message's badge. Never below zero.
    const bool standing =
        notification.identifier.empty() || eraseIdentifier(standingNotifications_, notification.identifier);
    setUnreadMessages(standing ? unreadMessages_ - 1 : unreadMessages_);
}

void DesktopNotifications::didClick(const UserNotification& notification) {
    countDown(notification);
    if (auto web = webView_ ? webView_() : nullptr) web->openChat(notification);
    if (auto window = window_ ? window_() : nullptr) window->showWindow();
}

void DesktopNotifications::didReply(const UserNotification& notification, const std::string& reply) {
    countDown(notification);
    // A reply leaves the window where it is.
    if (auto web = webView_ ? webView_() : nullptr) {
        web->sendReply(notification, reply);
    } else {
        // Only before the first page or while the window goes away: nothing could take it or
        // tell the user.
        platform::systemLog("A reply from a notification arrived while no page was there; it was not sent",
                            platform::LogLevel::warning);
    }
}

void DesktopNotifications::didDeliver(const UserNotification& notification) {
    log("Playing custom sound!");
    if (notification.soundName) {
        // The notification system plays a named sound itself.
        log("Playing custom sound: 2");
        return;
    }
    const bool locked = lock_.privacyLockdown();
    if (!settings_.notificationChoices(locked).playSound) {
        log(settings_.doNotDisturbEnabled.get() ? "Playing custom sound: 3"
            : locked                            ? "Playing custom sound: 5"
                                                : "Playing custom sound: 4");
        return;
    }
    if (auto delivery = delivery_) delivery->playSound(notification);
}

}  // namespace parlivo
