/*
 * Holds the table of what each page message channel and event does while the program is locked,
 * and looks up one message's rule in it. The rules sit in a constant array that lives for the
 * whole program. pageEventRules exposes that array as a span, and whileLocked scans it, preferring
 * an exact event row over a channel's wildcard row and refusing anything unnamed.
 */
#include "app/web/PageEventsWhileLocked.h"

#include <array>

namespace parlivo {

namespace {

using enum WhileLocked;

// Each row carries a channel, an event or "*" for the whole channel, the behaviour and the reason.
// Each channel here has at most one "*" row and eventHandler has none, so an event it does not
// list is refused.
constexpr std::array kRules = {
    // The page's notifications and log.
    PageEventRule{"incomingMessageHandler", "*", acts,
                  "counted, and shown as the lock's own notification settings allow"},
    PageEventRule{"logHandler", "*", acts, "printed to the debug log only"},
    // "eventHandler": events.
    PageEventRule{"eventHandler", "didInit", acts, "a page loading behind the lock starts; nothing shows"},
    PageEventRule{"eventHandler", "willStartup", acts, "a page loading behind the lock starts; nothing shows"},
    PageEventRule{"eventHandler", "didStartup", acts, "a page loading behind the lock starts and learns it is locked"},
    PageEventRule{"eventHandler", "reload", acts, "the new page is withdrawn before it loads"},
    PageEventRule{"eventHandler", "logout", acts, "the page's session is the page's; the lock stays"},
    PageEventRule{"eventHandler", "removeNotifications", acts, "it only takes notifications away"},
    PageEventRule{"eventHandler", "settingsClicked", refused,
                  "the preferences show the user's settings, and nobody clicked"},
    PageEventRule{"eventHandler", "contactWithError", refused,
                  "the mail program would come over the lock screen with the system's details, and nobody clicked"},
    PageEventRule{"eventHandler", "checkForUpdates", refused,
                  "its window would come over the lock screen and take the focus, and nobody clicked"},
    PageEventRule{"eventHandler", "toggleDoNotDisturb", refused, "a setting of the user's, and nobody clicked"},
    // "eventHandler": actions.
    PageEventRule{"eventHandler", "download", held, "the save panel waits for the release"},
    PageEventRule{"eventHandler", "openURL", refused,
                  "the browser would come over the lock screen at the page's address"},
    PageEventRule{"eventHandler", "openURLInApp", acts,
                  "an address of the page's own loads behind the lock; any other is refused as openURL is"},
    PageEventRule{"eventHandler", "sendMail", refused, "the mail program would come over the lock screen"},
    PageEventRule{"eventHandler", "closeNotification", acts, "it only takes a notification away"},
    PageEventRule{"eventHandler", "exit", acts, "the program ends; nothing shows"},
    // Conversions answer the page alone.
    PageEventRule{"audioHandler", "*", acts, "the converted audio goes to the page only"},
    PageEventRule{"ffmpegHandler", "*", acts, "the converted file goes to the page only"},
    // Channels with handlers of their own.
    PageEventRule{"WQAlertHandler", "*", held, "the page's alerts wait for the release"},
    PageEventRule{"WQNotificationHandler", "*", held, "the HTML panel waits for the release"},
    PageEventRule{"WQNotificationCallbackHandler", "*", acts, "the HTML panel's own answers; it is closed while locked"},
    PageEventRule{"WQWebMediaHandler", "*", refused, "no camera and no open panel behind the lock"},
    PageEventRule{"audioRecordHandler", "*", refused, "no microphone behind the lock: answered as unable to record"},
    PageEventRule{"WQPatchJSHandler", "*", acts, "it patches the page's scripts; nothing shows"},
    PageEventRule{"WQTouchBarHandler", "*", acts, "the touch bar is a model; nothing is drawn"},
};

}  // namespace

// The span refers to the static array, so it stays valid for the program's lifetime.
std::span<const PageEventRule> pageEventRules() { return kRules; }

// Scans every row of the channel: an exact event match returns at once, while a "*" row is only
// remembered, so an exact row wins wherever it stands. For example, eventHandler with download
// gives held, and WQAlertHandler with any event gives held through its "*" row. eventHandler with
// an unlisted event, or an unknown channel, gives refused.
WhileLocked whileLocked(std::string_view channel, std::string_view event) {
    const PageEventRule* wholeChannel = nullptr;
    for (const auto& rule : kRules) {
        if (rule.channel != channel) continue;
        if (rule.event == event) return rule.whileLocked;
        // If a channel had several "*" rows, the last one seen would apply.
        if (rule.event == "*") wholeChannel = &rule;
    }
    return wholeChannel ? wholeChannel->whileLocked : refused;
}

}  // namespace parlivo
