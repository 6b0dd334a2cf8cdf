/*
 * Reads the accessibility bus over GDBus without libatspi, for objects libatspi would not reach,
 * such as those of WebKit's web process. The constructor asks the session bus for the
 * accessibility bus's address and connects to it. walk() then lists every other process's unique
 * connection and gathers candidate objects three ways: the root path, each connection's
 * introspected object tree, and its cache's items. It reads each object into a Node (interfaces,
 * role, name and every text it gives) and follows GetChildren. Tests look for text with gives,
 * givesAll and nodesGiving and act on nodes with doAction and actOn. Every call is synchronous
 * with a time-scaled timeout, and a failed call just yields nothing.
 */
#include "tests/support/standin/AccessibilityBus.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "tests/support/RunLoop.h"

namespace testsupport {

namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Where every AT-SPI application serves its root, and where it serves its cache.
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kNullPath = "/org/a11y/atspi/null";

// Bounds both the introspected paths per connection and the nodes one walk returns.
constexpr size_t kMaximumObjects = 20000;
// The depth of introspection below "/"; deeper paths are named but not followed.
constexpr int kMaximumDepth = 16;
// Actions looked at per object: a web page's objects have one, a toolkit's a few.
constexpr int kMaximumActions = 16;

// Ten seconds, stretched by timeScale() as everything else in the tests.
int callTimeoutMilliseconds() { return int(10000 * timeScale()); }

// Consumes a "(s)" reply (unrefs it); a null reply gives "".
std::string takeString(GVariant* reply) {
    std::string result;
    if (!reply) return result;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    if (text) result = text;
    g_variant_unref(reply);
    return result;
}

// The keys and values of an a{ss}, as "key: value".
void addAttributes(GVariant* reply, std::vector<std::string>& texts) {
    // Consumes the reply. Each pair becomes one text, so {"tag": "button"} adds "tag: button".
    if (!reply) return;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a{ss})", &iter);
    const gchar* key = nullptr;
    const gchar* value = nullptr;
    while (g_variant_iter_loop(iter, "{&s&s}", &key, &value)) texts.push_back(std::string(key) + ": " + value);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
}

// Every string anywhere in `value` (a cache item's name, description, interfaces...).
void addStrings(GVariant* value, std::vector<std::string>& texts) {
    // Walks containers of any depth, but does not unref `value` itself; the caller keeps that.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        texts.emplace_back(g_variant_get_string(value, nullptr));
    } else if (g_variant_is_container(value)) {
        GVariantIter iter;
        g_variant_iter_init(&iter, value);
        while (GVariant* child = g_variant_iter_next_value(&iter)) {
            addStrings(child, texts);
            g_variant_unref(child);
        }
    }
}

// The child nodes an introspection document names (relative names only), and whether the object
// itself is an accessible one.
bool readIntrospection(const std::string& xml, std::vector<std::string>& children) {
    // A plain text search, not an XML parse: every `<node name="...">` gives a child, and names
    // with a '/' (absolute ones) are skipped. The interface is recognised by its quoted name
    // anywhere in the document.
    static constexpr std::string_view kNode = "<node name=\"";
    for (size_t at = xml.find(kNode); at != std::string::npos; at = xml.find(kNode, at + 1)) {
        const size_t start = at + kNode.size();
        const size_t end = xml.find('"', start);
        if (end == std::string::npos) break;
        std::string name = xml.substr(start, end - start);
        if (!name.empty() && name.find('/') == std::string::npos) children.push_back(std::move(name));
    }
    return xml.find("\"org.a11y.atspi.Accessible\"") != std::string::npos;
}

std::string childPath(const std::string& path, const std::string& name) {
    // Avoids a double slash at the root: ("/", "org") gives "/org", ("/org", "a11y") gives
    // "/org/a11y".
    return path == "/" ? "/" + name : path + "/" + name;
}

}  // namespace

bool AccessibilityBus::Node::has(std::string_view interface) const {
    // An exact interface name, such as "org.a11y.atspi.Text".
    return std::find(interfaces.begin(), interfaces.end(), interface) != interfaces.end();
}

bool AccessibilityBus::Node::gives(std::string_view text) const {
    // A substring of any one text: "Save" is given by a node whose name is "Save As".
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

std::string AccessibilityBus::Node::describe() const {
    // One line, "connection path role N", then " | text" for each non-empty text, for failure
    // messages.
    std::string result = connection + " " + path + " role " + std::to_string(role);
    for (const auto& text : texts)
        if (!text.empty()) result += " | " + text;
    return result;
}

AccessibilityBus::AccessibilityBus() {
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!session) {
        // On any failure error_ holds the reason, and the constructor stops there.
        error_ = error ? error->message : "no session bus";
        g_clear_error(&error);
        return;
    }
    // Asking for the address starts the accessibility bus when nobody has yet.
    GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                  nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE,
                                                  callTimeoutMilliseconds(), nullptr, &error);
    g_object_unref(session);
    if (!reply) {
        error_ = error ? error->message : "no accessibility bus";
        g_clear_error(&error);
        return;
    }
    const std::string address = takeString(reply);
    // Authenticates as a client and registers with the bus, so the connection gets a unique name
    // and can call the bus daemon and other connections.
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
        error_ = error ? error->message : "cannot connect to " + address;
        g_clear_error(&error);
    }
}

AccessibilityBus::~AccessibilityBus() {
    if (bus_) {
        // Closed before the last reference is dropped, so the connection ends now rather than
        // whenever GLib lets it go.
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
}

GVariant* AccessibilityBus::call(const std::string& connection, const std::string& path, const char* interface,
                                 const char* method, GVariant* parameters, const char* replyType) {
    if (!bus_) {
        // A floating parameter tuple from g_variant_new would otherwise leak, since no call takes
        // it over.
        if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
        return nullptr;
    }
    GError* error = nullptr;
    // NO_AUTO_START: a name that is not running is not started by this call. A null `replyType`
    // skips GDBus's check of the reply's type, for replies whose shape varies. Errors are dropped;
    // callers see only a null reply.
    GVariant* reply = g_dbus_connection_call_sync(bus_, connection.c_str(), path.c_str(), interface, method, parameters,
                                                  replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, callTimeoutMilliseconds(), nullptr,
                                                  &error);
    g_clear_error(&error);
    return reply;
}

std::optional<std::string> AccessibilityBus::stringProperty(const std::string& connection, const std::string& path,
                                                            const char* interface, const char* property) {
    // Properties.Get answers with a variant; a value that is not a string gives nullopt, as a
    // failed call does.
    GVariant* reply = call(connection, path, kProperties, "Get", g_variant_new("(ss)", interface, property), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> result;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) result = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return result;
}

std::vector<std::string> AccessibilityBus::connections() {
    std::vector<std::string> names;
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
                           "(as)");
    if (!reply) return names;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_loop(iter, "&s", &name))
        if (name[0] == ':') names.emplace_back(name);
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    // This process's own connections (this one, a libatspi reader's) answer nobody while this
    // thread waits on them.
    std::erase_if(names, [this](const std::string& name) { return processOf(name) == getpid(); });
    return names;
}

pid_t AccessibilityBus::processOf(const std::string& connection) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", g_variant_new("(s)", connection.c_str()), "(u)");
    // A failed lookup gives 0, which never equals this process's id, so the connection is kept.
    if (!reply) return 0;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid_t(pid);
}

std::optional<AccessibilityBus::Node> AccessibilityBus::read(const std::string& connection, const std::string& path) {
    // GetInterfaces comes first: an object that does not answer it is not read at all, and its
    // children are not followed.
    GVariant* reply = call(connection, path, kAccessible, "GetInterfaces", nullptr, "(as)");
    if (!reply) return std::nullopt;
    Node node;
    node.connection = connection;
    node.path = path;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(as)", &iter);
    const gchar* interface = nullptr;
    while (g_variant_iter_loop(iter, "&s", &interface)) node.interfaces.emplace_back(interface);
    g_variant_iter_free(iter);
    g_variant_unref(reply);

    // When GetRole fails, the role is left as it was.
    if (GVariant* role = call(connection, path, kAccessible, "GetRole", nullptr, "(u)")) {
        g_variant_get(role, "(u)", &node.role);
        g_variant_unref(role);
    }
    // The name is also the first text, so gives() finds it along with the rest.
    node.name = stringProperty(connection, path, kAccessible, "Name").value_or("");
    node.texts.push_back(node.name);
    node.texts.push_back(stringProperty(connection, path, kAccessible, "Description").value_or(""));
    addAttributes(call(connection, path, kAccessible, "GetAttributes", nullptr, "(a{ss})"), node.texts);
    // Further texts come only from the interfaces the object declares, in a fixed order: text
    // contents, document attributes, image description, the URI of the first link.
    if (node.has("org.a11y.atspi.Text"))
        node.texts.push_back(takeString(
            call(connection, path, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)")));
    if (node.has("org.a11y.atspi.Document"))
        addAttributes(call(connection, path, "org.a11y.atspi.Document", "GetAttributes", nullptr, "(a{ss})"), node.texts);
    if (node.has("org.a11y.atspi.Image"))
        node.texts.push_back(stringProperty(connection, path, "org.a11y.atspi.Image", "ImageDescription").value_or(""));
    if (node.has("org.a11y.atspi.Hyperlink"))
        node.texts.push_back(takeString(
            call(connection, path, "org.a11y.atspi.Hyperlink", "GetURI", g_variant_new("(i)", 0), "(s)")));
    if (node.has("org.a11y.atspi.Action")) {
        // The number of actions, not the list: WebKit's web process never answers GetActions.
        if (GVariant* count = call(connection, path, kProperties, "Get",
                                   g_variant_new("(ss)", "org.a11y.atspi.Action", "NActions"), "(v)")) {
            GVariant* value = nullptr;
            g_variant_get(count, "(v)", &value);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) node.actions = g_variant_get_int32(value);
            g_variant_unref(value);
            g_variant_unref(count);
        }
        // At most kMaximumActions are asked for, each giving its name and description: an object
        // with 3 actions adds 6 texts.
        for (int i = 0; i < std::min(node.actions, kMaximumActions); ++i) {
            node.texts.push_back(
                takeString(call(connection, path, "org.a11y.atspi.Action", "GetName", g_variant_new("(i)", i), "(s)")));
            node.texts.push_back(takeString(
                call(connection, path, "org.a11y.atspi.Action", "GetDescription", g_variant_new("(i)", i), "(s)")));
        }
    }
    return node;
}

std::vector<AccessibilityBus::Node> AccessibilityBus::walk() {
    std::vector<Node> nodes;
    // Every (connection, path) worth reading, from all three sources; duplicates are removed only
    // when the queue is read.
    std::deque<std::pair<std::string, std::string>> queue;
    std::map<std::string, std::vector<std::string>> cached;  // what a cache says, by connection and path

    for (const auto& connection : connections()) {
        // Every application serves its root at the same path, so it is tried on every connection.
        queue.emplace_back(connection, kRootPath);
        // The connection's whole object tree, whether anything leads to an object or not.
        std::deque<std::pair<std::string, int>> paths{{"/", 0}};
        size_t seen = 0;
        // Breadth first over the introspected tree, at most 19999 paths per connection, whether or
        // not any accessible's children lead there.
        while (!paths.empty() && ++seen < kMaximumObjects) {
            auto [path, depth] = paths.front();
            paths.pop_front();
            std::vector<std::string> children;
            const std::string xml = takeString(
                call(connection, path, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, "(s)"));
            // Only paths that declare the Accessible interface are read; the others are just
            // passed through.
            if (readIntrospection(xml, children)) queue.emplace_back(connection, path);
            if (depth < kMaximumDepth)
                for (const auto& child : children) paths.emplace_back(childPath(path, child), depth + 1);
        }
        // The connection's cache: every object it has told readers of.
        if (GVariant* items = call(connection, kCachePath, "org.a11y.atspi.Cache", "GetItems", nullptr, nullptr)) {
            // The reply's first child is the array of items; each item starts with a (bus name,
            // path) reference.
            GVariant* list = g_variant_n_children(items) ? g_variant_get_child_value(items, 0) : nullptr;
            for (size_t i = 0; list && i < g_variant_n_children(list); ++i) {
                GVariant* item = g_variant_get_child_value(list, i);
                if (g_variant_is_container(item) && g_variant_n_children(item) > 0) {
                    GVariant* reference = g_variant_get_child_value(item, 0);
                    if (g_variant_is_of_type(reference, G_VARIANT_TYPE("(so)"))) {
                        const gchar* name = nullptr;
                        const gchar* path = nullptr;
                        g_variant_get(reference, "(&s&o)", &name, &path);
                        // An empty bus name in a reference means the object lives on the
                        // connection that listed it.
                        const std::string owner = name && *name ? name : connection;
                        queue.emplace_back(owner, path);
                        // The cache's strings are kept by connection and path and added to that
                        // node once it is read.
                        addStrings(item, cached[owner + path]);
                    }
                    g_variant_unref(reference);
                }
                g_variant_unref(item);
            }
            if (list) g_variant_unref(list);
            g_variant_unref(items);
        }
    }

    std::set<std::string> visited;
    std::map<std::string, bool> mine;  // whether a connection is this process's own
    while (!queue.empty() && nodes.size() < kMaximumObjects) {
        auto [connection, path] = queue.front();
        queue.pop_front();
        // The null path stands for no object. `visited` holds connection plus path, so an object
        // reached by several routes is read once.
        if (path == kNullPath || !visited.insert(connection + path).second) continue;
        // A child that leads back into this process: nobody answers it while this thread waits.
        auto own = mine.find(connection);
        // The answer is kept per connection, so each connection's process is asked for at most
        // once.
        if (own == mine.end()) own = mine.emplace(connection, processOf(connection) == getpid()).first;
        if (own->second) continue;
        auto node = read(connection, path);
        if (!node) continue;
        if (auto cache = cached.find(connection + path); cache != cached.end())
            node->texts.insert(node->texts.end(), cache->second.begin(), cache->second.end());
        // Children go to the back of the queue, so the read is breadth first; an empty bus name
        // again means this connection.
        if (GVariant* reply = call(connection, path, kAccessible, "GetChildren", nullptr, "(a(so))")) {
            GVariantIter* iter = nullptr;
            g_variant_get(reply, "(a(so))", &iter);
            const gchar* name = nullptr;
            const gchar* child = nullptr;
            while (g_variant_iter_loop(iter, "(&s&o)", &name, &child))
                queue.emplace_back(name && *name ? name : connection, child);
            g_variant_iter_free(iter);
            g_variant_unref(reply);
        }
        nodes.push_back(std::move(*node));
    }
    return nodes;
}

bool AccessibilityBus::doAction(const Node& node) {
    // Only action 0, the default action; false when the call fails or the object refuses.
    GVariant* reply = call(node.connection, node.path, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0), "(b)");
    if (!reply) return false;
    gboolean done = false;
    g_variant_get(reply, "(b)", &done);
    g_variant_unref(reply);
    return done;
}

// Tries everything that may act on a node: every action up to kMaximumActions, a focus grab, and
// replacing the text with `text`. Returns how many of those calls reported success: an entry with
// one action, a component and editable text gives at most 3.
int AccessibilityBus::actOn(const Node& node, std::string_view text) {
    int done = 0;
    auto accepted = [&](GVariant* reply) {
        if (!reply) return;
        gboolean ok = false;
        g_variant_get(reply, "(b)", &ok);
        g_variant_unref(reply);
        if (ok) ++done;
    };
    // Actions run in order from 0, each in its own call; one refusing does not stop the rest.
    for (int i = 0; i < std::min(node.actions, kMaximumActions); ++i)
        accepted(call(node.connection, node.path, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", i), "(b)"));
    if (node.has("org.a11y.atspi.Component"))
        accepted(call(node.connection, node.path, "org.a11y.atspi.Component", "GrabFocus", nullptr, "(b)"));
    if (node.has("org.a11y.atspi.EditableText")) {
        const std::string value(text);
        accepted(call(node.connection, node.path, "org.a11y.atspi.EditableText", "SetTextContents",
                      g_variant_new("(s)", value.c_str()), "(b)"));
    }
    return done;
}

// One line per pair of node and text it gives, so a node giving two of the texts appears twice.
std::string AccessibilityBus::nodesGiving(const std::vector<Node>& nodes, const std::vector<std::string>& texts) {
    std::string found;
    for (const auto& node : nodes)
        for (const auto& text : texts)
            if (node.gives(text)) found += "gives \"" + text + "\": " + node.describe() + "\n";
    return found;
}

bool AccessibilityBus::givesAll(const std::vector<Node>& nodes, const std::vector<std::string>& texts) {
    // Each text may be given by a different node; an empty list of texts gives true.
    return std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
        return std::any_of(nodes.begin(), nodes.end(), [&](const auto& node) { return node.gives(text); });
    });
}

}  // namespace testsupport
