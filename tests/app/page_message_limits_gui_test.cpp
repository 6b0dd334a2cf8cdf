// Page messages against their handlers' shapes in a real web view: what is too large or of the
// wrong kind is refused before it is read (with the debug line), what fits arrives, and a whole
// file read off the main thread arrives intact and in the order the page posted it.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <mutex>

#include "tests/support/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/media/WQAudioRecorder.h"
#include "app/media/WQWebMediaController.h"
#include "app/web/WQWebView.h"
#include "app/config/DynamicData.h"
#include "app/privacy/PrivacyGate.h"
#include "app/settings/Settings.h"
#include "platform/system/URLSession.h"
#include "tests/support/SystemLogLines.h"

using platform::ScriptMessage;
using platform::ScriptMessageShape;
using platform::ScriptValue;

namespace {

// Stands in for every handler name the fixture registers and keeps each message it is given, in
// arrival order. Its shapes decide what the page may post: "text" takes a text of up to 16 (the
// tests see 16 characters arrive and 17 refused), and "file" takes a dictionary. "unread" takes a
// shape whose read flag is off, so its message arrives with an empty body. Any other name, such as
// "plain", gets the default shape.
struct ShapedHandler : platform::ScriptMessageHandler {
    std::vector<ScriptMessage> messages;
    void didReceiveScriptMessage(const ScriptMessage& message) override { messages.push_back(message); }
    ScriptMessageShape messageShape(std::string_view name) const override {
        if (name == "text") return ScriptMessageShape::text(16);
        // 2u << 20 is 2,097,152. A "data" of 3 × 1024 × 1024 is refused as too large, and so is a
        // 65-character "name" against the 64.
        if (name == "file") return ScriptMessageShape::dictionary(64, {{"data", 2u << 20}});
        if (name == "unread") {
            ScriptMessageShape shape;
            shape.read = false;
            return shape;
        }
        // The default shape that "plain" gets. In the first test it refuses a 300,000-element
        // array and a 2 MiB text as too large, and a Date as having no native form, but lets
        // {fits: [1, 2, 3]} through.
        return {};
    }
};

// Every message from every page ends up in one shared handler, and one debug-log capture holds the
// refusals. Tests post a script, wait for the "end" marker, and then compare what arrived and what
// was logged.
class PageMessageLimitsTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before any widget is made, so that the window member and the
    // web views can be built.
    static void SetUpTestSuite() {
        gtk_init_check(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    // The four test names are appended after any handlers the caller already put in the
    // configuration. The view has to be shown in a window and given a loaded document before page
    // scripts can run.
    std::shared_ptr<parlivo::WQWebView> make(platform::WebView::Configuration configuration = {}) {
        for (const char* name : {"text", "file", "unread", "plain"})
            configuration.scriptMessageHandlers.emplace_back(name, handler);
        auto view = parlivo::WQWebView::create(std::move(configuration));
        window.add(view->widget());
        window.show_all();
        // Scripts run only in a page: an empty one, until its document is there.
        view->loadHTML("<body></body>", "https://page.example.org/");
        bool ran = false;
        // The outer loop keeps evaluating "1" until an evaluation really runs in the document. An
        // answer that says it never ran means the page is not there yet, so the loop tries again.
        testsupport::runLoopUntil(
            [&] {
                bool answered = false;
                view->evaluateJavaScript("1", [&](const auto& result) {
                    answered = true;
                    ran = !platform::JavaScriptEvaluator::neverRan(result);
                });
                // Waits for the callback to fire. ran is only meaningful once answered is set.
                testsupport::runLoopUntil([&] { return answered; }, 20);
                return ran;
            },
            20);
        EXPECT_TRUE(ran) << "the empty page never loaded";
        return view;
    }

    // Returns after the script's completion callback. Messages the script posted may still be on
    // their way, which is why the tests also wait for a marker. A failed ASSERT here only returns
    // from post.
    void post(platform::WebView& view, const std::string& script) {
        bool done = false;
        view.evaluateJavaScript(script, [&](const auto&) { done = true; });
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return done; }, 20)) << script;
    }

    // Waits for the marker the page posts last on "text"; everything before it has been decided.
    bool waitForMarker(const char* marker) {
        // The marker counts only as the last message received. Since messages arrive in page
        // order, anything posted before it has already been delivered or refused.
        return testsupport::runLoopUntil(
            [&] { return !handler->messages.empty() && handler->messages.back().body == ScriptValue(marker); }, 30);
    }

    std::vector<std::string> refusals() { return refusalLines.take(); }

    // Gathers debug log lines that begin with the refusal prefix, from the fixture's construction
    // onward, so refusals() hands back the text after that prefix.
    testsupport::SystemLogLines refusalLines{"Refused a page message", platform::LogLevel::debug};

    std::shared_ptr<ShapedHandler> handler = std::make_shared<ShapedHandler>();
    Gtk::Window window;
};

}  // namespace

TEST_F(PageMessageLimitsTest, BodiesPastTheShapeAreRefusedWithALogLineAndTheRestArrive) {
    auto view = make();
    post(*view, R"JS(
        var h = webkit.messageHandlers;
        h.text.postMessage("x".repeat(17));
        h.text.postMessage("x".repeat(50 * 1024 * 1024));
        h.text.postMessage({a: 1});
        h.file.postMessage("not a dictionary");
        h.file.postMessage({name: "n".repeat(65)});
        h.file.postMessage({data: "d".repeat(3 * 1024 * 1024)});
        h.plain.postMessage(new Array(300000).fill(1));
        h.plain.postMessage("p".repeat(2 * 1024 * 1024));
        h.plain.postMessage(new Date());
        h.unread.postMessage("u".repeat(10 * 1024 * 1024));
        h.plain.postMessage({fits: [1, 2, 3]});
        h.text.postMessage("sixteen bytes ok");
        h.text.postMessage("end");
    )JS");
    ASSERT_TRUE(waitForMarker("end"));
    // Thirteen posts go out. Nine are refused, and the four that arrive are "unread", {fits},
    // "sixteen bytes ok" and "end".
    ASSERT_EQ(handler->messages.size(), 4u);
    EXPECT_EQ(handler->messages[0].name, "unread");
    // A 10 MiB text still arrives, because the "unread" shape never reads it. The body is
    // therefore empty instead of too large.
    EXPECT_EQ(handler->messages[0].body, ScriptValue());  // never read
    EXPECT_EQ(handler->messages[1].body["fits"], ScriptValue(ScriptValue::Array{1, 2, 3}));
    // Exactly 16 characters, right at the "text" limit that 17 x's went past.
    EXPECT_EQ(handler->messages[2].body, ScriptValue("sixteen bytes ok"));

    const std::string tooLarge = "past the handler's size limits", wrongKind = "not of a kind the handler takes";
    // The refusals, in the order the page posted the nine refused messages.
    const std::vector<std::string> expected = {
        "\"text\": " + tooLarge, "\"text\": " + tooLarge, "\"text\": " + wrongKind, "\"file\": " + wrongKind,
        "\"file\": " + tooLarge, "\"file\": " + tooLarge, "\"plain\": " + tooLarge, "\"plain\": " + tooLarge,
        "\"plain\": a value without a native form"};
    auto lines = refusals();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], "Refused a page message on " + expected[i]) << i;
}

TEST_F(PageMessageLimitsTest, AWholeFileIsReadApartAndArrivesIntactInPageOrder) {
    auto view = make();
    // Long enough to be read off the main thread; a short one is read at once. The messages
    // behind the long one wait for it, whatever their handler.
    post(*view, R"JS(
        var h = webkit.messageHandlers;
        var big = "0123456789abcdef".repeat(64 * 1024) + "\u00e9\u2028end";
        h.text.postMessage("before");
        h.file.postMessage({data: big, name: "big"});
        h.plain.postMessage({n: 1});
        h.file.postMessage({data: "small", name: "small"});
        h.file.postMessage({data: big + "x".repeat(2 * 1024 * 1024), name: "over"});
        h.text.postMessage("end");
    )JS");
    ASSERT_TRUE(waitForMarker("end"));
    ASSERT_EQ(handler->messages.size(), 5u);
    EXPECT_EQ(handler->messages[0].body, ScriptValue("before"));
    EXPECT_EQ(handler->messages[1].body["name"], ScriptValue("big"));
    const std::string* data = handler->messages[1].body["data"].asString();
    ASSERT_TRUE(data);
    // 16 × 65,536 = 1,048,576 bytes of ASCII, plus 2 for é, 3 for U+2028 and 3 for "end", gives
    // 1,048,584. That is under the 2,097,152 limit, so the message arrives whole.
    EXPECT_EQ(data->size(), 16u * 64 * 1024 + 2 + 3 + 3);
    EXPECT_TRUE(data->ends_with("\u00e9\u2028end"));
    // Each message holds a weak reference to the view that posted it.
    EXPECT_EQ(handler->messages[1].webView.lock().get(), view.get());
    EXPECT_EQ(handler->messages[2].body["n"], ScriptValue(1));
    EXPECT_EQ(handler->messages[3].body["data"], ScriptValue("small"));
    EXPECT_EQ(handler->messages[4].body, ScriptValue("end"));
    // Only "over" is refused: big plus 2 MiB more goes past the "data" limit, while "small" and
    // {n: 1} behind it still arrive in order.
    EXPECT_EQ(refusals(), std::vector<std::string>{"Refused a page message on \"file\": past the handler's size limits"});

}

// The recorder and the web media controller as the page reaches them, each reading only the shape
// it declares: a body past it (among them a non-ASCII text within the limit by its length, not
// by its UTF-8 bytes) is refused with the debug line and never reaches the handler; one within
// it is handled.
TEST_F(PageMessageLimitsTest, TheRecorderAndTheMediaControllerReadOnlyTheirOwnShapes) {
    using parlivo::WQAudioRecorder;
    using parlivo::WQWebMediaController;
    parlivo::PrivacyGate gate;  // follows no lock
    auto recorder = WQAudioRecorder::create(gate);
    auto remote = parlivo::DynamicData::create(platform::URLSession::shared(), {});
    auto media = WQWebMediaController::create(parlivo::Settings::standard(), *remote, gate);
    // Counts stop notifications. Only the fifth recorder message gets past its shape, so the count
    // should be 1.
    int stops = 0;
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        WQAudioRecorder::stopRecordingNotification, [&](const auto&) { ++stops; });
    platform::WebView::Configuration configuration;
    configuration.scriptMessageHandlers.emplace_back(std::string(WQAudioRecorder::messageName), recorder);
    configuration.scriptMessageHandlers.emplace_back(std::string(WQWebMediaController::messageName), media);
    // The recorder and media handlers come first. make then adds the four test names, including
    // "text" for the marker.
    auto view = make(std::move(configuration));
    // The result is dropped, so refusals logged while the page was being set up are not part of
    // the expectation below.
    refusals();
    post(*view, R"JS(
        var h = webkit.messageHandlers;
        h.audioRecordHandler.postMessage({action: "stop", note: "\u20ac".repeat(81)});
        h.audioRecordHandler.postMessage({action: "stop", more: [1]});
        h.audioRecordHandler.postMessage({action: "stop", a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7});
        h.audioRecordHandler.postMessage("stop");
        h.audioRecordHandler.postMessage({action: "stop", note: "\u20ac".repeat(60)});
        h.WQWebMediaHandler.postMessage({action: "none", id: "over", mimeType: "\u20ac".repeat(2800)});
        h.WQWebMediaHandler.postMessage({action: "none", id: "over", accept: {image: true}});
        h.WQWebMediaHandler.postMessage(["openFile"]);
        h.WQWebMediaHandler.postMessage({action: "none", id: "within", mimeType: "image/png," + "\u20ac".repeat(2000)});
        h.text.postMessage("end");
    )JS");
    ASSERT_TRUE(waitForMarker("end"));
    EXPECT_EQ(stops, 1);
    // The "within" message is the only media message that passes. Its mimeType is 2,010 characters
    // but 6,010 UTF-8 bytes, and it is still handled. The two "over" messages are refused, and so
    // is the array, as the wrong kind.
    EXPECT_EQ(media->lastFileInputId, "within");

    const std::string recorderTooLarge = "Refused a page message on \"audioRecordHandler\": past the handler's size limits",
                      mediaTooLarge = "Refused a page message on \"WQWebMediaHandler\": past the handler's size limits",
                      wrongKind = "\": not of a kind the handler takes";
    // Page order: the first three recorder messages are too large and the fourth, a bare string,
    // is the wrong kind. Then come the two media messages that are too large and the array of the
    // wrong kind.
    EXPECT_EQ(refusals(), (std::vector<std::string>{recorderTooLarge, recorderTooLarge, recorderTooLarge,
                                                    "Refused a page message on \"audioRecordHandler" + wrongKind,
                                                    mediaTooLarge, mediaTooLarge,
                                                    "Refused a page message on \"WQWebMediaHandler" + wrongKind}));
}
