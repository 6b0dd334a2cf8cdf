// The tray item's image and the launcher badge for every combination that matters of unread
// count, settings, do-not-disturb and the privacy lock. The badge is read the way a dock reads
// it: from the LauncherEntry signal on the session bus.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "tests/support/SystemLogLines.h"
#include "tests/support/FakeStatusNotifierWatcher.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunLoop.h"
#include "tests/app/TrellikTestSupport.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/TrellikStatusItem.h"
#include "app/settings/TrellikApplicationDelegate.h"
#include "platform/system/LauncherEntry.h"
#include "platform/foundation/Log.h"
#include "platform/ui/StatusNotifierItem.h"
#include "tests/support/StandardDefaults.h"

using namespace parlivo;
using namespace trelliktest;

namespace {

using testsupport::defaults;

// Listens on its own bus connection, like a dock would.
class BadgeListener {
public:
    struct Badge {
        std::string uri;
        std::int64_t count = 0;
        bool visible = false;
    };

    BadgeListener() {
        connection_ = testsupport::newSessionBusConnection();
        if (!connection_) return;
        subscription_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, platform::LauncherEntry::kInterface, platform::LauncherEntry::kMember, nullptr,
            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &BadgeListener::onSignal, this, nullptr);
        // Make sure the match rule is in place before anything is sent.
        GVariant* pong = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (pong) g_variant_unref(pong);
    }
    ~BadgeListener() {
        if (!connection_) return;
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        g_object_unref(connection_);
    }
    bool connected() const { return connection_ != nullptr; }

    // Lets signals in flight arrive and forgets them.
    void skipAll() {
        sync();
        seen_ = received_.size();
    }

    // The newest badge sent since the ones seen so far, once everything sent before this call has
    // arrived; none when nothing was sent.
    std::optional<Badge> next() {
        const std::size_t seen = seen_;
        if (!sync()) return std::nullopt;
        seen_ = received_.size();
        if (received_.size() == seen) return std::nullopt;
        return received_.back();
    }

    // A marker sent on the program's own bus connection after its badges: the bus keeps one
    // sender's messages in order, so once the marker is here every earlier badge is too.
    bool sync() {
        const int wanted = ++markersSent_;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return false;
        g_dbus_connection_emit_signal(bus, nullptr, "/", platform::LauncherEntry::kInterface,
                                      platform::LauncherEntry::kMember,
                                      g_variant_new("(s@a{sv})", kMarker, g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                      nullptr);
        g_object_unref(bus);
        return testsupport::runLoopUntil([&] { return markersReceived_ >= wanted; }, 10.0);
    }

private:
    static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
        auto* self = static_cast<BadgeListener*>(data);
        Badge badge;
        const gchar* uri = nullptr;
        GVariant* properties = nullptr;
        g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
        if (std::string_view(uri) == kMarker) {
            ++self->markersReceived_;
            g_variant_unref(properties);
            return;
        }
        badge.uri = uri;
        g_variant_lookup(properties, "count", "x", &badge.count);
        gboolean visible = FALSE;
        g_variant_lookup(properties, "count-visible", "b", &visible);
        badge.visible = visible;
        g_variant_unref(properties);
        self->received_.push_back(badge);
    }

    GDBusConnection* connection_ = nullptr;
    guint subscription_ = 0;
    std::vector<Badge> received_;
    std::size_t seen_ = 0;
    int markersSent_ = 0;
    int markersReceived_ = 0;
    static constexpr const char* kMarker = "test:marker";
};

class StatusItemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init_check(nullptr, nullptr); }

    void SetUp() override {
        clearSettings();
        ASSERT_TRUE(listener.connected()) << "needs a session bus (dbus-run-session)";
        trellik = std::make_unique<Trellik>();
        parts = std::make_unique<SettingsModelParts>(*trellik);
        attachStatusItemAndShortcut(*parts);
        page = parts->makePageNotifications({"main", ""}, [this] { return trellik->webViewDelegate(); });
        ASSERT_TRUE(testsupport::drainMainQueue());  // the tray item is made on a later turn
        window = std::make_shared<RecordingWindow>(log);
        trellik->setWindowDelegate(window);
        listener.skipAll();  // drop what start-up announced
    }

    void TearDown() override {
        page.reset();
        parts.reset();
        trellik.reset();
    }

    void setFlag(std::string_view key, bool value) { defaults().setBool(std::string(key), value); }

    EventLog log;
    BadgeListener listener;
    std::unique_ptr<Trellik> trellik;
    std::unique_ptr<SettingsModelParts> parts;
    std::shared_ptr<DesktopNotifications> page;
    std::shared_ptr<RecordingWindow> window;
};

}  // namespace

TEST_F(StatusItemTest, ImageAndBadgeFollowCountSettingsDoNotDisturbAndLock) {
    struct Case {
        const char* name;
        int unread;
        bool doNotDisturb, locked, menuBar, dock, privacyMenuBar, privacyDock, monochrome;
        const char* icon;
        std::optional<std::int64_t> badge;
    };
    const char* idle = "net.vantreo.mac.WhatsApp.StatusItemDefaultIdle-symbolic";
    const char* unread = "net.vantreo.mac.WhatsApp.StatusItemDefaultNotification";
    const std::vector<Case> cases = {
        {"nothing unread", 0, false, false, true, true, true, true, false, idle, std::nullopt},
        {"below zero reads as nothing", -3, false, false, true, true, true, true, false, idle, std::nullopt},
        {"unread, unlocked", 12, false, false, true, true, false, false, false, unread, 12},
        {"do-not-disturb hides both", 3, true, false, true, true, true, true, false, idle, std::nullopt},
        {"normal switches off", 12, false, false, false, false, true, true, false, idle, std::nullopt},
        {"locked: only the privacy switches count", 3, false, true, true, true, false, true, false, idle, 3},
        {"locked: privacy icon on, badge off", 5, false, true, false, false, true, false, false, unread, std::nullopt},
        {"locked with do-not-disturb", 5, true, true, true, true, true, true, false, idle, std::nullopt},
        {"monochrome, unread", 2, false, false, true, true, false, false, true, "net.vantreo.mac.WhatsApp.StatusItemMonochromeNotification-symbolic", 2},
        {"monochrome, idle", 0, false, false, true, true, false, false, true, "net.vantreo.mac.WhatsApp.StatusItemMonochromeIdle-symbolic", std::nullopt},
    };
    auto* item = TrellikStatusItem::of(*trellik);
    ASSERT_TRUE(item->hasStatusItem());  // "showMenuBarIcon" is on by default
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setFlag(keys::doNotDisturbEnabled, c.doNotDisturb);
        setFlag(keys::privacyLockdown, c.locked);
        setFlag(keys::menuBarNotificationsEnabeld, c.menuBar);
        setFlag(keys::dockIconNotificationsEnabeld, c.dock);
        setFlag(keys::privacyMenuBarNotification, c.privacyMenuBar);
        setFlag(keys::privacyDockIconNotification, c.privacyDock);
        setFlag(keys::kMonochromeMenuBar, c.monochrome);
        page->setUnreadMessages(c.unread);
        item->update();

        EXPECT_EQ(item->statusItem()->iconName(), c.icon);
        auto badge = listener.next();
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->uri, "application://net.vantreo.mac.WhatsApp.desktop");
        EXPECT_EQ(badge->visible, c.badge.has_value());
        if (c.badge) {
            EXPECT_EQ(badge->count, *c.badge);
        }
    }
}

TEST_F(StatusItemTest, LockingReevaluatesBothSignalsAtOnce) {
    setFlag(keys::dockIconNotificationsEnabeld, true);
    setFlag(keys::menuBarNotificationsEnabeld, true);
    setFlag(keys::privacyDockIconNotification, false);
    setFlag(keys::privacyMenuBarNotification, false);
    page->setUnreadMessages(12);
    TrellikStatusItem::of(*trellik)->update();
    ASSERT_EQ(listener.next()->count, 12);

    parts->privacyLock.setPrivacyLockdown(true);  // stores the lock; nothing else asks for an update
    auto badge = listener.next();
    ASSERT_TRUE(badge);
    EXPECT_FALSE(badge->visible);
    EXPECT_EQ(TrellikStatusItem::of(*trellik)->statusItem()->iconName(), "net.vantreo.mac.WhatsApp.StatusItemDefaultIdle-symbolic");
}

TEST_F(StatusItemTest, NotificationsDriveTheBadge) {
    page->show({"Ann", "Hi", "", std::nullopt, "chat", "", ""});
    EXPECT_EQ(listener.next()->count, 1);
    page->show({"Bob", "Yo", "", std::nullopt, "chat2", "", ""});
    auto badge = listener.next();
    EXPECT_TRUE(badge->visible);
    EXPECT_EQ(badge->count, 2);
    page->clearDelivered();
    EXPECT_FALSE(listener.next()->visible);
}

TEST_F(StatusItemTest, TheMenuBarIconComesAndGoesAndItsFirstEntryIsTheClick) {
    auto* wrapper = TrellikStatusItem::of(*trellik);
    platform::StatusNotifierItem* first = wrapper->statusItem();
    ASSERT_NE(first, nullptr);
    trellik->setShowMenuBarIcon(true);
    trellik->createStatusItem();
    EXPECT_EQ(wrapper->statusItem(), first);  // refreshed, never a second one

    ASSERT_FALSE(first->menu().empty());
    first->activateMenuEntry(0);
    EXPECT_EQ(log.events, std::vector<std::string>{"window.handleStatusButtonClick"});

    trellik->setShowMenuBarIcon(false);
    EXPECT_FALSE(wrapper->hasStatusItem());
    trellik->setShowMenuBarIcon(false);  // nothing to remove
    // Without a tray item the badge is still kept.
    listener.skipAll();
    page->setUnreadMessages(4);
    wrapper->update();
    EXPECT_EQ(listener.next()->count, 4);

    trellik->setShowMenuBarIcon(true);
    ASSERT_TRUE(wrapper->hasStatusItem());
    EXPECT_EQ(wrapper->statusItem()->iconName(), "net.vantreo.mac.WhatsApp.StatusItemDefaultNotification");
}

namespace {


using testsupport::FakeStatusNotifierWatcher;
using testsupport::StatusNotifierHost;

// How a host reaches `item`: the name it registered with, at the path hosts expect for a name.
FakeStatusNotifierWatcher::Registration reach(const platform::StatusNotifierItem& item) {
    return {item.serviceName(), platform::StatusNotifierItem::kItemPath};
}

bool settled(platform::StatusNotifierItem& item) {
    bool known = false;
    item.whenSettled([&] { known = true; });
    return testsupport::runLoopUntil([&] { return known; }, 20.0);
}

// The icon file a host finds for `name` with `themePath` added to its icon theme's search path:
// a theme folder in it ("hicolor/<size>/<context>/<name>.svg") or the file right in it.
std::optional<std::filesystem::path> iconFile(const std::string& themePath, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (const char* extension : {".svg", ".png"})
        if (fs::is_regular_file(fs::path(themePath) / (name + extension), error)) return fs::path(themePath) / (name + extension);
    for (fs::recursive_directory_iterator it(fs::path(themePath) / "hicolor", error), end; !error && it != end;
         it.increment(error))
        if (it->path().stem() == name && it->is_regular_file()) return it->path();
    return std::nullopt;
}

}  // namespace

// The tray item shows only where a tray host runs; without one the program says so and goes on,
// and a host that comes later gets the item, as does one that ends and starts again: the item
// still answers its clicks there.
TEST_F(StatusItemTest, TheItemJoinsATrayHostWheneverOneRuns) {
    testsupport::SystemLogLines log;
    platform::StatusNotifierItem item("net.vantreo.test.tray");
    item.setImage(TrellikStatusItem::themedIconName("StatusItemWarning"), false);
    int clicks = 0;
    item.setActivateHandler([&] { ++clicks; });
    item.setMenu({{"Show", [] {}}});
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return log.any("No tray host"); }));
    ASSERT_TRUE(settled(item));
    EXPECT_FALSE(item.isOnDisplay());

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        auto host = FakeStatusNotifierWatcher::start();
        ASSERT_TRUE(host);
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return item.isOnDisplay(); }, 20.0));
        const auto registrations = host->registrations();
        ASSERT_TRUE(std::ranges::any_of(registrations, [&](const auto& r) { return r.busName == item.serviceName(); }));
        StatusNotifierHost tray(reach(item));
        ASSERT_TRUE(tray.call("Activate"));
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return clicks == start + 1; }));

        host.reset();  // the panel ends
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return !item.isOnDisplay(); }));
        EXPECT_TRUE(item.activateMenuEntry(0)) << "the item's state lives on without a tray";
    }
}

// A click on the icon (Activate, and a middle click, SecondaryActivate) is the status button's
// click: the window is shown or hidden. The context menu comes over dbusmenu with the same entry,
// follows the item's menu and runs its entries.
TEST_F(StatusItemTest, AHostsClickAndTheMenuRunTheStatusButtonsClick) {
    auto host = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(host);
    auto* wrapper = TrellikStatusItem::of(*trellik);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return wrapper->isShownInTray(); }, 20.0));
    platform::StatusNotifierItem& item = *wrapper->statusItem();
    StatusNotifierHost tray(reach(item));

    ASSERT_TRUE(tray.call("Activate", 10, 20));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return log.events.size() == 1; }));
    ASSERT_TRUE(tray.call("SecondaryActivate"));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return log.events.size() == 2; }));
    EXPECT_EQ(log.events, std::vector<std::string>(2, "window.handleStatusButtonClick"));
    EXPECT_FALSE(tray.call("Scroll")) << "arguments of the wrong types are refused";
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(log.events.size(), 2u);

    ASSERT_TRUE(tray.properties());  // learns the menu's path
    auto menu = tray.menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 5u);
    EXPECT_EQ(menu->front().label, "Show or Hide Window");
    EXPECT_EQ(tray.menuEvent(menu->front().id, "hovered"), "") << "other events are taken and ignored";
    EXPECT_EQ(tray.menuEvent(menu->front().id), "");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return log.events.size() == 3; }));
    EXPECT_EQ(log.events.back(), "window.handleStatusButtonClick");
    // Ids that are no item are refused, whatever a peer sends.
    for (int id : {-1, 6, 1 << 30}) EXPECT_NE(tray.menuEvent(id), "") << id;

    // A new menu reaches the host, under a new revision; its underscores are no access keys.
    const auto revision = *tray.menuRevision();
    bool chosen = false;
    item.setMenu({{"First", [] {}}, {"Second_Entry", [&] { chosen = true; }}});
    menu = tray.menu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 2u);
    EXPECT_GT(*tray.menuRevision(), revision);
    EXPECT_EQ((*menu)[1].label, "Second__Entry");
    EXPECT_EQ(tray.menuEvent((*menu)[1].id), "");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return chosen; }));
    EXPECT_EQ(log.events.size(), 3u);
}

// What a host reads of the item: its name, title and tooltip, and its icon both by name (found
// through the item's icon theme path wherever the program is installed; here the host's own
// search path knows nothing of the build tree) and as pixels, for hosts that draw only those. A
// new picture is announced.
TEST_F(StatusItemTest, AHostReadsTheIconByNameAndByPixelsAndTheTitle) {
    auto host = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(host);
    auto* item = TrellikStatusItem::of(*trellik);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return item->isShownInTray(); }, 20.0));
    StatusNotifierHost tray(reach(*item->statusItem()));

    auto properties = tray.properties();
    ASSERT_TRUE(properties);
    auto& strings = properties->strings;
    EXPECT_EQ(strings["Id"], "net.vantreo.mac.WhatsApp");
    EXPECT_EQ(strings["Title"], "Parlivo for WhatsApp");
    EXPECT_EQ(properties->toolTipTitle, "Parlivo for WhatsApp");
    EXPECT_EQ(strings["Category"], "Communications");
    EXPECT_EQ(strings["Status"], "Active");
    EXPECT_EQ(strings["Menu"], "/MenuBar");
    const std::string icon = strings["IconName"];
    const std::string themePath = strings["IconThemePath"];
    EXPECT_EQ(icon, "net.vantreo.mac.WhatsApp.StatusItemDefaultIdle-symbolic");
    ASSERT_FALSE(themePath.empty()) << "a host would look in its own themes only";
    EXPECT_TRUE(std::filesystem::path(themePath).is_absolute()) << themePath;
    EXPECT_TRUE(iconFile(themePath, icon)) << icon << " in " << themePath;
    // Every size, square, four bytes a pixel, and something drawn.
    ASSERT_EQ(properties->iconPixmap.size(), std::size(platform::StatusNotifierItem::kPixmapSizes));
    for (std::size_t i = 0; i < properties->iconPixmap.size(); ++i) {
        const auto& pixmap = properties->iconPixmap[i];
        EXPECT_EQ(pixmap.width, platform::StatusNotifierItem::kPixmapSizes[i]);
        EXPECT_EQ(pixmap.height, pixmap.width);
        ASSERT_EQ(pixmap.argb.size(), std::size_t(pixmap.width * pixmap.height * 4));
        bool opaque = false;
        for (std::size_t p = 0; p < pixmap.argb.size(); p += 4) opaque = opaque || pixmap.argb[p] == 0xff;
        EXPECT_TRUE(opaque) << "nothing drawn at " << pixmap.width;
    }

    // The picture changes: the host is told (NewIcon) and finds the new one the same ways.
    GDBusConnection* listener = testsupport::newSessionBusConnection();
    ASSERT_TRUE(listener);
    int newIcons = 0;
    const guint subscription = g_dbus_connection_signal_subscribe(
        listener, reach(*item->statusItem()).busName.c_str(), "org.kde.StatusNotifierItem", "NewIcon", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            ++*static_cast<int*>(data);
        },
        &newIcons, nullptr);
    ASSERT_TRUE(tray.properties());  // the subscription is in place before the change
    page->setUnreadMessages(3);
    item->update();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return newIcons == 1; }));
    properties = tray.properties();
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->strings["IconName"], "net.vantreo.mac.WhatsApp.StatusItemDefaultNotification");
    EXPECT_TRUE(iconFile(properties->strings["IconThemePath"], properties->strings["IconName"]));
    EXPECT_EQ(properties->iconPixmap.size(), std::size(platform::StatusNotifierItem::kPixmapSizes));
    g_dbus_connection_signal_unsubscribe(listener, subscription);
    g_dbus_connection_close_sync(listener, nullptr, nullptr);
    g_object_unref(listener);
}

// A host that asks the item for its context menu at a place on the screen gets it there.
TEST_F(StatusItemTest, TheItemShowsItsOwnMenuWhenTheHostAsks) {
    auto host = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(host);
    auto* item = TrellikStatusItem::of(*trellik);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return item->isShownInTray(); }, 20.0));
    StatusNotifierHost tray(reach(*item->statusItem()));
    auto shownMenu = [] {
        GtkWidget* found = nullptr;
        GList* list = gtk_window_list_toplevels();
        for (GList* window = list; window; window = window->next)
            if (gtk_window_get_window_type(GTK_WINDOW(window->data)) == GTK_WINDOW_POPUP &&
                gtk_widget_get_mapped(GTK_WIDGET(window->data)))
                found = GTK_WIDGET(window->data);
        g_list_free(list);
        return found;
    };
    ASSERT_TRUE(tray.call("ContextMenu", 40, 30));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return shownMenu() != nullptr; }));
    GtkWidget* popup = shownMenu();
    GtkWidget* menu = gtk_bin_get_child(GTK_BIN(popup));
    ASSERT_TRUE(GTK_IS_MENU(menu));
    GList* entries = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(entries), 5u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries->data)), "Show or Hide Window");
    gtk_menu_item_activate(GTK_MENU_ITEM(entries->data));
    g_list_free(entries);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !log.events.empty(); }));
    EXPECT_EQ(log.events, std::vector<std::string>{"window.handleStatusButtonClick"});
}

// What users look for in the tray's menu, as a host reads and uses it: the window, Do Not Disturb
// (checked while on), Lock (only while the program can be locked), Preferences and Quit. Behind the
// lock the settings the page follows are out of reach there too, whatever a host sends.
TEST_F(StatusItemTest, TheTrayMenuHoldsTheWindowDoNotDisturbLockPreferencesAndQuit) {
    struct RecordingApplication : TrellikApplicationDelegate {
        explicit RecordingApplication(EventLog& log) : log(log) {}
        void showPreferencesWindow() override { log.add("application.showPreferencesWindow"); }
        void quitApplication() override { log.add("application.quitApplication"); }
        EventLog& log;
    };
    auto application = std::make_shared<RecordingApplication>(log);
    trellik->setApplicationDelegate(application);
    auto host = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(host);
    auto* wrapper = TrellikStatusItem::of(*trellik);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return wrapper->isShownInTray(); }, 20.0));
    StatusNotifierHost tray(reach(*wrapper->statusItem()));
    ASSERT_TRUE(tray.properties());
    auto entry = [&](const std::string& label) {
        auto menu = tray.menu();
        EXPECT_TRUE(menu);
        StatusNotifierHost::MenuItem found;
        for (const auto& item : menu.value_or(std::vector<StatusNotifierHost::MenuItem>{}))
            if (item.label == label) found = item;
        EXPECT_NE(found.id, 0) << label;
        return found;
    };
    auto click = [&](const std::string& label) {
        EXPECT_EQ(tray.menuEvent(entry(label).id), "");
        ASSERT_TRUE(testsupport::drainMainQueue());
    };
    std::vector<std::string> labels;
    const auto menu = tray.menu();
    ASSERT_TRUE(menu);
    for (const auto& item : *menu) labels.push_back(item.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Show or Hide Window", "Do Not Disturb", "Lock", "Preferences…", "Quit"}));
    EXPECT_EQ(entry("Do Not Disturb").checked, false);
    EXPECT_FALSE(entry("Lock").enabled) << "no password, no privacy mode: nothing to lock with";

    click("Do Not Disturb");
    EXPECT_TRUE(trellik->settings().doNotDisturbEnabled.get());
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return entry("Do Not Disturb").checked == true; }));
    click("Preferences…");
    click("Quit");
    EXPECT_EQ(log.events, (std::vector<std::string>{"application.showPreferencesWindow", "application.quitApplication"}));

    // A password and privacy mode: Lock locks.
    log.events.clear();
    setFlag(keys::privacyModeEnabled, true);
    defaults().setString(std::string(keys::passwordHandlerPrefix) + std::string(keys::privacyPassword), "pbkdf2-sha256$1$00$00");
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return entry("Lock").enabled; }));
    click("Lock");
    EXPECT_TRUE(parts->privacyLock.privacyLockdown());
    EXPECT_TRUE(testsupport::runLoopUntil([&] {
        return !entry("Lock").enabled && !entry("Do Not Disturb").enabled && !entry("Preferences…").enabled;
    }));
    // A host that clicks a greyed-out entry changes nothing.
    click("Do Not Disturb");
    click("Preferences…");
    EXPECT_TRUE(trellik->settings().doNotDisturbEnabled.get());
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(entry("Show or Hide Window").enabled);
    EXPECT_TRUE(entry("Quit").enabled);
    defaults().remove(std::string(keys::passwordHandlerPrefix) + std::string(keys::privacyPassword));
}

// A host that refuses the item: the item stays off (it never shows an icon of its own) and the
// window knows that the tray cannot bring it back. So does a watcher whose tray has not started,
// until it has.
TEST_F(StatusItemTest, AnItemTheHostRefusesOrCannotShowStaysOff) {
    testsupport::SystemLogLines log;
    auto host = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(host);
    host->refuseItems();
    auto toplevels = [] {  // windows, not the menus' pop-ups
        GList* list = gtk_window_list_toplevels();
        guint count = 0;
        for (GList* window = list; window; window = window->next)
            if (gtk_window_get_window_type(GTK_WINDOW(window->data)) == GTK_WINDOW_TOPLEVEL) ++count;
        g_list_free(list);
        return count;
    };
    const guint before = toplevels();
    {
        platform::StatusNotifierItem item("net.vantreo.test.refused", TrellikStatusItem::iconThemePath());
        item.setImage(TrellikStatusItem::themedIconName("StatusItemWarning"), false);
        ASSERT_TRUE(settled(item));
        EXPECT_FALSE(item.isOnDisplay());
        EXPECT_TRUE(log.any("The tray host refused the tray item"));
        EXPECT_TRUE(host->registrations().empty());
        EXPECT_EQ(toplevels(), before);
    }
    host.reset();

    host = FakeStatusNotifierWatcher::startWithoutHost();
    ASSERT_TRUE(host);
    platform::StatusNotifierItem item("net.vantreo.test.waiting", TrellikStatusItem::iconThemePath());
    ASSERT_TRUE(settled(item));
    EXPECT_FALSE(item.isOnDisplay());
    EXPECT_FALSE(host->registrations().empty()) << "taken, for a tray to come";
    host->registerHost();
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return item.isOnDisplay(); }));
}

TEST(StatusItemImages, EveryStyleHasItsShippedIcon) {
    clearSettings();
    for (bool monochrome : {false, true}) {
        defaults().setBool(std::string(keys::kMonochromeMenuBar), monochrome);
        for (auto style : allCases<TrellikStatusItemStyle>()) {
            // Found where the tray host looks: the hicolor theme beside the program's resources.
            auto image = TrellikStatusItem::image(style, monochrome);
            ASSERT_TRUE(image) << int(style) << " monochrome " << monochrome;
            // Only the colour notification image and the warning are drawn as they are.
            const bool colour = style == TrellikStatusItemStyle::warning ||
                                (style == TrellikStatusItemStyle::notification && !monochrome);
            EXPECT_EQ(image->isTemplate, !colour) << image->name;
        }
    }
}

// The count on the tray icon: drawn into the pixels every host reads (its name is then withheld,
// or a host would draw the name without the count), capped at "99+", only with unread messages
// the icon shows anyway, and not behind the lock.
TEST_F(StatusItemTest, TheUnreadCountIsDrawnIntoTheIconsPixels) {
    for (auto [unread, text] : {std::pair{0, ""}, {-3, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {4000, "99+"}})
        EXPECT_EQ(TrellikStatusItem::badgeText(unread), text) << unread;

    auto host = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(host);
    auto* item = TrellikStatusItem::of(*trellik);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return item->isShownInTray(); }, 20.0));
    StatusNotifierHost tray(reach(*item->statusItem()));
    // The badge's red in the lower half of the largest picture (a longer count, a wider badge).
    auto badgePixels = [&] {
        auto properties = tray.properties();
        if (!properties || properties->iconPixmap.empty()) return -1;
        const auto& pixmap = properties->iconPixmap.back();
        int count = 0;
        for (int y = pixmap.height / 2; y < pixmap.height; ++y)
            for (int x = 0; x < pixmap.width; ++x) {
                const auto* p = &pixmap.argb[std::size_t(y * pixmap.width + x) * 4];
                if (p[0] == 0xff && p[1] >= 190 && p[1] <= 215 && p[2] < 20 && p[3] < 20) ++count;
            }
        return count;
    };
    auto iconName = [&] {
        auto properties = tray.properties();
        return properties ? properties->strings["IconName"] : std::string("?");
    };

    page->setUnreadMessages(7);
    EXPECT_EQ(item->statusItem()->badge(), "");
    EXPECT_EQ(badgePixels(), 0);
    setFlag(keys::menuBarShowsUnreadCount, true);
    EXPECT_EQ(item->statusItem()->badge(), "7");
    EXPECT_EQ(iconName(), "");
    const int seven = badgePixels();
    EXPECT_GT(seven, 20);
    page->setUnreadMessages(123);
    EXPECT_EQ(item->statusItem()->badge(), "99+");
    EXPECT_GT(badgePixels(), seven);  // three characters are wider than one

    // Behind the lock the icon says that messages wait, not how many.
    parts->privacyLock.setPrivacyLockdown(true);
    EXPECT_EQ(item->statusItem()->badge(), "");
    EXPECT_EQ(iconName(), "net.vantreo.mac.WhatsApp.StatusItemDefaultNotification");
    parts->privacyLock.setPrivacyLockdown(false);
    // No unread messages on the icon, no count either.
    setFlag(keys::menuBarNotificationsEnabeld, false);
    EXPECT_EQ(item->statusItem()->badge(), "");
    EXPECT_EQ(badgePixels(), 0);
    setFlag(keys::menuBarNotificationsEnabeld, true);
    page->setUnreadMessages(0);
    EXPECT_EQ(item->statusItem()->badge(), "");
    EXPECT_EQ(iconName(), "net.vantreo.mac.WhatsApp.StatusItemDefaultIdle-symbolic");
    setFlag(keys::menuBarShowsUnreadCount, false);
}
