#include "app/shell/TrellikParts.h"

#include <memory>

#include "app/notifications/WQDesktopNotificationDelivery.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "app/shell/TrellikStatusItem.h"
#include "app/shell/WQShortcut.h"
#include "platform/system/LauncherEntry.h"
#include "platform/ui/UserNotificationCenter.h"

namespace parlivo {

SettingsModelParts::SettingsModelParts(Trellik& trellik, tovak::WQIdleTimer::Environment idleTimer,
                                       std::optional<int> lockAfterSeconds, std::shared_ptr<DynamicData> configuration)
    : trellik(trellik),
      diagnosis(trellik.settings().store(), platform::Bundle::main(), platform::SystemInfo()),
      configuration(configuration ? std::move(configuration) : DynamicData::createForProgram()),
      privacyLock(trellik.settings(), std::move(idleTimer), lockAfterSeconds),
      privacyGate(privacyLock),
      notifications(trellik.settings(), privacyLock, [&trellik] { return trellik.webViewDelegate(); },
                    [&trellik] { return trellik.windowDelegate(); }),
      shareHandoff([&trellik] { return trellik.webViewDelegate(); }),
      wallpaper([&trellik] { return trellik.webViewDelegate(); }) {}

SettingsModelParts::~SettingsModelParts() {
    // The tray item follows the unread count and the idle lock made here: it goes with them.
    if (TrellikStatusItem::of(trellik)) trellik.setStatusItem(nullptr);
}

void attachStatusItemAndShortcut(SettingsModelParts& parts) {
    parts.trellik.setStatusItem(
        std::make_unique<TrellikStatusItem>(parts.trellik, parts.notifications, parts.privacyLock,
                                            platform::LauncherEntry::shared()));
    parts.trellik.setShortCut(std::make_unique<WQShortcut>(parts.trellik.settings()));
}

SettingsModelParts& connectedSettingsModel() {
    // Never destroyed, as the model is not.
    static SettingsModelParts& parts = []() -> SettingsModelParts& {
        auto* made = new SettingsModelParts(Trellik::shared());
        attachStatusItemAndShortcut(*made);
        made->notifications.setDelivery(WQDesktopNotificationDelivery::create(
            made->notifications, made->trellik.settings(), made->privacyLock, platform::UserNotificationCenter::defaultCenter(),
            *made->configuration));
        return *made;
    }();
    return parts;
}

}  // namespace parlivo
