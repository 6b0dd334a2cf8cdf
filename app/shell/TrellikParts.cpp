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
      shareHandoff([&trellik] { return trellik.webViewDelegate(); }),
      wallpaper([&trellik] { return trellik.webViewDelegate(); }) {}

SettingsModelParts::~SettingsModelParts() {
    // The tray item follows the unread count and the idle lock made here: it goes with them.
    if (TrellikStatusItem::of(trellik)) trellik.setStatusItem(nullptr);
}

std::shared_ptr<DesktopNotifications> SettingsModelParts::makePageNotifications(NotificationPage page,
                                                                              WebViewDelegateSource webView) {
    Trellik& model = trellik;
    return DesktopNotifications::create(std::move(page), model.settings(), privacyLock, unreadTotal, notificationDelivery,
                                        {std::move(webView), [&model] { return model.windowDelegate(); }});
}

void attachStatusItemAndShortcut(SettingsModelParts& parts) {
    parts.trellik.setStatusItem(
        std::make_unique<TrellikStatusItem>(parts.trellik, parts.unreadTotal, parts.privacyLock,
                                            platform::LauncherEntry::shared()));
    parts.trellik.setShortCut(std::make_unique<WQShortcut>(parts.trellik.settings()));
}

SettingsModelParts& connectedSettingsModel() {
    // Never destroyed, as the model is not.
    static SettingsModelParts& parts = []() -> SettingsModelParts& {
        auto* made = new SettingsModelParts(Trellik::shared());
        attachStatusItemAndShortcut(*made);
        made->notificationDelivery = WQDesktopNotificationDelivery::create(
            made->trellik.settings(), made->privacyLock, platform::UserNotificationCenter::defaultCenter(),
            *made->configuration, [made] { return made->unreadTotal.pageCount(); });
        return *made;
    }();
    return parts;
}

}  // namespace parlivo
