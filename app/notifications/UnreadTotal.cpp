#include "app/notifications/UnreadTotal.h"

#include <algorithm>

#include "app/notifications/DesktopNotifications.h"

namespace parlivo {

int UnreadTotal::unreadMessages() const {
    int total = 0;
    for (const auto* page : pages_) total += page->unreadMessages();
    return total;
}

void UnreadTotal::join(const DesktopNotifications& page) {
    if (std::find(pages_.begin(), pages_.end(), &page) == pages_.end()) pages_.push_back(&page);
    changed_.emit();
}

void UnreadTotal::leave(const DesktopNotifications& page) {
    std::erase(pages_, &page);
    changed_.emit();
}

}  // namespace parlivo
