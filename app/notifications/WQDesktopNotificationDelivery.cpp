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
#include "platform/foundation/Log.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"

namespace parlivo {

namespace {

void log(std::string_view message) { tovak::debugPrint(WQDesktopNotificationDelivery::kClassName, message); }

// Pictures that may take long are decoded here, one message after the other, so a large one
// never holds up the window and notifications keep the order of their messages. The small ones
// that nearly every message has are read on the main thread instead (see pictureReading()): all
// threads but the main one share one malloc arena, and the quarter of a megabyte each picture
// passed through there (decoded, rounded, copied) left freed memory in pages that other threads
// still used, some bytes a notification, hour after hour. The main heap, which already holds the
// picture's copies for the server, stays flat under the same load.
platform::WorkQueue& pictureQueue() {
    static auto* queue = new platform::WorkQueue("parlivo.notification-pictures", 1, "notify-pictures");
    return *queue;
}

std::uint32_t bigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

std::uint16_t bigEndian16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The width and height a PNG or a sequential JPEG declares before its pixels: the PNG's IHDR chunk (its
// first, as the format requires), the JPEG's frame header (the first SOFn marker, after the
// tables and application data before it). None for another format, or for a header that does
// not read exactly as the image reader would read it (the reader skips stray bytes between
// markers; that picture is the pictures' thread's to read).
std::optional<std::pair<int, int>> declaredSize(const std::vector<std::uint8_t>& bytes) {
    static constexpr std::uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (bytes.size() >= 24 && std::equal(std::begin(pngSignature), std::end(pngSignature), bytes.begin())) {
        if (std::string_view(reinterpret_cast<const char*>(bytes.data()) + 12, 4) != "IHDR") return std::nullopt;
        const std::uint32_t width = bigEndian32(bytes, 16), height = bigEndian32(bytes, 20);
        if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff) return std::nullopt;
        return std::pair(int(width), int(height));
    }
    if (bytes.size() < 4 || bytes[0] != 0xff || bytes[1] != 0xd8) return std::nullopt;
    std::size_t at = 2;
    while (at + 2 <= bytes.size()) {
        if (bytes[at] != 0xff) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xff) {  // a fill byte before a marker
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // markers without a segment
        if (marker == 0xd8 || marker == 0xd9 || marker == 0xda) return std::nullopt;  // no frame header before
        if (at + 2 > bytes.size()) return std::nullopt;
        const std::size_t length = bigEndian16(bytes, at);
        if (length < 2 || at + length > bytes.size()) return std::nullopt;
        const bool frameHeader = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frameHeader) {
            // Only a sequential picture's cost follows from its size: a progressive one may hold
            // thousands of scans, each over the whole picture, in a few kilobytes.
            if (marker != 0xc0 && marker != 0xc1) return std::nullopt;
            if (length < 7) return std::nullopt;  // precision, height, width
            const int height = bigEndian16(bytes, at + 3), width = bigEndian16(bytes, at + 5);
            // A height of 0 is given later in the scan (DNL): not known before reading.
            if (width == 0 || height == 0) return std::nullopt;
            return std::pair(width, height);
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace

WQDesktopNotificationDelivery::PictureReading WQDesktopNotificationDelivery::pictureReading(std::string_view icon) {
    if (icon.empty()) return PictureReading::none;
    // The length first: the page decides it, and only a short text is decoded here.
    if (icon.size() > maximumMainThreadIconLength) return PictureReading::pictureThread;
    const auto bytes = tovak::WQBase64DataConverter().base64ToData(icon);
    if (!bytes) return PictureReading::pictureThread;
    // Only formats whose reading costs what their size says: no vector drawings, no animations.
    const auto size = declaredSize(*bytes);
    if (!size || size->first > maximumImageSide || size->second > maximumImageSide) return PictureReading::pictureThread;
    return PictureReading::mainThread;
}

std::optional<platform::NotificationImage> WQDesktopNotificationDelivery::senderImage(const std::string& icon,
                                                                                     std::optional<double> iconRadius,
                                                                                     std::int64_t maximumPixels) {
    if (icon.empty()) return std::nullopt;
    const tovak::WQBase64DataConverter converter;
    auto image = converter.base64ToImage(icon, maximumPixels > 0 ? maximumPixels : converter.kMaximumPixels);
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
    const Settings& settings, const PrivacyLock& lock, platform::UserNotificationCenter& center,
    DynamicData& configuration, PageCount pageCount) {
    auto delivery = std::shared_ptr<WQDesktopNotificationDelivery>(
        new WQDesktopNotificationDelivery(settings, lock, center, configuration, std::move(pageCount)));
    center.setDelegate(delivery);
    std::weak_ptr<WQDesktopNotificationDelivery> weak = delivery;
    center.setPresentationCheck([weak](platform::UserNotification notification) -> std::optional<platform::UserNotification> {
        if (auto self = weak.lock()) return self->presentationCheck(std::move(notification));
        return notification;
    });
    // The chats' texts and senders leave the desktop with the user, whichever page they came from.
    delivery->lockObserver_ = lock.observePrivacyLockdown([weak] {
        auto self = weak.lock();
        if (self && self->lock_.privacyLockdown()) self->withdrawForLock();
    });
    return delivery;
}

WQDesktopNotificationDelivery::WQDesktopNotificationDelivery(const Settings& settings, const PrivacyLock& lock,
                                                             platform::UserNotificationCenter& center,
                                                             DynamicData& configuration, PageCount pageCount)
    : pageCount_(std::move(pageCount)), settings_(settings), lock_(lock), center_(center), configuration_(configuration) {}

std::string WQDesktopNotificationDelivery::centerIdentifier(const std::string& accountId, const std::string& tag) {
    // The account's length first: no two pairs of account and tag give one identifier.
    return std::to_string(accountId.size()) + ":" + accountId + ":" + tag;
}

void WQDesktopNotificationDelivery::addPage(const NotificationPage& page, std::weak_ptr<DesktopNotificationReceiver> receiver) {
    pages_[page.accountId] = std::move(receiver);
}

void WQDesktopNotificationDelivery::removePage(const std::string& accountId) {
    // Only the page that went: a new page of the account (a window made again) may have taken
    // its place before the old one went.
    if (auto page = pages_.find(accountId); page != pages_.end() && page->second.expired()) pages_.erase(page);
}

std::shared_ptr<DesktopNotificationReceiver> WQDesktopNotificationDelivery::pageOf(
    const platform::UserNotification& notification, std::string_view what) const {
    const auto account = notification.userInfo.find(std::string(accountKey));
    if (account != notification.userInfo.end())
        if (auto page = pages_.find(account->second); page != pages_.end())
            if (auto receiver = page->second.lock()) return receiver;
    // Never another page's: a reply typed for one account must not reach another's chat.
    if (!what.empty())
        platform::systemLog(std::string("A ") + std::string(what) + " on a notification of a page that is gone was dropped",
                            platform::LogLevel::warning);
    return nullptr;
}

platform::UserNotification WQDesktopNotificationDelivery::notificationFor(const NotificationPage& page,
                                                                          const IncomingMessage& message,
                                                                          bool locked) const {
    // A reply could reach its chat only with a chat to take it (nothing could place it without)
    // and with the configuration's consent; the settings decide the rest.
    const bool replyPossible = !message.id.empty() &&
                               configuration_.messageSendingFromNotification().value_or(false) &&
                               configuration_.enableSend().value_or(false);
    const auto choices = settings_.notificationChoices(locked, replyPossible);
    platform::UserNotification notification;
    notification.title = choices.showSender ? message.title : hiddenSenderTitle();
    // With several pages the user must know which account the message is for (also without
    // the sender).
    const std::size_t pages = pageCount_ ? pageCount_() : 1;
    if (pages > 1 && !page.displayName.empty())
        notification.title = notification.title.empty() ? page.displayName
                                                        : notification.title + std::string(accountSeparator) + page.displayName;
    notification.informativeText =
        choices.showPreview ? message.body : platform::localizedComment("CLICK_FOR_DETAILS", "Click here for details");
    notification.hasReplyButton = choices.replyField;

    if (choices.playSound) {
        const auto sound = WQNotificationSoundManager::currentSoundSettings(settings_);
        // The custom sound is the program's to play, on delivery.
        if (!sound.customSound) notification.soundName = sound.fileName;
    }
    if (!message.id.empty()) notification.identifier = centerIdentifier(page.accountId, message.id);
    notification.userInfo[std::string(accountKey)] = page.accountId;
    if (!message.instance.empty()) notification.userInfo[std::string(instanceKey)] = message.instance;
    if (!message.chatName.empty()) notification.userInfo[std::string(chatNameKey)] = message.chatName;
    return notification;
}

void WQDesktopNotificationDelivery::deliver(const NotificationPage& page, const IncomingMessage& message,
                                            bool privacyVariant) {
    // Everything the settings decide is decided now, at the message; only the picture waits.
    auto notification = notificationFor(page, message, privacyVariant);
    const bool withImage = settings_.notificationChoices(privacyVariant).showSenderImage;
    std::string icon = withImage ? message.icon : std::string();
    std::weak_ptr<WQDesktopNotificationDelivery> weak = weak_from_this();
    const unsigned epoch = epochs_[page.accountId];
    const std::uint64_t sequence = ++sequence_;
    // The lock may come before the desktop has it: the lock's settings then decide anew, from
    // the message.
    notification.userInfo[std::string(lockVariantKey)] = privacyVariant ? "1" : "0";
    notification.userInfo[std::string(messageNumberKey)] = std::to_string(sequence);
    if (!privacyVariant) {
        awaitingDesktop_.emplace(sequence, std::pair(page, message));
        while (awaitingDesktop_.size() > maximumAwaitingMessages) awaitingDesktop_.erase(awaitingDesktop_.begin());
    }
    if (notification.identifier) ++decoding_[*notification.identifier].pending;
    const auto reading = pictureReading(icon);
    if (reading != PictureReading::pictureThread && onPictureThread_ == 0) {
        // Read here (a small picture, at most maximumImageSide a side, whatever its header
        // claimed), handed over a turn later as one from the pictures' thread is.
        if (reading == PictureReading::mainThread)
            notification.contentImage = senderImage(icon, message.iconRadius,
                                                    std::int64_t{maximumImageSide} * maximumImageSide);
        platform::MainQueue::async([weak, epoch, sequence, account = page.accountId,
                                    notification = std::move(notification)]() mutable {
            if (auto self = weak.lock()) self->pictureRead(epoch, sequence, account, std::move(notification));
        });
        return;
    }
    ++onPictureThread_;
    pictureQueue().async([weak, epoch, sequence, account = page.accountId, notification = std::move(notification), icon = std::move(icon),
                          radius = message.iconRadius]() mutable {
        notification.contentImage = senderImage(icon, radius);
        platform::MainQueue::async([weak, epoch, sequence, account = std::move(account),
                                    notification = std::move(notification)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            --self->onPictureThread_;
            self->pictureRead(epoch, sequence, account, std::move(notification));
        });
    });
}

void WQDesktopNotificationDelivery::pictureRead(unsigned epoch, std::uint64_t sequence, const std::string& account,
                                                platform::UserNotification notification) {
    bool withdrawn = epoch != epochs_[account];  // the user looked at the page meanwhile
    if (const auto& identifier = notification.identifier) {
        auto entry = decoding_.find(*identifier);
        if (entry != decoding_.end()) {
            withdrawn = withdrawn || sequence < entry->second.withdrawnBelow;  // the page closed it
            if (--entry->second.pending == 0) decoding_.erase(entry);
        }
    }
    if (withdrawn) return;
    center_.deliverNotification(std::move(notification));
}

void WQDesktopNotificationDelivery::removeAllDelivered(const NotificationPage& page) {
    ++epochs_[page.accountId];
    center_.removeDeliveredNotifications([&](const platform::UserNotification& notification) {
        auto account = notification.userInfo.find(std::string(accountKey));
        return account != notification.userInfo.end() && account->second == page.accountId;
    });
}

void WQDesktopNotificationDelivery::removeDelivered(const NotificationPage& page, const std::string& identifier) {
    const auto own = centerIdentifier(page.accountId, identifier);
    if (auto entry = decoding_.find(own); entry != decoding_.end()) entry->second.withdrawnBelow = sequence_ + 1;
    center_.removeDeliveredNotification(own);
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
    std::optional<std::pair<NotificationPage, IncomingMessage>> message;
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
    auto locked = notificationFor(message->first, message->second, true);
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
    if (auto page = pageOf(notification, "delivery")) page->didDeliver(userNotification(notification));
}

void WQDesktopNotificationDelivery::didClickNotification(const platform::UserNotification& notification) {
    if (auto page = pageOf(notification, "click")) page->didClick(userNotification(notification));
}

void WQDesktopNotificationDelivery::didReplyToNotification(const platform::UserNotification& notification,
                                                           std::string reply) {
    if (auto page = pageOf(notification, {})) return page->didReply(userNotification(notification), reply);
    if (reply.empty()) return;
    // Its account was removed as the user typed: the text is theirs all the same. Another page
    // keeps it for them (the window's note and the clipboard); none places it in a chat.
    for (const auto& [account, receiver] : pages_) {
        if (auto keeper = receiver.lock()) {
            platform::systemLog("A reply on a notification of a page that is gone was kept for the user",
                                platform::LogLevel::notice);
            return keeper->keepReply(userNotification(notification), reply);
        }
    }
    platform::systemLog("A reply on a notification of a page that is gone was dropped: no page is left to keep it",
                        platform::LogLevel::warning);
}

UserNotification WQDesktopNotificationDelivery::userNotification(const platform::UserNotification& notification) {
    UserNotification result;
    if (auto found = notification.userInfo.find(std::string(accountKey)); found != notification.userInfo.end())
        result.accountId = found->second;
    // The chat's tag: the centre's identifier without its page's part.
    const std::string identifier = notification.identifier.value_or("");
    const std::string prefix = centerIdentifier(result.accountId, "");
    result.identifier = identifier.starts_with(prefix) ? identifier.substr(prefix.size()) : identifier;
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
