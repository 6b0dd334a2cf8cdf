/*
 * Serves the StatusNotifierWatcher interface through a FakeBusService whose method and property
 * handlers share one State with the watcher object, guarded by its mutex, so tests can read what
 * registered while the service answers. A registration becomes a bus name and an object path.
 * StatusNotifierHost takes one such Registration and uses its own session connection to call the
 * item's properties, its activation methods and its dbusmenu. Each of those calls runs the default
 * main context until the answer arrives. menu() and menuEvent() use the Menu path that
 * properties() last read, and "/MenuBar" before any read.
 */
#include "tests/support/FakeStatusNotifierWatcher.h"

#include <mutex>
#include <string_view>

#include "tests/support/FakeBusService.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/RunLoop.h"

namespace testsupport {

// Shared by the handlers and the watcher, and read or written only under `mutex`. `items` and
// `registrations` grow together, one entry per accepted registration. `hostRegistered` starts
// true, and only startWithoutHost() clears it.
struct FakeStatusNotifierWatcher::State {
    mutable std::mutex mutex;
    std::vector<std::string> items;
    std::vector<Registration> registrations;
    bool refuse = false;
    bool hostRegistered = true;
};

namespace {

constexpr const char* kWatcherIntrospection = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

std::unique_ptr<FakeStatusNotifierWatcher> FakeStatusNotifierWatcher::start() {
    auto state = std::make_shared<State>();
    // Both handlers capture the State by shared_ptr, so they and the watcher see the same flags
    // and lists.
    auto service = FakeBusService::start(
        "org.kde.StatusNotifierWatcher", kWatcherIntrospection, {{"/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher"}},
        [state](const std::string&, const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
            if (method == "RegisterStatusNotifierItem") {
                const gchar* item = nullptr;
                // "&s" borrows the string from `parameters` without copying it, so `item` is only
                // valid during this call; it is copied into `who` before anything is stored.
                g_variant_get(parameters, "(&s)", &item);
                std::lock_guard lock(state->mutex);
                // The refusal is checked under the same lock as the recording, and a refused item
                // is not listed at all.
                if (state->refuse) {
                    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                               "this host takes no items");
                    return;
                }
                // An item names its object path or its bus name; either way, who it is.
                std::string who = item;
                // An empty argument is not a path, so it takes the sender's name and the default
                // path. Example: "/Item" from sender ":1.7" gives {":1.7", "/Item"}, while
                // "org.example.App" gives {"org.example.App", "/StatusNotifierItem"}.
                const bool isPath = !who.empty() && who.front() == '/';
                if (who.empty() || isPath) who = g_dbus_method_invocation_get_sender(invocation);
                state->items.push_back(who);
                state->registrations.push_back({who, isPath ? std::string(item) : std::string("/StatusNotifierItem")});
            }
            // Any other method, RegisterStatusNotifierHost included, gets an empty reply and
            // records nothing.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [state](const std::string&, const std::string& property) -> GVariant* {
            if (property == "IsStatusNotifierHostRegistered") {
                std::lock_guard lock(state->mutex);
                return g_variant_new_boolean(state->hostRegistered);
            }
            // ProtocolVersion is always 0.
            if (property == "ProtocolVersion") return g_variant_new_int32(0);
            // Built under the lock, so the array matches `items` at one moment; with no items it
            // is an empty "as".
            if (property == "RegisteredStatusNotifierItems") {
                GVariantBuilder builder;
                g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
                std::lock_guard lock(state->mutex);
                for (const auto& item : state->items) g_variant_builder_add(&builder, "s", item.c_str());
                return g_variant_builder_end(&builder);
            }
            return nullptr;
        });
    // Without a service no watcher is made, and the State goes with the handlers.
    if (!service) return nullptr;
    std::unique_ptr<FakeStatusNotifierWatcher> watcher(new FakeStatusNotifierWatcher());
    watcher->state_ = std::move(state);
    watcher->service_ = std::move(service);
    return watcher;
}

// Stops the service before `state_` is released; the handlers keep their own reference to the
// State anyway.
FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() { service_.reset(); }

// Returns a copy taken under the lock, so the caller holds a snapshot that later registrations do
// not change.
std::vector<std::string> FakeStatusNotifierWatcher::registeredItems() const {
    std::lock_guard lock(state_->mutex);
    return state_->items;
}

std::vector<FakeStatusNotifierWatcher::Registration> FakeStatusNotifierWatcher::registrations() const {
    std::lock_guard lock(state_->mutex);
    return state_->registrations;
}

// A normal start followed by clearing the flag; a null from start() passes through unchanged.
std::unique_ptr<FakeStatusNotifierWatcher> FakeStatusNotifierWatcher::startWithoutHost() {
    auto watcher = start();
    if (watcher) {
        std::lock_guard lock(watcher->state_->mutex);
        watcher->state_->hostRegistered = false;
    }
    return watcher;
}

// The flag is set before the signal goes out, so a client that reads
// IsStatusNotifierHostRegistered in reaction to the signal sees true. The signal is sent outside
// the lock.
void FakeStatusNotifierWatcher::registerHost() {
    {
        std::lock_guard lock(state_->mutex);
        state_->hostRegistered = true;
    }
    service_->emitSignal("/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered", nullptr);
}

// Affects only later registrations; items already recorded stay listed.
void FakeStatusNotifierWatcher::refuseItems() {
    std::lock_guard lock(state_->mutex);
    state_->refuse = true;
}

}  // namespace testsupport

namespace testsupport {

// `connection_` may be null when no session connection could be made; callAndWait() checks for
// that on every call.
StatusNotifierHost::StatusNotifierHost(FakeStatusNotifierWatcher::Registration item)
    : item_(std::move(item)), connection_(newSessionBusConnection()) {}

StatusNotifierHost::~StatusNotifierHost() {
    if (!connection_) return;
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
}

GVariant* StatusNotifierHost::callAndWait(const char* path, const char* interface, const char* method,
                                          GVariant* parameters, const GVariantType* replyType, std::string* error) {
    // Without a connection, a floating `parameters` built by g_variant_new is sunk and released so
    // it does not leak, and the call fails with "no session bus".
    if (!connection_) {
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        if (error) *error = "no session bus";
        return nullptr;
    }
    // Lives on this stack frame; the reply callback fills it in through the `data` pointer.
    struct Answer {
        bool done = false;
        GVariant* value = nullptr;
        std::string error;
    } answer;
    g_dbus_connection_call(
        connection_, item_.busName.c_str(), path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
        int(20000 * timeScale()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* answer = static_cast<Answer*>(data);
            GError* failure = nullptr;
            answer->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &failure);
            if (failure) answer->error = failure->message;
            g_clear_error(&failure);
            answer->done = true;
        },
        &answer);
    // The answer always comes (at the latest the call's own time-out), and `answer` lives until then.
    while (!answer.done) g_main_context_iteration(nullptr, TRUE);
    // On success `answer.error` is empty, so the caller's string is cleared. A non-null result is
    // the caller's to unref.
    if (error) *error = answer.error;
    return answer.value;
}

std::optional<StatusNotifierHost::Properties> StatusNotifierHost::properties() {
    GVariant* all = callAndWait(item_.path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                                g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"));
    if (!all) return std::nullopt;
    Properties properties;
    GVariantIter* entries = nullptr;
    g_variant_get(all, "(a{sv})", &entries);
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    // g_variant_iter_loop frees `name` and `value` on each round, so neither is unreffed here.
    while (g_variant_iter_loop(entries, "{&sv}", &name, &value)) {
        // Strings and object paths such as Menu land in `strings`; every other type is skipped
        // apart from the two handled below.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            properties.strings[name] = g_variant_get_string(value, nullptr);
        if (std::string_view(name) == "IconPixmap" && g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) {
            GVariantIter pixmaps;
            g_variant_iter_init(&pixmaps, value);
            gint32 width = 0, height = 0;
            GVariant* bytes = nullptr;
            // "@ay" yields a new reference for each pixmap's bytes, which is released once they
            // are copied into the vector.
            while (g_variant_iter_next(&pixmaps, "(ii@ay)", &width, &height, &bytes)) {
                gsize size = 0;
                auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
                properties.iconPixmap.push_back({width, height, std::vector<std::uint8_t>(data, data + size)});
                g_variant_unref(bytes);
            }
        }
        if (std::string_view(name) == "ToolTip" && g_variant_is_of_type(value, G_VARIANT_TYPE("(sa(iiay)ss)"))) {
            const gchar* title = nullptr;
            // Only the third member, the title, is read; the icon name, pixmaps and description
            // are skipped.
            g_variant_get(value, "(&s@a(iiay)&s&s)", nullptr, nullptr, &title, nullptr);
            properties.toolTipTitle = title;
        }
    }
    g_variant_iter_free(entries);
    g_variant_unref(all);
    // A Menu property redirects later menu() and menuEvent() calls; without one the previous path
    // stays.
    if (auto menu = properties.strings.find("Menu"); menu != properties.strings.end()) menuPath_ = menu->second;
    return properties;
}

bool StatusNotifierHost::call(const char* method, int x, int y) {
    GVariant* reply =
        callAndWait(item_.path.c_str(), "org.kde.StatusNotifierItem", method, g_variant_new("(ii)", x, y), nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

std::optional<std::vector<StatusNotifierHost::MenuItem>> StatusNotifierHost::menu() {
    GVariant* reply = callAndWait(menuPath_.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                                  G_VARIANT_TYPE("(u(ia{sv}av))"));
    if (!reply) return std::nullopt;
    std::vector<MenuItem> items;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    // Stored so that menuRevision() reports the latest successful GetLayout.
    revision_ = revision;
    GVariantIter* children = nullptr;
    g_variant_get(root, "(ia{sv}av)", nullptr, nullptr, &children);
    GVariant* child = nullptr;
    // Only the root's direct children become MenuItems; their own children are not read.
    while (g_variant_iter_loop(children, "v", &child)) {
        // A child that is not a layout tuple is skipped rather than failing the whole menu.
        if (!g_variant_is_of_type(child, G_VARIANT_TYPE("(ia{sv}av)"))) continue;
        MenuItem item;
        GVariant* properties = nullptr;
        g_variant_get(child, "(i@a{sv}av)", &item.id, &properties, nullptr);
        const gchar* label = nullptr;
        if (g_variant_lookup(properties, "label", "&s", &label)) item.label = label;
        gboolean enabled = TRUE;
        if (g_variant_lookup(properties, "enabled", "b", &enabled)) item.enabled = enabled;
        const gchar* toggleType = nullptr;
        gint32 toggleState = 0;
        // `checked` is set only for a "checkmark" item that has a toggle-state; state 1 gives true
        // and any other value false. Radio and plain items leave it empty.
        if (g_variant_lookup(properties, "toggle-type", "&s", &toggleType) && std::string_view(toggleType) == "checkmark" &&
            g_variant_lookup(properties, "toggle-state", "i", &toggleState))
            item.checked = toggleState == 1;
        g_variant_unref(properties);
        items.push_back(item);
    }
    g_variant_iter_free(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return items;
}

std::string StatusNotifierHost::menuEvent(int id, const char* event) {
    std::string error;
    GVariant* reply = callAndWait(menuPath_.c_str(), "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(is@vu)", id, event, g_variant_new_variant(g_variant_new_string("")), 0u),
                                  nullptr, &error);
    if (reply) g_variant_unref(reply);
    // When the call failed without a message, "failed" is returned, so a failure is never an empty
    // string.
    return reply ? std::string() : (error.empty() ? std::string("failed") : error);
}

}  // namespace testsupport
