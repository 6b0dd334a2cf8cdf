#pragma once

#include <optional>

#include "kit/WQIdleTimer.h"
#include "app/notifications/DesktopNotifications.h"
#include "app/privacy/PrivacyLock.h"
#include "app/web/ShareHandoff.h"
#include "app/web/Wallpaper.h"

namespace parlivo {

class Trellik;

// The objects the shell makes around the settings model: the unread count and its desktop
// notifications, the idle lock, the share hand-off and the wallpaper. Each reaches the model's
// delegates as they are at the moment, and is handed to whoever needs it (the model knows none
// of them). The model lets go of the tray item that follows the count and the lock when they go,
// and the privacy gate of the lock; the model must outlive them. Main thread only.
class SettingsModelParts {
public:
    explicit SettingsModelParts(Trellik& trellik,
                                tovak::WQIdleTimer::Environment idleTimer = PrivacyLock::programEnvironment(),
                                std::optional<int> lockAfterSeconds = PrivacyLock::developmentLockAfter());
    ~SettingsModelParts();
    SettingsModelParts(const SettingsModelParts&) = delete;
    SettingsModelParts& operator=(const SettingsModelParts&) = delete;

    Trellik& trellik;
    // The one owner of the lock state, handed to whoever asks "is it locked?".
    PrivacyLock privacyLock;
    DesktopNotifications notifications;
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
