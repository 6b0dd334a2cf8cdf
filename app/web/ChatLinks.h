#pragma once

#include <optional>

#include "app/config/ChatLink.h"
#include "platform/foundation/ObserverToken.h"

namespace parlivo {

class PrivacyLock;
class Trellik;

// Opens the chats that links from outside and the phone-number dialog ask for: in the page of
// the settings model's web view, once the program is unlocked and a page has started up. Until
// then one link waits, the newest (an older one that has not been opened is dropped). The window
// comes forward either way: locked, it shows the lock screen. Made by the shell, kept for the run.
// Main thread.
class ChatLinks {
public:
    ChatLinks(Trellik& trellik, const PrivacyLock& lock);
    ChatLinks(const ChatLinks&) = delete;
    ChatLinks& operator=(const ChatLinks&) = delete;

    // `link` has been checked (chatlink::parse, chatlink::phoneNumber).
    void open(ChatLink link);
    // The link that waits, if any.
    const std::optional<ChatLink>& pending() const { return pending_; }

private:
    void openPending();

    Trellik& trellik_;
    const PrivacyLock& lock_;
    std::optional<ChatLink> pending_;
    platform::ObserverToken lockObserver_;
    platform::ObserverToken pageObserver_;
};

}  // namespace parlivo
