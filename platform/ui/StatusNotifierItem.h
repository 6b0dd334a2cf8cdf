#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;

namespace platform {
namespace dbus {
class NameWatch;
class SignalSubscription;
}  // namespace dbus

// A tray item (the menu-bar status item of the Mac): our own StatusNotifierItem on the session
// bus, with its menu served as a com.canonical.dbusmenu. A click on the icon (the host's
// Activate, and SecondaryActivate, a middle click) runs the activation handler; the menu is what
// the host shows for the item's context menu. The item keeps its image name, title, tooltip and
// menu so that callers and tests can read them back. Main thread.
//
// The tray shows an item only where a tray host runs (a StatusNotifierWatcher on the session
// bus). The item registers with every watcher that owns that name, also one that comes later or
// starts again; without one it is kept in memory only and a line in the log says so. Without a
// display, too, the item lives in memory only.
//
// Icons go by name, with the folder that holds the program's icon theme as the item's
// IconThemePath, so any host finds them wherever the program is installed; hosts that draw
// pixels only get them as IconPixmap, rendered from the same theme.
class StatusNotifierItem {
public:
    struct MenuEntry {
        std::string label;
        std::function<void()> action;
        // A disabled entry shows greyed out and does nothing when clicked.
        bool enabled = true;
        // A check-mark entry, checked or not; none for a plain one.
        std::optional<bool> checked = std::nullopt;
    };

    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
    static constexpr const char* kItemPath = "/StatusNotifierItem";
    static constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
    static constexpr const char* kMenuPath = "/MenuBar";
    // The sizes of the item's IconPixmap, in pixels.
    static constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48};

    // `id` names the item for hosts (its Id); `iconThemePath` is the folder with the program's
    // icon theme (empty: the hosts' own themes only).
    explicit StatusNotifierItem(std::string id, std::string iconThemePath = {});
    ~StatusNotifierItem();  // takes the item off the bus, and so out of the tray
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Shows the themed icon `name`. A template image is tinted by the panel like the Mac's menu
    // bar does: the item asks for the symbolic variant, "<name>-symbolic". An empty name removes
    // the image.
    void setImage(const std::string& name, bool isTemplate);
    // The icon name handed to the tray ("" when there is no image), and what was asked for.
    const std::string& iconName() const { return iconName_; }
    const std::string& imageName() const { return imageName_; }
    bool isTemplate() const { return isTemplate_; }

    // A short text drawn over the icon's corner (the unread count), for every host: the item
    // then offers hosts its pixels only (IconPixmap), without the icon's name, which hosts would
    // draw in its place. Empty: none.
    void setBadge(const std::string& text);
    const std::string& badge() const { return badge_; }
    // The icon name hosts are told: none while a badge is drawn.
    std::string hostIconName() const { return badge_.empty() ? iconName_ : std::string(); }

    // The item's name for the user (Title), and the text hosts show over it (ToolTip).
    void setTitle(const std::string& title);
    const std::string& title() const { return title_; }
    void setTooltip(const std::string& tooltip);
    const std::string& tooltip() const { return tooltip_; }

    void setMenu(std::vector<MenuEntry> entries);
    const std::vector<MenuEntry>& menu() const { return menu_; }
    // Runs the action of a menu entry, as choosing it in the tray does. False for a bad index.
    bool activateMenuEntry(std::size_t index);
    // The menu's layout revision: it grows with every setMenu (hosts are told LayoutUpdated).
    std::uint32_t menuRevision() const { return menuRevision_; }

    // What a click on the icon does.
    void setActivateHandler(std::function<void()> handler) { activate_ = std::move(handler); }
    // Runs it, as a click does; false when there is none.
    bool activate();

    // Whether the item is in a tray now: a display is there, a tray host runs and it took the
    // item.
    bool isOnDisplay() const { return onDisplay_; }
    // Runs with the new answer each time isOnDisplay() changes.
    void setDisplayChangedHandler(std::function<void(bool onDisplay)> handler) { displayChanged_ = std::move(handler); }
    // Runs `then` on the main loop once it is known whether a tray shows the item: no host runs,
    // or the one that runs has answered the item's registration (at once, later on the main
    // loop, when that is known already).
    void whenSettled(std::function<void()> then);
    bool isSettled() const { return settled_; }

    const std::string& iconThemePath() const { return iconThemePath_; }
    // What the item registered with the host as: its own bus name ("org.kde.StatusNotifierItem-
    // <pid>-<n>"), or its connection's unique name when it could not own one. Empty while it is
    // not on the bus.
    const std::string& serviceName() const { return serviceName_; }

    struct Bus;

private:
    friend struct Bus;
    void connected(GDBusConnection* connection, const GError* error);
    void nameSettled(bool owned);
    void watcherAppeared(const std::string& owner);
    void watcherVanished();
    void registerWithHost();
    void hostAnswered(std::uint64_t generation, bool taken, const std::string& why);
    void checkHostIsThere(std::uint64_t generation);
    void setOnDisplay(bool onDisplay);
    void settle();
    void emitItemSignal(const char* name, const char* signature = nullptr, const std::string& argument = {});
    void showContextMenu(int x, int y);
    void menuEntryClicked(std::size_t index);

    std::string id_;
    std::string iconThemePath_;
    std::string imageName_;
    std::string iconName_;
    bool isTemplate_ = false;
    std::string badge_;
    std::string title_;
    std::string tooltip_;
    std::vector<MenuEntry> menu_;
    std::uint32_t menuRevision_ = 1;
    std::function<void()> activate_;

    std::unique_ptr<Bus> bus_;  // null: an in-memory item (no display, no session bus)
    std::string serviceName_;
    std::string hostOwner_;     // the watcher's unique name, while one runs
    std::uint64_t generation_ = 0;  // one per host seen; answers from an earlier one are dropped
    bool nameKnown_ = false;
    bool saidNoHost_ = false;
    bool onDisplay_ = false;
    bool settled_ = false;
    std::vector<std::function<void()>> waitingForSettled_;
    std::function<void(bool)> displayChanged_;
    // Handed to the bus's and the menus' handlers, so they never outlive the item's state.
    std::shared_ptr<StatusNotifierItem*> self_;
};

}  // namespace platform
