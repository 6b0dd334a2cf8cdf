/*
 * Holds at most one waiting chat link and tries to open it whenever a link comes, the lock
 * reports, or the page reports ready. openPending checks in turn for a waiting link, the lockdown,
 * the account choice and the page; the first check that fails leaves the link waiting for the next
 * trigger. The chooser answers later through a weak handle and the link's number, so an answer is
 * dropped once this object is gone or a newer link came.
 */
#include "app/web/ChatLinks.h"

#include <utility>

#include "app/privacy/PrivacyLock.h"
#include "app/settings/Trellik.h"
#include "kit/DebugPrint.h"

namespace parlivo {

namespace {
void debugLog(std::string_view message) { tovak::debugPrint("ChatLinks", message); }
}  // namespace

ChatLinks::ChatLinks(Trellik& trellik, const PrivacyLock& lock) : trellik_(trellik), lock_(lock) {
    // Both observers only retry the waiting link; each does nothing when no link waits.
    lockObserver_ = lock_.observePrivacyLockdown([this] { openPending(); });
    pageObserver_ = trellik_.observePageReady([this] { openPending(); });
}

void ChatLinks::open(ChatLink link, bool accountChosen) {
    // The number is the user's business: the log says that a chat opens, not whose.
    debugLog(pending_ ? "A chat link replaces the one that waited" : "A chat link came");
    pending_ = std::move(link);
    accountChosen_ = accountChosen;
    ++linkNumber_;
    asking_ = false;  // asked again for this link: the question's answer is its from now on
    if (auto window = trellik_.windowDelegate()) window->showWindow();
    openPending();
}

void ChatLinks::openPending() {
    if (!pending_) return;
    if (lock_.privacyLockdown()) {
        debugLog("The chat link waits for the unlock");
        return;
    }
    // Reached only while unlocked, so the chooser is never shown over the lock screen.
    if (!accountChosen_ && chooser_) {
        // A question for this link is already open; another trigger must not ask twice.
        if (asking_) return;
        asking_ = true;
        std::weak_ptr<ChatLinks*> weak = self_;
        chooser_([weak, number = linkNumber_](bool proceed) {
            auto self = weak.lock();
            if (!self) return;
            ChatLinks& links = **self;
            if (number != links.linkNumber_) return;  // a newer link was asked for meanwhile
            links.asking_ = false;
            if (!proceed) {
                debugLog("The chat link was declined");
                links.pending_.reset();
                return;
            }
            // Going through openPending again rechecks the lock and the page, so an accepted link
            // still waits if either is not ready.
            links.accountChosen_ = true;
            links.openPending();
        });
        return;
    }
    auto page = trellik_.webViewDelegate();
    if (!page || !trellik_.pageReady()) {
        debugLog("The chat link waits for the page");
        return;
    }
    // The link is taken out before the page is called, so no later trigger opens it again.
    const ChatLink link = *std::exchange(pending_, std::nullopt);
    debugLog("Opening the chat of a link");
    page->openChatLink(link.phone, link.text);
}

}  // namespace parlivo
