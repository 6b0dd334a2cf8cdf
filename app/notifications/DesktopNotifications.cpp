#include "app/notifications/DesktopNotifications.h"

#include <algorithm>

#include "kit/DebugPrint.h"
#include "platform/foundation/Log.h"
#include "app/notifications/UnreadTotal.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"

namespace parlivo {

namespace {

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

std::shared_ptr<DesktopNotifications> DesktopNotifications::create(
    NotificationPage page, const Settings& settings, const PrivacyLock& lock, UnreadTotal& total,
    std::shared_ptr<DesktopNotificationDelivery> delivery, PageTarget target) {
    auto made = std::shared_ptr<DesktopNotifications>(
        new DesktopNotifications(std::move(page), settings, lock, total, std::move(delivery), std::move(target)));
    if (made->delivery_) made->delivery_->addPage(made->page_, made);
    total.setPageCount(made.get(), 0);
    return made;
}

DesktopNotifications::DesktopNotifications(NotificationPage page, const Settings& settings, const PrivacyLock& lock,
                                           UnreadTotal& total, std::shared_ptr<DesktopNotificationDelivery> delivery,
                                           PageTarget target)
    : page_(std::move(page)),
      settings_(settings),
      lock_(lock),
      total_(total),
      delivery_(std::move(delivery)),
      target_(std::move(target)) {}

DesktopNotifications::~DesktopNotifications() {
    if (delivery_) delivery_->removePage(page_.accountId);
    total_.leave(this);
}

void DesktopNotifications::setUnreadMessages(int value) {
    unreadMessages_ = std::max(0, value);
    total_.setPageCount(this, unreadMessages_);
    unreadChanged_.emit();
}

void DesktopNotifications::clearDelivered() {
    standingNotifications_.clear();
    setUnreadMessages(0);
    if (auto delivery = delivery_) delivery->removeAllDelivered(page_);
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
        if (auto delivery = delivery_) delivery->deliver(page_, message, locked);
    setUnreadMessages(replaces ? unreadMessages_ : unreadMessages_ + 1);
}

void DesktopNotifications::show(const platform::PropertyList& messageBody) {
    show(IncomingMessage::fromMessageBody(messageBody));
}

void DesktopNotifications::withdraw(const std::string& identifier) {
    if (identifier.empty()) return;
    eraseIdentifier(standingNotifications_, identifier);
    if (auto delivery = delivery_) delivery->removeDelivered(page_, identifier);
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
    if (auto web = target_.webView ? target_.webView() : nullptr) web->openChat(notification);
    if (showPage_) showPage_();
    if (auto window = target_.window ? target_.window() : nullptr) window->showWindow();
}

void DesktopNotifications::didReply(const UserNotification& notification, const std::string& reply) {
    countDown(notification);
    // A reply leaves the window where it is.
    if (auto web = target_.webView ? target_.webView() : nullptr) {
        web->sendReply(notification, reply);
    } else {
        // Only while the page goes away: nothing could take it or tell the user.
        platform::systemLog("A reply from a notification arrived while no page was there; it was not sent",
                            platform::LogLevel::warning);
    }
}

void DesktopNotifications::keepReply(const UserNotification& notification, const std::string& reply) {
    if (auto web = target_.webView ? target_.webView() : nullptr) {
        web->keepReply(notification, reply);
    } else {
        platform::systemLog("A reply from a notification of a page that is gone could not be kept", platform::LogLevel::warning);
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
