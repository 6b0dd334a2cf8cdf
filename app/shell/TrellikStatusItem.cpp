#include "app/shell/TrellikStatusItem.h"

#include <filesystem>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/notifications/UnreadTotal.h"
#include "app/settings/NotificationNames.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "platform/system/LauncherEntry.h"
#include "platform/ui/StatusNotifierItem.h"

namespace parlivo {

namespace {

// The icons are installed into the hicolor icon theme next to the bundle's resources (in the build
// tree as in an install), named after the application; a template image ships as its symbolic
// variant. The tray host finds them by name, in that folder (the item's icon theme path).
std::filesystem::path iconDirectory() {
    return std::filesystem::path(TrellikStatusItem::iconThemePath()) / "hicolor" / "scalable" / "status";
}

void postDisplayChanged(const TrellikStatusItem* item) {
    platform::NotificationCenter::defaultCenter().post(names::statusItemDisplayChanged, item);
}

std::string iconFileName(const TrellikStatusItem::Image& image) {
    const std::string themed = TrellikStatusItem::themedIconName(image.name);
    return image.isTemplate ? themed + "-symbolic" : themed;
}

}  // namespace

TrellikStatusItem::TrellikStatusItem(Trellik& owner, const UnreadTotal& unread, PrivacyLock& lock,
                                     platform::LauncherEntry& badge)
    : owner_(owner), unread_(unread), lock_(lock), badge_(badge) {
    privacyObserver_ = lock_.observePrivacyLockdown([this] { update(); });
    unreadObserver_ = unread.observeUnreadMessages([this] { update(); });
    settingObservers_ = followSettings(owner_.settings(), [this](SettingApply apply) {
        switch (apply) {
        case SettingApply::shown:
            // In the tray or not, as the setting says from now on (the model shows it at the start).
            if (!owner_.settings().showMenuBarIcon.get()) return removeStatusItem();
            createStatusItem();
            update();
            break;
        case SettingApply::picture: update(); break;
        case SettingApply::menu: updateMenu(); break;
        }
    });
    // The lock's own changes are among these.
    lockObserver_ = lock_.observeCanLockNow([this] { updateMenu(); });
}

std::vector<platform::ObserverToken> TrellikStatusItem::followSettings(const Settings& settings,
                                                                       std::function<void(SettingApply)> apply) {
    std::vector<platform::ObserverToken> tokens;
    tokens.push_back(settings.showMenuBarIcon.observe([apply] { apply(SettingApply::shown); }));
    // Every key the picture and the badge depend on: a change in the preferences, a menu or
    // another program shows at once, not at the next message.
    tokens.push_back(Settings::observe({&settings.menuBarShowsUnreadCount, &settings.menuBarNotificationsEnabeld,
                                        &settings.dockIconNotificationsEnabeld, &settings.privacyMenuBarNotification,
                                        &settings.privacyDockIconNotification, &settings.kMonochromeMenuBar},
                                       [apply] { apply(SettingApply::picture); }));
    // Do-not-disturb shows in both: the picture first, then the menu's check mark.
    tokens.push_back(settings.doNotDisturbEnabled.observe([apply] {
        apply(SettingApply::picture);
        apply(SettingApply::menu);
    }));
    return tokens;
}

TrellikStatusItem::~TrellikStatusItem() = default;

TrellikStatusItem* TrellikStatusItem::of(const Trellik& trellik) {
    return dynamic_cast<TrellikStatusItem*>(trellik.statusItem());
}

void TrellikStatusItem::createStatusItem() {
    if (statusItem_) return;
    statusItem_ = std::make_unique<platform::StatusNotifierItem>("net.vantreo.mac.WhatsApp", iconThemePath());
    statusItem_->setDisplayChangedHandler([this](bool) { postDisplayChanged(this); });
    const std::string name = platform::Bundle::main().infoString("CFBundleName").value_or("Parlivo for WhatsApp");
    statusItem_->setTitle(name);
    statusItem_->setTooltip(name);
    statusItem_->setActivateHandler([this] { handleStatusButtonClick(); });
    updateMenu();
    for (auto& then : std::exchange(waitingForTray_, {})) statusItem_->whenSettled(std::move(then));
}

void TrellikStatusItem::removeStatusItem() {
    const bool wasShown = isShownInTray();
    statusItem_.reset();
    for (auto& then : std::exchange(waitingForTray_, {})) platform::MainQueue::async(std::move(then));
    if (wasShown) postDisplayChanged(this);
}

bool TrellikStatusItem::isShownInTray() const { return statusItem_ && statusItem_->isOnDisplay(); }

void TrellikStatusItem::whenTrayIsKnown(std::function<void()> then) {
    if (!then) return;
    if (statusItem_) return statusItem_->whenSettled(std::move(then));
    // The settings model makes the item a moment after it starts when the tray icon is on.
    if (owner_.settings().showMenuBarIcon.get()) {
        waitingForTray_.push_back(std::move(then));
        return;
    }
    platform::MainQueue::async(std::move(then));
}

std::string TrellikStatusItem::iconThemePath() {
    std::error_code error;
    const auto icons = platform::Bundle::main().resourcePath() / ".." / "icons";
    const auto canonical = std::filesystem::weakly_canonical(icons, error);
    return (error ? icons : canonical).string();
}

std::optional<TrellikStatusItem::Image> TrellikStatusItem::image(TrellikStatusItemStyle style, bool monochrome) {
    Image image;
    switch (style) {
    case TrellikStatusItemStyle::notification:
        image = monochrome ? Image{"StatusItemMonochromeNotification", true}
                           : Image{"StatusItemDefaultNotification", false};
        break;
    case TrellikStatusItemStyle::warning:
        image = Image{"StatusItemWarning", false};
        break;
    default:
        image = monochrome ? Image{"StatusItemMonochromeIdle", true} : Image{"StatusItemDefaultIdle", true};
        break;
    }
    if (!std::filesystem::is_regular_file(iconDirectory() / (iconFileName(image) + ".svg"))) return std::nullopt;
    return image;
}

void TrellikStatusItem::update() {
    const Settings& settings = owner_.settings();
    const int unread = unread_.unreadMessages();
    const bool doNotDisturb = settings.doNotDisturbEnabled.get();
    const bool locked = lock_.privacyLockdown();

    if (statusItem_) {
        const bool notify = unread > 0 && !doNotDisturb &&
                            (locked ? settings.privacyMenuBarNotification : settings.menuBarNotificationsEnabeld).get();
        auto picture = image(notify ? TrellikStatusItemStyle::notification : TrellikStatusItemStyle::defaultStyle,
                             settings.kMonochromeMenuBar.get());
        if (picture)
            statusItem_->setImage(themedIconName(picture->name), picture->isTemplate);
        else
            statusItem_->setImage({}, false);
        const bool count = notify && !locked && settings.menuBarShowsUnreadCount.get();
        statusItem_->setBadge(count ? badgeText(unread) : std::string());
    }

    const bool showBadge = unread > 0 && !doNotDisturb &&
                           (locked ? settings.privacyDockIconNotification : settings.dockIconNotificationsEnabeld).get();
    badge_.setBadgeCount(showBadge ? std::optional<std::int64_t>(unread) : std::nullopt);
}

std::string TrellikStatusItem::badgeText(int unread) {
    if (unread <= 0) return {};
    return unread > 99 ? "99+" : std::to_string(unread);
}

std::string TrellikStatusItem::themedIconName(const std::string& imageName) {
    return "net.vantreo.mac.WhatsApp." + imageName;
}

void TrellikStatusItem::updateMenu() {
    if (!statusItem_) return;
    const Settings& settings = owner_.settings();
    const bool locked = lock_.privacyLockdown();
    PrivacyLock* lock = &lock_;
    Trellik& owner = owner_;
    std::vector<platform::StatusNotifierItem::MenuEntry> entries;
    // The click's own work, in the menu too, for hosts that only open the menu, and for the keyboard.
    entries.push_back({platform::localized("STATUS_ITEM_SHOW_HIDE", "Show or Hide Window"),
                       [this] { handleStatusButtonClick(); }});
    // A setting the page follows: not behind the lock, as in the main menu.
    entries.push_back({platform::localized("MENU_DO_NOT_DISTURB", "Do Not Disturb"),
                       [&owner, lock] {
                           if (!lock->privacyLockdown())
                               owner.setDoNotDisturbEnabled(!owner.settings().doNotDisturbEnabled.get());
                       },
                       !locked, settings.doNotDisturbEnabled.get()});
    entries.push_back({platform::localized("MENU_LOCK", "Lock"),
                       [lock] { lock->lockNow(); }, lock->canLockNow()});
    entries.push_back({platform::localized("MENU_PREFERENCES", "Preferences…"), [&owner] {
                           if (auto application = owner.applicationDelegate()) application->showPreferencesWindow();
                       },
                       !locked});
    entries.push_back({platform::localized("STATUS_ITEM_QUIT", "Quit"), [&owner] {
                           if (auto application = owner.applicationDelegate()) application->quitApplication();
                       }});
    statusItem_->setMenu(std::move(entries));
}

void TrellikStatusItem::handleStatusButtonClick() {
    if (auto window = owner_.windowDelegate()) window->handleStatusButtonClick();
}

}  // namespace parlivo
