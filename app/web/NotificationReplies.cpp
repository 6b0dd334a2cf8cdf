/*
 * Sends replies typed into desktop notifications through the page and keeps for the user any reply
 * that cannot be placed. send checks the lock and the chat identifier, then asks the page to place
 * the reply with a token and a wall-clock deadline. The page's answer races a time-out through a
 * shared Pending record that only the first of them settles. Every failed path ends in keep, which
 * holds replies while locked and otherwise raises the window and tells them; unlocked tells what
 * was held.
 */
#include "app/web/NotificationReplies.h"

#include <glib.h>

#include <cmath>

#include "kit/DebugPrint.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "app/notifications/WQWindowNotification.h"
#include "app/web/WebClientCommands.h"

namespace parlivo {

namespace {

void debugLog(std::string_view message) { tovak::debugPrint(NotificationReplies::kClassName, message); }

void logKept(std::string_view why) {
    platform::systemLog("A reply from a notification was not sent (" + std::string(why) + "); it was kept for the user",
                        platform::LogLevel::notice);
}

// The recipient shown is the chat name when the notification has one, else its title.
NotificationReplies::KeptReply keptReply(const UserNotification& notification, const std::string& reply) {
    return {notification.identifier, notification.chatName.empty() ? notification.title : notification.chatName,
            reply};
}

// Four texts: may not have been sent or could not be sent, each either naming the recipient or,
// when it is empty, naming nobody.
std::string noteText(const NotificationReplies::KeptReply& reply) {
    if (reply.maybeSent) {
        if (reply.recipient.empty())
            return platform::localized("NOTIFICATION_REPLY_MAYBE_SENT_UNNAMED",
                                       "Your reply from a notification may not have been sent. Its text was copied to "
                                       "the clipboard.");
        return platform::localizedFormat(
            platform::localized("NOTIFICATION_REPLY_MAYBE_SENT",
                                "Your reply to %@ may not have been sent. Its text was copied to the clipboard."),
            {reply.recipient});
    }
    if (reply.recipient.empty())
        return platform::localized("NOTIFICATION_REPLY_NOT_SENT_UNNAMED",
                                   "Your reply from a notification could not be sent. Its text was copied to the clipboard.");
    return platform::localizedFormat(
        platform::localized("NOTIFICATION_REPLY_NOT_SENT",
                            "Your reply to %@ could not be sent. Its text was copied to the clipboard."),
        {reply.recipient});
}

}  // namespace

std::shared_ptr<NotificationReplies> NotificationReplies::create(Environment environment) {
    return std::shared_ptr<NotificationReplies>(new NotificationReplies(std::move(environment)));
}

std::int64_t NotificationReplies::now() const {
    // g_get_real_time gives microseconds since 1970, so dividing by 1000 gives the milliseconds
    // that the page's Date.now() uses.
    return environment_.now ? environment_.now() : g_get_real_time() / 1000;
}

void NotificationReplies::send(const UserNotification& notification, const std::string& reply,
                               const WebClientCommands& commands) {
    if (reply.empty()) return;  // nothing typed
    const KeptReply kept = keptReply(notification, reply);
    if (environment_.isLocked && environment_.isLocked()) {
        // The reply field was offered before the lock engaged; nothing goes into a chat while the
        // program is locked.
        logKept("the program is locked");
        keep(kept);
        return;
    }
    if (notification.identifier.empty()) {
        logKept("its notification named no chat");
        keep(kept);
        return;
    }

    // Settled once: by the page's answer, or by the time-out and the withdrawal that follows it.
    struct Pending {
        bool settled = false;
        KeptReply kept;
    };
    // Shared by the page's answer and the time-out; whichever runs first sets settled, and the
    // other then does nothing for the user.
    auto pending = std::make_shared<Pending>(Pending{false, kept});
    std::weak_ptr<NotificationReplies> weak = weak_from_this();
    WebClientCommands::ReplyTicket ticket;
    ticket.instance = notification.instance;
    // The counter makes each token distinct within this object: the first reply gets reply-1, the
    // next reply-2.
    ticket.token = "reply-" + std::to_string(++replyCount_);
    // With the default 15-second time-out the deadline is 15 × 2/3 × 1000 = 10000 ms after now;
    // the remaining 5 s cover the page's wait and the answer's way back.
    ticket.deadline = now() + std::llround(environment_.answerTimeout * deadlineShare * 1000.0);

    commands.placeReply(reply, notification.identifier, ticket,
                        [weak, pending](WebClientCommands::ReplyOutcome outcome) {
                            using Outcome = WebClientCommands::ReplyOutcome;
                            // An answer after the time-out changes nothing for the user; only one
                            // saying the reply was sent is logged.
                            if (pending->settled) {
                                if (outcome == Outcome::sent)
                                    platform::systemLog("A reply from a notification that had been given up on was "
                                                        "sent after all",
                                                        platform::LogLevel::warning);
                                return;
                            }
                            pending->settled = true;
                            auto self = weak.lock();
                            if (!self) return;
                            if (outcome == Outcome::sent) {
                                debugLog("Reply placed in its chat");
                                return;
                            }
                            KeptReply kept = pending->kept;
                            // Only unsure counts as maybe sent; every other outcome except sent is
                            // told as not sent.
                            kept.maybeSent = outcome == Outcome::unsure;
                            logKept(kept.maybeSent ? "the page could not tell whether it went"
                                                   : "the page could not make sure of the chat");
                            self->keep(kept);
                        });

    // The program gives up: the page is told before the user is, so that the reply never goes
    // after the user heard it did not. What the page answers tells whether it may have gone.
    const std::string token = ticket.token;
    // The timer holds its own copy of the commands, so it does not depend on the caller's object
    // still existing.
    auto commandsCopy = std::make_shared<WebClientCommands>(commands);
    platform::MainQueue::after(environment_.answerTimeout, [weak, pending, token, commandsCopy] {
        if (pending->settled) return;
        pending->settled = true;
        // Either the withdrawal's answer or the cancel time-out tells the user, whichever comes
        // first; told keeps it to once.
        auto told = std::make_shared<bool>(false);
        auto tell = [weak, pending, told](bool maybeSent) {
            if (*told) return;
            *told = true;
            auto self = weak.lock();
            if (!self) return;
            KeptReply kept = pending->kept;
            kept.maybeSent = maybeSent;
            logKept(maybeSent ? "no answer from the page in time, and it may have pressed Return"
                              : "no answer from the page in time");
            self->keep(kept);
        };
        // neverSent means the reply certainly did not go, so maybeSent is its negation.
        commandsCopy->cancelReply(token, [tell](bool neverSent) { tell(!neverSent); });
        // No answer to the withdrawal within cancelTimeout (2 s) is taken as maybe sent.
        platform::MainQueue::after(cancelTimeout, [tell] { tell(true); });
    });
}

void NotificationReplies::keep(const KeptReply& reply) {
    // While locked the reply only waits in held_, so neither the window nor the note comes up over
    // the lock screen.
    if (environment_.isLocked && environment_.isLocked()) {
        held_.push_back(reply);
        return;
    }
    if (environment_.showWindow) environment_.showWindow();
    tell(reply);
}

void NotificationReplies::keepUnsent(const UserNotification& notification, const std::string& reply) {
    if (reply.empty()) return;
    keep(keptReply(notification, reply));
}

void NotificationReplies::unlocked() {
    // Moved out and cleared so that held_ is empty when telling starts; held replies are told
    // without raising the window.
    auto waiting = std::move(held_);
    held_.clear();
    for (const auto& reply : waiting) tell(reply);
}

void NotificationReplies::tell(const KeptReply& reply) {
    // The clipboard copy comes first; each step is skipped when its environment function is not
    // set.
    if (environment_.copyToClipboard) environment_.copyToClipboard(reply.text);
    if (environment_.presentNote) environment_.presentNote(noteFor(reply));
}

std::shared_ptr<WQWindowNotification> NotificationReplies::noteFor(const KeptReply& reply) const {
    auto copy = environment_.copyToClipboard;
    // The first button finishes the note through its delegate, if that still exists. The second
    // copies the text again with the captured copy function and does nothing when none was set.
    auto note = WQWindowNotification::create(
        noteText(reply), "AppIconLarge", platform::localized("NOTIFICATION_REPLY_DISMISS", "OK"),
        [](WQWindowNotification& n) {
            if (auto delegate = n.delegate.lock()) delegate->windowNotificationDidFinish(n.shared_from_this());
        },
        platform::localized("NOTIFICATION_REPLY_COPY", "Copy Again"),
        [copy, text = reply.text](WQWindowNotification&) {
            if (copy) copy(text);
        },
        std::nullopt, {}, notePriority);
    return note;
}

}  // namespace parlivo
