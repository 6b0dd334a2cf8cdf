/*
 * Publishes a tray icon and its menu on the session bus as a StatusNotifierItem object and a
 * dbusmenu object, on a connection of the item's own, and registers it with the owner of the
 * watcher name. The connection opens asynchronously; connected() registers both objects, asks for
 * a name of its own and starts watching for the watcher, and registration happens once both the
 * name's outcome and a watcher are known. Bus callbacks reach the item only through weak pointers
 * to a pointer the destructor nulls, and answers are matched against a generation counter bumped
 * on each watcher change.
 */
#include "platform/ui/StatusNotifierItem.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/system/SessionBus.h"

namespace platform {

namespace {

using SelfRef = std::weak_ptr<StatusNotifierItem*>;

// Null when the item is gone or being destroyed: the destructor nulls the shared pointer before
// anything else, and the shared pointer itself dies with the item.
StatusNotifierItem* itemOf(gpointer data) {
    auto item = static_cast<SelfRef*>(data)->lock();
    return item ? *item : nullptr;
}

// Destroy notify for the SelfRef heap copies handed to GLib as user data, one per registration,
// name request or connection attempt.
void freeSelfRef(gpointer data) { delete static_cast<SelfRef*>(data); }

// Runs `work` on the item on a later turn of the main loop, if the item is still there: what a
// host's call sets off runs after the call was answered, never inside the bus's dispatch.
void later(const SelfRef& self, std::function<void(StatusNotifierItem&)> work) {
    // The weak reference is checked when the work runs, not when it is queued, so an item
    // destroyed in between is skipped.
    MainQueue::async([self, work = std::move(work)] {
        if (auto item = self.lock(); item && *item) work(**item);
    });
}

// Object path of the watcher; kWatcherName serves below both as the watcher's bus name and as its
// interface.
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The two interfaces as the StatusNotifierItem and dbusmenu descriptions give them.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="NewIconThemePath"><arg name="icon_theme_path" type="s"/></signal>
    <signal name="NewMenu"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// Parsed on first use and kept until exit; null when parsing failed or the name is not one of the
// two described interfaces.
GDBusInterfaceInfo* interfaceInfo(const char* name) {
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);  // lives until exit
    return node ? g_dbus_node_info_lookup_interface(node, name) : nullptr;
}

// dbusmenu reads "_" as the mark of an access key; a label's own underscores are doubled.
std::string menuLabel(const std::string& label) {
    // For example "Quit_Now" becomes "Quit__Now", which dbusmenu reads as the literal text with no
    // access key.
    std::string out;
    for (char c : label) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// A menu item's properties, only those named in `wanted` when it names any.
GVariant* menuItemProperties(const std::vector<StatusNotifierItem::MenuEntry>& menu, std::int32_t id,
                             const std::set<std::string>& wanted) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // Each value is built before the filter decides: one that is left out is still floating, so it
    // is sunk and released here rather than leaked.
    auto add = [&](const char* name, GVariant* value) {
        if (wanted.empty() || wanted.count(name)) {
            g_variant_builder_add(&properties, "{sv}", name, value);
        } else {
            g_variant_unref(g_variant_ref_sink(value));
        }
    };
    // Id 0 is the menu's root, whose only property says its children form a submenu; id n for n of
    // 1 and up is menu[n - 1]. Callers check the id with isMenuId first, since an id past the end
    // would index outside the vector.
    if (id == 0) {
        add("children-display", g_variant_new_string("submenu"));
    } else {
        const auto& entry = menu[std::size_t(id - 1)];
        add("type", g_variant_new_string("standard"));
        add("label", g_variant_new_string(menuLabel(entry.label).c_str()));
        add("enabled", g_variant_new_boolean(entry.enabled));
        add("visible", g_variant_new_boolean(TRUE));
        // Only entries with a checked state are toggles; an unset optional gives a plain item with
        // no toggle properties at all.
        if (entry.checked) {
            add("toggle-type", g_variant_new_string("checkmark"));
            add("toggle-state", g_variant_new_int32(*entry.checked ? 1 : 0));
        }
    }
    return g_variant_builder_end(&properties);
}

// Valid ids run from 0, the root, up to the entry count: a menu of three entries accepts 0, 1, 2
// and 3 and rejects -1 and 4.
bool isMenuId(const std::vector<StatusNotifierItem::MenuEntry>& menu, std::int32_t id) {
    return id >= 0 && std::size_t(id) <= menu.size();
}

// Collects the property names a host asked for; an empty array yields an empty set, which
// menuItemProperties reads as every property.
std::set<std::string> nameSet(GVariant* strings) {
    std::set<std::string> names;
    GVariantIter iter;
    g_variant_iter_init(&iter, strings);
    const gchar* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) names.insert(name);
    return names;
}

// The layout of item `id` with its children down to `depth` levels (-1: all).
GVariant* menuLayout(const std::vector<StatusNotifierItem::MenuEntry>& menu, std::int32_t id, std::int32_t depth,
                     const std::set<std::string>& wanted) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    // Only the root has children, and only while depth allows: depth 0 gives the node alone, -1
    // stays -1 at each level, 2 becomes 1 for the entries. Entries have no children of their own,
    // so any depth other than 0 gives the same tree.
    if (id == 0 && depth != 0) {
        for (std::size_t i = 0; i < menu.size(); ++i)
            g_variant_builder_add(&children, "v", menuLayout(menu, std::int32_t(i + 1), depth < 0 ? -1 : depth - 1, wanted));
    }
    // The floating properties and the builder's children are consumed by the new tuple.
    return g_variant_new("(i@a{sv}av)", id, menuItemProperties(menu, id, wanted), &children);
}

void returnInvalidId(GDBusMethodInvocation* invocation, std::int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no menu item %d",
                                          int(id));
}

// A count drawn over the icon's lower right corner: white on red, as badges are, large enough
// to read at tray sizes.
void drawBadge(cairo_t* cairo, int size, const std::string& text) {
    // Sizes follow the icon: the pill's height is 62% of the side, never under 9 pixels, and the
    // font is 78% of that height. For a 22-pixel icon that is 13.64 and about 10.6.
    const double height = std::max(9.0, size * 0.62);
    cairo_select_font_face(cairo, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cairo, height * 0.78);
    cairo_text_extents_t extents{};
    cairo_text_extents(cairo, text.c_str(), &extents);
    // The width is the text's advance plus a padding of 0.35 height, at least the height and at
    // most the icon's side; a count whose advance is under 0.65 height gives a circle of diameter
    // height.
    const double width = std::min(double(size), std::max(height, extents.x_advance + height * 0.35));
    // The pill sits flush with the lower right corner of the icon.
    const double x = size - width, y = size - height, radius = height / 2;
    cairo_new_path(cairo);
    // A left and a right half circle, joined by closing the path, make the rounded pill.
    cairo_arc(cairo, x + radius, y + radius, radius, G_PI / 2, 3 * G_PI / 2);
    cairo_arc(cairo, x + width - radius, y + radius, radius, -G_PI / 2, G_PI / 2);
    cairo_close_path(cairo);
    cairo_set_source_rgb(cairo, 0.80, 0.0, 0.0);
    cairo_fill(cairo);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    // Centres the text's ink box in the pill by subtracting its bearings from the centring
    // offsets.
    cairo_move_to(cairo, x + (width - extents.width) / 2 - extents.x_bearing,
                  y + (height - extents.height) / 2 - extents.y_bearing);
    cairo_show_text(cairo, text.c_str());
}

// A themed icon's pixels at each of the item's sizes, as IconPixmap carries them: ARGB32 in
// network byte order, row by row, not premultiplied; with `badge`, that text drawn over it.
GVariant* renderPixmaps(GtkIconTheme* theme, const std::string& name, const std::string& badge) {
    GVariantBuilder pixmaps;
    g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
    // An empty name gives an empty array; a size the theme cannot load is skipped, so the array
    // may hold fewer entries than kPixmapSizes.
    if (!name.empty()) {
        for (int size : StatusNotifierItem::kPixmapSizes) {
            GdkPixbuf* pixbuf =
                gtk_icon_theme_load_icon(theme, name.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
            if (!pixbuf) continue;
            const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* cairo = cairo_create(surface);
            gdk_cairo_set_source_pixbuf(cairo, pixbuf, 0, 0);
            cairo_paint(cairo);
            // The badge is sized by the shorter side, so it stays inside a pixbuf that is not
            // square.
            if (!badge.empty()) drawBadge(cairo, std::min(width, height), badge);
            cairo_destroy(cairo);
            // Flushed before reading the surface's memory directly, so all drawing is in it.
            cairo_surface_flush(surface);
            if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && width > 0 && height > 0) {
                const unsigned char* data = cairo_image_surface_get_data(surface);
                const int stride = cairo_image_surface_get_stride(surface);
                // Rows are repacked tightly: cairo's stride may be wider than width times four,
                // while the output has no padding.
                std::vector<guint8> argb(std::size_t(width) * std::size_t(height) * 4);
                for (int y = 0; y < height; ++y) {
                    const auto* row = reinterpret_cast<const guint32*>(data + std::size_t(y) * std::size_t(stride));
                    for (int x = 0; x < width; ++x) {
                        // Cairo keeps native-endian premultiplied pixels.
                        const guint32 pixel = row[x];
                        const guint alpha = pixel >> 24;
                        auto straight = [alpha](guint premultiplied) {
                            // Undoes premultiplication with rounding, clamped to 255; a fully
                            // transparent pixel gives zero colour. Example: alpha 128 with a
                            // stored 64 gives (64 * 255 + 64) / 128 = 128.
                            return guint8(alpha ? std::min(255u, (premultiplied * 255 + alpha / 2) / alpha) : 0);
                        };
                        guint8* out = &argb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
                        // Bytes are written in A, R, G, B order whatever the machine's endianness,
                        // which is the network order IconPixmap asks for.
                        out[0] = guint8(alpha);
                        out[1] = straight((pixel >> 16) & 0xff);
                        out[2] = straight((pixel >> 8) & 0xff);
                        out[3] = straight(pixel & 0xff);
                    }
                }
                // The fixed array copies the bytes, so the local vector may go at the end of this
                // iteration.
                g_variant_builder_add(&pixmaps, "(ii@ay)", width, height,
                                      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
            }
            cairo_surface_destroy(surface);
            g_object_unref(pixbuf);
        }
    }
    // Sunk, so the result is a full reference that the Bus's cache owns.
    return g_variant_ref_sink(g_variant_builder_end(&pixmaps));
}

// A fresh floating empty array on each call, consumed by the variant or reply that takes it.
GVariant* noPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// A name distinct per process and item: the pid, then a per-process count starting at 1, as in
// "org.kde.StatusNotifierItem-4242-1" for the first item of process 4242. The count is atomic, so
// concurrent calls still get distinct numbers.
std::string ownBusName() {
    static std::atomic<int> made{0};
    return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++made);
}

// User data of a popup entry's activate handler: the item by weak reference and the entry's
// position in menu_ when the popup was built.
struct EntryHandle {
    SelfRef item;
    std::size_t index;
};

}  // namespace

// The item's presence on the session bus: a connection of its own (whose end takes the item out
// of every host's list), its two objects, its name, its watch on the tray host.
struct StatusNotifierItem::Bus {
    // Cancelled by the destructor so a pending connection attempt ends; its callback then finds no
    // item and makes no use of it.
    GCancellable* connecting = g_cancellable_new();
    GDBusConnection* connection = nullptr;
    // Registration ids of the two objects and of the name request; 0 while not made.
    guint itemObject = 0;
    guint menuObject = 0;
    guint nameOwner = 0;
    std::string ownName;
    bool nameOwned = false;
    // Set once the current watcher accepted RegisterStatusNotifierItem; host-change signals are
    // ignored until then.
    bool hostTookItem = false;
    std::unique_ptr<dbus::NameWatch> watcher;
    std::unique_ptr<dbus::SignalSubscription> hostChanges;
    // Made on first render, with the item's icon theme path searched before the theme's own paths.
    GtkIconTheme* iconTheme = nullptr;
    std::map<std::string, GVariant*> pixmaps;  // by icon name and badge
    // The last context menu shown, held by a sunk reference until replaced or the Bus ends.
    GtkWidget* popup = nullptr;

    ~Bus() {
        g_cancellable_cancel(connecting);
        g_object_unref(connecting);
        if (popup) {
            gtk_widget_destroy(popup);
            g_object_unref(popup);
        }
        watcher.reset();
        hostChanges.reset();
        if (connection) {
            // Objects and name are given up while the connection is still open, then the
            // connection closes.
            if (itemObject) g_dbus_connection_unregister_object(connection, itemObject);
            if (menuObject) g_dbus_connection_unregister_object(connection, menuObject);
            if (nameOwner) g_bus_unown_name(nameOwner);
            // Closed without waiting: the main thread never waits for the bus.
            g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            g_object_unref(connection);
        }
        // Each cache entry holds the one reference renderPixmaps returned.
        for (auto& [name, value] : pixmaps) g_variant_unref(value);
        if (iconTheme) g_object_unref(iconTheme);
    }

    GVariant* pixmapsOf(const std::string& name, const std::string& badge, const std::string& themePath) {
        // For example icon "chat" with badge "3" is cached under "chat", a newline, "3"; without a
        // badge the key ends with the newline.
        const std::string key = name + '\n' + badge;
        // Each return is an extra reference for the caller; the cache keeps its own.
        if (auto it = pixmaps.find(key); it != pixmaps.end()) return g_variant_ref(it->second);
        // A count changes often: only the pictures of the last few are kept.
        if (pixmaps.size() >= 8) {
            for (auto& [unused, value] : pixmaps) g_variant_unref(value);
            pixmaps.clear();
        }
        if (!iconTheme) {
            iconTheme = gtk_icon_theme_new();
            if (!themePath.empty()) gtk_icon_theme_prepend_search_path(iconTheme, themePath.c_str());
        }
        GVariant* rendered = renderPixmaps(iconTheme, name, badge);
        pixmaps.emplace(key, rendered);
        return g_variant_ref(rendered);
    }

    // Handles the StatusNotifierItem methods: Activate and SecondaryActivate call the item's
    // handler, ContextMenu shows the menu; Scroll and any other method get an empty reply and do
    // nothing.
    static void onItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        StatusNotifierItem* item = itemOf(data);
        // A call that races the item's destruction gets UnknownObject.
        if (!item) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "gone");
            return;
        }
        const std::string_view name(method);
        std::int32_t x = 0, y = 0;
        // Only ContextMenu's coordinates are used; Activate's are ignored.
        if (name == "ContextMenu") g_variant_get(parameters, "(ii)", &x, &y);
        // Answered first: the host does not wait for what the click does.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "Activate" || name == "SecondaryActivate") {
            later(item->self_, [](StatusNotifierItem& self) { self.activate(); });
        } else if (name == "ContextMenu") {
            later(item->self_, [x, y](StatusNotifierItem& self) { self.showContextMenu(x, y); });
        }
    }

    // Property getter for the item object: every value is built from the item's current fields, so
    // a host that rereads after a New signal sees the latest state.
    static GVariant* onItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer data) {
        StatusNotifierItem* item = itemOf(data);
        if (!item) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "gone");
            return nullptr;
        }
        const std::string_view name(property);
        // Fixed values: the Communications category, Active status and no window id.
        if (name == "Category") return g_variant_new_string("Communications");
        if (name == "Id") return g_variant_new_string(item->id_.c_str());
        if (name == "Title") return g_variant_new_string(item->title_.c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconThemePath") return g_variant_new_string(item->iconThemePath_.c_str());
        // With a badge only the pixels carry it: a host that finds a name draws the name.
        if (name == "IconName") return g_variant_new_string(item->badge_.empty() ? item->iconName_.c_str() : "");
        // Rendered from the icon name even when IconName is sent empty, so the badge appears only
        // in the pixels; an empty icon name gives an empty array.
        if (name == "IconPixmap") return item->bus_->pixmapsOf(item->iconName_, item->badge_, item->iconThemePath_);
        if (name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
            return g_variant_new_string("");
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return noPixmaps();
        // Tooltip: no icon name or pixmap, the tooltip text as its title, and an empty
        // description.
        if (name == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", noPixmaps(), item->tooltip_.c_str(), "");
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        // The dbusmenu object's path, registered on the same connection.
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }

    // Serves the dbusmenu methods from menu_ and menuRevision_; ids are checked with isMenuId
    // before any entry is indexed, and clicks are answered before they run.
    static void onMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        StatusNotifierItem* item = itemOf(data);
        if (!item) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "gone");
            return;
        }
        // The bus has checked the arguments against the interface: their types are the ones read.
        const auto& menu = item->menu_;
        const std::string_view name(method);
        if (name == "GetLayout") {
            std::int32_t parent = 0, depth = 0;
            GVariant* names = nullptr;
            // @as hands over a reference to the names array, released once its strings are copied
            // into a set.
            g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
            const auto wanted = nameSet(names);
            g_variant_unref(names);
            // An unknown parent fails the whole call with InvalidArgs.
            if (!isMenuId(menu, parent)) return returnInvalidId(invocation, parent);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", item->menuRevision_, menuLayout(menu, parent, depth, wanted)));
        } else if (name == "GetGroupProperties") {
            GVariant *ids = nullptr, *names = nullptr;
            g_variant_get(parameters, "(@ai@as)", &ids, &names);
            const auto wanted = nameSet(names);
            GVariantBuilder found;
            g_variant_builder_init(&found, G_VARIANT_TYPE("a(ia{sv})"));
            GVariantIter iter;
            g_variant_iter_init(&iter, ids);
            std::int32_t id = 0;
            while (g_variant_iter_next(&iter, "i", &id))
                if (isMenuId(menu, id)) g_variant_builder_add(&found, "(i@a{sv})", id, menuItemProperties(menu, id, wanted));
            g_variant_unref(ids);
            g_variant_unref(names);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &found));
        } else if (name == "GetProperty") {
            std::int32_t id = 0;
            const gchar* property = nullptr;
            g_variant_get(parameters, "(i&s)", &id, &property);
            if (!isMenuId(menu, id)) return returnInvalidId(invocation, id);
            // Builds the item's properties limited to the one name and picks it out: a name the
            // item lacks, such as toggle-state on an entry without a check mark, finds nothing.
            GVariant* properties = g_variant_ref_sink(menuItemProperties(menu, id, {property}));
            GVariant* value = g_variant_lookup_value(properties, property, nullptr);
            g_variant_unref(properties);
            if (!value) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "no property %s", property);
                return;
            }
            // The value is wrapped once more for the v out argument; the lookup's own reference is
            // released after the reply took one.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(@v)", g_variant_new_variant(value)));
            g_variant_unref(value);
        } else if (name == "Event") {
            std::int32_t id = 0;
            const gchar* event = nullptr;
            // Only the id and event name are kept; the data and timestamp are passed null, so they
            // are skipped.
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            if (!isMenuId(menu, id)) return returnInvalidId(invocation, id);
            const bool clicked = std::string_view(event) == "clicked";
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // A click on the root, id 0, does nothing; an entry's click is deferred by
            // menuEntryClicked, so it runs after this reply.
            if (clicked && id > 0) item->menuEntryClicked(std::size_t(id - 1));
        } else if (name == "EventGroup") {
            GVariantIter* events = nullptr;
            // An iterator of its own, freed with g_variant_iter_free after the loop.
            g_variant_get(parameters, "(a(isvu))", &events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            std::vector<std::size_t> clicked;
            std::int32_t id = 0;
            const gchar* event = nullptr;
            GVariant* eventData = nullptr;
            // Each event's data is taken only to be released; the timestamp is skipped.
            while (g_variant_iter_next(events, "(i&s@vu)", &id, &event, &eventData, nullptr)) {
                g_variant_unref(eventData);
                if (!isMenuId(menu, id)) {
                    g_variant_builder_add(&errors, "i", id);
                } else if (id > 0 && std::string_view(event) == "clicked") {
                    clicked.push_back(std::size_t(id - 1));
                }
            }
            g_variant_iter_free(events);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
            // Clicks are queued only after the reply, in the order the host sent them; each runs
            // on a later main-loop turn.
            for (std::size_t index : clicked) item->menuEntryClicked(index);
        } else if (name == "AboutToShow") {
            std::int32_t id = 0;
            g_variant_get(parameters, "(i)", &id);
            if (!isMenuId(menu, id)) return returnInvalidId(invocation, id);
            // The menu is built before any request, so the answer is false for every valid id.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        } else if (name == "AboutToShowGroup") {
            GVariant* ids = nullptr;
            g_variant_get(parameters, "(@ai)", &ids);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            GVariantIter iter;
            g_variant_iter_init(&iter, ids);
            std::int32_t id = 0;
            while (g_variant_iter_next(&iter, "i", &id))
                if (!isMenuId(menu, id)) g_variant_builder_add(&errors, "i", id);
            g_variant_unref(ids);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                                  method);
        }
    }

    // Menu-wide properties: protocol version 3, left-to-right text, normal status and no icon
    // theme paths.
    static GVariant* onMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                    GError** error, gpointer) {
        const std::string_view name(property);
        if (name == "Version") return g_variant_new_uint32(3);
        if (name == "TextDirection") return g_variant_new_string("ltr");
        if (name == "Status") return g_variant_new_string("normal");
        if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }
};

// self_ is what every callback's weak reference resolves through, so it is made before any SelfRef
// below.
StatusNotifierItem::StatusNotifierItem(std::string id, std::string iconThemePath)
    : id_(std::move(id)), iconThemePath_(std::move(iconThemePath)), self_(std::make_shared<StatusNotifierItem*>(this)) {
    GError* error = nullptr;
    // The session bus address is looked up only with an open display; without one, error stays
    // null and nothing is logged.
    gchar* address = gdk_display_get_default() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                                               : nullptr;
    if (!address) {
        // No display or no bus: an item in memory only, which no tray shows.
        if (error) systemLog(std::string("No session bus for the tray item: ") + error->message, LogLevel::warning);
        g_clear_error(&error);
        // Settled at once: whenSettled callers learn right away that no tray shows the item.
        settled_ = true;
        return;
    }
    // A connection of the item's own: hosts drop an item whose connection ends, so the item is out
    // of every tray the moment it goes, and its objects take the paths hosts expect.
    bus_ = std::make_unique<Bus>();
    // MESSAGE_BUS_CONNECTION makes the new connection register with the bus and get a unique name,
    // which serves as the item's service name when its own name is not held.
    g_dbus_connection_new_for_address(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, bus_->connecting,
        [](GObject*, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GDBusConnection* connection = g_dbus_connection_new_for_address_finish(result, &error);
            // This callback runs once, so its SelfRef is freed here in every case; a connection
            // made for an item that has gone is closed at once.
            StatusNotifierItem* item = itemOf(data);
            freeSelfRef(data);
            if (item) {
                item->connected(connection, error);
            } else if (connection) {
                g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
            }
            // connected() took its own reference if it kept the connection; the finish call's
            // reference is dropped here.
            if (connection) g_object_unref(connection);
            g_clear_error(&error);
        },
        new SelfRef(self_));
    g_free(address);
}

// Runs on the main loop when the connection attempt ends; a failure settles with no tray showing
// the item.
void StatusNotifierItem::connected(GDBusConnection* connection, const GError* error) {
    if (!connection) {
        systemLog(std::string("The tray item cannot reach the session bus: ") + (error ? error->message : "?"),
                  LogLevel::warning);
        settle();
        return;
    }
    // The Bus keeps this reference until its destructor closes and releases the connection.
    bus_->connection = G_DBUS_CONNECTION(g_object_ref(connection));
    // Closing this connection must not end the process.
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    // Static tables: GDBus keeps pointers to them for as long as the objects are registered.
    static const GDBusInterfaceVTable itemTable{Bus::onItemCall, Bus::onItemProperty, nullptr, {}};
    static const GDBusInterfaceVTable menuTable{Bus::onMenuCall, Bus::onMenuProperty, nullptr, {}};
    GError* failure = nullptr;
    // Each object gets its own SelfRef, freed through freeSelfRef when the object is unregistered.
    bus_->itemObject = g_dbus_connection_register_object(connection, kItemPath, interfaceInfo(kItemInterface), &itemTable,
                                                         new SelfRef(self_), freeSelfRef, &failure);
    // The menu object is registered only after the item object, so a menu id of 0 flags a failure
    // of either.
    if (bus_->itemObject)
        bus_->menuObject = g_dbus_connection_register_object(connection, kMenuPath, interfaceInfo(kMenuInterface),
                                                             &menuTable, new SelfRef(self_), freeSelfRef, &failure);
    if (!bus_->menuObject) {
        systemLog(std::string("The tray item cannot be put on the session bus: ") + (failure ? failure->message : "?"),
                  LogLevel::error);
        g_clear_error(&failure);
        // A failed registration still settles, so anyone waiting hears that no tray shows the
        // item.
        settle();
        return;
    }
    // The name hosts know items by; without it, the connection's own name does.
    bus_->ownName = ownBusName();
    // DO_NOT_QUEUE: the name is either had at once or lost, so nameSettled gets a final answer
    // instead of waiting in a queue behind another owner.
    bus_->nameOwner = g_bus_own_name_on_connection(
        connection, bus_->ownName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const gchar*, gpointer data) {
            if (auto* item = itemOf(data)) item->nameSettled(true);
        },
        [](GDBusConnection*, const gchar*, gpointer data) {
            if (auto* item = itemOf(data)) item->nameSettled(false);
        },
        new SelfRef(self_), freeSelfRef);
    // The watch goes first when the item goes, and calls nothing after.
    bus_->watcher = std::make_unique<dbus::NameWatch>(
        connection, kWatcherName, [this](const std::string& owner) { watcherAppeared(owner); },
        [this] { watcherVanished(); });
}

// Nulls the shared pointer first, so any callback or queued work that runs during or after the
// teardown finds no item.
StatusNotifierItem::~StatusNotifierItem() {
    *self_ = nullptr;
    // Whoever waits to know whether a tray shows the item learns that none does.
    for (auto& then : std::exchange(waitingForSettled_, {})) MainQueue::async(std::move(then));
    // Tearing down the Bus unregisters the objects, gives up the name and closes the connection,
    // which takes the item off every host.
    bus_.reset();
}

// ---- Registration with the tray host ----

void StatusNotifierItem::nameSettled(bool owned) {
    if (!bus_) return;
    const bool wasOwned = bus_->nameOwned;
    bus_->nameOwned = owned;
    // Without a name of its own (taken, or lost) the item is known by its connection's name.
    serviceName_ = owned ? bus_->ownName : std::string(g_dbus_connection_get_unique_name(bus_->connection));
    const bool first = !nameKnown_;
    nameKnown_ = true;
    // Registers on the first answer, and again when ownership flips, but only while a watcher is
    // known; otherwise watcherAppeared registers once the watcher comes.
    if ((first || wasOwned != owned) && !hostOwner_.empty()) registerWithHost();
}

void StatusNotifierItem::watcherAppeared(const std::string& owner) {
    // The owner's unique name addresses every call to this watcher.
    hostOwner_ = owner;
    // A new generation makes answers and signals for the previous watcher count for nothing.
    ++generation_;
    saidNoHost_ = false;
    // The display question is open again: whenSettled callers from now wait for this watcher's
    // answer.
    settled_ = false;
    bus_->hostTookItem = false;
    setOnDisplay(false);
    // A host may show items only after the watcher came (or stop showing them before it goes).
    SelfRef self = self_;
    const std::uint64_t generation = generation_;
    // Listens only to signals sent by this watcher's unique name, on its path and interface, with
    // any member.
    bus_->hostChanges = std::make_unique<dbus::SignalSubscription>(
        bus_->connection, dbus::SignalMatch{owner.c_str(), kWatcherName, nullptr, kWatcherPath, nullptr},
        [self, generation](const dbus::Signal& signal) {
            auto item = self.lock();
            // Signals from an earlier watcher, or before the host accepted the item, are ignored.
            if (!item || !*item || (*item)->generation_ != generation || !(*item)->bus_->hostTookItem) return;
            const std::string_view member(signal.member);
            if (member == "StatusNotifierHostRegistered" || member == "StatusNotifierHostUnregistered")
                (*item)->checkHostIsThere(generation);
        });
    // If the name's outcome is not known yet, nameSettled registers once it is.
    if (nameKnown_) registerWithHost();
}

void StatusNotifierItem::watcherVanished() {
    hostOwner_.clear();
    ++generation_;
    bus_->hostTookItem = false;
    bus_->hostChanges.reset();
    setOnDisplay(false);
    // Without a watcher no tray shows the item: waiters are answered now.
    settle();
    // Logs once per absence; the next watcherAppeared clears the flag.
    if (saidNoHost_) return;
    saidNoHost_ = true;
    systemLog("No tray host (StatusNotifierWatcher) on the session bus: the tray item is not shown", LogLevel::info);
}

void StatusNotifierItem::registerWithHost() {
    // The weak reference and generation travel with the call, so the answer counts only if the
    // item still exists and the watcher it went to is still current.
    SelfRef self = self_;
    const std::uint64_t generation = generation_;
    // Sends the name hosts should know the item by, to the watcher's unique name rather than the
    // well-known one, so only the watcher of this generation receives it.
    dbus::call(bus_->connection, {hostOwner_.c_str(), kWatcherPath, kWatcherName}, "RegisterStatusNotifierItem",
               g_variant_new("(s)", serviceName_.c_str()), nullptr, [self, generation](GVariant* reply, GError* error) {
                   auto item = self.lock();
                   if (item && *item) (*item)->hostAnswered(generation, reply != nullptr, error ? error->message : "");
               });
}

void StatusNotifierItem::hostAnswered(std::uint64_t generation, bool taken, const std::string& why) {
    if (generation != generation_) return;  // from a host that has gone meanwhile
    if (!taken) {
        systemLog("The tray host refused the tray item: " + why, LogLevel::warning);
        // A refusal settles with the item off display.
        setOnDisplay(false);
        settle();
        return;
    }
    bus_->hostTookItem = true;
    // Accepted is not yet shown: whether a tray stands behind the watcher decides.
    checkHostIsThere(generation);
}

void StatusNotifierItem::checkHostIsThere(std::uint64_t generation) {
    // A watcher may run without a tray that shows its items (the panel has not started yet, or
    // ended): such an item could not bring a hidden window back.
    SelfRef self = self_;
    // Reads the watcher's IsStatusNotifierHostRegistered property through the standard Properties
    // interface.
    dbus::call(bus_->connection, {hostOwner_.c_str(), kWatcherPath, "org.freedesktop.DBus.Properties"}, "Get",
               g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
               [self, generation](GVariant* reply, GError*) {
                   auto item = self.lock();
                   if (!item || !*item || (*item)->generation_ != generation) return;
                   // A watcher that cannot say is taken at its word: it took the item.
                   bool hostThere = true;
                   // Only a boolean read from the reply's variant can turn the answer to false; an
                   // unreadable reply or another type leaves it true.
                   if (auto value = dbus::read<dbus::Variant>(reply)) {
                       GVariant* boxed = std::get<0>(*value).get();
                       if (g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN)) hostThere = g_variant_get_boolean(boxed);
                   }
                   if (!hostThere)
                       systemLog("The tray host has no tray that shows items yet: the tray item is not shown",
                                 LogLevel::info);
                   (*item)->setOnDisplay(hostThere);
                   (*item)->settle();
               });
}

void StatusNotifierItem::setOnDisplay(bool onDisplay) {
    // The listener hears only changes, so the repeated false of successive watcher changes reports
    // nothing new.
    if (onDisplay_ == onDisplay) return;
    onDisplay_ = onDisplay;
    if (displayChanged_) displayChanged_(onDisplay);
}

void StatusNotifierItem::settle() {
    // Waiters are swapped out before any is queued, and each runs on a later main-loop turn, never
    // inside the bus callback that settled.
    settled_ = true;
    for (auto& then : std::exchange(waitingForSettled_, {})) MainQueue::async(std::move(then));
}

void StatusNotifierItem::whenSettled(std::function<void()> then) {
    if (!then) return;
    // settled_ turns false again when a new watcher appears; callers then wait for that watcher's
    // answer, and are otherwise answered asynchronously, as queued ones are.
    if (settled_) {
        MainQueue::async(std::move(then));
    } else {
        waitingForSettled_.push_back(std::move(then));
    }
}

// ---- What the item shows ----

void StatusNotifierItem::emitItemSignal(const char* name, const char* signature, const std::string& argument) {
    // Nothing is sent before the item object is registered.
    if (!bus_ || !bus_->itemObject) return;
    // A signature formats the one string argument, as NewStatus and NewIconThemePath carry; null
    // gives a signal without arguments.
    GVariant* parameters = signature ? g_variant_new(signature, argument.c_str()) : nullptr;
    // A null destination broadcasts the signal to any host listening on the item's path.
    g_dbus_connection_emit_signal(bus_->connection, nullptr, kItemPath, kItemInterface, name, parameters, nullptr);
}

void StatusNotifierItem::setImage(const std::string& name, bool isTemplate) {
    // The requested name and template flag are kept even when the icon name sent on the bus does
    // not change.
    imageName_ = name;
    isTemplate_ = isTemplate && !name.empty();
    // A template image maps to the symbolic variant: "chat" as a template becomes "chat-symbolic";
    // an empty name clears the icon.
    std::string iconName = name.empty() ? std::string() : (isTemplate ? name + "-symbolic" : name);
    if (iconName == iconName_) return;
    iconName_ = std::move(iconName);
    // NewIcon tells hosts IconName and IconPixmap may have changed.
    emitItemSignal("NewIcon");
}

void StatusNotifierItem::setBadge(const std::string& text) {
    if (text == badge_) return;
    badge_ = text;
    // A badge changes both IconName and the pixels, so it is announced as NewIcon too.
    emitItemSignal("NewIcon");
}

void StatusNotifierItem::setTitle(const std::string& title) {
    // An unchanged title sends no signal; the tooltip and badge setters work the same way.
    if (title == title_) return;
    title_ = title;
    emitItemSignal("NewTitle");
}

void StatusNotifierItem::setTooltip(const std::string& tooltip) {
    if (tooltip == tooltip_) return;
    tooltip_ = tooltip;
    emitItemSignal("NewToolTip");
}

void StatusNotifierItem::setMenu(std::vector<MenuEntry> entries) {
    // The revision is bumped on every call, even for an identical menu.
    menu_ = std::move(entries);
    ++menuRevision_;
    // LayoutUpdated with parent 0 tells hosts the whole tree from the root changed, at this
    // revision.
    if (bus_ && bus_->menuObject)
        g_dbus_connection_emit_signal(bus_->connection, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                      g_variant_new("(ui)", menuRevision_, 0), nullptr);
}

// The index is zero-based: dbusmenu id n reaches it as n - 1.
bool StatusNotifierItem::activateMenuEntry(std::size_t index) {
    // A host may send a click to a greyed-out entry: it does nothing.
    if (index >= menu_.size() || !menu_[index].enabled) return false;
    // A copy: the action may replace the menu.
    auto action = menu_[index].action;
    if (action) action();
    return true;
}

// Deferred so the host's Event call is answered and the bus dispatch finished before the action
// runs.
void StatusNotifierItem::menuEntryClicked(std::size_t index) {
    later(self_, [index](StatusNotifierItem& item) { item.activateMenuEntry(index); });
}

// Returns whether a handler ran; false when none is set.
bool StatusNotifierItem::activate() {
    if (!activate_) return false;
    // A copy: the handler may replace itself.
    auto handler = activate_;
    handler();
    return true;
}

void StatusNotifierItem::showContextMenu(int x, int y) {
    if (!bus_ || menu_.empty()) return;
    GdkWindow* root = gdk_get_default_root_window();
    if (!root) return;
    // A popup left from an earlier click is destroyed first; the Bus holds one popup at a time.
    if (bus_->popup) {
        gtk_widget_destroy(bus_->popup);
        g_object_unref(bus_->popup);
    }
    GtkWidget* popup = gtk_menu_new();
    // Sunk, so the Bus owns the menu until the next popup or its own destructor.
    g_object_ref_sink(popup);
    bus_->popup = popup;
    for (std::size_t i = 0; i < menu_.size(); ++i) {
        // These GTK labels show underscores as they are, since with_label reads no access keys;
        // the doubling is only for dbusmenu.
        GtkWidget* entry = menu_[i].checked ? gtk_check_menu_item_new_with_label(menu_[i].label.c_str())
                                            : gtk_menu_item_new_with_label(menu_[i].label.c_str());
        if (menu_[i].checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(entry), *menu_[i].checked);
        // Greyed-out entries cannot be chosen here, and activateMenuEntry checks enabled again
        // when the action runs.
        gtk_widget_set_sensitive(entry, menu_[i].enabled);
        g_signal_connect_data(
            entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                auto* handle = static_cast<EntryHandle*>(data);
                // The click runs on a later turn, by its position in menu_ at that time; an index
                // past the end does nothing.
                later(handle->item, [index = handle->index](StatusNotifierItem& item) { item.activateMenuEntry(index); });
            }),
            new EntryHandle{self_, i}, [](gpointer data, GClosure*) { delete static_cast<EntryHandle*>(data); },
            GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(popup), entry);
    }
    gtk_widget_show_all(popup);
    // The host's click is the menu's trigger: a press of the pointer there, now (GTK places the
    // menu and takes its grab for that event).
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    // The event holds its own reference to the root window, which gdk_event_free below releases.
    trigger->button.window = GDK_WINDOW(g_object_ref(root));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = GDK_BUTTON_SECONDARY;
    // The host's coordinates serve as both window and root coordinates, since the event's window
    // is the root.
    trigger->button.x = trigger->button.x_root = x;
    trigger->button.y = trigger->button.y_root = y;
    // The default seat's pointer becomes the event's device; without a seat the event has none.
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(root)))
        gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
    const GdkRectangle at{x, y, 1, 1};
    // Anchors a 1 by 1 rectangle at the click, with the menu's top left placed on it.
    gtk_menu_popup_at_rect(GTK_MENU(popup), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
}

}  // namespace platform
