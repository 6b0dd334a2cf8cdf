#pragma once

#include <cstddef>
#include <functional>
#include <map>

#include "platform/foundation/ObserverToken.h"
#include "app/settings/ChangeSignal.h"

namespace parlivo {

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
    std::size_t pageCount() const { return counts_.size(); }
    // Runs `changed` after every change of a page's count and as a page joins or leaves.
    [[nodiscard]] platform::ObserverToken observeUnreadMessages(std::function<void()> changed) const {
        return changed_.observe(std::move(changed));
    }

    // A page's count, as it joins and after every change of it; `page` is the page's object,
    // which leaves as it goes.
    void setPageCount(const void* page, int count);
    void leave(const void* page);

private:
    std::map<const void*, int> counts_;
    ChangeSignal changed_;
};

}  // namespace parlivo
