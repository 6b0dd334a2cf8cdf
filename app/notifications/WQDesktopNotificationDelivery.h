#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/UserNotification.h"
#include "platform/ui/UserNotificationCenter.h"

namespace parlivo {

class DesktopNotifications;
class DynamicData;
class PrivacyLock;
class Settings;

// The delivery of desktop notifications: turns a message that DesktopNotifications decided to
// show into a desktop notification under the user's settings (sender, picture, preview, reply
// field, sound; the privacy variants while locked), hands it to the user-notification centre, and
// reports the centre's deliveries, clicks and replies back, each through its own call. Plays the
// custom sound on delivery. Main thread.
class WQDesktopNotificationDelivery : public DesktopNotificationDelivery,
                                      public platform::UserNotificationCenterDelegate,
                                      public std::enable_shared_from_this<WQDesktopNotificationDelivery> {
public:
    static constexpr std::string_view kClassName = "WQDesktopNotificationDelivery";
    // The service named in the hidden-sender title ("New WhatsApp Message").
    static constexpr std::string_view serviceName = "WhatsApp";
    // Sender pictures are scaled down to this side at most before they travel to the server.
    static constexpr int maximumImageSide = 256;
    // Where a notification keeps the page's "instance" and "chat" until the user acts on it.
    static constexpr std::string_view instanceKey = "instance";
    static constexpr std::string_view chatNameKey = "chat";
    // Kept with each notification: "1" when it was made under the lock's settings, and the
    // number of its message (for the lock's variant, should the lock come before it is shown).
    static constexpr std::string_view lockVariantKey = "parlivo.lockVariant";
    static constexpr std::string_view messageNumberKey = "parlivo.message";
    // Messages kept for that at most (the oldest are forgotten: theirs then go unshown).
    static constexpr std::size_t maximumAwaitingMessages = 256;

    // Makes the delivery of `owner` and makes it the delegate of `center`. The owner keeps the
    // delivery (DesktopNotifications::setDelivery); the settings, the lock, the centre and the
    // configuration outlive it.
    static std::shared_ptr<WQDesktopNotificationDelivery> create(DesktopNotifications& owner, const Settings& settings, const PrivacyLock& lock,
                                                                 platform::UserNotificationCenter& center,
                                                                 DynamicData& configuration);

    // The notification for `message` under the settings of the lock state given, without the
    // sender's picture, which deliver() adds off the main thread before it hands the
    // notification to the centre.
    platform::UserNotification notificationFor(const IncomingMessage& message, bool locked) const;
    // The page's picture ("icon"), decoded within the image reader's size cap, scaled down to
    // maximumImageSide and given the corners the page asked for. Any thread.
    static std::optional<platform::NotificationImage> senderImage(const std::string& icon,
                                                                  std::optional<double> iconRadius);

    // DesktopNotificationDelivery
    void deliver(const IncomingMessage& message, bool privacyVariant) override;
    void removeAllDelivered() override;
    void removeDelivered(const std::string& identifier) override;
    void playSound(const UserNotification& notification) override;
    void withdrawForLock() override;

    // The centre's last question before a notification goes to the desktop: one made for the
    // unlocked program while the lock is on now becomes the lock's variant (or nothing, when the
    // lock's settings show none).
    std::optional<platform::UserNotification> presentationCheck(platform::UserNotification notification);

    // platform::UserNotificationCenterDelegate
    void didDeliverNotification(const platform::UserNotification& notification) override;
    void didClickNotification(const platform::UserNotification& notification) override;
    void didReplyToNotification(const platform::UserNotification& notification, std::string reply) override;

    // The notification as the settings model and the web view see it.
    static UserNotification userNotification(const platform::UserNotification& notification);

private:
    WQDesktopNotificationDelivery(DesktopNotifications& owner, const Settings& settings, const PrivacyLock& lock,
                                  platform::UserNotificationCenter& center, DynamicData& configuration);

    DesktopNotifications& owner_;
    const Settings& settings_;
    const PrivacyLock& lock_;
    platform::UserNotificationCenter& center_;
    DynamicData& configuration_;
    // Raised when everything is withdrawn; messages whose picture was still being decoded then
    // are not shown.
    unsigned epoch_ = 0;
    // Messages whose picture is being decoded, by identifier: one withdrawn meanwhile is not
    // shown (those numbered below `withdrawnBelow`).
    struct Decoding {
        unsigned pending = 0;
        std::uint64_t withdrawnBelow = 0;
    };
    std::map<std::string, Decoding, std::less<>> decoding_;
    std::uint64_t sequence_ = 0;
    // The messages of unlocked notifications not yet handed to the desktop, by number.
    std::map<std::uint64_t, IncomingMessage> awaitingDesktop_;
};

}  // namespace parlivo
