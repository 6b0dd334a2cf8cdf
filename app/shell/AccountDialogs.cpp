#include "app/shell/AccountDialogs.h"

#include <optional>

#include "app/notifications/WQWindowNotification.h"
#include "platform/foundation/Localized.h"

namespace parlivo {

namespace accountdialogs {

std::string damagedListText(const platform::Error&) {
    // The refusal's own words name the file and where it was put, for the log; the user is told
    // what it means for them.
    return platform::localized("ACCOUNTS_LIST_DAMAGED",
                               "The list of your accounts could not be read; it was kept aside. Only the first "
                               "account is shown. The other accounts' data is still on this computer.");
}

void showDamagedList(const platform::Error& refusal) {
    auto notice = WQWindowNotification::create(
        damagedListText(refusal), "AppIconLarge", platform::localized("ACCOUNTS_LIST_DAMAGED_OK", "OK"),
        [](WQWindowNotification& notification) {
            if (auto queue = notification.delegate.lock()) queue->windowNotificationDidFinish(notification.shared_from_this());
        },
        std::nullopt, {}, std::nullopt, {}, 2000);
    WQWindowNotificationController::shared().addNotification(notice);
}

}  // namespace accountdialogs

}  // namespace parlivo
