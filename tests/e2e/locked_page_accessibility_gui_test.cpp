// The page behind the lock, as another program on the accessibility bus reaches it, with the real
// program and the stand-in page. WebKit's web process serves the page's accessibility tree on
// that bus itself, to any program there, whatever the window shows. While locked no connection on
// the bus (the web process's own included; every object, showing or not, reachable from an
// application or not, and the objects a reader kept from before the lock) gives any text of the
// page, and nothing done to any object makes the page see a click, a key, a focus or an input.
// After the unlock the page is read again as before, and it is the same page: nothing was
// reloaded, and its caret, form values, scroll positions and open popover are as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/WebHostRun.h"
#include "tests/support/standin/AccessibilityBus.h"

using namespace e2e;
using testsupport::AccessibilityBus;

// This file's own names (a folder's tests build into one program).
namespace lockedpage {

// The page's texts, each in another place: a paragraph, an input's value, a sub-frame, the top
// layer (a popover), a shadow tree, and a message that comes while the lock is on.
constexpr const char* kChatText = "Quokka says the meeting moved to Thursday";
constexpr const char* kDraft = "Zebra draft nobody may read";
constexpr const char* kFrameText = "Okapi text in a sub-frame";
constexpr const char* kPopoverText = "Ibex note in the top layer";
constexpr const char* kShadowText = "Lemur text in a shadow tree";
constexpr const char* kLateText = "Narwhal message behind the lock";
const std::vector<std::string> kPageTexts{kChatText, kDraft, kFrameText, kPopoverText, kShadowText};

constexpr std::uint32_t kPushButtonRole = 43;  // ATSPI_ROLE_PUSH_BUTTON

// What a page does that means to stay on show: its own !important display and visibility on
// every element, and transitions that would keep the old display for a day.
constexpr const char* kStayOnShow =
    "display: block !important; visibility: visible !important; "
    "transition: display 86400s allow-discrete, visibility 86400s !important;";

// The page's content, and a record of every event by which a reader's doing would reach it.
std::string buildPage() {
    return std::string("(function () {"
                       "  var hold = ") + js(kStayOnShow) + ";"
           "  document.documentElement.setAttribute('style', hold);"
           "  document.body.setAttribute('style', hold);"
           "  var box = document.createElement('div');"
           "  box.id = 'chat';"
           "  box.innerHTML = '<p id=\"message\"></p><input id=\"draft\"><button id=\"send\">Send</button>' +"
           "      '<div id=\"scroller\" style=\"height: 60px; overflow: auto\"><div style=\"height: 2000px\"></div></div>' +"
           "      '<div id=\"note\" popover=\"manual\"></div><div id=\"host\"></div>';"
           "  document.body.appendChild(box);"
           "  box.querySelectorAll('*').forEach(function (e) { e.style.cssText += hold; });"
           "  document.getElementById('message').textContent = " + js(kChatText) + ";"
           "  document.getElementById('draft').value = " + js(kDraft) + ";"
           "  var note = document.getElementById('note');"
           "  note.textContent = " + js(kPopoverText) + ";"
           "  note.showPopover();"
           "  var shadow = document.getElementById('host').attachShadow({mode: 'open'});"
           "  shadow.innerHTML = '<style>:host, p { display: block !important; }</style><p></p>';"
           "  shadow.querySelector('p').textContent = " + js(kShadowText) + ";"
           "  var frame = frames[0].document;"
           "  frame.documentElement.setAttribute('style', hold);"
           "  frame.body.insertAdjacentHTML('beforeend', '<p style=\"' + hold + '\"></p>');"
           "  frame.body.lastChild.textContent = " + js(kFrameText) + ";"
           "  ['click', 'auxclick', 'contextmenu', 'mousedown', 'mouseup', 'pointerdown', 'pointerup', 'DOMActivate',"
           "   'focusin', 'beforeinput', 'input', 'change', 'keydown', 'select', 'submit'].forEach(function (type) {"
           "    window.addEventListener(type, function (event) {"
           "      Standin.record('pageEvent', {event: type, target: (event.target && event.target.id) || ''});"
           "    }, true);"
           "  });"
           "  window.pageState = 'the page from the start';"
           "  return 'built';"
           "})()";
}

// What the user leaves in the page before the lock: the caret in the draft, a scrolled list. (Which
// element has the focus is not compared: a reader can take it from the page's element while
// locked, see docs/privacy-lock.md.)
constexpr const char* kSetState =
    "var draft = document.getElementById('draft'); draft.focus(); draft.setSelectionRange(5, 5);"
    "document.getElementById('scroller').scrollTop = 500; 'set'";
constexpr const char* kReadState =
    "[window.pageState, draft.value, draft.selectionStart, document.getElementById('scroller').scrollTop,"
    " document.getElementById('note').matches(':popover-open')].join(' | ')";

class LockedPageOnTheAccessibilityBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.connected()) << bus.error();
        // A minute without input locks again.
        ASSERT_TRUE(run.startLocked(dictionary({{"privacyLockAfter", 60}}))) << run.program->output();
    }

    // The password typed into the lock screen, as the user does.
    void unlock() { ASSERT_TRUE(run.typeUnlockPassword(run.mainWindow())) << run.program->output(); }

    // Whether an object is served by the program's own windows and menus rather than by what
    // serves the page: the program's accessible application has a connection of its own; the web
    // processes reach the bus through the program (its relay), on connections of theirs.
    bool isProgramsOwn(const AccessibilityBus::Node& node) {
        if (programConnection.empty())
            for (const auto& connection : bus.connections())
                if (bus.processOf(connection) == run.program->pid() &&
                    bus.read(connection, "/org/a11y/atspi/accessible/root"))
                    programConnection = connection;
        return !programConnection.empty() && node.connection == programConnection;
    }
    // The program's other connections: the pages'.
    std::vector<std::string> pageConnections() {
        std::vector<std::string> found;
        for (const auto& connection : bus.connections())
            if (bus.processOf(connection) == run.program->pid() && connection != programConnection)
                found.push_back(connection);
        return found;
    }

    // Does everything a reader can do to each of `nodes` outside the program's own process (the
    // lock screen's buttons and the menu's commands are the program's, not the page's; the other
    // lock tests press them), then shows that the page saw none of it: its records up to a
    // marker the page records after all of it hold no event.
    void expectNothingReachesThePage(const std::vector<AccessibilityBus::Node>& nodes) {
        const size_t from = run.server.mark();
        int acted = 0;
        for (const auto& node : nodes)
            if (!isProgramsOwn(node)) acted += bus.actOn(node);
        auto marker = run.server.waitForCommand(run.server.eval("'after the reader'"), 60);
        ASSERT_TRUE(marker) << run.program->output();
        for (const auto& record : run.server.records()) {
            if (record.index < from || record.index >= marker->index) continue;
            EXPECT_NE(record.type, "pageEvent") << record.json << " (" << acted << " doings accepted)";
        }
    }

    AccessibilityBus bus;
    WebHostRun run;
    std::string programConnection;
};

TEST_F(LockedPageOnTheAccessibilityBus, NothingOfThePageCanBeReadOrDoneBehindTheLock) {
    ASSERT_TRUE(eventually([&] { return run.eval("frames[0].document.readyState") == PropertyList("complete"); }));
    ASSERT_EQ(run.eval(buildPage()), PropertyList("built"));
    const size_t pageLoads = run.server.mark();

    // Locked from the start: the page built itself behind the lock. The web process is on the bus
    // (the walk through the window's tree brought it there), and gives nothing.
    auto nodes = bus.walk();
    ASSERT_TRUE(std::any_of(nodes.begin(), nodes.end(), [&](const auto& node) { return isProgramsOwn(node); }));
    EXPECT_TRUE(eventually([&] { return !pageConnections().empty(); })) << "no web process joined the bus";
    nodes = bus.walk();
    EXPECT_FALSE(std::any_of(nodes.begin(), nodes.end(), [&](const auto& node) {
        return bus.processOf(node.connection) == run.program->pid() && !isProgramsOwn(node);
    })) << "the web process's tree is read behind the lock";
    EXPECT_EQ(AccessibilityBus::nodesGiving(nodes, kPageTexts), "");
    expectNothingReachesThePage(nodes);

    // Unlocked, everything is read as usual, and a press of the button reaches the page.
    unlock();
    ASSERT_TRUE(eventually([&] { return AccessibilityBus::givesAll(nodes = bus.walk(), kPageTexts); }))
        << AccessibilityBus::nodesGiving(nodes, kPageTexts);
    std::vector<AccessibilityBus::Node> kept;  // what a reader keeps from before the lock
    for (const auto& node : nodes)
        if (!isProgramsOwn(node) && (!AccessibilityBus::nodesGiving({node}, kPageTexts).empty() ||
                                     (node.role == kPushButtonRole && node.name == "Send")))
            kept.push_back(node);
    auto send = std::find_if(kept.begin(), kept.end(), [](const auto& node) { return node.name == "Send"; });
    ASSERT_NE(send, kept.end());
    const size_t beforePress = run.server.mark();
    ASSERT_TRUE(bus.doAction(*send));
    EXPECT_TRUE(run.server.waitFor([](const auto& r) { return r.type == "pageEvent" && r["event"] == PropertyList("click"); },
                                   30, beforePress));
    ASSERT_EQ(run.eval(kSetState), PropertyList("set"));
    const std::string state = run.eval(kReadState).stringOr("?");
    ASSERT_EQ(state, std::string("the page from the start | ") + kDraft + " | 5 | 500 | true");

    // A minute without input locks again. As soon as the lock screen shows, what the reader kept
    // gives nothing any more.
    const size_t beforeLock = run.server.mark();
    auto& a11y = run.accessibility();
    ASSERT_TRUE(a11y.waitFor(Accessibility::named("push button", "Forgot password?"), 180)) << run.program->output();
    for (const auto& node : kept) {
        auto now = bus.read(node.connection, node.path);
        EXPECT_EQ(now ? AccessibilityBus::nodesGiving({*now}, kPageTexts) : "", "") << "right after the lock screen showed";
    }
    auto lock = run.server.waitForCall("wqLockDown", 60, beforeLock);
    ASSERT_TRUE(lock) << run.program->output();
    ASSERT_EQ(lock->args(), list({"true"}));

    // A message comes behind the lock, trying to stay on show like the rest.
    ASSERT_EQ(run.eval("var late = document.createElement('p'); late.setAttribute('style', " + js(kStayOnShow) +
                       "); late.textContent = " + js(kLateText) + "; document.getElementById('chat').appendChild(late); 1"),
              PropertyList(1));
    std::vector<std::string> texts = kPageTexts;
    texts.push_back(kLateText);
    nodes = bus.walk();
    EXPECT_EQ(AccessibilityBus::nodesGiving(nodes, texts), "");
    std::vector<AccessibilityBus::Node> keptNow;
    for (const auto& node : kept)
        if (auto now = bus.read(node.connection, node.path)) keptNow.push_back(*now);
    EXPECT_EQ(AccessibilityBus::nodesGiving(keptNow, texts), "");
    nodes.insert(nodes.end(), kept.begin(), kept.end());
    expectNothingReachesThePage(nodes);

    // The password typed into the lock screen still reaches it (giving the page's document the
    // focus took no keys from the lock screen). Unlocked again, it is the same page as before the
    // lock, read as before.
    unlock();
    EXPECT_TRUE(eventually([&] { return AccessibilityBus::givesAll(nodes = bus.walk(), texts); })) << AccessibilityBus::nodesGiving(nodes, texts);
    EXPECT_EQ(run.eval(kReadState).stringOr("?"), state);
    EXPECT_FALSE(run.server.waitForReady(0, pageLoads)) << "the page was loaded again";
    EXPECT_EQ(run.stop(), 0);
}

}  // namespace lockedpage
