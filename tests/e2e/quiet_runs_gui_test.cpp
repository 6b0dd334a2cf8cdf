// The program's standard output carries its debug lines, which "-de" switches on: a run without
// it writes nothing there. Every run of the program without "-de" in the end-to-end tests is held
// to that as it ends (the harness hands this test program what each run wrote); the case below
// walks the paths that once wrote there regardless: the tray icon's click, the global shortcut,
// a second start (the launcher's reopen) and the application menu.
#include <gtest/gtest.h>

#include "tests/e2e/DesktopSession.h"
#include "tests/support/FakeStatusNotifierWatcher.h"
#include "tests/support/standin/Accessibility.h"

using testsupport::Accessibility;
using testsupport::FakeStatusNotifierWatcher;
using testsupport::HostedProgram;

namespace {

std::string text(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& line : lines) joined += line + "\n";
    return joined;
}

[[maybe_unused]] const bool everyQuietRunIsChecked = [] {
    HostedProgram::setQuietRunCheck([](const std::vector<std::string>& standardOutput) {
        EXPECT_TRUE(standardOutput.empty()) << "a run without -de wrote to standard output:\n" << text(standardOutput);
    });
    return true;
}();

}  // namespace

TEST(QuietRuns, NothingReachesStandardOutputWithoutDebugMode) {
    auto windowManager = e2e::startWindowManager();
    ASSERT_TRUE(windowManager) << "openbox did not start";
    auto tray = FakeStatusNotifierWatcher::start();
    ASSERT_TRUE(tray);
    testsupport::ProgramHome home;
    const std::string binary = PARLIVO_BIN_DIR "/parlivo-for-whatsapp";
    auto program = HostedProgram::launch({binary}, home.options({{}, {}, {}}));
    const std::string window = e2e::waitForWindow("Parlivo");
    ASSERT_FALSE(window.empty()) << program->output();
    ASSERT_TRUE(e2e::activate(window));
    ASSERT_TRUE(e2e::eventually([&] { return !tray->registrations().empty(); })) << program->output();
    testsupport::StatusNotifierHost item(tray->registrations().back());

    // The tray icon's click takes the window away and brings it back; so does the shortcut.
    ASSERT_TRUE(item.call("Activate"));
    ASSERT_TRUE(e2e::eventually([&] { return e2e::run("xdotool search --onlyvisible --name Parlivo").empty(); }));
    ASSERT_TRUE(item.call("Activate"));
    ASSERT_FALSE(e2e::waitForWindow("Parlivo").empty());
    ASSERT_TRUE(e2e::activate(window));
    e2e::key("alt+shift+w");
    ASSERT_TRUE(e2e::eventually([&] { return e2e::run("xdotool search --onlyvisible --name Parlivo").empty(); }));
    // A second start is the launcher's reopen: the window comes back.
    auto second = HostedProgram::launch({binary}, home.options({{}, {}, {}}));
    ASSERT_TRUE(second->process().waitForExit(60));
    ASSERT_FALSE(e2e::waitForWindow("Parlivo").empty());
    ASSERT_TRUE(e2e::activate(window));

    // An item of the application menu.
    Accessibility a11y(program->pid());
    ASSERT_TRUE(a11y.activate(Accessibility::named("menu", "Parlivo for WhatsApp"))) << a11y.describe();
    ASSERT_TRUE(a11y.activate(Accessibility::containing("menu item", "Check for Updates"))) << a11y.describe();
    ASSERT_TRUE(a11y.press("OK")) << a11y.describe();

    EXPECT_EQ(program->stop(), 0) << program->output();
    ASSERT_TRUE(program->process().waitForOutputEnd(30));
    EXPECT_EQ(text(program->process().standardOutput()), "");
}
