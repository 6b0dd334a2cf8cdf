#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/PropertyList.h"
#include "platform/ui/UserNotificationCenter.h"

namespace parlivo {

// A new chat message as the page reports it ("title", "body", "icon", "iconRadius", "id", and where
// the page's scripts know them "instance" and "chat"); the raw material of one desktop
// notification.
struct IncomingMessage {
    std::string title;
    std::string body;
    std::string icon;                  // the sender's picture as a data URL (Base64 after "base64,"); may be empty
    std::optional<double> iconRadius;  // corner radius for the picture, when the page gives one
    std::string id;                    // the chat's tag, used to open the chat or reply to it
    // This very notification, where the page tells it apart from an older one of the same "id":
    // a reply is placed only for the one the user saw.
    std::string instance;
    // The name of the chat as the user knows it (the group, not the sender); for the user's note
    // when a reply could not be sent. Empty where the page does not say.
    std::string chatName;

    // Chat tags are short; a longer "id" is no tag and gives none (a cut tag could name
    // another chat).
    static constexpr std::size_t maximumIdentifierLength = 512;
    // Sender pictures are small; a longer "icon" is left out instead of being decoded.
    static constexpr std::size_t maximumIconLength = 4 * 1024 * 1024;
    // A chat's name is short; a longer "chat" is cut to this many characters (it only names the
    // chat in a note).
    static constexpr std::size_t maximumChatNameLength = 256;

    // The page's message body (untrusted; any value). "title" and "body" in their text form
    // (a string as it is, a number as its digits, null or missing as empty); "icon", "id",
    // "instance" and "chat" only when they are text; "iconRadius" only when it is a number.
    // Anything that is not a dictionary gives an empty message.
    static IncomingMessage fromMessageBody(const platform::PropertyList& body);
};

// The page a desktop notification belongs to: its account's identifier (the program's one page
// is account "main") and the name the user gave the account, which a notification shows when
// there is more than one page.
struct NotificationPage {
    std::string accountId;
    std::string displayName;
};

// A delivered desktop notification as it comes back when the user clicks it or replies to it:
// the settings model's and the web view's reading of the desktop's notification
// (platform::UserNotification), which the delivery makes in one place
// (WQDesktopNotificationDelivery::userNotification). A reply's text travels beside it.
struct UserNotification {
    std::string identifier;  // the chat's tag ("id" of the incoming message)
    std::string instance;    // the incoming message's "instance", where it had one
    std::string chatName;    // the incoming message's "chat", where it had one
    std::string title;
    std::string body;
    // The sound the notification system plays for it; none when the program plays its own.
    std::optional<std::string> soundName;
    // The account of the page the notification came from.
    std::string accountId;
};

// A page's side of its desktop notifications: what the delivery hands back to the page a
// notification came from, and to no other. Each call has its own way from the desktop's signal.
class DesktopNotificationReceiver {
public:
    virtual ~DesktopNotificationReceiver() = default;
    virtual void didDeliver(const UserNotification& notification) = 0;
    virtual void didClick(const UserNotification& notification) = 0;
    virtual void didReply(const UserNotification& notification, const std::string& reply) = 0;
    // A reply to another page's notification, whose page is gone: kept for the user here, never
    // sent.
    virtual void keepReply(const UserNotification& notification, const std::string& reply) = 0;
};

// Delivery of desktop notifications and their sounds, one for the program: every page's
// notifications go through it. A page's DesktopNotifications decides whether and when; an
// implementation builds and shows them (org.freedesktop.Notifications), each marked with its page,
// and hands what the user does with one back to that page's receiver alone.
class DesktopNotificationDelivery {
public:
    virtual ~DesktopNotificationDelivery() = default;
    // The page's receiver from now on (held weakly; a page of the same account replaces it).
    virtual void addPage(const NotificationPage& page, std::weak_ptr<DesktopNotificationReceiver> receiver) {}
    // The account's page went (called as its receiver goes): a click or a reply on one of its
    // notifications is dropped from now on, unless a new page of the account took its place.
    virtual void removePage(const std::string& accountId) {}
    // Builds and shows one notification of `page` for `message`; `privacyVariant` selects the
    // privacy keys ("privacyDesktopNotifications...") in place of the normal ones, because the
    // lock is on.
    virtual void deliver(const NotificationPage& page, const IncomingMessage& message, bool privacyVariant) = 0;
    // Withdraws every notification this page has delivered.
    virtual void removeAllDelivered(const NotificationPage& page) = 0;
    // Withdraws the page's one with this identifier (the page closed it), also one still being built.
    virtual void removeDelivered(const NotificationPage& page, const std::string& identifier) {}
    // A shown notification without a sound name, where the settings allow a sound: plays the
    // user's custom sound file (the notification system plays every other sound itself).
    virtual void playSound(const UserNotification& notification) = 0;
};

}  // namespace parlivo
