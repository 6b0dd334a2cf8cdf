/*
 * Tests two page-facing handlers: the local web store and the script patch handler. The store
 * keeps text a page sends under the "localWebStore" message name in a settings file and hands the
 * newest text back through a script. The patch handler rewrites the scripts a page asks for and
 * answers with wqPatchJS. Answers go either to a ScriptPage, which runs the JavaScript so hostile
 * texts prove their escaping in a real engine, or to a FakeJavaScriptEvaluator, which records each
 * script and completes it only when answerNext is called. Tests that check log text turn on the
 * shared debug controller, capture stdout and switch debugging off again afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/app/FakeJavaScriptEvaluator.h"
#include "tests/support/RunLoop.h"
#include "tests/app/ScriptPage.h"
#include "kit/StringExtensions.h"
#include "kit/WQDebugController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Crypto.h"
#include "app/web/WQLocalWebStore.h"
#include "app/web/WQPatchJSHandler.h"

using namespace parlivo;
using platform::PropertyList;
namespace fs = std::filesystem;

namespace {

// Settings files live in the directory TMPDIR names, and each test picks its own file name so one
// test's stored text cannot reach another.
fs::path settingsFile(const std::string& name) { return fs::path(std::getenv("TMPDIR")) / name; }

// The web view defaults to null for messages that are only stored and never answered.
platform::ScriptMessage message(std::string name, PropertyList body,
                                const std::shared_ptr<platform::JavaScriptEvaluator>& webView = nullptr) {
    return platform::ScriptMessage{std::move(name), std::move(body), webView};
}

// Texts a page may keep that break a naively built script.
const std::vector<std::string> hostileTexts = {
    "plain",
    "",
    "it's",
    "say \"hi\"",
    "two\nlines\r\n",
    "back\\slash\\",
    "line\u2028separator\u2029",
    "</script><script>alert(1)</script>",
    "{\"chats\":[1,2],\"draft\":\"x'); evil(); ('\"}",
    "emoji \U0001F600 and \x01 control",
};

// Encodes the raw bytes of the text, as the data URLs in the patch tests carry it; for example "x"
// becomes "eA==", the value the malformed-request test expects.
std::string base64(std::string_view text) {
    return platform::Crypto::base64(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// All patches share the name "p"; only the prefix, the text to find and its replacement vary
// between them.
TextPatch patch(std::string prefix, std::string before, std::string after) {
    return TextPatch::make("p", std::move(prefix), std::move(before), std::move(after));
}

}  // namespace

// --- local web store ---

TEST(WQLocalWebStoreTest, StoredTextReachesThePageUnchanged) {
    platform::UserDefaults defaults(settingsFile("store.plist"));
    WQLocalWebStore store(defaults);
    // The page records each text that wqLocalWebStore.update receives, so the test can read back
    // exactly what arrived.
    auto page = std::make_shared<ScriptPage>("var received = []; var wqLocalWebStore = { update: "
                                             "function (text) { received.push(text); } };");
    for (const auto& text : hostileTexts) {
        SCOPED_TRACE(text);
        // Storing happens on the message; updateStore then sends the newest stored text, and the
        // completion runs only once the page has evaluated it, hence the run-loop wait.
        store.didReceiveScriptMessage(message("localWebStore", PropertyList(text), page));
        bool done = false;
        store.updateStore(page, [&] { done = true; });
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return done; }));
        EXPECT_TRUE(page->errors.empty()) << page->errors.back();
        // The last arrival must equal the text byte for byte, including quotes, line breaks,
        // U+2028 and U+2029, the closing script tag and control characters.
        EXPECT_EQ(page->string("received[received.length - 1]"), text);
    }
    // One update per text shows that none was merged or dropped.
    EXPECT_EQ(page->string("String(received.length)"), std::to_string(hostileTexts.size()));
}

TEST(WQLocalWebStoreTest, OnlyTextIsStoredAndItSurvivesARestart) {
    const fs::path file = settingsFile("restart.plist");
    {
        platform::UserDefaults defaults(file);
        WQLocalWebStore store(defaults);
        store.didReceiveScriptMessage(message("localWebStore", PropertyList("first")));
        // A later text replaces the earlier one; only "second" should survive.
        store.didReceiveScriptMessage(message("localWebStore", PropertyList("second")));
        // Not text, not our name, or not what the settings file could give back: ignored.
        for (PropertyList other : {PropertyList(int64_t(42)), PropertyList(true), PropertyList(),
                                   PropertyList(PropertyList::Array{PropertyList("x")}),
                                   PropertyList(PropertyList::Dictionary{{"a", PropertyList("b")}}),
                                   PropertyList(std::string(WQLocalWebStore::maximumTextSize + 1, 'x')),
                                   PropertyList(std::string("nul\0inside", 10))})
            store.didReceiveScriptMessage(message("localWebStore", other));
        // A message under a different name is not stored, even though its body is valid text.
        store.didReceiveScriptMessage(message("somethingElse", PropertyList("third")));
    }
    platform::UserDefaults reopened(file);
    WQLocalWebStore store(reopened);
    auto view = std::make_shared<FakeJavaScriptEvaluator>();
    bool done = false;
    store.updateStore(view, [&] { done = true; });
    // The text is sent as a single-quoted argument, and nothing is sent for the ignored messages.
    ASSERT_EQ(view->scripts, (std::vector<std::string>{"wqLocalWebStore.update('second');"}));
    EXPECT_FALSE(done);  // the completion waits for the page
    // An error answer still completes the pending evaluation.
    view->answerNext("ReferenceError: Can't find variable: wqLocalWebStore");
    EXPECT_TRUE(done);  // ... and runs when the script failed too
}

TEST(WQLocalWebStoreTest, WithNothingStoredTheCompletionRunsAtOnce) {
    platform::UserDefaults defaults(settingsFile("empty.plist"));
    defaults.setInteger("WQLocalWebStore", 5);  // not text: counts as nothing
    WQLocalWebStore store(defaults);
    auto view = std::make_shared<FakeJavaScriptEvaluator>();

    // Debugging is turned on and stdout captured so that the exact "No Data" log line can be
    // compared.
    auto& debug = tovak::WQDebugController::sharedInstance();
    debug.setDebug(true);
    testing::internal::CaptureStdout();
    int runs = 0;
    // The completion runs synchronously here: runs is already 1 without any run-loop wait.
    store.updateStore(view, [&] { ++runs; });
    const std::string log = testing::internal::GetCapturedStdout();
    debug.setDebug(false);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(view->scripts.empty());
    EXPECT_EQ(log, "WQLocalWebStore ===> WQLocalWebStore: No Data to update!\n");

    // Something stored but no web view: nothing to send, and nobody waits.
    defaults.setString("WQLocalWebStore", "text");
    // A null view with stored text still runs the completion at once.
    store.updateStore(nullptr, [&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

// --- text patches ---

TEST(WQPatchJSHandlerTest, PrefixLineListsEachPrefixOnceAndRunsAsAScript) {
    // An empty patch list still yields a valid declaration of an empty array.
    EXPECT_EQ(WQPatchJSHandler::makePatchPrefixesScript({}), "var wqPatchPrefixes = [];");
    // Duplicates are dropped in order of first appearance, so 'a' keeps its place ahead of '' and
    // 'b', and the empty prefix counts as a prefix of its own.
    EXPECT_EQ(WQPatchJSHandler::makePatchPrefixesScript(
                  {patch("a", "1", "2"), patch("", "1", "2"), patch("a", "3", "4"), patch("b", "1", "2")}),
              "var wqPatchPrefixes = ['a','','b'];");
    // Prefixes are names of scripts: whatever they hold, the line stays one valid statement.
    std::vector<TextPatch> hostile;
    for (const auto& text : hostileTexts) hostile.push_back(patch(text, "x", "y"));
    const std::string line = WQPatchJSHandler::makePatchPrefixesScript(hostile);
    // A page with no setup script only parses and runs the line; an empty error list means it was
    // one valid statement.
    ScriptPage page("");
    page.evaluateJavaScript(line, {});
    ASSERT_TRUE(page.errors.empty()) << page.errors.front();
    // Every hostile prefix must come back unchanged and in list order.
    ASSERT_EQ(page.string("String(wqPatchPrefixes.length)"), std::to_string(hostileTexts.size()));
    for (size_t i = 0; i < hostileTexts.size(); ++i)
        EXPECT_EQ(page.string("wqPatchPrefixes[" + std::to_string(i) + "]"), hostileTexts[i]);
}

TEST(WQPatchJSHandlerTest, AppliesMatchingPatchesInOrder) {
    WQPatchJSHandler handler;
    EXPECT_EQ(handler.applyPatches("app.js", "x"), "x");  // no list: unchanged
    // The patches run in list order, each on the text the previous one produced, and only when the
    // prefix starts the file name.
    handler.setPatches(std::vector<TextPatch>{
        patch("app", "x", "y"),
        patch("", "y", "z"),          // works on the first one's output
        patch("app", "", "EMPTY"),    // nothing to find: skipped
        patch("app.js.map", "z", "never"),  // longer than the name: no match
        patch("", "aa", "b"),         // non-overlapping, left to right
        patch("App", "z", "case"),    // prefixes are case-sensitive
    });
    struct Case {
        std::string name, text, patched;
    };
    // Worked example: for "app.js", "x y x" becomes "y y y" through the first patch and "z z z"
    // through the second. "ap" and "myapp.js" do not start with "app", so only the "" patches
    // apply. In "aaa" the first "aa" becomes "b", leaving "ba".
    for (const auto& c : std::vector<Case>{
             {"app.js", "x y x", "z z z"},
             {"app", "x", "z"},
             {"ap", "x y", "x z"},
             {"myapp.js", "x y", "x z"},
             {"WQCustomIndex.html", "<p>y aaa</p>", "<p>z ba</p>"},
             {"app.js", "", ""},
         }) {
        SCOPED_TRACE(c.name + ": " + c.text);
        EXPECT_EQ(handler.applyPatches(c.name, c.text), c.patched);
    }
}

TEST(WQPatchJSHandlerTest, DataURLsAreReadStrictly) {
    struct Case {
        std::string blob, mimeType;
        std::optional<std::string> script;
    };
    const std::string js = "var a = 1;\n";
    const std::string encoded = base64(js);
    // A valid URL needs the literal "data:" scheme, exactly the requested MIME type, then
    // ";base64," with no other parameters. The decoded bytes must be UTF-8, and nothing may follow
    // the padding. An empty payload gives an empty script rather than nothing.
    for (const auto& c : std::vector<Case>{
             {"data:text/javascript;base64," + encoded, "text/javascript", js},
             // Line breaks and blanks inside the Base64 text are skipped.
             {"data:text/javascript;base64," + encoded.substr(0, 4) + "\r\n " + encoded.substr(4), "text/javascript",
              js},
             {"data:text/javascript;base64,", "text/javascript", ""},
             {"data:text/javascript;charset=utf-8;base64," + encoded, "text/javascript", std::nullopt},
             {"data:text/javascript;base64," + encoded, "text/html", std::nullopt},
             {"text/javascript;base64," + encoded, "text/javascript", std::nullopt},
             {"data:text/javascript," + js, "text/javascript", std::nullopt},
             {"data:text/javascript;base64,A", "text/javascript", std::nullopt},        // does not decode
             {"data:text/javascript;base64,////", "text/javascript", std::nullopt},     // not UTF-8
             {"data:text/javascript;base64,YQ==YQ==", "text/javascript", std::nullopt},  // data after padding
         }) {
        SCOPED_TRACE(c.blob);
        EXPECT_EQ(WQPatchJSHandler::scriptFromDataURL(c.blob, c.mimeType), c.script);
    }
}

TEST(WQPatchJSHandlerTest, AnswersThePageWithThePatchedScript) {
    WQPatchJSHandler handler;
    // The prefix here is a full URL, matched against the request's src rather than a bare file
    // name.
    handler.setPatches(std::vector<TextPatch>{patch("https://web.example/app", "debug = false", "debug = true")});
    // The page collects each wqPatchJS call so its id, type and payload can be read back.
    auto page = std::make_shared<ScriptPage>(
        "var answers = []; function wqPatchJS(id, type, b64) { answers.push([id, type, b64]); }");
    const std::string script = "var debug = false; // 'ü'\n";
    // The hostile texts are used as request ids, so the answer's escaping of the id is checked by
    // the page itself.
    for (const auto& id : hostileTexts) {
        SCOPED_TRACE(id);
        handler.didReceiveScriptMessage(message(
            "WQPatchJSHandler",
            PropertyList(PropertyList::Dictionary{{"id", PropertyList(id)},
                                                  {"src", PropertyList("https://web.example/app.js")},
                                                  {"blob", PropertyList("data:text/javascript;base64," + base64(script))},
                                                  {"mimeType", PropertyList("text/javascript")}}),
            page));
    }
    // Answers arrive later through the run loop; the test waits until one script per request has
    // run.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return page->scripts.size() == hostileTexts.size(); }));
    EXPECT_TRUE(page->errors.empty()) << page->errors.front();
    for (size_t i = 0; i < hostileTexts.size(); ++i) {
        EXPECT_EQ(page->string("answers[" + std::to_string(i) + "][0]"), hostileTexts[i]);
        EXPECT_EQ(page->string("answers[" + std::to_string(i) + "][1]"), "text/javascript");
    }
    gsize length = 0;
    // GLib decodes the returned payload; the replacement must have applied and the non-ASCII 'ü'
    // must have survived the round trip.
    guchar* decoded = g_base64_decode(page->string("answers[0][2]").c_str(), &length);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), length), "var debug = true; // 'ü'\n");
    g_free(decoded);
    EXPECT_EQ(page->scripts[0].find('\n'), std::string::npos);  // the Base64 text is one line
}

TEST(WQPatchJSHandlerTest, MalformedRequestsGetNoAnswer) {
    WQPatchJSHandler handler;
    auto view = std::make_shared<FakeJavaScriptEvaluator>();
    const PropertyList::Dictionary good{{"id", PropertyList("1")},
                                        {"src", PropertyList("app.js")},
                                        {"blob", PropertyList("data:text/javascript;base64," + base64("x"))},
                                        {"mimeType", PropertyList("text/javascript")}};
    // Copies of the good body with one key removed, or with one key replaced, so that each bad
    // body differs from a valid request in exactly one field.
    auto without = [&](const char* key) {
        auto body = good;
        body.erase(key);
        return PropertyList(body);
    };
    auto with = [&](const char* key, PropertyList value) {
        auto body = good;
        body[key] = std::move(value);
        return PropertyList(body);
    };
    // A body nested 1000 arrays deep, used both as the whole message and as one field.
    PropertyList deep("leaf");
    for (int i = 0; i < 1000; ++i) deep = PropertyList(PropertyList::Array{deep});

    const std::vector<PropertyList> bodies = {
        PropertyList("not a dictionary"),
        PropertyList(PropertyList::Array{PropertyList(good)}),
        deep,
        without("id"),
        without("src"),
        without("blob"),
        without("mimeType"),
        with("id", PropertyList(int64_t(1))),
        with("mimeType", PropertyList(PropertyList::Array{})),
        with("blob", deep),
        with("id", PropertyList(std::string(WQPatchJSHandler::maximumFieldSize + 1, '1'))),
        with("blob", PropertyList("data:text/javascript;base64," +
                                  std::string(WQPatchJSHandler::maximumBlobSize, 'Q'))),
    };
    for (const auto& body : bodies) handler.didReceiveScriptMessage(message("WQPatchJSHandler", body, view));
    handler.didReceiveScriptMessage(message("otherName", PropertyList(good), view));
    // A good body with no web view has nowhere to answer.
    handler.didReceiveScriptMessage(message("WQPatchJSHandler", PropertyList(good), nullptr));  // no web view
    EXPECT_TRUE(view->scripts.empty());

    // The marker: a good request after all of them is the first and only answer.
    handler.didReceiveScriptMessage(message("WQPatchJSHandler", PropertyList(good), view));
    // The answer uses double-quoted arguments with the slash escaped as "\/", and carries the
    // Base64 of the patched script, here "x" unchanged.
    EXPECT_EQ(view->scripts, (std::vector<std::string>{"wqPatchJS(\"1\", \"text\\/javascript\", \"eA==\");"}));
}

TEST(WQPatchJSHandlerTest, AFailedAnswerIsLoggedWithItsError) {
    WQPatchJSHandler handler;
    auto view = std::make_shared<FakeJavaScriptEvaluator>();
    auto& debug = tovak::WQDebugController::sharedInstance();
    debug.setDebug(true);
    testing::internal::CaptureStdout();
    handler.didReceiveScriptMessage(
        message("WQPatchJSHandler",
                PropertyList(PropertyList::Dictionary{{"id", PropertyList("7")},
                                                      {"src", PropertyList("app.js")},
                                                      {"blob", PropertyList("data:a/b;base64," + base64("abcd"))},
                                                      {"mimeType", PropertyList("a/b")}}),
                view));
    // Answering with an error finishes the commit, which is what writes the last log line.
    view->answerNext("TypeError: wqPatchJS is not a function");
    const std::string log = testing::internal::GetCapturedStdout();
    debug.setDebug(false);
    // The log is compared as exact text, including the source, the numbers the handler prints and
    // the page's error message.
    EXPECT_EQ(log,
              "WQPatchJSHandler ===> Committing Script: app.js --- 7 --- nil\n"
              "WQPatchJSHandler ===> Final Committing Script: app.js --- 8 --- nil\n"
              "WQPatchJSHandler ===> Done Committing Script: app.js with Errors: TypeError: wqPatchJS is not a "
              "function\n");
}
