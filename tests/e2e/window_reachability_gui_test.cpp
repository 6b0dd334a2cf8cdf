// The main window taken away and brought back by what the user uses, with the real program under
// a window manager (openbox): the global shortcut (Alt+Shift+W, pressed through XTest) hides the
// window the user is looking at and brings it back, and brings it to the front when another
// window had the keyboard; closing the window hides it while a tray host shows the program's
// item, and otherwise minimizes it, so the taskbar can still bring it back. A click on the tray
// icon shows and hides it. A start at login keeps the window hidden where a tray shows the
// program, and minimized in the taskbar where none does, until a tray comes.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/e2e/DesktopSession.h"
#include "tests/support/FakeStatusNotifierWatcher.h"

using testsupport::FakeStatusNotifierWatcher;
using testsupport::HostedProgram;
using testsupport::StatusNotifierHost;

namespace {

// What the user sees of a window: shown, minimized (iconic) or gone (withdrawn), by ICCCM's
// WM_STATE and the X server's map state.
std::string seenAs(const std::string& id) {
    const std::string state = e2e::run("xprop -id " + id + " WM_STATE 2>/dev/null");
    if (state.find("Iconic") != std::string::npos) return "minimized";
    const std::string map = e2e::run("xwininfo -id " + id + " 2>/dev/null | grep 'Map State'");
    return map.find("IsViewable") != std::string::npos ? "shown" : "gone";
}

bool becomes(const std::string& id, const std::string& wanted) {
    return e2e::eventually([&] { return seenAs(id) == wanted; });
}

// The program's main window, shown or not, once it exists (a search for visible windows misses a
// minimized one); empty when none came.
std::string mainWindowOf(pid_t pid) {
    std::string id;
    e2e::eventually([&] {
        id = e2e::run("xdotool search --all --pid " + std::to_string(pid) + " --name '^Parlivo for WhatsApp$' 2>/dev/null | head -1");
        return !id.empty();
    }, 60);
    return id;
}

// Every window of the program that the user could see: shown or minimized.
std::vector<std::string> reachableWindowsOf(pid_t pid) {
    std::vector<std::string> reachable;
    std::istringstream ids(e2e::run("xdotool search --all --pid " + std::to_string(pid) + " --name . 2>/dev/null"));
    for (std::string id; std::getline(ids, id);)
        if (!id.empty() && seenAs(id) != "gone") reachable.push_back(id);
    return reachable;
}

// Waits until the program has handled everything sent to it so far: a call that its main loop
// answers comes back after anything that reached it before.
bool programAnswers() {
    return e2e::run("gdbus call --session --dest net.vantreo.mac.WhatsApp --object-path /net/vantreo/mac/WhatsApp "
                    "--method org.gtk.Actions.List >/dev/null 2>&1; echo $?") == "0";
}

class WindowReachability : public ::testing::Test {
protected:
    void SetUp() override {
        windowManager = e2e::startWindowManager();
        ASSERT_TRUE(windowManager) << "openbox did not start";
    }

    void launch() {
        // No configuration server is needed: the window is what counts here.
        program = HostedProgram::launch({PARLIVO_BIN_DIR "/parlivo-for-whatsapp", "-de"}, home.options({{}, {}, {}}));
        window = e2e::waitForWindow("Parlivo");
        ASSERT_FALSE(window.empty()) << program->output();
        ASSERT_TRUE(e2e::activate(window)) << program->output();
    }

    void pressShortcut() { e2e::key("alt+shift+w"); }

    // The program as the login item starts it (debug lines off, as in every user's session).
    void launchAtLogin() {
        program = HostedProgram::launch({PARLIVO_BIN_DIR "/parlivo-for-whatsapp", "-launchedAtLogin"},
                                        home.options({{}, {}, {}}));
    }
    // Another start of the program while it runs; its exit status.
    int startAgain(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), PARLIVO_BIN_DIR "/parlivo-for-whatsapp");
        auto again = HostedProgram::launch(arguments, home.options({{}, {}, {}}));
        if (!again->process().waitForExit(60)) return -1;
        return again->process().exitStatus();
    }
    // The host's view of the program's tray item, once the tray has it.
    std::unique_ptr<StatusNotifierHost> trayItem(FakeStatusNotifierWatcher& tray) {
        if (!e2e::eventually([&] { return !tray.registrations().empty(); })) return nullptr;
        return std::make_unique<StatusNotifierHost>(tray.registrations().back());
    }

    testsupport::ProgramHome home;
    std::unique_ptr<HostedProgram> windowManager;
    std::unique_ptr<HostedProgram> program;
    std::string window;
};

}  // namespace

TEST_F(WindowReachability, TheShortcutHidesTheWindowInFrontAndBringsItBack) {
    auto tray = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(tray);
    launch();
    ASSERT_TRUE(e2e::eventually([&] { return !tray->registrations().empty(); })) << program->output();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        pressShortcut();
        ASSERT_TRUE(becomes(window, "gone")) << seenAs(window) << "\n" << program->output();
        pressShortcut();
        ASSERT_TRUE(becomes(window, "shown")) << seenAs(window);
        ASSERT_TRUE(e2e::eventually([&] { return e2e::activeWindow() == window; })) << "not in front";
    }

    // Another program's window has the keyboard, ours is on screen behind it: the shortcut
    // brings ours to the front instead of hiding it.
    auto other = HostedProgram::launch({"/usr/bin/xmessage", "-title", "Other", "Another program"});
    const std::string otherWindow = e2e::waitForWindow("Other");
    ASSERT_FALSE(otherWindow.empty());
    ASSERT_TRUE(e2e::activate(otherWindow));
    pressShortcut();
    ASSERT_TRUE(e2e::eventually([&] { return e2e::activeWindow() == window; })) << "not brought to the front";
    EXPECT_EQ(seenAs(window), "shown");

    // Closed by the window manager while the tray shows the item: hidden, and what the tray's
    // click does (here the shortcut, which does the same) brings it back.
    e2e::key("alt+F4");
    ASSERT_TRUE(becomes(window, "gone")) << seenAs(window);
    pressShortcut();
    ASSERT_TRUE(becomes(window, "shown"));
    EXPECT_EQ(program->stop(), 0) << program->output();
}

TEST_F(WindowReachability, WithoutATrayHostTheWindowIsMinimizedNeverHidden) {
    launch();
    // Closed by the window manager: minimized, still in the taskbar.
    e2e::key("alt+F4");
    ASSERT_TRUE(becomes(window, "minimized")) << seenAs(window) << "\n" << program->output();
    EXPECT_EQ(e2e::run("xprop -id " + window + " _NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos);
    // Back from the taskbar (the window manager's activation), then taken away by the shortcut:
    // minimized again.
    ASSERT_TRUE(e2e::activate(window));
    ASSERT_TRUE(becomes(window, "shown"));
    pressShortcut();
    ASSERT_TRUE(becomes(window, "minimized")) << seenAs(window);
    pressShortcut();
    ASSERT_TRUE(becomes(window, "shown")) << seenAs(window);
    ASSERT_TRUE(e2e::eventually([&] { return e2e::activeWindow() == window; }));
    EXPECT_EQ(program->stop(), 0) << program->output();
}

// Tray-only mode (no taskbar entry) with no tray host to show the item: the window keeps its
// taskbar entry, the only way back to it once it is minimized.
TEST_F(WindowReachability, TrayOnlyModeWithoutATrayHostKeepsTheTaskbarEntry) {
    platform::PropertyList settings = platform::PropertyList::dictionary();
    settings.set("showDockIcon", false);
    settings.set("showMenuBarIcon", true);
    home.writeSettings(settings);
    launch();
    e2e::key("alt+F4");
    ASSERT_TRUE(becomes(window, "minimized")) << seenAs(window);
    EXPECT_EQ(e2e::run("xprop -id " + window + " _NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos);
    EXPECT_EQ(program->stop(), 0) << program->output();
}

// Started at login in a session without a tray host (a stock GNOME session): the window waits
// minimized, in the taskbar. The login item starting the program again leaves it there; the
// user's own start brings it.
TEST_F(WindowReachability, StartedAtLoginWithoutATrayTheWindowWaitsInTheTaskbar) {
    launchAtLogin();
    ASSERT_TRUE(program->waitForOutput("Started at login with no tray to show the program", 60)) << program->output();
    window = mainWindowOf(program->pid());
    ASSERT_FALSE(window.empty()) << program->output();
    ASSERT_TRUE(becomes(window, "minimized")) << seenAs(window) << "\n" << program->output();
    EXPECT_EQ(e2e::run("xprop -id " + window + " _NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos);

    EXPECT_EQ(startAgain({"-launchedAtLogin"}), 0);
    ASSERT_TRUE(programAnswers());
    EXPECT_EQ(seenAs(window), "minimized");
    EXPECT_EQ(startAgain({}), 0);
    EXPECT_TRUE(becomes(window, "shown")) << seenAs(window);
    EXPECT_EQ(program->stop(), 0) << program->output();
}

// Started at login where a tray shows the program: nothing on screen until the tray icon is
// clicked. Each click shows the window or takes it away again, and so does the item's menu entry.
// When the tray ends the window waits in the taskbar; the tray starting anew takes it again, and
// the item still answers there.
TEST_F(WindowReachability, StartedAtLoginWithATrayTheWindowStaysHiddenAndATrayClickTogglesIt) {
    auto tray = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(tray);
    launchAtLogin();
    ASSERT_TRUE(program->waitForOutput("Started at login: the main window stays hidden", 60)) << program->output();
    EXPECT_TRUE(reachableWindowsOf(program->pid()).empty());
    auto item = trayItem(*tray);
    ASSERT_TRUE(item) << program->output();

    ASSERT_TRUE(item->call("Activate"));
    window = e2e::waitForWindow("Parlivo");
    ASSERT_FALSE(window.empty()) << program->output();
    ASSERT_TRUE(e2e::eventually([&] { return e2e::activeWindow() == window; })) << "not in front";
    ASSERT_TRUE(item->call("Activate"));
    ASSERT_TRUE(becomes(window, "gone")) << seenAs(window);
    ASSERT_TRUE(item->call("Activate"));
    ASSERT_TRUE(becomes(window, "shown")) << seenAs(window);
    ASSERT_TRUE(e2e::eventually([&] { return e2e::activeWindow() == window; })) << "not in front";

    ASSERT_TRUE(item->properties());
    auto menu = item->menu();
    ASSERT_TRUE(menu && !menu->empty());
    EXPECT_EQ(item->menuEvent(menu->front().id), "");
    ASSERT_TRUE(becomes(window, "gone")) << seenAs(window);

    item.reset();
    tray.reset();  // the panel ends
    ASSERT_TRUE(becomes(window, "minimized")) << seenAs(window) << "\n" << program->output();
    tray = FakeStatusNotifierWatcher::start();  // and starts again
    ASSERT_TRUE(tray);
    item = trayItem(*tray);
    ASSERT_TRUE(item) << program->output();
    ASSERT_TRUE(becomes(window, "gone")) << seenAs(window);
    ASSERT_TRUE(item->call("Activate"));
    ASSERT_TRUE(becomes(window, "shown")) << seenAs(window);
    EXPECT_EQ(program->stop(), 0) << program->output();
}

// The panel starts a moment after the program (an order a login may take): the window the start
// left minimized goes out of sight into the tray, and the tray brings it back on screen.
TEST_F(WindowReachability, ATrayThatComesAfterAStartAtLoginTakesTheWindow) {
    launchAtLogin();
    ASSERT_TRUE(program->waitForOutput("Started at login with no tray to show the program", 60)) << program->output();
    window = mainWindowOf(program->pid());
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(becomes(window, "minimized")) << seenAs(window);

    auto tray = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(tray);
    auto item = trayItem(*tray);
    ASSERT_TRUE(item);
    ASSERT_TRUE(becomes(window, "gone")) << seenAs(window) << "\n" << program->output();
    ASSERT_TRUE(item->call("Activate"));
    ASSERT_TRUE(becomes(window, "shown")) << seenAs(window);
    EXPECT_EQ(program->stop(), 0) << program->output();
}
