#pragma once

#include <span>
#include <string_view>

namespace parlivo {

// What each thing the page can ask of the program does while the program is locked, in one
// table: every message handler the page posts to ("eventHandler" by event and by action, the
// others as a whole) is either one that may act behind the lock (nothing of it shows, nothing of
// the user's changes) or one that is refused (nobody asked for it: the page gets no click or key
// while locked) or held (it waits in the privacy gate and goes ahead after the release).
//
// The page message dispatcher refuses what the table refuses on its channels before anything
// else sees the message; the other channels' handlers refuse or hold themselves, as their rows
// say. Anything the table does not name is refused while locked.
enum class WhileLocked { acts, refused, held };

struct PageEventRule {
    std::string_view channel;  // the message handler's name
    std::string_view event;    // the event or action; "*" for every message of the channel
    WhileLocked whileLocked;
    std::string_view why;
};

std::span<const PageEventRule> pageEventRules();

// The rule for one message: the channel's row for the event, else the channel's "*" row, else
// refused.
WhileLocked whileLocked(std::string_view channel, std::string_view event);

}  // namespace parlivo
