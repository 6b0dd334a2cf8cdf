#include "platform/ui/AccessibilityBridge.h"

#include <atk-bridge.h>
#include <dlfcn.h>
#include <gio/gio.h>

#include <cstdlib>

#include "platform/foundation/Log.h"
#include "platform/foundation/StartTimeline.h"
#include "platform/system/SessionBus.h"

namespace platform {
namespace {

// The variable GTK's bridge reads as GTK starts: "1" leaves the program off the bus.
constexpr const char* kVariable = "NO_AT_BRIDGE";

constexpr dbus::Target kAccessibilityBus{"org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus"};

enum class State { notHeld, held, released, linked };
State state = State::notHeld;

}  // namespace

void AccessibilityBridge::holdBack() {
    if (state != State::notHeld || std::getenv(kVariable)) return;
    // No thread runs yet, so nothing reads the environment meanwhile.
    if (setenv(kVariable, "1", 1) != 0) return;
    state = State::held;
}

void AccessibilityBridge::release(GDBusConnection* session) {
    if (state != State::held) return;
    unsetenv(kVariable);
    state = State::released;
    if (!session) {
        link();
        return;
    }
    // The bus's address, asked for only to have the session bus start the accessibility bus
    // meanwhile (the link then asks for it again, and has it at once). Whatever the answer, the
    // link is made then: a failure is the link's to report, as it was GTK's start's.
    dbus::call(session, kAccessibilityBus, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
               [](GVariant*, GError*) { link(); });
}

void AccessibilityBridge::link() {
    if (state != State::released) return;
    state = State::linked;
    // GTK's bridge library, which GTK loads with itself: looked up, not linked, so that the
    // program's libraries stay in the loader's search order they had (bench/README.md, "Where
    // the time before main() goes"). It reports on its own (a warning) when the bus cannot be
    // reached, as within GTK's start.
    using Init = decltype(&atk_bridge_adaptor_init);
    if (auto init = reinterpret_cast<Init>(dlsym(RTLD_DEFAULT, "atk_bridge_adaptor_init"))) {
        init(nullptr, nullptr);
    } else {
        systemLog("GTK's accessibility bridge is not loaded: screen readers cannot reach the program",
                  LogLevel::warning);
    }
    StartTimeline::mark("accessibility-linked");
}

}  // namespace platform
