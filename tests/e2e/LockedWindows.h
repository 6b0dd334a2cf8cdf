#pragma once

// The end-to-end tests of what is on screen when the lock comes (locked_windows and
// locked_page_windows): the real program on the stand-in page with a short idle time, a table of
// windows, and what the lock may not leave behind. The idle lock and the lock on the user's command
// are one lock; each table waits out the idle time for its first window and locks the others on
// command, which costs no waiting.
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/e2e/DesktopSession.h"
#include "tests/e2e/WebHostRun.h"

namespace lockedwindows {

using namespace e2e;

inline bool isButton(const Accessibility::Element& e, std::string_view name) {
    return e.showing && e.role == "push button" && e.name == name;
}

// A dialog or file chooser of the program, by its title, while it shows.
inline Accessibility::Matcher dialogTitled(std::string title) {
    return [title](const Accessibility::Element& e) {
        return e.showing && (e.role == "file chooser" || e.role == "dialog" || e.role == "alert") && e.name == title;
    };
}

class LockedWindows;

inline constexpr const char* kMainWindow = "Parlivo for WhatsApp";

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

class LockedWindows : public ::testing::Test {
public:
    void SetUp() override {
        windowManager = startWindowManager();
        ASSERT_TRUE(windowManager) << "openbox did not start";
        run.home.writeSettings(dictionary({{"privacyModeEnabled", true},
                                           {"privacyLockAfter", 60},
                                           {"WQPassowrdHandler.privacyPassword", kLegacySecretRecord}}));
        // Long enough for a window to open after the last input (the test moves the pointer
        // before each step and while it waits for a window), short enough to wait for a few times.
        lockAfter = std::max(3, int(std::ceil(2 * testsupport::timeScale())));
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
        ASSERT_TRUE(run.typeUnlockPassword(window)) << run.program->output();
    }

    // The user touches the mouse: the idle time starts again from now.
    // Safe from the helper thread of shownWhileActive too.
    void nudge() {
        static std::atomic<int> step{0};
        e2e::run("xdotool mousemove --window " + window + " " + std::to_string(20 + ++step % 2) + " 60");
    }

    // Waits for what `shown` matches while the user keeps moving the mouse (a walk of the
    // accessibility bus can take longer than the idle time): no idle lock comes before it shows.
    bool shownWhileActive(const Accessibility::Matcher& shown, double timeoutSeconds = 60) {
        std::atomic<bool> waiting{true};
        std::thread user([&] {
            while (waiting) {
                nudge();
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        const bool shownInTime = run.accessibility().waitFor(shown, timeoutSeconds).has_value();
        waiting = false;
        user.join();
        return shownInTime;
    }

    // The user leaves the machine: the idle lock engages after record `from`.
    bool idleLock(size_t from) {
        auto lock = run.server.waitForCall("wqLockDown", lockAfter + 60, from);
        return lock && lock->args() == list({"true"});
    }

    // Whether the program is locked now: the page's latest word on the lock.
    bool lockedNow() {
        const auto locks = run.calls("wqLockDown", run.startMark);
        return !locks.empty() && locks.back().args() == list({"true"});
    }

    // The user locks on command: File ▸ Lock, chosen as a reader on the accessibility bus does
    // (which reaches the menu while a modal window has the keyboard). An idle lock that came first
    // (the idle time ran out while a slow machine prepared the case) is as good.
    bool lockNow(size_t from) {
        nudge();
        if (lockedNow()) return true;
        run.accessibility().activate(
            [](const Accessibility::Element& e) { return e.role == "menu item" && e.name == "Lock"; }, 30);
        auto lock = run.server.waitForCall("wqLockDown", 60, from);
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

    // Each case in turn: opened, the lock (the idle lock for the first, on command for the
    // others), gone or hidden and nothing done (not even by a press on what another program kept
    // of it), the password, back or opened again, ended by the user.
    void runCases(const std::vector<Case>& cases) {
        auto& a11y = run.accessibility();
        auto& server = run.server;
        for (const auto& c : cases) {
            const bool idle = &c == &cases.front();
            SCOPED_TRACE(c.name);
            nudge();
            c.open(*this);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(shownWhileActive(c.shown)) << "not open before the lock\n" << a11y.describe() << run.program->output();
            // What another program on the accessibility bus keeps of it before the lock: its
            // buttons and items, to press once the lock is on.
            std::vector<Accessibility::Element> kept;
            for (const auto& e : a11y.elements())
                if (e.showing && (c.shown(e) || e.window != kMainWindow) &&
                    (e.role == "push button" || e.role.find("menu item") != std::string::npos))
                    kept.push_back(e);
            const size_t from = server.mark();
            const size_t line = outputMark();

            ASSERT_TRUE(idle ? idleLock(from) : lockNow(from)) << (idle ? "idle" : "on command") << "\n"
                                                               << run.program->output();
            EXPECT_TRUE(a11y.waitUntilGone(c.shown)) << "still on screen over the lock\n" << a11y.describe();
            EXPECT_TRUE(logged(line, c.onLock)) << run.program->output();
            for (const auto& e : kept) Accessibility::activate(e);
            run.roundTrip();
            EXPECT_FALSE(server.waitForEvent("didStartup", 0, from)) << "the page was reloaded behind the lock";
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
            ASSERT_TRUE(shownWhileActive(c.shown)) << "not there after the release\n" << a11y.describe();
            c.end(*this);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(a11y.waitUntilGone(c.shown)) << a11y.describe();
        }
    }

    // What the lock may not leave behind.
    static void nothingSaved(LockedWindows& t, size_t, size_t line) {
        EXPECT_FALSE(t.loggedSince(line, "##### Saved download")) << t.run.program->output();
    }
    static void nothingSent(LockedWindows& t, size_t from, size_t) {
        t.run.roundTrip();
        EXPECT_TRUE(t.run.calls("wqOpenFileURLsWithID", from).empty());
        EXPECT_TRUE(t.run.calls("wqDropFileURLs", from).empty());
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

constexpr const char* kClosed = "PrivacyGate ===> Closed for the lock: ";
constexpr const char* kHidden = "PrivacyGate ===> Hidden behind the lock: ";

// The page's file: "Anna Berger: see you at 8".
inline PropertyList downloadAction() {
    return dictionary({{"action", "download"},
                       {"download", "data:text/plain;base64,QW5uYSBCZXJnZXI6IHNlZSB5b3UgYXQgOA=="},
                       {"mimeType", "text/plain"},
                       {"fileName", "chat with Anna.txt"}});
}

// The save panel's answer typed as the user does: the whole path into its name field, Return.
inline bool typeIntoSavePanel(const std::filesystem::path& path) {
    const std::string chooser = testsupport::waitForVisibleWindow("--name '^Save File$'");
    if (chooser.empty()) return false;
    return std::system(("xdotool windowactivate --sync " + chooser + " key --clearmodifiers ctrl+a type --delay 20 '" +
                        path.string() + "'")
                           .c_str()) == 0 &&
           std::system(("xdotool windowactivate --sync " + chooser + " key --clearmodifiers Return").c_str()) == 0;
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace lockedwindows
