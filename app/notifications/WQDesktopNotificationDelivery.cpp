#include "app/notifications/WQDesktopNotificationDelivery.h"

#include <gdkmm/pixbuf.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

#include "kit/DebugPrint.h"
#include "kit/ImageExtensions.h"
#include "kit/WQBase64DataConverter.h"
#include "app/config/DynamicData.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"
#include "platform/media/Sound.h"
#include "app/notifications/WQNotificationSound.h"
#include "app/notifications/DesktopNotifications.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"

namespace parlivo {

namespace {

void log(std::string_view message) { tovak::debugPrint(WQDesktopNotificationDelivery::kClassName, message); }

// Pictures are decoded here, one message after the other, so a large one never holds up the
// window and notifications keep the order of their messages.
platform::WorkQueue& pictureQueue() {
    static auto* queue = new platform::WorkQueue("parlivo.notification-pictures", 1, "notify-pictures");
    return *queue;
}

}  // namespace

std::optional<platform::NotificationImage> WQDesktopNotificationDelivery::senderImage(const std::string& icon,
                                                                                     std::optional<double> iconRadius) {
    if (icon.empty()) return std::nullopt;
    auto image = tovak::WQBase64DataConverter().base64ToImage(icon);
    if (!image) return std::nullopt;
    const int side = std::max(image->get_width(), image->get_height());
    if (side > WQDesktopNotificationDelivery::maximumImageSide) {
        const double scale = double(WQDesktopNotificationDelivery::maximumImageSide) / side;
        image = image->scale_simple(std::max(1, int(std::lround(image->get_width() * scale))),
                                    std::max(1, int(std::lround(image->get_height() * scale))), Gdk::INTERP_BILINEAR);
        if (!image) return std::nullopt;
    }
    if (iconRadius) image = tovak::roundCorners(image, *iconRadius, *iconRadius);
    if (!image || image->get_bits_per_sample() != 8) return std::nullopt;

    platform::NotificationImage picture;
    picture.width = image->get_width();
    picture.height = image->get_height();
    picture.rowstride = image->get_rowstride();
    picture.hasAlpha = image->get_has_alpha();
    picture.bitsPerSample = image->get_bits_per_sample();
    picture.channels = image->get_n_channels();
    const std::size_t bytes = static_cast<std::size_t>(picture.rowstride) * (picture.height - 1) +
                              static_cast<std::size_t>(picture.width) * picture.channels;
    const guint8* pixels = image->get_pixels();
    picture.pixels.assign(pixels, pixels + bytes);
    if (!picture.isValid()) return std::nullopt;
    return picture;
}

namespace {

std::string hiddenSenderTitle() {
    return platform::localizedFormat(platform::localizedComment("NEW_MESSAGE", "New %@ Message"),
                                     {WQDesktopNotificationDelivery::serviceName});
}

}  // namespace

std::shared_ptr<WQDesktopNotificationDelivery> WQDesktopNotificationDelivery::create(
    DesktopNotifications& owner, const Settings& settings, const PrivacyLock& lock,
    platform::UserNotificationCenter& center, DynamicData& configuration) {
    auto delivery = std::shared_ptr<WQDesktopNotificationDelivery>(
        new WQDesktopNotificationDelivery(owner, settings, lock, center, configuration));
    center.setDelegate(delivery);
    std::weak_ptr<WQDesktopNotificationDelivery> weak = delivery;
    center.setPresentationCheck([weak](platform::UserNotification notification) -> std::optional<platform::UserNotification> {
        if (auto self = weak.lock()) return self->presentationCheck(std::move(notification));
        return notification;
    });
    return delivery;
}

WQDesktopNotificationDelivery::WQDesktopNotificationDelivery(DesktopNotifications& owner, const Settings& settings,
                                                             const PrivacyLock& lock,
                                                             platform::UserNotificationCenter& center,
                                                             DynamicData& configuration)
    : owner_(owner), settings_(settings), lock_(lock), center_(center), configuration_(configuration) {}

platform::UserNotification WQDesktopNotificationDelivery::notificationFor(const IncomingMessage& message,
                                                                          bool locked) const {
    // A reply could reach its chat only with a chat to take it (nothing could place it without)
    // and with the configuration's consent; the settings decide the rest.
    const bool replyPossible = !message.id.empty() &&
                               configuration_.messageSendingFromNotification().value_or(false) &&
                               configuration_.enableSend().value_or(false);
    const auto choices = settings_.notificationChoices(locked, replyPossible);
    platform::UserNotification notification;
    notification.title = choices.showSender ? message.title : hiddenSenderTitle();
    notification.informativeText =
        choices.showPreview ? message.body : platform::localizedComment("CLICK_FOR_DETAILS", "Click here for details");
    notification.hasReplyButton = choices.replyField;

    if (choices.playSound) {
        const auto sound = WQNotificationSoundManager::currentSoundSettings(settings_);
        // The custom sound is the program's to play, on delivery.
        if (!sound.customSound) notification.soundName = sound.fileName;
    }
    if (!message.id.empty()) notification.identifier = message.id;
    if (!message.instance.empty()) notification.userInfo[std::string(instanceKey)] = message.instance;
    if (!message.chatName.empty()) notification.userInfo[std::string(chatNameKey)] = message.chatName;
    return notification;
}

void WQDesktopNotificationDelivery::deliver(const IncomingMessage& message, bool privacyVariant) {
    // Everything the settings decide is decided now, at the message; only the picture waits.
    auto notification = notificationFor(message, privacyVariant);
    const bool withImage = settings_.notificationChoices(privacyVariant).showSenderImage;
    std::string icon = withImage ? message.icon : std::string();
    std::weak_ptr<WQDesktopNotificationDelivery> weak = weak_from_this();
    const unsigned epoch = epoch_;
    const std::uint64_t sequence = ++sequence_;
    // The lock may come before the desktop has it: the lock's settings then decide anew, from
    // the message.
    notification.userInfo[std::string(lockVariantKey)] = privacyVariant ? "1" : "0";
    notification.userInfo[std::string(messageNumberKey)] = std::to_string(sequence);
    if (!privacyVariant) {
        awaitingDesktop_.emplace(sequence, message);
        while (awaitingDesktop_.size() > maximumAwaitingMessages) awaitingDesktop_.erase(awaitingDesktop_.begin());
    }
    if (notification.identifier) ++decoding_[*notification.identifier].pending;
    pictureQueue().async([weak, epoch, sequence, notification = std::move(notification), icon = std::move(icon),
                          radius = message.iconRadius]() mutable {
        notification.contentImage = senderImage(icon, radius);
        platform::MainQueue::async([weak, epoch, sequence, notification = std::move(notification)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            bool withdrawn = epoch != self->epoch_;  // the user looked at the window meanwhile
            if (const auto& identifier = notification.identifier) {
                auto entry = self->decoding_.find(*identifier);
                if (entry != self->decoding_.end()) {
                    withdrawn = withdrawn || sequence < entry->second.withdrawnBelow;  // the page closed it
                    if (--entry->second.pending == 0) self->decoding_.erase(entry);
                }
            }
            if (withdrawn) return;
            self->center_.deliverNotification(std::move(notification));
        });
    });
}

void WQDesktopNotificationDelivery::removeAllDelivered() {
    ++epoch_;
    center_.removeAllDeliveredNotifications();
}

void WQDesktopNotificationDelivery::removeDelivered(const std::string& identifier) {
    if (auto entry = decoding_.find(identifier); entry != decoding_.end()) entry->second.withdrawnBelow = sequence_ + 1;
    center_.removeDeliveredNotification(identifier);
}

void WQDesktopNotificationDelivery::withdrawForLock() {
    log("Locked: withdrawing the notifications shown for the unlocked program");
    center_.withdrawDeliveredNotifications([](const platform::UserNotification& notification) {
        auto variant = notification.userInfo.find(std::string(lockVariantKey));
        return variant == notification.userInfo.end() || variant->second != "1";
    });
}

std::optional<platform::UserNotification> WQDesktopNotificationDelivery::presentationCheck(
    platform::UserNotification notification) {
    std::optional<IncomingMessage> message;
    if (auto number = notification.userInfo.find(std::string(messageNumberKey)); number != notification.userInfo.end()) {
        std::uint64_t sequence = 0;
        const auto& text = number->second;
        std::from_chars(text.data(), text.data() + text.size(), sequence);
        if (auto found = awaitingDesktop_.find(sequence); found != awaitingDesktop_.end()) {
            message = std::move(found->second);
            awaitingDesktop_.erase(found);
        }
    }
    const auto variant = notification.userInfo.find(std::string(lockVariantKey));
    const bool madeForLock = variant != notification.userInfo.end() && variant->second == "1";
    if (madeForLock || !lock_.privacyLockdown()) return notification;
    // Decided before the lock, handed over after it: what the lock's settings allow, or nothing.
    const auto choices = settings_.notificationChoices(true);
    if (!message || !choices.show) {
        log("Locked since the message came: its notification is not shown");
        return std::nullopt;
    }
    log("Locked since the message came: its notification shows what the lock allows");
    auto locked = notificationFor(*message, true);
    if (choices.showSenderImage) locked.contentImage = std::move(notification.contentImage);
    locked.userInfo[std::string(lockVariantKey)] = "1";
    return locked;
}

void WQDesktopNotificationDelivery::playSound(const UserNotification&) {
    const auto sound = WQNotificationSoundManager::currentSoundSettings(settings_);
    if (!sound.customSound) return;
    log("Playing sound!");
    const auto path = sound.url ? std::optional<std::filesystem::path>(*sound.url)
                                : platform::Sound::pathForSoundNamed(sound.fileName, platform::Bundle::main());
    if (path) platform::Sound::playAlert(*path);
}

void WQDesktopNotificationDelivery::didDeliverNotification(const platform::UserNotification& notification) {
    owner_.didDeliver(userNotification(notification));
}

void WQDesktopNotificationDelivery::didClickNotification(const platform::UserNotification& notification) {
    owner_.didClick(userNotification(notification));
}

void WQDesktopNotificationDelivery::didReplyToNotification(const platform::UserNotification& notification,
                                                           std::string reply) {
    owner_.didReply(userNotification(notification), reply);
}

UserNotification WQDesktopNotificationDelivery::userNotification(const platform::UserNotification& notification) {
    UserNotification result;
    result.identifier = notification.identifier.value_or("");
    if (auto found = notification.userInfo.find(std::string(instanceKey)); found != notification.userInfo.end())
        result.instance = found->second;
    if (auto found = notification.userInfo.find(std::string(chatNameKey)); found != notification.userInfo.end())
        result.chatName = found->second;
    result.title = notification.title;
    result.body = notification.informativeText;
    result.soundName = notification.soundName;
    return result;
}

}  // namespace parlivo
