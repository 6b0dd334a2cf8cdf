#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ObserverToken.h"
#include "app/settings/Enums.h"
#include "app/settings/StatusIndicator.h"

namespace platform {
class LauncherEntry;
class StatusNotifierItem;
}  // namespace platform

namespace parlivo {

class UnreadTotal;
class PrivacyLock;
class Settings;
class Trellik;

// The settings model's tray item and launcher badge: both show whether unread messages wait,
// within do-not-disturb and the privacy lock (while locked only the two privacy settings
// decide), and follow the unread total of every page and the lock as they change. With
// "menuBarShowsUnreadCount" the tray icon also carries the count itself, drawn into its picture
// (not while locked: the lock shows that messages wait, not how many). The tray item itself exists
// only while "showMenuBarIcon" is on; the badge is kept either way. Main thread.
class TrellikStatusItem : public StatusIndicator {
public:
    struct Image {
        std::string name;  // the icon's resource name
        bool isTemplate;   // tinted by the panel (shipped as the "-symbolic" variant)
    };

    // `owner` is the settings model whose settings and window delegate it uses; `unread` the
    // total of every page's count it shows and follows as it changes; `lock` the idle lock whose "Lock" the menu
    // offers; `badge` the launcher entry it maintains. All outlive it. The shell hands it to the
    // model (Trellik::setStatusItem).
    TrellikStatusItem(Trellik& owner, const UnreadTotal& unread, PrivacyLock& lock,
                      platform::LauncherEntry& badge);
    // The one `trellik` holds, if any.
    static TrellikStatusItem* of(const Trellik& trellik);
    ~TrellikStatusItem() override;
    TrellikStatusItem(const TrellikStatusItem&) = delete;
    TrellikStatusItem& operator=(const TrellikStatusItem&) = delete;

    // The tray item, while it exists.
    platform::StatusNotifierItem* statusItem() const { return statusItem_.get(); }
    bool hasStatusItem() const { return statusItem_ != nullptr; }
    // StatusIndicator
    void createStatusItem() override;
    void removeStatusItem() override;
    bool isShownInTray() const override;
    void whenTrayIsKnown(std::function<void()> then) override;
    void update() override;
    // The folder handed to tray hosts as the item's icon theme path: the program's own icon theme.
    static std::string iconThemePath();

    // What the item shows of the settings, each setting reaching it once per change through its
    // key's signal: whether it is in the tray at all ("showMenuBarIcon"), its picture and the
    // launcher badge (the count's settings, do-not-disturb, "kMonochromeMenuBar"), and its menu
    // (do-not-disturb). `apply` runs for each change; the tokens end it.
    enum class SettingApply { shown, picture, menu };
    [[nodiscard]] static std::vector<platform::ObserverToken> followSettings(const Settings& settings,
                                                                             std::function<void(SettingApply)> apply);

    // The unread count as the tray icon shows it: "99+" past 99, none for 0 or less.
    static std::string badgeText(int unread);

    // The image for a style, monochrome or in colour ("kMonochromeMenuBar"), or none when the icon file
    // is missing.
    static std::optional<Image> image(TrellikStatusItemStyle style, bool monochrome);
    // The name an image has in the icon theme: the application's identifier, a dot, the image's
    // name ("net.vantreo.mac.WhatsApp.StatusItemWarning").
    static std::string themedIconName(const std::string& imageName);

    // A click on the tray icon (and its menu's first entry): show or hide the main window.
    void handleStatusButtonClick();
    // The tray's menu: Show or Hide, Do Not Disturb (checked while on), Lock (only while the
    // program can be locked), Preferences (not while locked: they are the page's settings too),
    // Quit. Made again whenever one of them changes.
    void updateMenu();

private:
    Trellik& owner_;
    const UnreadTotal& unread_;
    PrivacyLock& lock_;
    // Waiting for the tray's answer while the item is about to be made.
    std::vector<std::function<void()>> waitingForTray_;
    platform::LauncherEntry& badge_;
    std::unique_ptr<platform::StatusNotifierItem> statusItem_;
    platform::ObserverToken privacyObserver_;
    platform::ObserverToken unreadObserver_;
    platform::ObserverToken lockObserver_;
    std::vector<platform::ObserverToken> settingObservers_;  // followSettings
};

}  // namespace parlivo
