#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A picture for a notification, in the layout of the "image-data" hint (gdk-pixbuf's):
// rows of `rowstride` bytes, `channels` samples of `bitsPerSample` bits per pixel.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowstride = 0;
    bool hasAlpha = false;
    int bitsPerSample = 8;
    int channels = 3;
    std::vector<std::uint8_t> pixels;

    // Sizes that agree with each other and with the bytes.
    bool isValid() const;
};

// One desktop notification: what the program asks to show, and what comes back when the user
// clicks it or replies to it (the Mac's NSUserNotification).
struct UserNotification {
    std::string title;
    std::string informativeText;
    std::optional<NotificationImage> contentImage;
    // Offer a reply field (shown only where the server can: "inline-reply"). What the centre
    // lists as delivered says whether the server was offered one.
    bool hasReplyButton = false;
    // A sound of the freedesktop sound theme; none plays no sound.
    std::optional<std::string> soundName;
    // Notifications with the same identifier replace each other on screen.
    std::optional<std::string> identifier;
    // The sender's own values, kept with the notification and handed back with it (never shown).
    std::map<std::string, std::string> userInfo;
};

// A click and a reply come apart from the server's signal on: each has its own call, and nothing
// after the signal asks which of the two it was.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // The server took the notification (it is on screen or in its list).
    virtual void didDeliverNotification(const UserNotification& notification) {}
    // The user clicked the notification ("ActionInvoked" with "default").
    virtual void didClickNotification(const UserNotification& notification) {}
    // The user typed `reply` into the notification's reply field ("NotificationReplied"). Only
    // for a notification that offered one, and never empty nor longer than maximumReplyLength.
    virtual void didReplyToNotification(const UserNotification& notification, std::string reply) {}
};

// Desktop notifications through org.freedesktop.Notifications on the session bus, the stand-in
// for the Mac's NSUserNotificationCenter. Everything is asynchronous: no call waits for the bus.
//
// - The server's capabilities are asked once and kept; they are asked again whenever another
//   program takes over the notification server's name. Notifications handed over before the
//   first answer wait for it.
// - A notification offers the "default" action (a click) and, where the capabilities list
//   "inline-reply", an inline reply. Texts are cut to a sane length; the body is escaped where
//   the server reads "body-markup".
// - One server id per identifier: a notification replaces the one on screen with the same
//   identifier (replaces_id). One Notify per identifier is on its way at a time, answered however
//   long the server takes; the newest one after it waits for its id.
// - At most notifyCallsInFlight Notify calls are on their way at a time, each holding its
//   picture: a server that falls behind (or stops answering) would otherwise have the program
//   hold every notification of the while. Later ones wait in order, at most
//   notificationsWaitingKept of them: past that the oldest waiting one is left out (a
//   server that slow would show it long after its message), and the log says so once a stall.
// - "Delivered" is the server's answer to Notify. The centre keeps what it delivered until the
//   server reports it closed, so removeAllDeliveredNotifications closes each. It keeps at most
//   deliveredNotificationsKept, without their pictures: past that the oldest is closed (a server
//   that keeps every notification in its list would otherwise make the list grow for as long as
//   the program runs), and answers a reply for a while like any withdrawn one.
// - Only signals from the server's current owner count, and only for ids this centre was given.
//   A notification that was withdrawn (by the program or the server) still answers for a while:
//   a reply typed into it as it went away is the user's text and is reported like any other.
//   A reply is taken only for a notification that offered a reply field; an empty one and one
//   past maximumReplyLength are refused. Each refusal is logged.
//
// Main thread only.
class UserNotificationCenter {
public:
    struct Identity {
        std::string applicationName;  // Notify's app_name
        std::string applicationIcon;  // Notify's app_icon: an icon name of the icon theme
        std::string desktopEntry;     // the "desktop-entry" hint: the desktop file's name without ".desktop"
    };

    // Cut lengths, in characters.
    static constexpr std::size_t maximumTitleLength = 256;
    static constexpr std::size_t maximumBodyLength = 2048;
    // Larger pictures are left out (the program scales sender pictures down well below this).
    static constexpr int maximumImageSide = 1024;
    // How many withdrawn notifications still answer a click or a reply, newest kept.
    static constexpr std::size_t withdrawnNotificationsKept = 64;
    // How many delivered notifications stay on the desktop at most, newest kept.
    static constexpr std::size_t deliveredNotificationsKept = 256;
    // How many Notify calls wait for the server's answer at most, and how many notifications wait
    // behind them, newest kept.
    static constexpr std::size_t notifyCallsInFlight = 16;
    static constexpr std::size_t notificationsWaitingKept = 64;
    // A longer reply is refused (in bytes): no one types that much into a notification, and a
    // chat message is far shorter.
    static constexpr std::size_t maximumReplyLength = 64 * 1024;

    // The program's centre: its name, icon and desktop entry from the main bundle. Made on
    // first use, never destroyed.
    static UserNotificationCenter& defaultCenter();
    static Identity mainBundleIdentity();

    // Connects to the session bus and asks for the capabilities right away.
    explicit UserNotificationCenter(Identity identity);
    // Stops following the bus; answers still on their way are dropped. Notifications on screen
    // stay there.
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // Held weakly.
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> delegate);

    void deliverNotification(UserNotification notification);
    void removeAllDeliveredNotifications();
    // Withdraws the notification with this identifier: the one on screen, one on its way to the
    // server and one still waiting for it.
    void removeDeliveredNotification(std::string_view identifier);
    // removeAllDeliveredNotifications for those `which` picks (one page's of several): on
    // screen, on their way to the server and waiting to be sent.
    void removeDeliveredNotifications(const std::function<bool(const UserNotification&)>& which);
    // Delivered and not closed yet, oldest first.
    std::vector<UserNotification> deliveredNotifications() const;

    // What may still go to the server, asked right before each notification is handed to it
    // (also one that waited for the server or for the one before it with its identifier): the
    // notification to send, changed or as it is, or none to send nothing. What the program
    // decided a while ago is decided again at the last moment.
    using PresentationCheck = std::function<std::optional<UserNotification>(UserNotification notification)>;
    void setPresentationCheck(PresentationCheck check);
    // Withdraws every notification `which` picks: those on screen, and those on their way to the
    // server (closed as soon as the server names them). A click or a reply on one of them still
    // comes back as for any other withdrawn notification.
    void withdrawDeliveredNotifications(const std::function<bool(const UserNotification&)>& which);

    // Whether the server has answered GetCapabilities (or could not be asked), and what it
    // listed. Empty until then.
    bool capabilitiesKnown() const;
    const std::vector<std::string>& capabilities() const;
    bool serverSupports(std::string_view capability) const;
    // Runs `block` on the main loop as soon as the capabilities are known (right away when
    // they are).
    void whenCapabilitiesKnown(std::function<void()> block);

    // The notification's texts as the server gets them: cut to length; the body escaped for
    // servers with "body-markup". Exposed for the program's tests and fuzzing.
    static std::string summaryText(std::string_view title);
    static std::string bodyText(std::string_view informativeText, bool bodyMarkup);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace platform
