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

class UnreadTotal;

// One page's unread count and the desktop notifications that raise and lower it. A new message
// counts (unless it replaces a standing one of its tag) and goes to the program's one delivery,
// marked with this page, where the settings of the lock state allow; the user's click or reply on
// one of this page's notifications comes back here alone, counts it down and goes to this page's
// own controller, each its own way (a click to openChat, a reply to sendReply); the page's
// clearing drops the count to 0. The program's total (UnreadTotal, for the tray item and the
// launcher badge) follows the count; the account bar reads it through unreadMessages and
// observeUnreadMessages. Made with its page (MainPage::make); the page's services (its
// messages) and the window that shows the page (which clears it when looked at) are handed it.
// Main thread only.
class DesktopNotifications : public DesktopNotificationReceiver,
                             public std::enable_shared_from_this<DesktopNotifications> {
public:
    // The page's side: the controller that opens its chats and takes its replies, and the window
    // a click brings up. Each is asked as it is needed (none while there is none).
    struct PageTarget {
        WebViewDelegateSource webView;
        WindowDelegateSource window;
    };

    // Joins `total` and gives `delivery` (none delivers nothing; the count still works) this
    // page's receiver. The settings, the lock and the total outlive it.
    static std::shared_ptr<DesktopNotifications> create(NotificationPage page, const Settings& settings,
                                                        const PrivacyLock& lock, UnreadTotal& total,
                                                        std::shared_ptr<DesktopNotificationDelivery> delivery,
                                                        PageTarget target);
    ~DesktopNotifications() override;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    const NotificationPage& page() const { return page_; }
    // The account was renamed: its next notifications carry the new name.
    void setDisplayName(std::string displayName) { page_.displayName = std::move(displayName); }
    const std::shared_ptr<DesktopNotificationDelivery>& delivery() const { return delivery_; }
    // Runs before the window comes up for a click, so that the window shows this page.
    void setShowPage(std::function<void()> showPage) { showPage_ = std::move(showPage); }

    // New messages of this page counted since the last clearing and not yet activated; never
    // below 0. A message with the identifier (the page's tag) of one still standing replaces it
    // and is not counted again.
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
    // The page reported "removeNotifications", or the window showing the page was looked at: the
    // count drops to 0 and every notification this page delivered is withdrawn (no other page's).
    void clearDelivered();

    // DesktopNotificationReceiver: what the delivery hands back of this page's notifications.
    // A click: the count goes down (when it still stands), the chat opens and the window comes
    // up. A reply: the count goes down (when it still stands) and the chat gets the reply; the
    // window stays where it is. A reply that arrives while the program is locked is not sent:
    // the page's controller keeps it for the user. A shown notification without a sound name
    // gets the custom sound, unless the settings of the current lock state let no sound play.
    void didClick(const UserNotification& notification) override;
    void didReply(const UserNotification& notification, const std::string& reply) override;
    void keepReply(const UserNotification& notification, const std::string& reply) override;
    void didDeliver(const UserNotification& notification) override;

private:
    DesktopNotifications(NotificationPage page, const Settings& settings, const PrivacyLock& lock, UnreadTotal& total,
                         std::shared_ptr<DesktopNotificationDelivery> delivery, PageTarget target);
    // A click or a reply on `notification`: the count goes down when it still stands.
    void countDown(const UserNotification& notification);

    NotificationPage page_;
    const Settings& settings_;
    const PrivacyLock& lock_;
    UnreadTotal& total_;
    std::shared_ptr<DesktopNotificationDelivery> delivery_;
    PageTarget target_;
    std::function<void()> showPage_;
    int unreadMessages_ = 0;
    ChangeSignal unreadChanged_;
    // Identifiers of the counted notifications that still stand, oldest first (bounded).
    std::deque<std::string> standingNotifications_;
};

}  // namespace parlivo
