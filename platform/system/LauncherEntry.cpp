/*
 * Sends the application's badge over D-Bus. One shared entry, made for kDefaultAppURI, emits a
 * signal with its app URI and a property map that holds the count and whether it shows. The count
 * is stored before the bus is checked, so it is kept even when sessionBus() gives nothing and no
 * signal goes out. A failed send is only logged.
 */
#include "platform/system/LauncherEntry.h"

#include <gio/gio.h>

#include "platform/foundation/Log.h"
#include "platform/system/SessionBus.h"

namespace platform {

LauncherEntry& LauncherEntry::shared() {
    static LauncherEntry* entry = new LauncherEntry(kDefaultAppURI);  // never destroyed
    return *entry;
}

LauncherEntry::LauncherEntry(std::string appURI) : appURI_(std::move(appURI)) {}

void LauncherEntry::setBadgeCount(std::optional<std::int64_t> count) {
    count_ = count;
    GDBusConnection* bus = sessionBus();
    if (!bus) return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // An empty count goes out as 0 with count-visible false: nullopt sends (0, false), and 5 sends
    // (5, true).
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    GError* error = nullptr;
    if (!g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, kMember,
                                       g_variant_new("(sa{sv})", appURI_.c_str(), &properties), &error)) {
        systemLog(std::string("LauncherEntry: could not send the badge: ") + error->message, LogLevel::warning);
        g_clear_error(&error);
    }
}

}  // namespace platform
