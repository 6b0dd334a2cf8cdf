// The preferences, the about window and the program's dialogs belong to the main window, as the
// window manager (openbox) sees them: each is transient for it, has no taskbar or pager entry of
// its own and cannot be maximized (their content has a fixed size). Ctrl+W closes Preferences and
// Ctrl+Q quits from it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/DesktopSession.h"
#include "tests/support/standin/Accessibility.h"

using testsupport::Accessibility;
using testsupport::HostedProgram;

namespace {

// The window a property of type WINDOW names, as xdotool writes ids (decimal); empty for none.
std::string windowProperty(const std::string& id, const std::string& property) {
    const std::string text = e2e::run("xprop -id " + id + " " + property + " 2>/dev/null");
    const auto hash = text.find("# ");
    if (hash == std::string::npos) return {};
    return std::to_string(std::strtoul(text.c_str() + hash + 2, nullptr, 16));
}

struct Hints {
    std::string transientFor;
    bool skipsTaskbar = false, skipsPager = false, maximizable = true, resizable = true;
};

// What the window manager holds of a managed window; it sets the allowed actions as it takes the
// window, so the hints are read once they are there.
Hints hintsOf(const std::string& id) {
    Hints hints;
    e2e::eventually([&] { return e2e::run("xprop -id " + id + " _NET_WM_ALLOWED_ACTIONS 2>/dev/null").find("_NET_WM_ACTION_CLOSE") != std::string::npos; });
    hints.transientFor = windowProperty(id, "WM_TRANSIENT_FOR");
    const std::string state = e2e::run("xprop -id " + id + " _NET_WM_STATE 2>/dev/null");
    hints.skipsTaskbar = state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    hints.skipsPager = state.find("_NET_WM_STATE_SKIP_PAGER") != std::string::npos;
    const std::string actions = e2e::run("xprop -id " + id + " _NET_WM_ALLOWED_ACTIONS 2>/dev/null");
    hints.maximizable = actions.find("_NET_WM_ACTION_MAXIMIZE") != std::string::npos;
    hints.resizable = actions.find("_NET_WM_ACTION_RESIZE") != std::string::npos;
    return hints;
}

}  // namespace

TEST(SecondaryWindows, PreferencesAboutAndDialogsBelongToTheMainWindow) {
    auto windowManager = e2e::startWindowManager();
    ASSERT_TRUE(windowManager) << "openbox did not start";
    testsupport::ProgramHome home;
    auto program = HostedProgram::launch({PARLIVO_BIN_DIR "/parlivo-for-whatsapp"}, home.options({{}, {}, {}}));
    const std::string main = e2e::waitForWindow("Parlivo for WhatsApp");
    ASSERT_FALSE(main.empty()) << program->output();
    ASSERT_TRUE(e2e::activate(main));
    Accessibility a11y(program->pid());

    struct Case {
        const char* menu;
        const char* item;
        const char* window;  // its title
        const char* close;   // the key that closes it
    } cases[] = {
        {"Parlivo for WhatsApp", "Preferences", "^Preferences$", "ctrl+w"},
        {"Parlivo for WhatsApp", "About", "^About Parlivo for WhatsApp$", "Escape"},
        {"Parlivo for WhatsApp", "Check for Updates", "^Parlivo for WhatsApp$", "Return"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(e2e::activate(main));
        ASSERT_TRUE(a11y.activate(Accessibility::named("menu", c.menu))) << a11y.describe();
        ASSERT_TRUE(a11y.activate(Accessibility::containing("menu item", c.item))) << a11y.describe();
        std::string window;
        ASSERT_TRUE(e2e::eventually([&] {
            window = e2e::run("xdotool search --all --onlyvisible --pid " + std::to_string(program->pid()) +
                              " --name '" + c.window + "' 2>/dev/null | grep -vx " + main + " | head -1");
            return !window.empty();
        })) << program->output();
        const Hints hints = hintsOf(window);
        EXPECT_EQ(hints.transientFor, main);
        EXPECT_TRUE(hints.skipsTaskbar);
        EXPECT_TRUE(hints.skipsPager);
        EXPECT_FALSE(hints.maximizable);
        EXPECT_FALSE(hints.resizable);
        e2e::screenshot(std::string("secondary-window-") + c.item);
        ASSERT_TRUE(e2e::activate(window));
        e2e::key(c.close);
        ASSERT_TRUE(e2e::eventually([&] { return e2e::run("xwininfo -id " + window + " 2>/dev/null | grep -c IsViewable") != "1"; }));
    }

    // Ctrl+Q quits from Preferences as from the main window.
    ASSERT_TRUE(e2e::activate(main));
    e2e::key("ctrl+comma");
    std::string preferences;
    ASSERT_TRUE(e2e::eventually([&] {
        preferences = e2e::run("xdotool search --all --onlyvisible --pid " + std::to_string(program->pid()) +
                               " --name '^Preferences$' 2>/dev/null | head -1");
        return !preferences.empty();
    })) << program->output();
    ASSERT_TRUE(e2e::activate(preferences));
    e2e::key("ctrl+q");
    ASSERT_TRUE(program->process().waitForExit(30)) << program->output();
    EXPECT_EQ(program->process().exitStatus(), 0) << program->output();
}
