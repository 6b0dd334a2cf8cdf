#pragma once

#include <memory>
#include <optional>

#include "kit/WQIdleTimer.h"
#include "app/config/DynamicData.h"
#include "app/config/WQDiagnosis.h"
#include "app/notifications/DesktopNotifications.h"
#include "app/notifications/UnreadTotal.h"
#include "app/privacy/PrivacyGate.h"
#include "app/privacy/PrivacyLock.h"
#include "app/web/ShareHandoff.h"
#include "app/web/Wallpaper.h"

namespace parlivo {

class Trellik;

// The objects the shell makes around the settings model, once per start: the unread total of
// the pages and the one delivery of their desktop notifications, the idle lock, the share hand-off and the wallpaper, and beside them
// the installation's diagnosis (made here, it counts the start as a launch) and the remote
// configuration every page applies. Each reaches the model's delegates as they are at the moment,
// and is handed to whoever needs it (the model knows none of them). The model lets go of the tray
// item that follows the count and the lock when they go; the model must outlive them. Main
// thread only.
class SettingsModelParts {
public:
    // `configuration`: none makes the program's (DynamicData::createForProgram).
    explicit SettingsModelParts(Trellik& trellik,
                                tovak::WQIdleTimer::Environment idleTimer = PrivacyLock::programEnvironment(),
                                std::optional<int> lockAfterSeconds = PrivacyLock::developmentLockAfter(),
                                std::shared_ptr<DynamicData> configuration = nullptr);
    ~SettingsModelParts();

    // A page's unread count and desktop notifications, joined to the total and the delivery;
    // a click brings up the settings model's window. Made with the page (MainPage::make).
    std::shared_ptr<DesktopNotifications> makePageNotifications(NotificationPage page, WebViewDelegateSource webView);
    SettingsModelParts(const SettingsModelParts&) = delete;
    SettingsModelParts& operator=(const SettingsModelParts&) = delete;

    Trellik& trellik;
    // Which installation this is, for the page, the HTML panel and the support mails.
    WQDiagnosis diagnosis;
    // The remote configuration: downloaded at each start of a page, applied to every page.
    std::shared_ptr<DynamicData> configuration;
    // The one owner of the lock state, handed to whoever asks "is it locked?".
    PrivacyLock privacyLock;
    // What the lock keeps off the screen, following the lock: handed to everything that shows
    // the page's content or acts for it.
    PrivacyGate privacyGate;
    // Every page's unread messages together, for the tray item and the launcher badge.
    UnreadTotal unreadTotal;
    // The one delivery of every page's desktop notifications (none in tests that show none).
    std::shared_ptr<DesktopNotificationDelivery> notificationDelivery;
    ShareHandoff shareHandoff;
    Wallpaper wallpaper;
};

// The settings model's parts that live on the desktop. The model declares what it needs of them
// (StatusIndicator, GlobalShortcut, DesktopNotificationDelivery); the shell makes them and hands
// them over.

// Gives the model its tray item (with the launcher badge, both following the unread count) and
// its global shortcut.
void attachStatusItemAndShortcut(SettingsModelParts& parts);

// The program's settings model, Trellik::shared(), with its parts, its tray item, its shortcut
// and the delivery of desktop notifications through the desktop's notification centre, whose
// delegate the delivery is. Made and connected on the first call; later calls only return it.
SettingsModelParts& connectedSettingsModel();

}  // namespace parlivo
