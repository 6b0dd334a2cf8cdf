// What WebKit shows for the page outside it (the page's own file input's panel, a <select>'s list,
// the context menu, the colour chooser) and the camera, when the idle lock comes: with the real
// program and the stand-in page each is opened, the user leaves the machine (the test shortens
// the idle time), and once the lock is on it is gone, as by Cancel, Escape or back: nothing
// chosen, set or sent. After the right password it opens again. And the page's window.print()
// is refused, locked or not.
#include "tests/e2e/LockedWindows.h"

using lockedwindows::LockedWindows;
using lockedwindows::dialogTitled;
using lockedwindows::isButton;
using lockedwindows::kClosed;
using namespace e2e;

TEST_F(LockedWindows, EachPageWindowAndTheCameraCloseWhenTheIdleLockComesAndOpenAgainAfter) {
    auto cameraControls = [](const Accessibility::Element& e) {
        return isButton(e, "Record Video") || isButton(e, "Take Photo") || isButton(e, "Stop Recording");
    };
    auto cameraBack = [](LockedWindows& t) {
        auto& a11y = t.run.accessibility();
        // Back from the editor goes to the camera, back from the camera leaves it.
        while (a11y.waitFor([](const auto& e) { return isButton(e, "Back"); }, 5)) {
            a11y.press("Back");
            if (a11y.waitUntilGone([](const auto& e) { return isButton(e, "Back") || isButton(e, "Send"); }, 10)) break;
        }
    };
    runCases({
        {"the open panel of the page's own file input", std::string(kClosed) + "open panel", false,
         [](LockedWindows& t) {
             // A file input over the whole page, clicked as the user does (a page cannot open it
             // without the user's click).
             t.run.eval(
                 "if (!window.lockedInput) { var i = document.createElement('input'); i.type = 'file';"
                 " i.style = 'position:fixed;left:0;top:0;width:100vw;height:100vh;opacity:0.01;z-index:99999';"
                 " i.onchange = function () { Standin.record('chosen', {tag: 'input', count: i.files.length}); };"
                 " i.addEventListener('cancel', function () { Standin.record('cancelled', {tag: 'input'}); });"
                 " document.body.appendChild(i); window.lockedInput = i; } 1");
             ASSERT_TRUE(t.run.clickPage());
         },
         dialogTitled("Open"),
         [](LockedWindows& t, size_t from, size_t) {
             EXPECT_TRUE(t.pageRecord("cancelled", "input", from)) << "the input hears the cancel";
             EXPECT_FALSE(t.pageRecord("chosen", "input", from, 0));
         },
         [](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             ASSERT_TRUE(a11y.press("Cancel", "Open")) << a11y.describe();
             t.run.eval("window.lockedInput.remove(), 1");
         }},
        {"the list of the page's <select>", std::string(kClosed) + "option list", false,
         [](LockedWindows& t) {
             t.run.eval(
                 "if (!window.pick) { var s = document.createElement('select');"
                 " s.style = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:99999';"
                 " ['Anna Berger', 'Bruno Costa'].forEach(function (n) { s.add(new Option(n)); });"
                 " document.body.appendChild(s); window.pick = s; } 1");
             ASSERT_TRUE(t.run.clickPage());
         },
         [](const Accessibility::Element& e) {
             return e.showing && e.role.find("menu item") != std::string::npos && e.name == "Bruno Costa";
         },
         [](LockedWindows& t, size_t, size_t) {
             EXPECT_EQ(t.run.eval("window.pick.value"), PropertyList("Anna Berger"));
         },
         [](LockedWindows& t) {
             // The list works after the release: the choice reaches the page.
             auto& a11y = t.run.accessibility();
             ASSERT_TRUE(a11y.activate([](const auto& e) {
                 return e.showing && e.role.find("menu item") != std::string::npos && e.name == "Bruno Costa";
             })) << a11y.describe();
             EXPECT_TRUE(e2e::eventually([&] { return t.run.eval("window.pick.value") == PropertyList("Bruno Costa"); }));
             t.run.eval("window.pick.remove(), 1");
         }},
        {"the page's context menu", std::string(kClosed) + "context menu", false,
         [](LockedWindows& t) { t.run.run("xdotool mousemove --window " + t.window + " 500 450 click 3"); },
         [](const Accessibility::Element& e) { return e.showing && e.role == "menu item" && e.name == "Reload"; },
         [](LockedWindows&, size_t, size_t) {}, [](LockedWindows& t) { t.run.run("xdotool key Escape"); }},
        {"the colour chooser of the page's <input type=color>", std::string(kClosed) + "colour chooser", false,
         [](LockedWindows& t) {
             t.run.eval(
                 "if (!window.paint) { var c = document.createElement('input'); c.type = 'color'; c.value = '#102030';"
                 " c.style = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:99999';"
                 " document.body.appendChild(c); window.paint = c; } 1");
             ASSERT_TRUE(t.run.clickPage());
         },
         dialogTitled("Select Color"),
         [](LockedWindows& t, size_t, size_t) { EXPECT_EQ(t.run.eval("window.paint.value"), PropertyList("#102030")); },
         [](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             ASSERT_TRUE(a11y.press("Cancel", "Select Color")) << a11y.describe();
             t.run.eval("window.paint.remove(), 1");
         }},
        {"the camera", std::string(kClosed) + "camera", false,
         [](LockedWindows& t) {
             const size_t line = t.outputMark();
             t.run.server.post("WQWebMediaHandler", dictionary({{"action", "startCamera"}, {"id", "camera"}}));
             ASSERT_TRUE(t.logged(line, "WQMediaViewController ===> Camera running", 60)) << t.run.program->output();
         },
         cameraControls, nothingSent, cameraBack},
        {"the photo editor", std::string(kClosed) + "camera", false,
         [cameraControls](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             t.run.server.post("WQWebMediaHandler", dictionary({{"action", "startCamera"}, {"id", "photo"}}));
             ASSERT_TRUE(a11y.waitFor(cameraControls, 60)) << a11y.describe();
             if (a11y.waitFor([](const auto& e) { return isButton(e, "Record Video"); }, 0)) {
                 ASSERT_TRUE(a11y.activate(
                     [](const auto& e) { return e.showing && e.role == "check box" && e.name == "Photo Mode"; }, 30));
             }
             t.nudge();
             ASSERT_TRUE(a11y.activate([](const auto& e) { return isButton(e, "Take Photo"); }, 60)) << a11y.describe();
         },
         [](const Accessibility::Element& e) { return isButton(e, "Send"); }, nothingSent, cameraBack},
    });
    EXPECT_EQ(run.stop(), 0) << run.program->output();
}

// The page's window.print(), behind the lock and in front of it: no dialog comes (WebKit's own
// print dialog showed over the lock screen, ready to print the chats to a file), nothing is
// printed, and the program says so in its debug lines.
TEST_F(LockedWindows, ThePagesPrintRequestIsRefusedLockedOrNot) {
    auto windows = [&] { return run.run("xdotool search --onlyvisible --pid " + std::to_string(run.program->pid())); };
    const std::string before = windows();
    size_t line = outputMark();
    EXPECT_EQ(run.eval("window.print(), 'after print'"), PropertyList("after print"));
    EXPECT_TRUE(logged(line, "PageLoader ===> The page asked to print: refused")) << run.program->output();
    run.roundTrip();
    EXPECT_EQ(windows(), before);

    const size_t from = run.server.mark();
    ASSERT_TRUE(lockNow(from)) << run.program->output();
    line = outputMark();
    EXPECT_EQ(run.eval("window.print(), 'after print'"), PropertyList("after print"));
    EXPECT_TRUE(logged(line, "PageLoader ===> The page asked to print: refused")) << run.program->output();
    run.roundTrip();
    EXPECT_EQ(windows(), before);
    EXPECT_FALSE(run.accessibility().waitFor(dialogTitled("Print"), 0)) << run.accessibility().describe();
    // Nothing printed to a file either (GTK's print-to-file writes into the home or the working folder).
    for (const auto& root : {run.home.root(), std::filesystem::current_path()})
        for (const auto& name : {"output.pdf", "output.ps", "output.svg"})
            EXPECT_FALSE(std::filesystem::exists(root / name)) << root / name;
    EXPECT_EQ(run.stop(), 0) << run.program->output();
}

// Text selected in the page is the display's primary selection, which any program pastes with a
// middle click. Once the lock is on, the page's text is no longer there, nor is what the page
// selects behind the lock; the page's selection itself is kept for the release.
// WebKit keeps its context menu alive for a while after it closed, and a reader on the
// accessibility bus that kept its items can still activate them, shown or not: behind the lock,
// none of them acts (its Reload reloaded the page behind the lock).
TEST_F(LockedWindows, AMenuOfThePageClosedBeforeTheLockDoesNothingBehindIt) {
    auto& a11y = run.accessibility();
    auto reload = [](const Accessibility::Element& e) { return e.showing && e.role == "menu item" && e.name == "Reload"; };
    nudge();
    run.run("xdotool mousemove --window " + window + " 500 450 click 3");
    ASSERT_TRUE(a11y.waitFor(reload)) << a11y.describe();
    std::optional<Accessibility::Element> kept;
    for (const auto& e : a11y.elements())
        if (reload(e)) kept = e;
    ASSERT_TRUE(kept);
    run.run("xdotool key Escape");
    ASSERT_TRUE(a11y.waitUntilGone(reload)) << a11y.describe();

    const size_t from = run.server.mark();
    ASSERT_TRUE(lockNow(from)) << run.program->output();
    Accessibility::activate(*kept);
    run.roundTrip();
    EXPECT_FALSE(run.server.waitForEvent("didStartup", 0, from)) << "the page was reloaded behind the lock";

    unlock();
    EXPECT_FALSE(run.server.waitForEvent("didStartup", 0, from)) << "the page was reloaded at the release";
    EXPECT_EQ(run.stop(), 0) << run.program->output();
}

TEST_F(LockedWindows, TheTextSelectedInThePageLeavesThePrimarySelectionWithTheLock) {
    // This process reads the selection through GTK, unseen on the accessibility bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    auto primary = [] { return clipboardText(GDK_SELECTION_PRIMARY).value_or(""); };
    auto select = [&](const std::string& text) {
        run.eval("var p = document.createElement('p'); p.textContent = " + js(text) +
                 "; document.body.appendChild(p); var r = document.createRange(); r.selectNodeContents(p);"
                 " getSelection().removeAllRanges(); getSelection().addRange(r); 1");
        run.roundTrip();
    };
    select("Anna Berger: see you at 8");
    ASSERT_TRUE(eventually([&] { return primary() == "Anna Berger: see you at 8"; })) << "the page's text is not selected";
    unsetenv("NO_AT_BRIDGE");

    ASSERT_TRUE(lockNow(run.server.mark())) << run.program->output();
    EXPECT_EQ(primary().find("Anna"), std::string::npos) << primary();
    select("Bruno Costa: the keys are under the mat");
    EXPECT_EQ(primary().find("Bruno"), std::string::npos) << primary();

    unlock();
    EXPECT_EQ(run.eval("String(getSelection())"), PropertyList("Bruno Costa: the keys are under the mat"));
    EXPECT_EQ(run.stop(), 0) << run.program->output();
}

// The user records a video, speaking into the camera without touching the keyboard or the mouse,
// for longer than the idle time: the idle lock waits (it would close the camera and the recording
// with it), the video reaches the page, and afterwards the idle lock comes as before.
TEST_F(LockedWindows, AVideoBeingRecordedHoldsOffTheIdleLock) {
    auto& a11y = run.accessibility();
    const size_t from = run.server.mark();
    size_t line = outputMark();
    nudge();
    run.server.post("WQWebMediaHandler", dictionary({{"action", "startCamera"}, {"id", "video"}}));
    ASSERT_TRUE(logged(line, "WQMediaViewController ===> Camera running", 60)) << run.program->output();
    line = outputMark();
    ASSERT_TRUE(a11y.activate([](const auto& e) { return isButton(e, "Record Video"); }, 60)) << a11y.describe();
    ASSERT_TRUE(logged(line, "Did start recording", 60)) << run.program->output();
    // Longer than the idle time by the idle timer's own count (a tick a second).
    line = outputMark();
    int ticks = 0;
    for (; ticks < lockAfter + 2; ++ticks) {
        const long at = lineAfter(*run.program, line, "WQIdleTimer ===> Tick", 30);
        if (at < 0) break;  // the timer stopped: the lock came
        line = size_t(at) + 1;
    }
    ASSERT_TRUE(run.calls("wqLockDown", from).empty()) << "the lock came while recording\n" << run.program->output();
    ASSERT_EQ(ticks, lockAfter + 2) << run.program->output();
    const size_t stopped = run.server.mark();
    ASSERT_TRUE(a11y.activate([](const auto& e) { return isButton(e, "Stop Recording"); }, 30)) << a11y.describe();
    const auto video = run.server.waitForCall("wqOpenFileURLsWithID", 60, from);
    ASSERT_TRUE(video) << run.program->output();
    EXPECT_EQ(video->args()[0].stringOr(), "video");

    // The idle time counts again from the last click, whether or not the page has the video yet.
    ASSERT_TRUE(idleLock(stopped)) << run.program->output();
    EXPECT_EQ(run.stop(), 0) << run.program->output();
}
