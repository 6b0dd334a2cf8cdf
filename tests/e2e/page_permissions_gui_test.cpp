// The page's own microphone and camera with the real program and WebKit's stand-in capture
// devices: the first request asks the user in a dialog of the program's; an agreement lets the
// page record and is kept across a restart, a refusal is kept too; other origins and the page's
// wish for the location are refused without a question, and so is everything that is not the
// page's main frame asking for its own document (sub-frames of another origin, empty child frames,
// the document a navigation is leaving), each with a line in the debug log.
#include "tests/e2e/DesktopSession.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/e2e/WebHostRun.h"

using namespace e2e;

namespace {

bool isQuestion(const Accessibility::Element& e) {
    return e.showing && (e.role == "alert" || e.role == "dialog") && e.name == "Microphone and Camera";
}

class PagePermissions : public ::testing::Test {
protected:
    void SetUp() override {
        windowManager = startWindowManager();
        ASSERT_TRUE(windowManager) << "openbox did not start";
    }

    // Starts the program with the stand-in capture devices; its window active, since WebKit gives
    // the microphone and camera only to a page that has the focus.
    void launch() {
        run.program.reset();
        ASSERT_TRUE(run.start({{"-de"}, {}, {{"ParlivoMockCaptureDevices", true}}}));
        const std::string window = run.mainWindow();
        ASSERT_FALSE(window.empty()) << run.program->output();
        ASSERT_TRUE(activate(window)) << run.program->output();
    }

    // What the page recorded for the request `tag`.
    PageRecord media(const std::string& tag, size_t from, const char* type = "media") {
        return media(run.server, tag, from, type);
    }
    PageRecord media(StandinServer& server, const std::string& tag, size_t from, const char* type = "media") {
        auto record = server.waitFor(
            [&](const PageRecord& r) { return r.type == type && r["tag"].stringOr() == tag; }, 60, from);
        if (!record) {
            ADD_FAILURE() << "no " << type << " record for " << tag << "\n" << run.program->output();
            return {};
        }
        return *record;
    }

    size_t outputMark() { return run.program->process().lines().size(); }
    bool logged(size_t from, const std::string& text) { return lineAfter(*run.program, from, text, 30) >= 0; }

    std::unique_ptr<testsupport::HostedProgram> windowManager;
    WebHostRun run;
};

}  // namespace

TEST_F(PagePermissions, TheUsersAnswerIsAskedOnceAndKeptAcrossARestart) {
    launch();
    auto& a11y = run.accessibility();

    // The first wish for the microphone asks; agreed, the page records from it.
    size_t from = run.server.mark();
    run.eval("Standin.media({audio: true}, 'first')");
    ASSERT_TRUE(a11y.waitFor(isQuestion)) << a11y.describe() << run.program->output();
    ASSERT_TRUE(a11y.press("Allow", "Microphone and Camera")) << a11y.describe();
    auto granted = media("first", from);
    EXPECT_EQ(granted["state"].stringOr(), "granted") << granted.json;
    EXPECT_EQ(granted["kinds"], list({"audio"})) << granted.json;
    EXPECT_GT(granted["recordedBytes"].asInt().value_or(0), 0) << granted.json;
    EXPECT_EQ(run.home.waitForSetting("pageMicrophoneAllowed", true)["pageMicrophoneAllowed"], PropertyList(true));

    // The camera refused: denied now and from now on, without a second question.
    from = run.server.mark();
    run.eval("Standin.media({video: true}, 'camera')");
    ASSERT_TRUE(a11y.waitFor(isQuestion)) << a11y.describe();
    ASSERT_TRUE(a11y.press("Don't Allow", "Microphone and Camera")) << a11y.describe();
    EXPECT_EQ(media("camera", from)["state"].stringOr(), "denied");
    EXPECT_EQ(run.home.waitForSetting("pageCameraAllowed", false)["pageCameraAllowed"], PropertyList(false));
    from = run.server.mark();
    run.eval("Standin.media({audio: true, video: true}, 'both')");
    EXPECT_EQ(media("both", from)["state"].stringOr(), "denied");
    EXPECT_FALSE(a11y.waitFor(isQuestion, 0));

    // After a restart the microphone is the page's without a question.
    EXPECT_EQ(run.stop(), 0);
    launch();
    size_t line = outputMark();
    from = run.server.mark();
    run.eval("Standin.media({audio: true}, 'again')");
    auto again = media("again", from);
    EXPECT_EQ(again["state"].stringOr(), "granted") << again.json;
    EXPECT_TRUE(logged(line, "Permission microphone for " + run.server.origin() + "/: allowed (agreed before)"))
        << run.program->output();
    EXPECT_FALSE(run.accessibility().waitFor(isQuestion, 0));
    EXPECT_EQ(run.stop(), 0);
}

TEST_F(PagePermissions, OtherOriginsAndTheLocationAreRefusedWithoutAQuestion) {
    // Agreed before: whatever is refused here is refused for where it comes from.
    run.home.writeSettings(dictionary({{"pageMicrophoneAllowed", true}, {"pageCameraAllowed", true}}));
    launch();

    size_t line = outputMark();
    size_t from = run.server.mark();
    run.eval("Standin.location('where')");
    EXPECT_EQ(media("where", from, "location")["state"].stringOr(), "denied");
    EXPECT_TRUE(logged(line, "Permission geolocation for " + run.server.origin() + "/: denied (never allowed)"))
        << run.program->output();

    // A page of another origin in the main frame asks and reports back to the stand-in server.
    testsupport::LoopbackHTTPServer other;
    const std::string report = "fetch('" + run.server.origin() +
                               "/__standin/records', {method: 'POST', mode: 'no-cors', body: JSON.stringify({seq: 1, "
                               "type: 'media', tag: 'other', state: s}) + '\\n', headers: {'Content-Type': 'text/plain'}})";
    other.route("/", {testsupport::LoopbackHTTPServer::response(
                         "200 OK",
                         "<!DOCTYPE html><script>navigator.mediaDevices.getUserMedia({audio: true}).then("
                         "function () { return 'granted'; }, function (e) { return 'denied'; }).then(function (s) { " +
                             report + "; });</script>",
                         "Content-Type: text/html\r\n")});
    line = outputMark();
    from = run.server.mark();
    run.server.eval("location.href = " + js(other.url("/")));
    EXPECT_EQ(media("other", from)["state"].stringOr(), "denied");
    EXPECT_TRUE(logged(line, "Permission microphone for " + other.url("/") + ": denied (not the page's own origin)"))
        << run.program->output();
    EXPECT_FALSE(run.accessibility().waitFor(isQuestion, 0));
    EXPECT_EQ(run.stop(), 0);
}

// WebKit names neither the frame nor the document of a request; the program's part of the web
// process does. Only the page's main frame, asking for its own document, is let through: a frame
// the page lets in and an empty child frame (with its own function, or the page's) are refused in
// the page, and a request of the document a navigation is leaving (when WebKit's address of the view
// is already the next one's) is refused by the program. Each is logged. The page's own request
// keeps working.
TEST_F(PagePermissions, OnlyThePagesMainFrameAskingForItsOwnDocumentIsLetThrough) {
    run.home.writeSettings(dictionary({{"pageMicrophoneAllowed", true}, {"pageCameraAllowed", true}}));
    launch();
    // A stand-in page of another origin: the sub-frame the page lets in, and the document that
    // navigates.
    StandinServer other;
    ASSERT_TRUE(other.ok()) << other.error();
    const std::string otherPage = other.pageURL("startup=manual");

    struct Case {
        const char* what;
        std::string script;    // run in the page
        bool inOtherPage;      // the request is made by the other origin's page
        std::string logLine;
    };
    const std::string page = run.server.origin() + "/";
    const Case cases[] = {
        {"a sub-frame of another origin the page lets in", "Standin.frame(" + js(otherPage) + ")", true,
         "Permission microphone for " + otherPage + ": denied (not the page's main frame)"},
        {"a sub-frame of the page's own origin the page lets in", "Standin.mediaInFrame({audio: true}, 'tag')", false,
         "Permission microphone for " + page + "frame/?media: denied (not the page's main frame)"},
        {"an empty child frame, with its own function", "Standin.mediaInEmptyFrame({audio: true}, 'tag', false)", false,
         "Permission microphone for about:blank: denied (not the page's main frame)"},
        {"an empty child frame, with the page's function", "Standin.mediaInEmptyFrame({audio: true}, 'tag', true)",
         false, "Permission microphone for " + page + ": denied (not the page's main frame)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t line = outputMark();
        StandinServer& asker = c.inOtherPage ? other : run.server;
        size_t from = asker.mark();
        run.eval(c.script);
        if (c.inOtherPage) {
            ASSERT_TRUE(other.waitForReady(60, from)) << run.program->output();
            from = other.mark();
            other.eval("Standin.media({audio: true}, 'tag')");
        }
        auto refused = media(asker, "tag", from);
        EXPECT_EQ(refused["state"].stringOr(), "denied") << refused.json;
        EXPECT_EQ(refused["error"].stringOr(), "NotAllowedError") << refused.json;
        EXPECT_TRUE(logged(line, c.logLine)) << run.program->output();
    }

    // The page leaves for another address of its own origin that is slow to answer (the stand-in's
    // command channel, waiting for a command that never comes) and asks meanwhile, while WebKit may
    // take the next document's address for the view's. (WebKit itself refuses such a request when
    // the next address is of another origin.)
    const std::string slow = run.server.origin() + "/__standin/commands?after=1000000000&wait=30";
    const size_t line = outputMark();
    run.server.eval("Standin.mediaWhileLeaving(" + js(slow) + ", {audio: true})");
    EXPECT_TRUE(logged(line, "Permission microphone for " + page + ": denied (a navigation is under way)"))
        << run.program->output();
    EXPECT_FALSE(run.accessibility().waitFor(isQuestion, 0));
    EXPECT_EQ(run.stop(), 0);
}
