// Start-up variants of the application delegate, each with its own recording host.
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include "tests/support/RunLoop.h"
#include "tests/app/ShellFakes.h"
#include "kit/WQLaunchAtLoginManager.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Keys.h"
#include "app/settings/Trellik.h"
#include "app/shell/TrellikParts.h"
#include "tests/support/StandardDefaults.h"

using namespace parlivo;
using namespace testsupport;

namespace {

using testsupport::setBool;

// The objects the shell makes around the program's settings model, as long as the process.
SettingsModelParts& model() {
    static auto* parts = new SettingsModelParts(Trellik::shared());
    return *parts;
}

class AppDelegateLaunchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Gtk::Main::init_gtkmm_internals(); }
};

}  // namespace

TEST_F(AppDelegateLaunchTest, AControllerSetBeforeLaunchIsKeptAndNotShown) {
    FakeHost other;
    auto second = AppDelegate::create(other, model());
    auto existing = std::make_shared<FakeMainController>();
    second->setMainWindowController(existing);
    second->applicationDidFinishLaunching();
    EXPECT_EQ(other.instantiated, 0);
    EXPECT_EQ(existing->shown, 0);
    EXPECT_EQ(second->mainMenu().visualizationStyleMenu->items().size(), 4u);  // the menus were still made
}

TEST_F(AppDelegateLaunchTest, TrayOnlyModeShowsTheWindowOneTurnLater) {
    setBool(keys::showDockIcon, false);
    FakeHost other;
    auto second = AppDelegate::create(other, model());
    second->applicationDidFinishLaunching();
    setBool(keys::showDockIcon, true);
    EXPECT_EQ(other.controller->shown, 0);
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return other.controller->shown == 1; }, 2.0));
}


TEST_F(AppDelegateLaunchTest, ADelegateLetGoBeforeTheTrayOnlyShowIsNotKeptAliveToShowIt) {
    setBool(keys::showDockIcon, false);
    FakeHost other;
    auto second = AppDelegate::create(other, model());
    second->applicationDidFinishLaunching();
    setBool(keys::showDockIcon, true);
    auto controller = other.controller;
    std::weak_ptr<AppDelegate> watched = second;
    second.reset();
    EXPECT_TRUE(watched.expired()) << "the delayed show holds the delegate";
    // The show waits for the launch to be known, then for one more turn: past both, nothing.
    bool known = false;
    tovak::WQLaunchAtLoginManager::shared().whenLaunchIsKnown([&] { known = true; });
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return known; }));
    ASSERT_TRUE(testsupport::runLoopPastTimer(0.3));
    EXPECT_EQ(controller->shown, 0);
}

// "Start hidden": the window stays out of sight as at login; with no tray to bring it back (none
// here), it waits minimized in the taskbar instead of hidden.
TEST_F(AppDelegateLaunchTest, StartHiddenKeepsTheWindowBackAsAtLogin) {
    setBool(keys::startHidden, true);
    FakeHost other;
    auto second = AppDelegate::create(other, model());
    second->applicationDidFinishLaunching();
    EXPECT_TRUE(testsupport::runLoopUntil([&] { return other.controller->minimized == 1; }));
    EXPECT_EQ(other.controller->shown, 0);
    setBool(keys::startHidden, false);
}
