#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "app/settings/ChangeSignal.h"

namespace parlivo {

class DesktopNotifications;

// The unread messages of every page together, for what shows the program's count: the tray item
// and the launcher badge. Each page's DesktopNotifications joins it as it is made and leaves as it
// goes; the total follows each page's count. One per program, made by the shell. Main thread only.
class UnreadTotal {
public:
    UnreadTotal() = default;
    UnreadTotal(const UnreadTotal&) = delete;
    UnreadTotal& operator=(const UnreadTotal&) = delete;

    // The sum of the pages' counts.
    int unreadMessages() const;
    // The pages that have joined and not left.
    std::size_t pageCount() const { return pages_.size(); }
    // Runs `changed` after every change of a page's count and as a page joins or leaves.
    [[nodiscard]] platform::ObserverToken observeUnreadMessages(std::function<void()> changed) const {
        return changed_.observe(std::move(changed));
    }

private:
    friend class DesktopNotifications;
    void join(const DesktopNotifications& page);
    void leave(const DesktopNotifications& page);
    void pageChanged() { changed_.emit(); }

    std::vector<const DesktopNotifications*> pages_;
    ChangeSignal changed_;
};

}  // namespace parlivo
