// What is on screen when the lock comes, with the real program and the stand-in page: each dialog
// of the program's own that shows the page's content or acts on it is opened, the user leaves the
// machine (the test shortens the idle time) or locks on command, and once the lock is on the
// dialog is gone, closed as by Cancel (nothing saved or granted; the page hears what it hears
// from a user who cancelled) or hidden until the release. After the right password a hidden one is back and
// a closed one opens again. What WebKit shows for the page, the camera and printing are in
// locked_page_windows.
//
// The file choosers are GTK's own, in the program, as on a desktop without a portal.
#include "tests/e2e/LockedWindows.h"

using lockedwindows::LockedWindows;
using lockedwindows::dialogTitled;
using lockedwindows::downloadAction;
using lockedwindows::fileText;
using lockedwindows::kClosed;
using lockedwindows::kHidden;
using lockedwindows::typeIntoSavePanel;
using namespace e2e;

TEST_F(LockedWindows, EachDialogIsClosedOrHiddenWhenTheIdleLockComesAndOpensAgainAfter) {
    auto replaceQuestion = [](const Accessibility::Element& e) {
        return e.showing && e.role == "label" &&
               e.name == "A file named “chat with Anna.txt” already exists. Do you want to replace it?";
    };
    runCases({
        {"the page's alert", std::string(kHidden) + "alert", true,
         [](LockedWindows& t) {
             t.run.server.post("WQAlertHandler", dictionary({{"id", 5},
                                                             {"title", "Anna Berger"},
                                                             {"message", "See you at 8 at the station"},
                                                             {"buttonTitles", list({"Reply", "Later"})}}));
         },
         Accessibility::named("label", "Anna Berger"),
         [](LockedWindows& t, size_t from, size_t) {
             t.run.roundTrip();
             EXPECT_TRUE(t.run.calls("wqAlertCenter.callback", from).empty());
         },
         [](LockedWindows& t) {
             const size_t from = t.run.server.mark();
             ASSERT_TRUE(t.run.accessibility().press("Later")) << t.run.accessibility().describe();
             auto answer = t.run.server.waitForCall("wqAlertCenter.callback", 30, from);
             ASSERT_TRUE(answer);
             EXPECT_EQ(answer->args(), list({5, 1}));
         }},
        {"the microphone question", std::string(kClosed) + "permission question", false,
         [](LockedWindows& t) {
             // Asked on the user's click, as a chat's microphone button does.
             t.run.eval(
                 "if (!window.askButton) { var b = document.createElement('button');"
                 " b.style = 'position:fixed;left:0;top:0;width:100vw;height:100vh;opacity:0.01;z-index:99999';"
                 " b.onclick = function () { Standin.media({audio: true}, 'asked'); };"
                 " document.body.appendChild(b); window.askButton = b; } 1");
             ASSERT_TRUE(t.run.clickPage());
         },
         dialogTitled("Microphone and Camera"),
         [](LockedWindows& t, size_t from, size_t) {
             auto media = t.pageRecord("media", "asked", from);
             ASSERT_TRUE(media) << t.run.program->output();
             EXPECT_EQ((*media)["state"].stringOr(), "denied") << media->json;
             EXPECT_EQ((*media)["error"].stringOr(), "NotAllowedError") << media->json;
             EXPECT_FALSE(t.run.home.settings()["pageMicrophoneAllowed"].asBool().has_value()) << "nothing is kept";
         },
         [](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             ASSERT_TRUE(a11y.press("Don't Allow", "Microphone and Camera")) << a11y.describe();
             t.run.eval("window.askButton.remove(), 1");
         }},
        {"the save panel of the page's file", std::string(kClosed) + "save panel", false,
         [](LockedWindows& t) { t.run.server.post("eventHandler", downloadAction()); }, dialogTitled("Save File"),
         nothingSaved, [](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             ASSERT_TRUE(a11y.press("Cancel", "Save File")) << a11y.describe();
         }},
        {"the save panel of a link to a file", std::string(kClosed) + "save panel", false,
         [](LockedWindows& t) { t.run.eval("location.href = '/download.txt', 1"); }, dialogTitled("Save File"),
         nothingSaved, [](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             ASSERT_TRUE(a11y.press("Cancel", "Save File")) << a11y.describe();
         }},
        {"the question to replace a file", std::string(kClosed) + "save panel", false,
         [](LockedWindows& t) {
             t.run.server.post("eventHandler", downloadAction());
             ASSERT_TRUE(typeIntoSavePanel(t.taken)) << t.run.accessibility().describe();
         },
         replaceQuestion,
         [](LockedWindows& t, size_t from, size_t line) {
             EXPECT_FALSE(t.loggedSince(line, "##### Saved download")) << t.run.program->output();
             EXPECT_EQ(fileText(t.taken), "kept");
         },
         [](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             // Cancel goes back to the panel, for another name; the panel's Cancel ends it.
             ASSERT_TRUE(a11y.press("Cancel")) << a11y.describe();
             ASSERT_TRUE(a11y.waitFor(dialogTitled("Save File"))) << a11y.describe();
             ASSERT_TRUE(a11y.press("Cancel", "Save File")) << a11y.describe();
             ASSERT_TRUE(a11y.waitUntilGone(dialogTitled("Save File"))) << a11y.describe();
         }},
        {"word of a failed save", std::string(kHidden) + "save failure message", true,
         [](LockedWindows& t) {
             // A folder nobody may write into, root included.
             t.run.server.post("eventHandler", downloadAction());
             ASSERT_TRUE(typeIntoSavePanel("/proc/chat with Anna.txt")) << t.run.accessibility().describe();
         },
         [](const Accessibility::Element& e) {
             return e.showing && e.role == "label" && e.name.find("The file could not be saved.") == 0;
         },
         [](LockedWindows&, size_t, size_t) {},
         [](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             ASSERT_TRUE(a11y.press("OK")) << a11y.describe();
         }},
        {"the open panel of the page's attach button", std::string(kClosed) + "open panel", false,
         [](LockedWindows& t) {
             t.run.server.post("WQWebMediaHandler",
                               dictionary({{"action", "openFile"}, {"id", "attach"}, {"multiple", true}}));
         },
         dialogTitled("Open"), nothingSent,
         [](LockedWindows& t) {
             auto& a11y = t.run.accessibility();
             ASSERT_TRUE(a11y.press("Cancel", "Open")) << a11y.describe();
         }},
        {"the page's HTML panel", std::string(kClosed) + "HTML panel", true,
         [](LockedWindows& t) {
             const std::string html =
                 "<html><head><title>Panel from Anna</title></head><body><button style='position:fixed;left:0;top:0;"
                 "width:100vw;height:100vh' onclick=\"webkit.messageHandlers.WQNotificationCallbackHandler.postMessage("
                 "'seen')\">Anna Berger</button></body></html>";
             t.run.server.post("WQNotificationHandler",
                               dictionary({{"id", 9}, {"url", t.run.server.origin() + "/"}, {"html", html}}));
         },
         [](const Accessibility::Element& e) { return e.showing && e.role == "document web" && e.name == "Panel from Anna"; },
         [](LockedWindows& t, size_t from, size_t) {
             t.run.roundTrip();
             EXPECT_TRUE(t.run.calls("wqNotificationCenter.callback", from).empty());
         },
         [](LockedWindows& t) {
             // Answered on screen after the release: the page hears it once.
             const size_t from = t.run.server.mark();
             ASSERT_TRUE(t.run.clickPage());
             auto answer = t.run.server.waitForCall("wqNotificationCenter.callback", 30, from);
             ASSERT_TRUE(answer) << t.run.program->output();
             EXPECT_EQ(answer->args(), list({9, "seen"}));
         }},
    });
    EXPECT_EQ(run.stop(), 0) << run.program->output();
}

// A session that ends (SIGTERM) while a question of the program's waits for its answer: the
// program ends at once, with status 0, and the file the question is about is left as it was.
// GTK's own question ran a main loop of its own, which kept the program alive until someone
// answered it.
TEST_F(LockedWindows, ASessionEndEndsTheProgramWhileAQuestionWaits) {
    auto& a11y = run.accessibility();
    // The question works: Cancel goes back to the panel, Replace saves over the file.
    run.server.post("eventHandler", downloadAction());
    ASSERT_TRUE(typeIntoSavePanel(taken)) << a11y.describe();
    auto question = [](const Accessibility::Element& e) {
        return e.showing && e.role == "label" && e.name.find("already exists") != std::string::npos;
    };
    ASSERT_TRUE(a11y.waitFor(question)) << a11y.describe();
    size_t line = outputMark();
    ASSERT_TRUE(a11y.press("Replace")) << a11y.describe();
    EXPECT_TRUE(logged(line, "##### Saved download to: " + taken.string())) << run.program->output();
    EXPECT_EQ(fileText(taken), "Anna Berger: see you at 8");

    std::ofstream(taken) << "kept";
    run.server.post("eventHandler", downloadAction());
    ASSERT_TRUE(typeIntoSavePanel(taken)) << a11y.describe();
    ASSERT_TRUE(a11y.waitFor(question)) << a11y.describe();
    EXPECT_EQ(run.stop(3), 0) << run.program->output();
    EXPECT_EQ(fileText(taken), "kept");
}
