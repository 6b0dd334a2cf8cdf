// What is on screen when the idle lock comes, with the real program and the stand-in page: each
// window or dialog of the program that shows the page's content or acts on it (the program's own
// and those WebKit shows for the page: its context menu, a <select>'s list) is opened, the
// user leaves the machine (the test shortens the idle time), and once the lock is on the window
// is gone, closed as by Cancel (nothing saved, sent or granted; the page hears what it hears from
// a user who cancelled) or hidden until the release. After the right password a hidden one is
// back and a closed one opens again.
//
// The file choosers are GTK's own, in the program, as on a desktop without a portal.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/WebHostRun.h"

using namespace e2e;

// Named: the folder's test files are compiled together, and file-local names must not meet.
namespace lockedwindows {

// An earlier version's record of "secret": its plain SHA-256.
constexpr const char* kLegacyRecord = "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b";

bool isButton(const Accessibility::Element& e, std::string_view name) {
    return e.showing && e.role == "push button" && e.name == name;
}

// A dialog or file chooser of the program, by its title, while it shows.
Accessibility::Matcher dialogTitled(std::string title) {
    return [title](const Accessibility::Element& e) {
        return e.showing && (e.role == "file chooser" || e.role == "dialog" || e.role == "alert") && e.name == title;
    };
}

class LockedWindows : public ::testing::Test {
public:
    void SetUp() override {
        windowManager = startWindowManager();
        ASSERT_TRUE(windowManager) << "openbox did not start";
        run.home.writeSettings(dictionary({{"privacyModeEnabled", true},
                                           {"privacyLockAfter", 60},
                                           {"WQPassowrdHandler.privacyPassword", kLegacyRecord}}));
        // Long enough for a window to open after the last input (the test moves the pointer
        // before each step), short enough to wait for a few times.
        lockAfter = std::max(3, int(std::ceil(3 * testsupport::timeScale())));
        ASSERT_TRUE(run.start({{"-de"},
                               {{"PARLIVO_PRIVACY_LOCK_AFTER", std::to_string(lockAfter)},
                                {"PARLIVO_CAMERA_SOURCE", "test"},
                                {"PARLIVO_MICROPHONE_SOURCE", "test"},
                                {"PARLIVO_AUDIO_SINK", "fakesink"}},
                               {{"ParlivoMockCaptureDevices", true}}}));
        folder = testsupport::makeTemporaryDirectory("locked-windows");
        taken = folder / "chat with Anna.txt";
        std::ofstream(taken) << "kept";
        window = run.mainWindow();
        ASSERT_FALSE(window.empty()) << run.program->output();
        // WebKit gives the microphone and camera only to a page that has the focus.
        ASSERT_TRUE(activate(window)) << run.program->output();
        auto lock = run.server.waitForCall("wqLockDown", 60, run.startMark);
        ASSERT_TRUE(lock) << run.program->output();
        ASSERT_EQ(lock->args(), list({"true"}));
        unlock();
    }

    // The password typed into the lock screen, as the user does.
    void unlock() {
        auto& a11y = run.accessibility();
        ASSERT_TRUE(a11y.waitFor(Accessibility::named("push button", "Forgot password?"))) << a11y.describe();
        const size_t from = run.server.mark();
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " type --delay 30 secret").c_str()), 0);
        ASSERT_EQ(std::system(("xdotool windowfocus --sync " + window + " key Return").c_str()), 0);
        auto released = run.server.waitForCall("wqLockDown", 60, from);
        ASSERT_TRUE(released) << run.program->output();
        ASSERT_EQ(released->args(), list({"false"}));
    }

    // The user touches the mouse: the idle time starts again from now.
    void nudge() {
        static int step = 0;
        ++step;
        run.run("xdotool mousemove --window " + window + " " + std::to_string(20 + step % 2) + " 60");
    }

    // The user leaves the machine: the idle lock engages after record `from`.
    bool idleLock(size_t from) {
        auto lock = run.server.waitForCall("wqLockDown", lockAfter + 60, from);
        return lock && lock->args() == list({"true"});
    }

    size_t outputMark() { return run.program->process().lines().size(); }
    bool logged(size_t from, const std::string& text, double timeoutSeconds = 30) {
        return lineAfter(*run.program, from, text, timeoutSeconds) >= 0;
    }
    bool loggedSince(size_t from, const std::string& text) { return lineAfter(*run.program, from, text, 0) >= 0; }

    // What the page recorded of `type` with `tag` after record `from`.
    std::optional<PageRecord> pageRecord(const std::string& type, const std::string& tag, size_t from, double timeout = 60) {
        return run.server.waitFor([&](const PageRecord& r) { return r.type == type && r["tag"].stringOr() == tag; },
                                  timeout, from);
    }

    void TearDown() override {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    std::unique_ptr<HostedProgram> windowManager;
    WebHostRun run;
    std::string window;
    int lockAfter = 3;
    std::filesystem::path folder;
    std::filesystem::path taken;  // a file the page's download would replace
};

// One window of the table: how the page (or the user) opens it, how it shows, what the lock does
// to it, and how the user ends it once unlocked.
struct Case {
    std::string name;
    std::string onLock;  // what the privacy gate logs as it closes or hides it
    bool comesBack;      // by itself after the release (else the user opens it again)
    std::function<void(LockedWindows&)> open;
    Accessibility::Matcher shown;
    // While locked: nothing saved, sent or granted (records from `from` on, lines from `line`).
    std::function<void(LockedWindows&, size_t from, size_t line)> nothingDone;
    std::function<void(LockedWindows&)> end;
};

constexpr const char* kClosed = "PrivacyGate ===> Closed for the lock: ";
constexpr const char* kHidden = "PrivacyGate ===> Hidden behind the lock: ";

// The page's file: "Anna Berger: see you at 8".
PropertyList downloadAction() {
    return dictionary({{"action", "download"},
                       {"download", "data:text/plain;base64,QW5uYSBCZXJnZXI6IHNlZSB5b3UgYXQgOA=="},
                       {"mimeType", "text/plain"},
                       {"fileName", "chat with Anna.txt"}});
}

// The save panel's answer typed as the user does: the whole path into its name field, Return.
bool typeIntoSavePanel(const std::filesystem::path& path) {
    const std::string chooser = testsupport::waitForVisibleWindow("--name '^Save File$'");
    if (chooser.empty()) return false;
    return std::system(("xdotool windowactivate --sync " + chooser + " key --clearmodifiers ctrl+a type --delay 20 '" +
                        path.string() + "'")
                           .c_str()) == 0 &&
           std::system(("xdotool windowactivate --sync " + chooser + " key --clearmodifiers Return").c_str()) == 0;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lockedwindows

using lockedwindows::Case;
using lockedwindows::LockedWindows;
using lockedwindows::isButton;
using lockedwindows::dialogTitled;
using lockedwindows::downloadAction;
using lockedwindows::kClosed;
using lockedwindows::kHidden;
using lockedwindows::typeIntoSavePanel;
using lockedwindows::fileText;

TEST_F(LockedWindows, EachWindowIsClosedOrHiddenWhenTheIdleLockComesAndOpensAgainAfter) {
    auto& a11y = run.accessibility();
    auto& server = run.server;
    auto nothingSaved = [](LockedWindows& t, size_t, size_t line) {
        EXPECT_FALSE(t.loggedSince(line, "##### Saved download")) << t.run.program->output();
    };
    auto nothingSent = [](LockedWindows& t, size_t from, size_t) {
        t.run.roundTrip();
        EXPECT_TRUE(t.run.calls("wqOpenFileURLsWithID", from).empty());
        EXPECT_TRUE(t.run.calls("wqDropFileURLs", from).empty());
    };
    auto replaceQuestion = [](const Accessibility::Element& e) {
        return e.showing && e.role == "label" &&
               e.name == "A file named “chat with Anna.txt” already exists. Do you want to replace it?";
    };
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

    const std::vector<Case> cases = {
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
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nudge();
        c.open(*this);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(a11y.waitFor(c.shown, 60)) << "not open before the lock\n" << a11y.describe() << run.program->output();
        const size_t from = server.mark();
        const size_t line = outputMark();

        ASSERT_TRUE(idleLock(from)) << run.program->output();
        EXPECT_TRUE(a11y.waitUntilGone(c.shown)) << "still on screen over the lock\n" << a11y.describe();
        screenshot("locked-windows-" + std::to_string(&c - cases.data()));
        EXPECT_TRUE(logged(line, c.onLock)) << run.program->output();
        c.nothingDone(*this, from, line);
        if (HasFatalFailure()) return;

        unlock();
        if (HasFatalFailure()) return;
        if (!c.comesBack) {
            // Closed: the user starts again.
            nudge();
            c.open(*this);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(a11y.waitFor(c.shown, 60)) << "not there after the release\n" << a11y.describe();
        c.end(*this);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(a11y.waitUntilGone(c.shown)) << a11y.describe();
    }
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
    EXPECT_TRUE(logged(line, "ViewController ===> The page asked to print: refused")) << run.program->output();
    run.roundTrip();
    EXPECT_EQ(windows(), before);

    const size_t from = run.server.mark();
    ASSERT_TRUE(idleLock(from)) << run.program->output();
    line = outputMark();
    EXPECT_EQ(run.eval("window.print(), 'after print'"), PropertyList("after print"));
    EXPECT_TRUE(logged(line, "ViewController ===> The page asked to print: refused")) << run.program->output();
    run.roundTrip();
    EXPECT_EQ(windows(), before);
    EXPECT_FALSE(run.accessibility().waitFor(dialogTitled("Print"), 0)) << run.accessibility().describe();
    // Nothing printed to a file either (GTK's print-to-file writes into the home or the working folder).
    for (const auto& root : {run.home.root(), std::filesystem::current_path()})
        for (const auto& name : {"output.pdf", "output.ps", "output.svg"})
            EXPECT_FALSE(std::filesystem::exists(root / name)) << root / name;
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
