/*
 * Answers the desktop portal's color-scheme setting on the session bus for tests. start registers
 * a handler on a FakeBusService that answers Read for org.freedesktop.appearance / color-scheme
 * from a shared State and reports NotFound for anything else. The handler lambda and the returned
 * object both own State through a shared_ptr. The handler runs on the service's thread, while the
 * test calls setColorScheme and reads, so both fields are atomics rather than sitting behind a
 * lock. setColorScheme stores the value before emitting SettingChanged, so a client that reads
 * again on the signal sees the new value.
 */
#include "tests/support/FakeDesktopPortal.h"

#include <atomic>

#include "tests/support/FakeBusService.h"

namespace testsupport {

struct FakeDesktopPortal::State {
    // The value Read answers: start(1) makes Read return 1 until setColorScheme changes it.
    std::atomic<unsigned> colorScheme{0};
    std::atomic<int> reads{0};
};

namespace {

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

}  // namespace

std::unique_ptr<FakeDesktopPortal> FakeDesktopPortal::start(unsigned colorScheme) {
    auto state = std::make_shared<State>();
    state->colorScheme = colorScheme;
    auto service = FakeBusService::start(
        "org.freedesktop.portal.Desktop", kIntrospection, {{kPath, kInterface}},
        [state](const std::string&, const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
            const gchar* ns = nullptr;
            const gchar* key = nullptr;
            // "&s" borrows both strings from parameters instead of copying, so ns and key are only
            // valid while parameters is.
            g_variant_get(parameters, "(&s&s)", &ns, &key);
            // The method name is checked as well, and any other namespace or key falls through to
            // the NotFound error below.
            if (method == "Read" && g_strcmp0(ns, "org.freedesktop.appearance") == 0 &&
                g_strcmp0(key, "color-scheme") == 0) {
                // Counted before answering, so reads() is the number of matching Read calls that
                // have arrived, not the number of replies delivered.
                ++state->reads;
                // The portal's historic answer: the value wrapped in one more variant.
                GVariant* value = g_variant_new_variant(g_variant_new_uint32(state->colorScheme.load()));
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
                return;
            }
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                                       "Requested setting not found");
        });
    // When the bus service cannot be started, no portal object is returned at all.
    if (!service) return nullptr;
    std::unique_ptr<FakeDesktopPortal> portal(new FakeDesktopPortal());
    portal->state_ = std::move(state);
    portal->service_ = std::move(service);
    return portal;
}

FakeDesktopPortal::~FakeDesktopPortal() = default;

int FakeDesktopPortal::reads() const { return state_->reads; }

void FakeDesktopPortal::setColorScheme(unsigned colorScheme) {
    state_->colorScheme = colorScheme;
    // The signal carries a plain uint32 in its variant, one level less than Read's answer.
    service_->emitSignal(kPath, kInterface, "SettingChanged",
                         g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                       g_variant_new_uint32(colorScheme)));
}

}  // namespace testsupport
