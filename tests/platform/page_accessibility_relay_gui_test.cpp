// The relay between the web processes and the accessibility bus, with a plain D-Bus client in the
// web process's place (through the relay) and another program on the bus (the test's session bus
// stands for the accessibility bus). Given back, everything passes both ways; withheld, a call to
// the client (any object, introspection included) is answered "no such object" without reaching
// it, its events stay in, an answer it gives late becomes an error, and what it asks of the bus
// itself still works; given back again, it is reached as before. Every wait is for a condition.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/PageAccessibilityRelay.h"
#include "tests/support/RunLoop.h"

using platform::PageAccessibilityRelay;

namespace relaytest {

// The page registers interfaces[0] of this description. Introspect through the relay must return
// it, and the test later searches that reply for kInterface.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.a11y.atspi.Text">
    <method name="GetText"><arg name="text" type="s" direction="out"/></method>
    <method name="Hold"><arg name="text" type="s" direction="out"/></method>
    <signal name="TextChanged"><arg name="text" type="s"/></signal>
  </interface>
</node>)xml";
constexpr const char* kPath = "/org/a11y/atspi/accessible/42";
constexpr const char* kInterface = "org.a11y.atspi.Text";
// The text GetText returns. The test checks that it reaches the reader only while nothing is
// withheld.
constexpr const char* kSecret = "Quokka text of the page";

// The page's side: a connection through the relay that serves one object.
struct Page {
    // This connection goes to the relay's address, not straight to the session bus.
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    // Invocations of Hold stay here unanswered. The test answers one itself, and the destructor
    // answers any left with "gone".
    std::vector<GDBusMethodInvocation*> held;  // answers given later
    // This counts every method call that reaches the handler. It is atomic, and it proves that
    // withheld calls never arrived.
    std::atomic<int> calls{0};

    explicit Page(const std::string& address) {
        GError* error = nullptr;
        // With MESSAGE_BUS_CONNECTION, GIO registers with the bus on connecting, which gives the
        // page the unique name the reader calls.
        connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        // On failure every member stays empty. The destructor then skips them all, and name()
        // returns "", which the test asserts against.
        if (!connection) {
            ADD_FAILURE() << (error ? error->message : "no connection");
            if (error) g_error_free(error);
            return;
        }
        node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // One handler serves every method: it counts the call, keeps Hold, and answers anything
        // else with kSecret. No property handlers are set.
        static const GDBusInterfaceVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
               GDBusMethodInvocation* invocation, gpointer data) {
                auto* page = static_cast<Page*>(data);
                ++page->calls;
                // Returning without answering leaves the caller waiting until the invocation is
                // answered later.
                if (std::string_view(method) == "Hold") {
                    page->held.push_back(invocation);
                    return;
                }
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", kSecret));
            },
            nullptr, nullptr, {}};
        // A failed registration leaves 0, which the destructor checks before unregistering.
        registration = g_dbus_connection_register_object(connection, kPath, node->interfaces[0], &vtable, this,
                                                         nullptr, nullptr);
    }
    ~Page() {
        // Held calls are answered before the object is unregistered and the connection closed.
        for (auto* invocation : held) g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", "gone"));
        if (registration) g_dbus_connection_unregister_object(connection, registration);
        if (node) g_dbus_node_info_unref(node);
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }
    std::string name() const { return connection ? g_dbus_connection_get_unique_name(connection) : ""; }
    void emit(const char* text) {
        // A null destination makes this a broadcast signal. The flush sends it out before the test
        // starts waiting to hear it.
        g_dbus_connection_emit_signal(connection, nullptr, kPath, kInterface, "TextChanged", g_variant_new("(s)", text),
                                      nullptr);
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    }
};

// Another program on the bus: asks the page, and hears its events.
struct Reader {
    // The reader joins the session bus directly and stands for the other program on the bus.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::vector<std::string> heard;
    guint subscription = 0;

    Reader() {
        // The subscription matches TextChanged from any sender and path, and heard keeps each text
        // in arrival order.
        subscription = g_dbus_connection_signal_subscribe(
            bus, nullptr, kInterface, "TextChanged", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                const gchar* text = nullptr;
                g_variant_get(parameters, "(&s)", &text);
                static_cast<Reader*>(data)->heard.emplace_back(text);
            },
            this, nullptr);
    }
    ~Reader() {
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_object_unref(bus);
    }

    // The answer's text, or the error's name.
    struct Answer {
        std::optional<std::string> text;
        std::string error;
    };
    // The shared optional stays empty until the reply comes. A heap copy of the pointer goes to
    // the callback as user data, and the callback frees it through unique_ptr, so the callback
    // always has somewhere to write.
    std::shared_ptr<std::optional<Answer>> ask(const std::string& page, const char* path, const char* interface,
                                               const char* method, const GVariantType* replyType) {
        auto answer = std::make_shared<std::optional<Answer>>();
        auto* held = new std::shared_ptr<std::optional<Answer>>(answer);
        g_dbus_connection_call(bus, page.c_str(), path, interface, method, nullptr, replyType, G_DBUS_CALL_FLAGS_NONE,
                               int(20000 * testsupport::timeScale()), nullptr,
                               [](GObject* source, GAsyncResult* result, gpointer data) {
                                   std::unique_ptr<std::shared_ptr<std::optional<Answer>>> target(
                                       static_cast<std::shared_ptr<std::optional<Answer>>*>(data));
                                   GError* error = nullptr;
                                   GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
                                   Answer answer;
                                   if (reply) {
                                       const gchar* text = nullptr;
                                       // A reply of another type, for example GetAll's with no
                                       // expected type, leaves text null, and it is stored as "".
                                       if (g_variant_is_of_type(reply, G_VARIANT_TYPE("(s)"))) g_variant_get(reply, "(&s)", &text);
                                       answer.text = text ? text : "";
                                       g_variant_unref(reply);
                                   } else {
                                       // An error keeps the remote D-Bus error name, such as
                                       // kNoSuchObject. Otherwise it keeps the local message, or
                                       // "?" if there is none.
                                       gchar* name = g_dbus_error_get_remote_error(error);
                                       answer.error = name ? name : (error ? error->message : "?");
                                       g_free(name);
                                       g_error_free(error);
                                   }
                                   **target = answer;
                               },
                               held);
        return answer;
    }
    Answer askAndWait(const std::string& page, const char* path, const char* interface, const char* method,
                      const GVariantType* replyType = G_VARIANT_TYPE("(s)")) {
        auto answer = ask(page, path, interface, method, replyType);
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return answer->has_value(); }, 30));
        // A call never answered in time comes back as the error "no answer", so comparisons
        // against it fail visibly.
        return answer->value_or(Answer{std::nullopt, "no answer"});
    }
    bool hears(const std::string& text) {
        return testsupport::runLoopUntil(
            [&] { return std::find(heard.begin(), heard.end(), text) != heard.end(); }, 30);
    }
};

// The error the relay gives for any call to a withheld page.
constexpr const char* kNoSuchObject = "org.freedesktop.DBus.Error.UnknownObject";

}  // namespace relaytest

using namespace relaytest;

TEST(PageAccessibilityRelay, WithheldNothingOfThePageIsReadHeardOrAnsweredAndGivenBackAllIs) {
    const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(session && *session) << "needs a session bus (dbus-run-session)";
    // The relay connects the page side to whatever address this function returns; here that is the
    // test's session bus.
    PageAccessibilityRelay relay([address = std::string(session)] { return std::optional<std::string>(address); });
    ASSERT_TRUE(relay.address());
    Page page(*relay.address());
    ASSERT_FALSE(page.name().empty()) << "the page joined the bus through the relay";
    Reader reader;

    // Given back: read, heard, introspected.
    EXPECT_EQ(reader.askAndWait(page.name(), kPath, kInterface, "GetText").text, kSecret);
    page.emit("an event of the open page");
    EXPECT_TRUE(reader.hears("an event of the open page"));
    auto introspection = reader.askAndWait(page.name(), kPath, "org.freedesktop.DBus.Introspectable", "Introspect");
    EXPECT_NE(introspection.text.value_or("").find(kInterface), std::string::npos);

    // A call that the page answers later; the lock comes before the answer.
    auto late = reader.ask(page.name(), kPath, kInterface, "Hold", G_VARIANT_TYPE("(s)"));
    // Waiting until Hold has reached the page makes sure the call got through before the lock.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return page.held.size() == 1; }, 30));

    // Withholding comes before the page's answer, so the relay has to turn that late answer into
    // an error.
    relay.setWithheld(true);
    // The count is taken after the lock. Any later call reaching the page would raise it.
    const int callsBefore = page.calls.load();
    g_dbus_method_invocation_return_value(page.held.back(), g_variant_new("(s)", kSecret));
    page.held.clear();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return late->has_value(); }, 30));
    EXPECT_FALSE((*late)->text) << "a late answer of the page left the relay";
    EXPECT_EQ((*late)->error, kNoSuchObject);
    // Each interface is asked with a matching method and no expected reply type. Any reply would
    // therefore come back with text set, and an empty text can only mean an error.
    for (const char* interface : {kInterface, "org.freedesktop.DBus.Introspectable", "org.freedesktop.DBus.Properties"}) {
        const char* method = std::string_view(interface) == kInterface ? "GetText"
                             : std::string_view(interface) == "org.freedesktop.DBus.Properties" ? "GetAll"
                                                                                                 : "Introspect";
        auto answer = reader.askAndWait(page.name(), kPath, interface, method, nullptr);
        EXPECT_FALSE(answer.text) << interface;
        EXPECT_EQ(answer.error, kNoSuchObject) << interface;
    }
    EXPECT_EQ(page.calls.load(), callsBefore) << "no call reached the page";
    // This event is emitted behind the lock. It is checked later as never heard and counted as
    // dropped.
    page.emit("an event behind the lock");
    // What the page asks of the bus itself still works.
    GVariant* id = g_dbus_connection_call_sync(page.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "GetId", nullptr, G_VARIANT_TYPE("(s)"),
                                               G_DBUS_CALL_FLAGS_NONE, int(20000 * testsupport::timeScale()), nullptr, nullptr);
    EXPECT_TRUE(id);
    if (id) g_variant_unref(id);
    const auto counts = relay.counts();
    // The loop made three refused calls.
    EXPECT_GE(counts.callsRefused, 3u);
    // The one late answer to Hold.
    EXPECT_EQ(counts.answersWithheld, 1u);

    // Given back: the event after it comes, the one before it never does.
    relay.setWithheld(false);
    page.emit("an event after the release");
    EXPECT_TRUE(reader.hears("an event after the release"));
    // The event sent behind the lock never arrives, even after release.
    EXPECT_EQ(std::count(reader.heard.begin(), reader.heard.end(), "an event behind the lock"), 0);
    EXPECT_EQ(relay.counts().eventsDropped, 1u);
    // Calls reach the page again once it is given back.
    EXPECT_EQ(reader.askAndWait(page.name(), kPath, kInterface, "GetText").text, kSecret);
}

TEST(PageAccessibilityRelay, WithoutABusTheClientIsTurnedAway) {
    // The factory gives no bus address. The relay still offers an address, but a client connecting
    // to it must fail.
    PageAccessibilityRelay relay([] { return std::optional<std::string>(); });
    ASSERT_TRUE(relay.address());
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        relay.address()->c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    EXPECT_FALSE(connection);
    if (connection) g_object_unref(connection);
    if (error) g_error_free(error);
}
