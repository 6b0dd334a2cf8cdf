#include "app/shell/TrellikParts.h"

#include <memory>

#include "app/notifications/WQDesktopNotificationDelivery.h"
#include "app/settings/Trellik.h"
#include "app/shell/TrellikStatusItem.h"
#include "app/shell/WQShortcut.h"
#include "platform/system/LauncherEntry.h"
#include "platform/ui/UserNotificationCenter.h"

namespace parlivo {

void attachStatusItemAndShortcut(Trellik& trellik) {
    trellik.setStatusItem(std::make_unique<TrellikStatusItem>(trellik, platform::LauncherEntry::shared()));
    trellik.setShortCut(std::make_unique<WQShortcut>());
}

Trellik& connectedSettingsModel() {
    static Trellik& model = []() -> Trellik& {
        Trellik& shared = Trellik::shared();
        attachStatusItemAndShortcut(shared);
        shared.setNotificationDelivery(
            WQDesktopNotificationDelivery::create(shared, platform::UserNotificationCenter::defaultCenter()));
        return shared;
    }();
    return model;
}

}  // namespace parlivo
