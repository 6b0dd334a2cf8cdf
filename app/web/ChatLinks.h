#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/config/ChatLink.h"
#include "platform/foundation/ObserverToken.h"

namespace parlivo {

class PrivacyLock;
class Trellik;

// Opens the chats that links from outside and the phone-number dialog ask for: in the page of
// the settings model's web view, once the program is unlocked and a page has started up. Until
// then one link waits, the newest (an older one that has not been opened is dropped). The window
// comes forward either way: locked, it shows the lock screen. A link from outside with no account
// named asks the chooser first, once unlocked, which account opens it (with several accounts the
// user is asked); one the user declines is dropped. Made by the shell, kept for the run. Main
// thread.
class ChatLinks {
public:
    // Shows the account that is to open a link and answers whether the link goes on.
    using AccountChooser = std::function<void(std::function<void(bool proceed)> done)>;

    ChatLinks(Trellik& trellik, const PrivacyLock& lock);
    ChatLinks(const ChatLinks&) = delete;
    ChatLinks& operator=(const ChatLinks&) = delete;

    // `link` has been checked (chatlink::parse, chatlink::phoneNumber). `accountChosen`: it is
    // for the account shown (the user asked from it, or named the account with the link).
    void open(ChatLink link, bool accountChosen = false);
    // The link that waits, if any.
    const std::optional<ChatLink>& pending() const { return pending_; }
    void setAccountChooser(AccountChooser chooser) { chooser_ = std::move(chooser); }

private:
    void openPending();

    Trellik& trellik_;
    const PrivacyLock& lock_;
    std::optional<ChatLink> pending_;
    AccountChooser chooser_;
    bool accountChosen_ = false;
    // Which link the chooser's answer is for: a newer link makes an older answer void.
    std::uint64_t linkNumber_ = 0;
    bool asking_ = false;
    // Gone with this object: the chooser's answer may come after it.
    std::shared_ptr<ChatLinks*> self_ = std::make_shared<ChatLinks*>(this);
    platform::ObserverToken lockObserver_;
    platform::ObserverToken pageObserver_;
};

}  // namespace parlivo
