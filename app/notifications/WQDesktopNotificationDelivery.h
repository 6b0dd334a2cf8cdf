#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/ObserverToken.h"
#include "app/settings/UserNotification.h"
#include "platform/ui/UserNotificationCenter.h"

namespace parlivo {

class DynamicData;
class PrivacyLock;
class Settings;

// The program's one delivery of desktop notifications, for every page: turns a message that a
// page's DesktopNotifications decided to show into a desktop notification under the user's
// settings (sender, picture, preview, reply field, sound; the privacy variants while locked),
// marked with its page (the account's id in its user info, its identifier made the page's own so
// that two pages' chats of one tag never replace each other), hands it to the user-notification
// centre, and reports the centre's deliveries, clicks and replies back to that page's receiver
// alone, each through its own call; one whose page is gone is dropped with a log line. With more
// than one page the title names the account. Withdraws what the unlocked settings showed as the
// lock engages, for every page. Plays the custom sound on delivery. Main thread.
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
    // The account of the page the notification came from.
    static constexpr std::string_view accountKey = "parlivo.account";
    // Between the sender's name and the account's in the title of a notification, with more
    // than one page: "Alice — Work". The summary is plain text, which every server shows as it is.
    static constexpr std::string_view accountSeparator = " \u2014 ";
    // Messages kept for that at most (the oldest are forgotten: theirs then go unshown).
    static constexpr std::size_t maximumAwaitingMessages = 256;

    // How many pages there are now: with more than one, a notification names its account.
    using PageCount = std::function<std::size_t()>;

    // Makes the delivery and makes it the delegate of `center`. The pages keep it; the settings,
    // the lock, the centre and the configuration outlive it. No `pageCount` counts one page.
    static std::shared_ptr<WQDesktopNotificationDelivery> create(const Settings& settings, const PrivacyLock& lock,
                                                                 platform::UserNotificationCenter& center,
                                                                 DynamicData& configuration, PageCount pageCount = {});

    // The notification of `page` for `message` under the settings of the lock state given,
    // without the sender's picture, which deliver() adds (see pictureReading()) before it hands
    // the notification to the centre.
    platform::UserNotification notificationFor(const NotificationPage& page, const IncomingMessage& message,
                                               bool locked) const;
    // The page's picture ("icon"), decoded within the image reader's size cap (or `maximumPixels`,
    // when smaller), scaled down to maximumImageSide and given the corners the page asked for.
    // Any thread.
    static std::optional<platform::NotificationImage> senderImage(const std::string& icon,
                                                                  std::optional<double> iconRadius,
                                                                  std::int64_t maximumPixels = 0);

    // Where deliver() reads a sender picture. The main thread reads one whose cost is small and
    // known before it starts: a PNG or sequential JPEG of at most maximumMainThreadIconLength
    // characters whose header declares at most maximumImageSide a side. Every other one (larger,
    // another format or coding, a header that does not read) goes to the pictures' thread, which
    // reads it or refuses it.
    enum class PictureReading { none, mainThread, pictureThread };
    static PictureReading pictureReading(std::string_view icon);
    static constexpr std::size_t maximumMainThreadIconLength = 64 * 1024;

    // DesktopNotificationDelivery
    void addPage(const NotificationPage& page, std::weak_ptr<DesktopNotificationReceiver> receiver) override;
    void removePage(const std::string& accountId) override;
    void deliver(const NotificationPage& page, const IncomingMessage& message, bool privacyVariant) override;
    void removeAllDelivered(const NotificationPage& page) override;
    void removeDelivered(const NotificationPage& page, const std::string& identifier) override;
    void playSound(const UserNotification& notification) override;
    // The lock engaged: every notification shown with what only the unlocked settings allow
    // (sender, text, picture, reply field), of every page, is withdrawn, also one on its way to
    // the desktop.
    void withdrawForLock();

    // The centre's last question before a notification goes to the desktop: one made for the
    // unlocked program while the lock is on now becomes the lock's variant (or nothing, when the
    // lock's settings show none).
    std::optional<platform::UserNotification> presentationCheck(platform::UserNotification notification);

    // platform::UserNotificationCenterDelegate
    void didDeliverNotification(const platform::UserNotification& notification) override;
    void didClickNotification(const platform::UserNotification& notification) override;
    void didReplyToNotification(const platform::UserNotification& notification, std::string reply) override;

    // The notification as its page and the page's web view see it: the chat's tag as its
    // identifier, and its page's account.
    static UserNotification userNotification(const platform::UserNotification& notification);
    // The centre's identifier of the page's notification with the chat's tag `tag`.
    static std::string centerIdentifier(const std::string& accountId, const std::string& tag);

private:
    WQDesktopNotificationDelivery(const Settings& settings, const PrivacyLock& lock,
                                  platform::UserNotificationCenter& center, DynamicData& configuration,
                                  PageCount pageCount);
    // The receiver of the page `notification` came from; none when that page is gone (logged as
    // `what` dropped, unless `what` is empty).
    std::shared_ptr<DesktopNotificationReceiver> pageOf(const platform::UserNotification& notification,
                                                        std::string_view what) const;
    // A notification whose picture is read: to the centre, unless its page withdrew it meanwhile.
    void pictureRead(unsigned epoch, std::uint64_t sequence, const std::string& account,
                     platform::UserNotification notification);

    std::map<std::string, std::weak_ptr<DesktopNotificationReceiver>, std::less<>> pages_;
    PageCount pageCount_;
    platform::ObserverToken lockObserver_;
    const Settings& settings_;
    const PrivacyLock& lock_;
    platform::UserNotificationCenter& center_;
    DynamicData& configuration_;
    // Raised for a page when all of its notifications are withdrawn; its messages whose picture
    // was still being decoded then are not shown.
    std::map<std::string, unsigned, std::less<>> epochs_;
    // Messages whose picture is being decoded, by identifier: one withdrawn meanwhile is not
    // shown (those numbered below `withdrawnBelow`).
    struct Decoding {
        unsigned pending = 0;
        std::uint64_t withdrawnBelow = 0;
    };
    std::map<std::string, Decoding, std::less<>> decoding_;
    // Pictures handed to the pictures' thread whose notifications have not come back yet: while
    // there are any, small ones queue behind them, so notifications keep the order of their
    // messages.
    unsigned onPictureThread_ = 0;
    std::uint64_t sequence_ = 0;
    // The messages of unlocked notifications not yet handed to the desktop, with their page, by
    // number.
    std::map<std::uint64_t, std::pair<NotificationPage, IncomingMessage>> awaitingDesktop_;
};

}  // namespace parlivo
