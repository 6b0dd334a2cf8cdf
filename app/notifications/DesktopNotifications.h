#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/PropertyList.h"
#include "app/settings/ChangeSignal.h"
#include "app/settings/TrellikWebViewDelegate.h"
#include "app/settings/TrellikWindowDelegate.h"
#include "app/settings/UserNotification.h"

namespace parlivo {

class PrivacyLock;
class Settings;

// The unread count and the desktop notifications that raise and lower it. A new message counts
// (unless it replaces a standing one of its tag) and goes to the delivery where the settings of
// the lock state allow; the user's click or reply counts it down and goes to the page, each its
// own way (a click to openChat, a reply to sendReply); the page's clearing drops the count to 0.
// Whoever shows the count (the tray item, the launcher badge) follows it through
// observeUnreadMessages. The shell makes it and hands it to the page's services (the page's
// messages), the main window (which clears it when looked at), the tray item and the delivery.
// Main thread only.
class DesktopNotifications {
public:
    // `webView` and `window` find the settings model's delegates as they are at the moment.
    DesktopNotifications(const Settings& settings, const PrivacyLock& lock, WebViewDelegateSource webView,
                         WindowDelegateSource window);
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Delivery of desktop notifications; none delivers nothing (the count still works).
    void setDelivery(std::shared_ptr<DesktopNotificationDelivery> delivery) { delivery_ = std::move(delivery); }
    const std::shared_ptr<DesktopNotificationDelivery>& delivery() const { return delivery_; }

    // New messages counted since the last clearing and not yet activated; never below 0. A
    // message with the identifier (the page's tag) of one still standing replaces it and is not
    // counted again.
    int unreadMessages() const { return unreadMessages_; }
    void setUnreadMessages(int value);
    // Runs `changed` after every set of the count (also one to the value it had).
    [[nodiscard]] platform::ObserverToken observeUnreadMessages(std::function<void()> changed) const {
        return unreadChanged_.observe(std::move(changed));
    }

    // A new message: counts it (unless it replaces a standing one) and, unless the settings of
    // the lock state say no, hands it to the delivery (privacy variant while locked).
    void show(const IncomingMessage& message);
    // The page's "incomingMessageHandler" message body, as it came (see IncomingMessage).
    void show(const platform::PropertyList& messageBody);
    // The page closed its notification: the desktop notification goes. The message stays
    // counted (it is still unread); a later one with that identifier counts anew.
    void withdraw(const std::string& identifier);
    // The page reported "removeNotifications": the count drops to 0 and every delivered
    // notification is withdrawn.
    void clearDelivered();
    // The user clicked a notification: the count goes down (when it still stands), the chat
    // opens and the window comes up.
    void didClick(const UserNotification& notification);
    // The user typed `reply` into a notification: the count goes down (when it still stands) and
    // the chat gets the reply; the window stays where it is. A reply that arrives while the
    // program is locked is not sent: the web view keeps it for the user.
    void didReply(const UserNotification& notification, const std::string& reply);
    // The lock engaged: what was shown for the unlocked program is withdrawn from the desktop
    // (the count stays). Called as the lock's key changes.
    void lockChanged();
    // A notification was shown. One without a sound name gets the custom sound, unless the
    // settings of the current lock state let no sound play.
    void didDeliver(const UserNotification& notification);

private:
    // A click or a reply on `notification`: the count goes down when it still stands.
    void countDown(const UserNotification& notification);

    const Settings& settings_;
    const PrivacyLock& lock_;
    WebViewDelegateSource webView_;
    WindowDelegateSource window_;
    std::shared_ptr<DesktopNotificationDelivery> delivery_;
    int unreadMessages_ = 0;
    ChangeSignal unreadChanged_;
    // Identifiers of the counted notifications that still stand, oldest first (bounded).
    std::deque<std::string> standingNotifications_;
    platform::ObserverToken lockObserver_;
};

}  // namespace parlivo
