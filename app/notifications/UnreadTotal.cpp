#include "app/notifications/UnreadTotal.h"

namespace parlivo {

int UnreadTotal::unreadMessages() const {
    int total = 0;
    for (const auto& [page, count] : counts_) total += count;
    return total;
}

void UnreadTotal::setPageCount(const void* page, int count) {
    counts_[page] = count;
    changed_.emit();
}

void UnreadTotal::leave(const void* page) {
    if (counts_.erase(page)) changed_.emit();
}

}  // namespace parlivo
