// The lock as another program on the accessibility bus meets it, with the real program, the
// stand-in page and a tray host: the lock on the user's command (the shortcut, the File menu, the
// tray's menu) takes away everything of the window but the lock screen and everything the web
// process serves, however the page is built (the options of its lists, its canvas's fallback
// content, what it adds while locked) and however busy it keeps its process. Each time a fresh
// walk of the whole bus finds no text of the page or of the window's notes, and a reader's doing
// on everything it kept from before the lock reaches nothing: the page records no event up to a
// marker it records after all of it. After the unlock all of it is there again.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/WebHostRun.h"
#include "tests/support/FakeStatusNotifierWatcher.h"
#include "tests/support/standin/AccessibilityBus.h"

using namespace e2e;
using testsupport::AccessibilityBus;

namespace lockedwholewindow {

// Texts of the page, each in a place WebKit keeps objects for when it has no box of its own: the
// options of a list box and of a drop-down list, a canvas's fallback content, and a paragraph.
constexpr const char* kListOption = "Okapi option in a list box";
constexpr const char* kDropDownOption = "Ibex option of a drop-down list";
constexpr const char* kFallbackText = "Lemur text in a canvas";
constexpr const char* kFallbackButton = "Tapir button in a canvas";
constexpr const char* kParagraph = "Quokka says the meeting moved to Thursday";
constexpr const char* kLateOption = "Narwhal option added behind the lock";
const std::vector<std::string> kPageTexts{kListOption, kDropDownOption, kFallbackText, kFallbackButton, kParagraph};
// The window's own note (the launch-at-login reminder), and what its buttons say.
constexpr const char* kReminder = "automatically when you log in";
const std::vector<std::string> kReminderButtons{"Yes, please", "No, thank you", "Remind me later"};

constexpr std::uint32_t kPushButtonRole = 43;  // ATSPI_ROLE_PUSH_BUTTON

std::string buildPage() {
    return std::string("(function () {"
                       "  var box = document.createElement('div');"
                       "  box.innerHTML = '<p id=\"message\"></p>' +"
                       "      '<select id=\"list\" size=\"3\"><option></option><option>two</option></select>' +"
                       "      '<select id=\"choice\"><option>first</option><option></option></select>' +"
                       "      '<canvas id=\"drawing\" width=\"40\" height=\"40\"><p></p><button id=\"inner\"></button></canvas>';"
                       "  document.body.appendChild(box);"
                       "  document.getElementById('message').textContent = ") + js(kParagraph) + ";"
           "  document.querySelector('#list option').textContent = " + js(kListOption) + ";"
           "  document.querySelectorAll('#choice option')[1].textContent = " + js(kDropDownOption) + ";"
           "  document.querySelector('#drawing p').textContent = " + js(kFallbackText) + ";"
           "  document.getElementById('inner').textContent = " + js(kFallbackButton) + ";"
           "  ['click', 'mousedown', 'mouseup', 'pointerdown', 'DOMActivate', 'focusin', 'input', 'change', 'keydown',"
           "   'select'].forEach(function (type) {"
           "    window.addEventListener(type, function (event) {"
           "      Standin.record('pageEvent', {event: type, target: (event.target && event.target.id) || ''});"
           "    }, true);"
           "  });"
           "  return 'built';"
           "})()";
}

class LockedWholeWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.connected()) << bus.error();
        tray = testsupport::FakeStatusNotifierWatcher::start();
        ASSERT_TRUE(tray);
        windowManager = startWindowManager();
        ASSERT_TRUE(windowManager) << "openbox did not start";
        // Locked from the start; the reminder to launch at login is waiting for the page.
        ASSERT_TRUE(run.startLocked(dictionary({{"privacyLockAfter", 3600}}))) << run.program->output();
        window = run.mainWindow();
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(activate(window));
        unlock();
    }

    void unlock() { ASSERT_TRUE(run.typeUnlockPassword(window)) << run.program->output(); }

    // The program's own windows are served by one connection: the one that serves its accessible
    // application. The page's objects come from the web process, through the program's relay.
    std::string programConnection(const std::vector<AccessibilityBus::Node>& nodes) {
        for (const auto& node : nodes)
            if (node.path == "/org/a11y/atspi/accessible/root" && bus.processOf(node.connection) == run.program->pid())
                return node.connection;
        return "";
    }

    // Builds the page and walks the bus until it reads all of it; what a reader keeps of the page
    // then (everything that gives a text of it or can be acted on).
    std::vector<AccessibilityBus::Node> buildAndKeep() {
        EXPECT_EQ(run.eval(buildPage()), PropertyList("built"));
        std::vector<AccessibilityBus::Node> nodes;
        EXPECT_TRUE(eventually([&] { return AccessibilityBus::givesAll(nodes = bus.walk(), kPageTexts); }, 60))
            << AccessibilityBus::nodesGiving(nodes, kPageTexts);
        const std::string own = programConnection(nodes);
        EXPECT_FALSE(own.empty());
        std::vector<AccessibilityBus::Node> kept;
        for (const auto& node : nodes)
            if (node.connection != own &&
                (!AccessibilityBus::nodesGiving({node}, kPageTexts).empty() || node.actions > 0))
                kept.push_back(node);
        EXPECT_TRUE(std::any_of(kept.begin(), kept.end(), [](const auto& n) { return n.gives(kFallbackButton) && n.actions > 0; }))
            << "the canvas's button can be pressed while unlocked";
        return kept;
    }

    // Locked now: no text of the page or of the window's note anywhere on the bus, and no button of
    // the note.
    void expectNothingToRead(const std::vector<std::string>& texts) {
        const auto nodes = bus.walk();
        std::vector<std::string> all = texts;
        all.push_back(kReminder);
        EXPECT_EQ(AccessibilityBus::nodesGiving(nodes, all), "");
        for (const auto& node : nodes) {
            if (node.role == kPushButtonRole) {
                EXPECT_EQ(std::count(kReminderButtons.begin(), kReminderButtons.end(), node.name), 0) << node.describe();
            }
        }
    }

    // A reader does all it can to everything it kept; the page hears nothing of it (its records
    // up to a marker it records after all of it). `afterDoing` runs between the two.
    void expectNothingReachesThePage(const std::vector<AccessibilityBus::Node>& kept,
                                     const std::function<void()>& afterDoing = {}) {
        const size_t from = run.server.mark();
        int accepted = 0;
        for (const auto& node : kept) accepted += bus.actOn(node);
        EXPECT_EQ(accepted, 0) << "a doing on the page was accepted behind the lock";
        if (afterDoing) afterDoing();
        auto marker = run.server.waitForCommand(run.server.eval("'after the reader'"), 120);
        ASSERT_TRUE(marker) << run.program->output();
        for (const auto& record : run.server.records()) {
            if (record.index >= from && record.index < marker->index) {
                EXPECT_NE(record.type, "pageEvent") << record.json;
            }
        }
    }

    AccessibilityBus bus;
    std::unique_ptr<testsupport::FakeStatusNotifierWatcher> tray;
    std::unique_ptr<testsupport::HostedProgram> windowManager;
    WebHostRun run;
    std::string window;
};

TEST_F(LockedWholeWindow, TheShortcutLocksAndNothingOfTheWindowOrThePageIsLeftOnTheBus) {
    auto& a11y = run.accessibility();
    ASSERT_TRUE(a11y.waitFor(Accessibility::containing("label", kReminder), 60)) << a11y.describe();
    const auto kept = buildAndKeep();
    if (HasFatalFailure()) return;

    const size_t beforeLock = run.server.mark();
    ASSERT_TRUE(run.pressKeys("ctrl+shift+l"));
    auto lock = run.server.waitForCall("wqLockDown", 60, beforeLock);
    ASSERT_TRUE(lock) << run.program->output();
    ASSERT_EQ(lock->args(), list({"true"}));
    ASSERT_TRUE(a11y.waitFor(Accessibility::named("push button", "Forgot password?"))) << a11y.describe();
    expectNothingToRead(kPageTexts);

    // What the page adds while locked is not there either.
    ASSERT_EQ(run.eval("var late = document.createElement('option'); late.textContent = " + js(kLateOption) +
                       "; document.getElementById('list').appendChild(late); 1"),
              PropertyList(1));
    std::vector<std::string> texts = kPageTexts;
    texts.push_back(kLateOption);
    expectNothingToRead(texts);
    expectNothingReachesThePage(kept);

    // Unlocked, the note is back and the page is read as before, its late option too.
    unlock();
    EXPECT_TRUE(a11y.waitFor(Accessibility::containing("label", kReminder), 60)) << a11y.describe();
    std::vector<AccessibilityBus::Node> nodes;
    EXPECT_TRUE(eventually([&] { return AccessibilityBus::givesAll(nodes = bus.walk(), texts); }, 60))
        << AccessibilityBus::nodesGiving(nodes, texts);
    EXPECT_EQ(run.stop(), 0);
}

// The page holds its process across the lock: what the reader asks of it while it still does is
// answered at once (by the relay, not the page), with nothing, and nothing the reader does reaches
// the page when it is free again.
TEST_F(LockedWholeWindow, TheMenuLocksAPageThatKeepsItsProcessBusyAndNothingWaitsForIt) {
    auto& a11y = run.accessibility();
    const auto kept = buildAndKeep();
    if (HasFatalFailure()) return;
    // The menu item, found while the page is free: a walk of the window's objects also asks the
    // page's, and a held page answers none of those until the reader's time-out.
    auto lockItem = a11y.waitFor([](const Accessibility::Element& e) { return e.role == "menu item" && e.name == "Lock"; });
    ASSERT_TRUE(lockItem) << a11y.describe();

    const size_t beforeBusy = run.server.mark();
    ASSERT_EQ(run.eval("setTimeout(function () {"
                       "  window.webkit.messageHandlers.logHandler.postMessage('the page holds its process');"
                       "  Standin.holdUntilReleased('reader done');"
                       "  Standin.record('free again', {});"
                       "}, 0); 'armed'"),
              PropertyList("armed"));
    ASSERT_TRUE(run.program->waitForOutput("the page holds its process", 60)) << run.program->output();

    ASSERT_TRUE(Accessibility::activate(*lockItem));
    ASSERT_TRUE(a11y.waitFor(Accessibility::named("push button", "Forgot password?"))) << a11y.describe();
    expectNothingToRead(kPageTexts);
    expectNothingReachesThePage(kept, [&] {
        // All of it came and went while the page was still held; then it is let go.
        EXPECT_FALSE(run.server.waitFor([](const auto& r) { return r.type == "free again"; }, 0, beforeBusy))
            << "the page was free before the reader was done";
        run.server.release("reader done");
        EXPECT_TRUE(run.server.waitFor([](const auto& r) { return r.type == "free again"; }, 60, beforeBusy));
    });
    auto lock = run.server.waitForCall("wqLockDown", 60, beforeBusy);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->args(), list({"true"}));
    EXPECT_EQ(run.stop(), 0);
}

// The tray's Lock locks, and is there only while the program can be locked.
TEST_F(LockedWholeWindow, TheTrayMenuLocks) {
    ASSERT_TRUE(eventually([&] { return !tray->registrations().empty(); }, 60)) << run.program->output();
    testsupport::StatusNotifierHost host(tray->registrations().back());
    ASSERT_TRUE(host.properties());
    auto lockEntry = [&] {
        std::optional<testsupport::StatusNotifierHost::MenuItem> found;
        if (auto menu = host.menu())
            for (const auto& item : *menu)
                if (item.label == "Lock") found = item;
        return found;
    };
    ASSERT_TRUE(eventually([&] { return lockEntry() && lockEntry()->enabled; }));
    const size_t beforeLock = run.server.mark();
    EXPECT_EQ(host.menuEvent(lockEntry()->id), "");
    auto lock = run.server.waitForCall("wqLockDown", 60, beforeLock);
    ASSERT_TRUE(lock) << run.program->output();
    EXPECT_EQ(lock->args(), list({"true"}));
    EXPECT_TRUE(eventually([&] { return lockEntry() && !lockEntry()->enabled; })) << "nothing to lock while locked";
    unlock();
    EXPECT_TRUE(eventually([&] { return lockEntry() && lockEntry()->enabled; }));
    EXPECT_EQ(run.stop(), 0);
}

}  // namespace lockedwholewindow
