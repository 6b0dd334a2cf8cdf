#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/UserNotification.h"

namespace parlivo {

class WebClientCommands;
class WQWindowNotification;

// Replies the user typed into desktop notifications. The page places each one in the chat of the
// notification it answers and says whether it could; the program never guesses a chat. A reply
// the page did not place (it no longer knows the notification, a newer one replaced it, it cannot
// tell the chat, it reloaded, its function is missing or failed, no answer in time), one that came
// while the program was locked and one of a notification that names no chat is kept for the
// user: the window comes up, a note in it says which chat's reply did not go, and the text goes
// to the clipboard. While locked the note waits for the unlock, so nothing shows over the lock
// screen. Nothing is dropped silently, and each reply is told at most once.
//
// A reply the program gives up on never goes later: the page is told a deadline after which it
// must not press Return, and the reply is withdrawn (cancelled) when the program gives up. Main
// thread; free of any toolkit.
class NotificationReplies : public std::enable_shared_from_this<NotificationReplies> {
public:
    static constexpr std::string_view kClassName = "NotificationReplies";
    // Longer than the page takes at most (it gives up on its own after a few seconds), so that a
    // reply the page is still placing is never also reported as kept.
    static constexpr double answerTimeout = 15.0;
    // The share of the time-out by which the page must have pressed Return: the rest is the
    // page's wait for the client to take the text, and the answer's way back.
    static constexpr double deadlineShare = 2.0 / 3.0;
    // How long the page may take to answer a withdrawal before the user is told anyway.
    static constexpr double cancelTimeout = 2.0;
    // The in-window note's priority: above the launch-at-login reminder.
    static constexpr std::int64_t notePriority = 2000;

    struct Environment {
        std::function<void(const std::string& text)> copyToClipboard;
        std::function<void()> showWindow;
        std::function<void(const std::shared_ptr<WQWindowNotification>& note)> presentNote;
        std::function<bool()> isLocked;
        double answerTimeout = NotificationReplies::answerTimeout;
        // The wall clock the page's deadline is given in (milliseconds since 1970): the page
        // reads the same clock with Date.now().
        std::function<std::int64_t()> now;
    };

    // What was kept, and which chat it was meant for (as the page named it: the group, not the
    // sender; else the notification's title).
    struct KeptReply {
        std::string chatTag;
        std::string recipient;
        std::string text;
        // Return was pressed but nothing said whether it went: the user is told it may not have.
        bool maybeSent = false;
    };

    static std::shared_ptr<NotificationReplies> create(Environment environment);

    // Asks the page to place `reply`, typed into `notification`, in its chat; kept when it does
    // not.
    void send(const UserNotification& notification, const std::string& reply, const WebClientCommands& commands);
    // Keeps `reply` for the user: told now, or after the unlock while the program is locked.
    void keep(const KeptReply& reply);
    // Keeps `reply`, typed into `notification`, as one that could not be sent; nothing is asked
    // of the page.
    void keepUnsent(const UserNotification& notification, const std::string& reply);
    // The lock was released: the user hears of every reply kept meanwhile.
    void unlocked();

    // Kept while locked, not yet told.
    const std::vector<KeptReply>& held() const { return held_; }

    // The note that tells the user about `reply`; its second button copies the text again.
    std::shared_ptr<WQWindowNotification> noteFor(const KeptReply& reply) const;

private:
    explicit NotificationReplies(Environment environment) : environment_(std::move(environment)) {}
    void tell(const KeptReply& reply);
    std::int64_t now() const;

    Environment environment_;
    std::vector<KeptReply> held_;
    std::uint64_t replyCount_ = 0;
};

}  // namespace parlivo
