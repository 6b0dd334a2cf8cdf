/*
 * Reads what another process shows through libatspi, as a flat list of elements found by walking
 * its accessible tree depth first from each top-level window, and drives it through the same
 * objects' action, value and editable-text interfaces. The application object is looked up once by
 * process id on the desktop and kept. Every look after that asks the program again. The waits go
 * through one polling helper that repeats a whole walk until a matcher holds or the deadline
 * passes. Showing states are read with a blocking libdbus call of their own, outside libatspi's
 * dispatching.
 */
#include "tests/support/standin/Accessibility.h"

#include <atspi/atspi.h>

#include <chrono>
#include <thread>

#include "tests/support/RunLoop.h"

namespace testsupport {

namespace {

// Wraps an object libatspi handed over with a reference, so the last holder drops that reference;
// null gives an empty pointer.
std::shared_ptr<AtspiAccessible> hold(AtspiAccessible* object) {
    if (!object) return nullptr;
    return std::shared_ptr<AtspiAccessible>(object, [](AtspiAccessible* o) { g_object_unref(o); });
}

// Takes ownership of a g_malloc'd string: copies it, frees it, and turns null into "".
std::string takeText(char* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// The static local runs the lambda only on the first call, so libatspi is set up once per process
// however many Accessibility objects are made.
void initialize() {
    static const bool done = [] {
        atspi_init();
        // A program busy loading a page answers late; a call is not given up too soon.
        atspi_set_timeout(int(15000 * timeScale()), int(30000 * timeScale()));
        // Both timeouts grow with timeScale(): with a scale of 2 a call may take 30 s and startup
        // 60 s.
        return true;
    }();
    (void)done;
}

// Whether `object` is showing, asked of the program directly. libatspi's own state sets are not
// used: a state set it keeps answers from the bus when its cache is stale, and does so even while
// libatspi is dispatching an event it received during another call of ours, which deadlocks the
// connection (libdbus's dispatch lock is not reentrant). A blocking call of libdbus's own
// dispatches nothing.
bool isShowing(AtspiAccessible* object) {
    // The bus, bus name and path are read straight from the object; without any of them there is
    // nobody to ask, and the element counts as not showing.
    AtspiObject* base = ATSPI_OBJECT(object);
    if (!base->app || !base->app->bus || !base->app->bus_name || !base->path) return false;
    DBusMessage* call = dbus_message_new_method_call(base->app->bus_name, base->path, "org.a11y.atspi.Accessible", "GetState");
    if (!call) return false;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(base->app->bus, call, int(30000 * timeScale()), &error);
    dbus_message_unref(call);
    bool showing = false;
    if (reply) {
        DBusMessageIter iter, array;
        // The reply is an array of 32-bit state words; only the first is read, and the showing
        // flag is taken from it by its bit position. A missing or malformed reply leaves the
        // element not showing.
        if (dbus_message_iter_init(reply, &iter) && dbus_message_iter_get_arg_type(&iter) == DBUS_TYPE_ARRAY) {
            dbus_message_iter_recurse(&iter, &array);
            if (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_UINT32) {
                dbus_uint32_t low = 0;
                dbus_message_iter_get_basic(&array, &low);
                showing = (low >> ATSPI_STATE_SHOWING) & 1u;
            }
        }
        dbus_message_unref(reply);
    }
    // Freed whether or not the call failed; a failure just means not showing.
    dbus_error_free(&error);
    return showing;
}

// The web page inside a web view is WebKit's, large, and not what these tests read.
bool isWebContent(AtspiRole role) {
    return role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME || role == ATSPI_ROLE_EMBEDDED;
}

// Bounds one walk, together with the depth limit of 64 and the 4096 children per object, so a huge
// or cyclic tree still ends.
constexpr size_t kMaximumElements = 20000;

// Appends `object` and its subtree to `out`, parents before children. `window` is empty only for a
// top-level object, whose own name then becomes the window of everything below it: a dialog named
// "Preferences" gives every button inside it the window "Preferences".
void walk(AtspiAccessible* object, const std::string& window, int depth, std::vector<Accessibility::Element>& out) {
    if (!object || depth > 64 || out.size() >= kMaximumElements) return;
    GError* error = nullptr;
    const AtspiRole role = atspi_accessible_get_role(object, &error);
    // An object whose role cannot be read is dropped with its whole subtree.
    if (error) {
        g_clear_error(&error);
        return;
    }
    Accessibility::Element element;
    element.role = takeText(atspi_accessible_get_role_name(object, &error));
    g_clear_error(&error);
    element.name = takeText(atspi_accessible_get_name(object, &error));
    g_clear_error(&error);
    element.showing = isShowing(object);
    // Only text-like roles are asked for their contents; every other element keeps an empty text.
    if (role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT) {
        if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
            element.text = takeText(atspi_text_get_text(text, 0, -1, &error));
            g_clear_error(&error);
            g_object_unref(text);
        }
    }
    element.window = window.empty() ? element.name : window;
    // An extra reference of the element's own, since the caller unrefs the child as soon as this
    // call returns.
    element.object = hold(static_cast<AtspiAccessible*>(g_object_ref(object)));
    const std::string childWindow = element.window;
    out.push_back(std::move(element));
    // A web document is listed itself, but nothing below it is walked.
    if (isWebContent(role)) return;
    const int count = atspi_accessible_get_child_count(object, &error);
    g_clear_error(&error);
    for (int i = 0; i < count && i < 4096; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
        g_clear_error(&error);
        if (!child) continue;
        walk(child, childWindow, depth + 1, out);
        g_object_unref(child);
    }
}

// Another process's state, over a bus: looked at again until it holds or the time is up.
template <class Check>
auto poll(double timeoutSeconds, Check check) -> decltype(check()) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    for (;;) {
        auto result = check();
        if (result || std::chrono::steady_clock::now() >= deadline) return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

Accessibility::Accessibility(pid_t pid) : pid_(pid) { initialize(); }

Accessibility::~Accessibility() = default;

std::shared_ptr<AtspiAccessible> Accessibility::application() {
    // Once found, the application object is kept for the life of this Accessibility.
    if (application_) return application_;
    auto desktop = hold(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(desktop.get(), &error);
    g_clear_error(&error);
    // The desktop's children are the applications on the bus; the one whose process id equals pid_
    // is the program. When none matches, nothing is kept, so a later call looks again, for a
    // program that has not made its first window yet.
    for (int i = 0; i < count; ++i) {
        auto candidate = hold(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
        g_clear_error(&error);
        if (!candidate) continue;
        const guint pid = atspi_accessible_get_process_id(candidate.get(), &error);
        g_clear_error(&error);
        if (pid_t(pid) == pid_) {
            // What the program shows changes all the time. Without a main loop libatspi caches
            // nothing but an object's interfaces, so every look asks the program again.
            application_ = candidate;
            return application_;
        }
    }
    return nullptr;
}

std::vector<Accessibility::Element> Accessibility::elements() {
    std::vector<Element> result;
    auto app = application();
    if (!app) return result;
    GError* error = nullptr;
    const int count = atspi_accessible_get_child_count(app.get(), &error);
    g_clear_error(&error);
    // Each child of the application is a top-level window or dialog, walked with an empty window
    // name so that it names its own subtree.
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* window = atspi_accessible_get_child_at_index(app.get(), i, &error);
        g_clear_error(&error);
        if (!window) continue;
        walk(window, {}, 0, result);
        g_object_unref(window);
    }
    return result;
}

std::optional<Accessibility::Element> Accessibility::waitFor(const Matcher& matcher, double timeoutSeconds) {
    // Each look walks the whole tree anew and returns the first match in walk order.
    return poll(timeoutSeconds, [&]() -> std::optional<Element> {
        for (auto& element : elements())
            if (matcher(element)) return element;
        return std::nullopt;
    });
}

bool Accessibility::waitUntilGone(const Matcher& matcher, double timeoutSeconds) {
    return poll(timeoutSeconds, [&] {
        // True as soon as one whole walk finds no match.
        for (auto& element : elements())
            if (matcher(element)) return false;
        return true;
    });
}

bool Accessibility::press(std::string_view title, std::string_view window, double timeoutSeconds) {
    const std::string wanted(title), in(window);
    return activate(
        [&](const Element& e) {
            // A push button that is showing and has exactly the title; an empty `window` accepts
            // any window.
            return e.showing && e.role == "push button" && e.name == wanted && (in.empty() || e.window == in);
        },
        timeoutSeconds);
}

bool Accessibility::activate(const Matcher& matcher, double timeoutSeconds) {
    auto element = waitFor(matcher, timeoutSeconds);
    return element && activate(*element);
}

bool Accessibility::activate(const Element& element) {
    // The element is used as it was found; whether it still shows is not checked, and a call on an
    // object the program has since dropped just fails.
    if (!element.object) return false;
    AtspiAction* action = atspi_accessible_get_action_iface(element.object.get());
    if (!action) return false;
    GError* error = nullptr;
    // Action 0 is the default action: a button's click, a menu item's activation.
    const bool done = atspi_action_do_action(action, 0, &error);
    g_clear_error(&error);
    g_object_unref(action);
    return done;
}

bool Accessibility::setValue(const Matcher& matcher, double value, double timeoutSeconds) {
    // Takes the first match found by waitFor and sets the value on it.
    auto element = waitFor(matcher, timeoutSeconds);
    if (!element) return false;
    AtspiValue* values = atspi_accessible_get_value_iface(element->object.get());
    if (!values) return false;
    GError* error = nullptr;
    const bool done = atspi_value_set_current_value(values, value, &error);
    g_clear_error(&error);
    g_object_unref(values);
    return done;
}

bool Accessibility::setText(std::string_view window, std::string_view text, double timeoutSeconds) {
    const std::string in(window);
    // The first showing element with the role "text" whose window name equals `window` exactly.
    auto field = waitFor([&](const Element& e) { return e.showing && e.role == "text" && e.window == in; },
                         timeoutSeconds);
    if (!field) return false;
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(field->object.get());
    if (!editable) return false;
    GError* error = nullptr;
    const std::string value(text);
    // Replaces the whole contents rather than typing into the field.
    const bool done = atspi_editable_text_set_text_contents(editable, value.c_str(), &error);
    g_clear_error(&error);
    g_object_unref(editable);
    return done;
}

Accessibility::Matcher Accessibility::named(std::string_view role, std::string_view name) {
    // The arguments are copied into the matcher, since a string_view could end before the matcher
    // is used.
    return [role = std::string(role), name = std::string(name)](const Element& e) {
        return e.showing && e.role == role && e.name == name;
    };
}

Accessibility::Matcher Accessibility::containing(std::string_view role, std::string_view text) {
    return [role = std::string(role), text = std::string(text)](const Element& e) {
        return e.showing && e.role == role && e.name.find(text) != std::string::npos;
    };
}

std::string Accessibility::describe() {
    std::string text;
    for (const auto& e : elements()) {
        // Elements that are hidden or have no name are left out; each other one gives a line
        // "window | role | name".
        if (!e.showing || e.name.empty()) continue;
        text += e.window + " | " + e.role + " | " + e.name + "\n";
    }
    return text;
}

}  // namespace testsupport
