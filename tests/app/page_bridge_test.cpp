// The page bridge without a display: which messages reach the native side and in what form, the
// refusals that keep hostile pages harmless, and the scripts the answers are made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "tests/app/WebHostFakes.h"
#include "tests/support/GateFollowsLock.h"
#include "tests/support/StandardDefaults.h"
#include "app/settings/Keys.h"
#include "app/web/PageEventsWhileLocked.h"
#include "app/web/PageMessageDispatcher.h"
#include "app/web/PageScripts.h"
#include "platform/web/ScriptValueConversion.h"

using namespace parlivo;
using namespace webhosttest;
using platform::ScriptMessage;

namespace {

// Every host call appends one line to log, so a test compares what reached the native side as a
// list of strings; runFFmpeg also keeps its source and parameters for closer checks.
struct RecordingHost : PageBridgeHost {
    std::vector<std::string> log;
    // configuredPageURL returns this value, and openURLInApp compares against it; resetting it to
    // empty sends every such URL to the browser.
    std::optional<std::string> pageURL = std::string("https://web.example.org/");
    std::string lastSource;
    ScriptValue::Array lastParameters;

    void showDesktopNotification(const IncomingMessage& m) override {
        log.push_back("notify:" + m.title + "|" + m.body + "|" + m.id);
    }
    void openSettings() override { log.push_back("openSettings"); }
    void contactWithError() override { log.push_back("contactWithError"); }
    // The line shows whether the message came with a web view.
    void pageDidInit(const std::shared_ptr<JavaScriptEvaluator>& webView) override {
        log.push_back(webView ? "didInit" : "didInit:noWebView");
    }
    void pageWillStartup() override { log.push_back("willStartup"); }
    void pageDidStartup() override { log.push_back("didStartup"); }
    void reloadRequested() override { log.push_back("reload"); }
    void logoutRequested() override { log.push_back("logout"); }
    void toggleDoNotDisturb() override { log.push_back("toggleDoNotDisturb"); }
    void removeNotifications() override { log.push_back("removeNotifications"); }
    void checkForUpdates() override { log.push_back("checkForUpdates"); }
    void closeNotification(const std::string& id) override { log.push_back("close:" + id); }
    void saveDownload(std::string dataURL, const std::string& mimeType,
                      const std::optional<std::string>& fileName) override {
        log.push_back("save:" + std::string(dataURL) + "|" + mimeType + "|" + fileName.value_or("<none>"));
    }
    void openExternalURL(const std::string& url) override { log.push_back("browser:" + url); }
    void loadURLInWebView(const std::string& url) override { log.push_back("inApp:" + url); }
    std::optional<std::string> configuredPageURL() override { return pageURL; }
    void sendMail(const std::string& a, const std::string& s, const std::string& m) override {
        log.push_back("mail:" + a + "|" + s + "|" + m);
    }
    void exitProcess(int code) override { log.push_back("exit:" + std::to_string(code)); }
    void convertAudio(const std::string& id, const std::string& url, std::weak_ptr<JavaScriptEvaluator>) override {
        log.push_back("audio:" + id + "|" + url);
    }
    void runFFmpeg(const std::string& id, std::string source, const std::string& in, const std::string& out,
                   ScriptValue::Array parameters, std::weak_ptr<JavaScriptEvaluator>) override {
        // The source is moved into lastSource so a test can check its length and content after
        // dispatch.
        lastSource = std::move(source);
        lastParameters = std::move(parameters);
        log.push_back("ffmpeg:" + id + "|" + in + "|" + out);
    }
};

// Each post clears the host's log, parses the JSON body, hands the dispatcher a ScriptMessage
// carrying the shared webView, and returns only what that one message produced.
class PageBridgeTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<FakeEvaluator> webView = std::make_shared<FakeEvaluator>();
    // The gate over the standard settings' lock: a test locks by writing "privacyLockdown".
    PageMessageDispatcher dispatcher{testsupport::standardGate(), host};

    // Posts `json` (the body as the page would post it) on `name`; returns what reached the host.
    std::vector<std::string> post(std::string_view name, const std::string& json) {
        host->log.clear();
        // JSON that does not parse fails the expectation and is posted as an empty ScriptValue.
        auto body = platform::scriptValueFromJSON(json);
        EXPECT_TRUE(body) << json;
        dispatcher.didReceiveScriptMessage(ScriptMessage{std::string(name), body.value_or(ScriptValue()), webView});
        return host->log;
    }
};

using Log = std::vector<std::string>;

}  // namespace

// Event names must match exactly: a different case, a trailing space, an unknown name, a number,
// null or an array holding the name reach nothing.
TEST_F(PageBridgeTest, EventsAreMatchedExactly) {
    const std::pair<const char*, Log> cases[] = {
        {"\"settingsClicked\"", {"openSettings"}},
        {"\"contactWithError\"", {"contactWithError"}},
        {"\"didInit\"", {"didInit"}},
        {"\"willStartup\"", {"willStartup"}},
        {"\"didStartup\"", {"didStartup"}},
        {"\"reload\"", {"reload"}},
        {"\"logout\"", {"logout"}},
        {"\"toggleDoNotDisturb\"", {"toggleDoNotDisturb"}},
        {"\"removeNotifications\"", {"removeNotifications"}},
        {"\"checkForUpdates\"", {"checkForUpdates"}},
        {"\"Reload\"", {}},
        {"\"reload \"", {}},
        {"\"unknownEvent\"", {}},
        {"42", {}},
        {"[\"reload\"]", {}},
        {"null", {}},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("eventHandler", body), expected);
    }
}

// Each action needs its required keys with the right types. A download needs "download" and
// "mimeType", and a fileName that is not text counts as absent. openURL passes https and mailto
// but refuses file, javascript, bare paths and non-URLs. openURLInApp loads in the app only an
// https URL on the configured host, where an explicit :443 still matches; other http(s) URLs go to
// the browser. An exit code must be a whole number within int, and 2147483648 is one above
// INT_MAX. closeNotification needs a non-empty text id.
TEST_F(PageBridgeTest, ActionsReachTheHostOnlyWithTheirKeysAndAllowedAddresses) {
    const std::pair<const char*, Log> cases[] = {
        {R"({"action":"download","download":"data:text/plain;base64,aGk=","mimeType":"text/plain","fileName":"a.txt"})",
         {"save:data:text/plain;base64,aGk=|text/plain|a.txt"}},
        {R"({"action":"download","download":"data:x;base64,aGk=","mimeType":"text/plain"})",
         {"save:data:x;base64,aGk=|text/plain|<none>"}},
        {R"({"action":"download","download":"data:x;base64,aGk=","mimeType":"text/plain","fileName":7})",
         {"save:data:x;base64,aGk=|text/plain|<none>"}},
        {R"({"action":"download","url":"data:x;base64,aGk=","mimeType":"text/plain"})", {}},
        {R"({"action":"download","download":"data:x;base64,aGk="})", {}},
        {R"({"action":"openURL","url":"https://example.org/a?b=c"})", {"browser:https://example.org/a?b=c"}},
        {R"({"action":"openURL","url":"mailto:someone@example.org"})", {"browser:mailto:someone@example.org"}},
        {R"({"action":"openURL","url":"file:///etc/passwd"})", {}},
        {R"J({"action":"openURL","url":"javascript:alert(1)"})J", {}},
        {R"({"action":"openURL","url":"/usr/bin/xterm"})", {}},
        {R"({"action":"openURL","url":"not a url"})", {}},
        {R"({"action":"openURL"})", {}},
        {R"({"url":"https://example.org/"})", {}},
        {R"({"action":"noSuchAction","url":"https://example.org/"})", {}},
        {R"({"action":"openURLInApp","url":"https://web.example.org/other/page"})",
         {"inApp:https://web.example.org/other/page"}},
        {R"({"action":"openURLInApp","url":"https://web.example.org:443/x"})", {"inApp:https://web.example.org:443/x"}},
        {R"({"action":"openURLInApp","url":"http://web.example.org/x"})", {"browser:http://web.example.org/x"}},
        {R"({"action":"openURLInApp","url":"https://evil.example.com/"})", {"browser:https://evil.example.com/"}},
        {R"({"action":"openURLInApp","url":"file:///home"})", {}},
        {R"({"action":"sendMail","address":"a@b.c","subject":"S","message":"M"})", {"mail:a@b.c|S|M"}},
        {R"({"action":"sendMail","address":"a@b.c","subject":"S"})", {}},
        {R"({"action":"exit","code":3})", {"exit:3"}},
        {R"({"action":"exit","code":-1})", {"exit:-1"}},
        {R"({"action":"exit","code":2147483648})", {}},
        {R"({"action":"exit","code":1.5})", {}},
        {R"({"action":"exit","code":"3"})", {}},
        {R"({"action":"closeNotification","id":"chat-1@c.us"})", {"close:chat-1@c.us"}},
        {R"({"action":"closeNotification","id":7})", {}},
        {R"({"action":"closeNotification","id":""})", {}},
        {R"({"action":"closeNotification"})", {}},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("eventHandler", body), expected);
    }
    // With no configured page URL, nothing matches, so even the client's own address goes to the
    // browser.
    host->pageURL.reset();  // no configuration yet: nothing is the web client
    EXPECT_EQ(post("eventHandler", R"({"action":"openURLInApp","url":"https://web.example.org/x"})"),
              Log{"browser:https://web.example.org/x"});
}

TEST_F(PageBridgeTest, NewMessagesBecomeNotificationsOnlyFromDictionaries) {
    // Any dictionary becomes a notification, and keys the log does not show, such as iconRadius,
    // do not stop it.
    EXPECT_EQ(post("incomingMessageHandler", R"({"title":"Ann","body":"Hi","id":"chat@1","iconRadius":4})"),
              Log{"notify:Ann|Hi|chat@1"});
    // A number is shown as its digits; null and a missing key as nothing.
    EXPECT_EQ(post("incomingMessageHandler", R"({"title":5,"body":null})"), Log{"notify:5||"});
    // A numeric body is shown as "2.5", but a numeric id gives an empty id, so only the title and
    // body take numbers.
    EXPECT_EQ(post("incomingMessageHandler", R"({"title":"Ann","body":2.5,"id":7})"), Log{"notify:Ann|2.5|"});
    EXPECT_EQ(post("incomingMessageHandler", R"("just text")"), Log{});
    // incomingMessage can be called without a host, and it reads iconRadius as a real number.
    auto message = PageMessageDispatcher::incomingMessage(*platform::scriptValueFromJSON(R"({"iconRadius":2.5})"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->iconRadius, 2.5);
}

// An audio request needs a text id and an http(s) src, so file, blob and non-URL sources are
// refused. An ffmpeg request needs a parameters array and both data types; a data type holding a
// path or a space is refused.
TEST_F(PageBridgeTest, ConversionRequestsAreCheckedStepByStep) {
    const std::pair<const char*, Log> audio[] = {
        {R"({"id":"a1","src":"https://media.example.org/x.aac"})", {"audio:a1|https://media.example.org/x.aac"}},
        {R"({"id":"a1","src":"file:///home/user/secret.aac"})", {}},
        {R"({"id":"a1","src":"blob:https://web.example.org/123"})", {}},
        {R"({"id":"a1","src":"no url"})", {}},
        {R"({"id":1,"src":"https://media.example.org/x.aac"})", {}},
        {R"("https://media.example.org/x.aac")", {}},
    };
    for (const auto& [body, expected] : audio) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("audioHandler", body), expected);
    }
    const std::pair<const char*, Log> ffmpeg[] = {
        {R"({"src":"data:a;base64,aGk=","id":"f1","parameters":["-i","%i","%o"],"inDataType":"ogg","outDataType":"mp3"})",
         {"ffmpeg:f1|ogg|mp3"}},
        {R"({"src":"data:a;base64,aGk=","id":"f1","inDataType":"ogg","outDataType":"mp3"})", {}},
        {R"({"src":"data:a;base64,aGk=","id":"f1","parameters":[],"inDataType":"ogg"})", {}},
        {R"({"src":"data:a;base64,aGk=","id":"f1","parameters":[],"inDataType":"../../x","outDataType":"mp3"})", {}},
        {R"({"src":"data:a;base64,aGk=","id":"f1","parameters":[],"inDataType":"ogg","outDataType":"mp3 -y"})", {}},
    };
    for (const auto& [body, expected] : ffmpeg) {
        SCOPED_TRACE(body);
        EXPECT_EQ(post("ffmpegHandler", body), expected);
    }
    // The third parameter is a number, and all four elements still reach the host.
    post("ffmpegHandler",
         R"({"src":"data:a;base64,aGk=","id":"f1","parameters":["-i","%i",3,"%o"],"inDataType":"ogg","outDataType":"mp3"})");
    EXPECT_EQ(host->lastSource, "data:a;base64,aGk=");  // decoded by the host, off the main thread
    EXPECT_EQ(host->lastParameters.size(), 4u);  // the wrapper decides about elements that are not text
}

TEST_F(PageBridgeTest, HostileMessagesReachNothing) {
    // Bodies that are valid JSON but of every wrong shape, on every name the bridge serves.
    const char* bodies[] = {
        "null", "true", "-0", "1e308", "[]", "{}", R"({"action":null})", R"({"action":["download"]})",
        R"({"action":"download","download":{"a":1},"mimeType":"x"})", R"({"action":"exit","code":1e20})",
        R"({"id":{"toString":"x"},"src":"https://a.example/"})", R"({"src":"data:;base64,","id":"","parameters":{}})",
    };
    for (std::string_view name : {"eventHandler", "audioHandler", "ffmpegHandler", "incomingMessageHandler"}) {
        for (const char* body : bodies) {
            SCOPED_TRACE(std::string(name) + " " + body);
            const Log log = post(name, body);
            // Among these bodies, the ones that are dictionaries still make one notification each
            // on incomingMessageHandler; every other pairing reaches nothing.
            if (name == "incomingMessageHandler" && body[0] == '{') {
                EXPECT_EQ(log.size(), 1u);  // every dictionary is a message; its fields default to empty
            } else {
                EXPECT_EQ(log, Log{});
            }
        }
    }
    // A logging page is never answered; an unknown name only prints its report.
    EXPECT_EQ(post("logHandler", R"({"deep":[[[["x"]]]]})"), Log{});
    // A name the dispatcher does not serve prints a two-line report to stdout, with the body as
    // JSON, and calls nothing on the host.
    testing::internal::CaptureStdout();
    post("someOtherHandler", R"({"a":1})");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "####### UNHANDLED MESSAGE! #######\nTITLE: {\"a\":1}\n");
    EXPECT_EQ(host->log, Log{});
}

TEST_F(PageBridgeTest, EachNameReadsNoMoreThanItsHandlerCanUse) {
    // Values as the page posts them, checked against the name's shape before they are read: an
    // oversized or misshapen body is refused whole, what fits reaches the host as before, and a
    // whole file is left to be read apart.
    struct Case {
        // name is the channel, and expression is JavaScript whose result stands for the posted
        // value; accepted says whether readScriptMessage yields a body, and reaches is the host
        // log after dispatch.
        const char* name;
        const char* expression;
        bool accepted;
        Log reaches;
    } cases[] = {
        {"eventHandler", "'didInit'.repeat(200000)", false, {}},
        {"eventHandler", "({action: 'sendMail', address: 'a@b.example', subject: 's', message: 'm'.repeat(2 << 20)})",
         false, {}},
        {"eventHandler", "({action: 'sendMail', address: 'a@b.example', subject: 's', message: 'hello'})", true,
         {"mail:a@b.example|s|hello"}},
        {"eventHandler", "({action: 'download', download: 'data:text/plain;base64,' + 'QUJD'.repeat(100000), "
                         "mimeType: 'text/plain'})", true, {"save:<read apart>|text/plain|<none>"}},
        {"eventHandler", "({action: 'openURL', url: 'https://a.example/' + 'p'.repeat(2 << 20)})", false, {}},
        {"incomingMessageHandler", "({title: 't'.repeat(600000), body: 'b'.repeat(600000), id: 'c'})", false, {}},
        {"incomingMessageHandler", "({title: 'T', body: 'b', icon: 'i'.repeat(5 << 20), id: 'c'})", false, {}},
        {"incomingMessageHandler", "({title: 'T', body: 'b', icon: 'data:image/png;base64,' + 'A'.repeat(300000), "
                                   "id: 'c'})", true, {"notify:T|b|c"}},
        {"ffmpegHandler", "({src: 'A'.repeat(400000), id: 'x', parameters: new Array(20000).fill('-y'), "
                          "inDataType: 'wav', outDataType: 'm4a'})", false, {}},
        {"ffmpegHandler", "({src: 'data:a;base64,' + 'QUJD'.repeat(100000), id: 'x', parameters: ['-y'], inDataType: 'wav', "
                          "outDataType: 'm4a'})", true, {"ffmpeg:x|wav|m4a"}},
        {"audioHandler", "'https://a.example/a.mp3'", false, {}},
        {"audioHandler", "({id: 'i'.repeat(100000), src: 'https://a.example/a.mp3'})", false, {}},
        {"logHandler", "'l'.repeat(10 << 20)", true, {}},  // debug off: taken, never read
    };
    // A JavaScriptCore context evaluates each expression into a JSCValue, the form a page's posted
    // value arrives in; each value is released after reading, and each deferred member is released
    // after its own read.
    JSCContext* context = jsc_context_new();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.expression);
        JSCValue* value = jsc_context_evaluate(context, c.expression, -1);
        // messageShape gives the limits and kinds for the channel; reading yields either a body or
        // a refusal text.
        auto reading = platform::readScriptMessage(value, dispatcher.messageShape(c.name));
        g_object_unref(value);
        ASSERT_EQ(reading.body.has_value(), c.accepted) << reading.refusal;
        if (!c.accepted) {
            // A bare string on audioHandler is the wrong kind; every other refused case exceeds
            // the size limits.
            EXPECT_EQ(reading.refusal, std::string(c.name) == "audioHandler" && c.expression[0] == '\''
                                           ? "not of a kind the handler takes"
                                           : "past the handler's size limits");
            continue;
        }
        // With debug logging off, the 10 MiB log line is taken as an empty ScriptValue without
        // being read.
        if (std::string(c.name) == "logHandler") {
            EXPECT_EQ(*reading.body, ScriptValue());
        }
        // Members too big to read inline come back deferred, each with its own byte limit, and
        // each must exceed kDeferredMemberBytes; they are put back into the body, the download as
        // a marker so the log stays short.
        for (auto& deferred : reading.deferred) {
            auto text = platform::scriptStringFromJSC(deferred.value, deferred.maxBytes);
            g_object_unref(deferred.value);
            ASSERT_TRUE(text);
            EXPECT_GT(text->size(), platform::kDeferredMemberBytes);
            reading.body->set(deferred.key, ScriptValue(deferred.key == "download" ? "<read apart>" : *text));
        }
        host->log.clear();
        dispatcher.didReceiveScriptMessage(ScriptMessage{c.name, *reading.body, webView});
        EXPECT_EQ(host->log, c.reaches);
        if (std::string(c.name) == "ffmpegHandler") {
            // 400014 is the 14 characters of "data:a;base64," plus 4 × 100000 characters from
            // 'QUJD'.repeat(100000), so the source arrives whole.
            EXPECT_EQ(host->lastSource.size(), 400014u);
        }
    }
    g_object_unref(context);
}

// Each text holds quotes, backslashes, U+2028/U+2029, a closing script tag, control or non-ASCII
// characters, or a quote-breaking sequence; every script builder gets it, and RecordingPage must
// record calls carrying it unchanged.
TEST_F(PageBridgeTest, OutsideTextsReachThePageIntactWhateverTheyHold) {
    const std::string texts[] = {
        "plain", "with \"double\" quotes", "with 'single' quotes", "back\\slash\\", "line\nbreak\r\n",
        "separators \u2028 and \u2029", "</script><script>alert(1)</script>", "tab\tand\x01control",
        "emoji 😀 and ümlaut", "');alert(1);('", "\");alert(1);(\"",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        RecordingPage page;
        const std::string scripts[] = {
            pagescripts::changeAudioToURL(text, "QUJD", text),
            pagescripts::ffmpegCallback(text, std::string("QUJD"), text),
            pagescripts::ffmpegCallback(text, std::nullopt, text),
            pagescripts::sendMessageToChatWithTag(text, text, text, text, 1733961600123),
            pagescripts::cancelReply(text),
            pagescripts::sendSharedText(text),
            pagescripts::openChat(text),
            pagescripts::downloadBlob(text),
            pagescripts::setStyle(text),
        };
        for (const auto& script : scripts) ASSERT_TRUE(page.run(script)) << script;
        // sendMessageToChatWithTag gathers its instance, token and deadline arguments into one
        // dictionary, which is the third argument the page receives.
        ScriptValue ticket = ScriptValue::dictionary();
        ticket.set("instance", text);
        ticket.set("token", text);
        ticket.set("deadline", std::int64_t{1733961600123});
        // changeAudioToURL receives the text as the data URL's media type, and sendSharedText
        // calls the same chat function with a null tag and true.
        const ScriptValue expected(ScriptValue::Array{
            call({"changeAudioToURL", "data:" + text + ";base64,QUJD", text}),
            call({"wqFFmpegCallback", text, true, "QUJD", text}),
            call({"wqFFmpegCallback", text, false}),
            call({"wqSendMessageToChatWithTag", text, text, ticket}),
            call({"wqCancelReply", text}),
            call({"wqSendMessageToChatWithTag", text, ScriptValue(), true}),
            call({"wqOpenChat", text}),
            call({"wqDownloadBlob", text}),
            call({"wqSetStyle", text}),
        });
        EXPECT_EQ(page.calls(), expected);
    }
}

// Every row of the table of page events on the dispatcher's channels, posted while locked: what
// the table refuses reaches nothing, the rest reaches the host as it does unlocked (what is held
// waits further on, in the service: the save panel).
TEST_F(PageBridgeTest, WhileLockedEachPageEventDoesWhatItsRowSays) {
    struct Sample {
        std::string_view channel, event;
        const char* body;
        Log acts;
    };
    const Sample samples[] = {
        {"incomingMessageHandler", "*", R"({"title":"Ann","body":"hi","id":"c1"})", {"notify:Ann|hi|c1"}},
        {"logHandler", "*", R"("a line")", {}},
        {"eventHandler", "didInit", R"("didInit")", {"didInit"}},
        {"eventHandler", "willStartup", R"("willStartup")", {"willStartup"}},
        {"eventHandler", "didStartup", R"("didStartup")", {"didStartup"}},
        {"eventHandler", "reload", R"("reload")", {"reload"}},
        {"eventHandler", "logout", R"("logout")", {"logout"}},
        {"eventHandler", "removeNotifications", R"("removeNotifications")", {"removeNotifications"}},
        {"eventHandler", "settingsClicked", R"("settingsClicked")", {"openSettings"}},
        {"eventHandler", "contactWithError", R"("contactWithError")", {"contactWithError"}},
        {"eventHandler", "checkForUpdates", R"("checkForUpdates")", {"checkForUpdates"}},
        {"eventHandler", "toggleDoNotDisturb", R"("toggleDoNotDisturb")", {"toggleDoNotDisturb"}},
        {"eventHandler", "download", R"({"action":"download","download":"data:,x","mimeType":"text/plain"})",
         {"save:data:,x|text/plain|<none>"}},
        {"eventHandler", "openURL", R"({"action":"openURL","url":"https://example.org/"})",
         {"browser:https://example.org/"}},
        {"eventHandler", "openURLInApp", R"({"action":"openURLInApp","url":"https://web.example.org/x"})",
         {"inApp:https://web.example.org/x"}},
        {"eventHandler", "sendMail", R"({"action":"sendMail","address":"a@b.c","subject":"s","message":"m"})",
         {"mail:a@b.c|s|m"}},
        {"eventHandler", "closeNotification", R"({"action":"closeNotification","id":"c1"})", {"close:c1"}},
        {"eventHandler", "exit", R"({"action":"exit","code":3})", {"exit:3"}},
        {"audioHandler", "*", R"({"id":"a","src":"https://example.org/a.ogg"})", {"audio:a|https://example.org/a.ogg"}},
        {"ffmpegHandler", "*", R"({"id":"f","src":"QQ==","inDataType":"ogg","outDataType":"mp3","parameters":[]})",
         {"ffmpeg:f|ogg|mp3"}},
    };
    // Only the table's rows for these channels must have a sample; rows for other channels are
    // skipped.
    const std::set<std::string_view> dispatched{"incomingMessageHandler", "logHandler", "eventHandler", "audioHandler",
                                                "ffmpegHandler"};
    // A row added to the table for one of these channels needs its sample here.
    for (const auto& rule : pageEventRules()) {
        if (!dispatched.contains(rule.channel)) continue;
        EXPECT_TRUE(std::any_of(std::begin(samples), std::end(samples),
                                [&](const Sample& s) { return s.channel == rule.channel && s.event == rule.event; }))
            << rule.channel << " " << rule.event;
    }
    // Unknown events and unknown channels are refused while locked, like the three named events.
    EXPECT_EQ(whileLocked("eventHandler", "contactWithError"), WhileLocked::refused);
    EXPECT_EQ(whileLocked("eventHandler", "checkForUpdates"), WhileLocked::refused);
    EXPECT_EQ(whileLocked("eventHandler", "toggleDoNotDisturb"), WhileLocked::refused);
    EXPECT_EQ(whileLocked("eventHandler", "anEventNobodyKnows"), WhileLocked::refused);
    EXPECT_EQ(whileLocked("aChannelNobodyKnows", "*"), WhileLocked::refused);

    const std::string lockKey(keys::privacyLockdown);
    // The same samples are posted first unlocked, where each acts, and then locked, where refused
    // rows reach nothing and the rest act as before.
    for (const bool locked : {false, true}) {
        testsupport::setBool(lockKey, locked);
        for (const auto& sample : samples) {
            SCOPED_TRACE(std::string(sample.channel) + " " + std::string(sample.event) + (locked ? " locked" : ""));
            const bool refused = locked && whileLocked(sample.channel, sample.event) == WhileLocked::refused;
            EXPECT_EQ(post(sample.channel, sample.body), refused ? Log{} : sample.acts);
        }
    }
    // The lock key is removed so that later tests start unlocked.
    testsupport::defaults().remove(lockKey);
}

TEST(PageScriptsTest, FixedCommandTextsAreExact) {
    EXPECT_EQ(pagescripts::didFinishNativeInit(), "wqInit.didFinishNativeInit();");
    EXPECT_EQ(pagescripts::windowStatusDidChange(true), "wqWindowStatusDidChange(true);");
    EXPECT_EQ(pagescripts::handleLogOut(), "wqHandleLogOut();");
    // Some commands end without a semicolon, and lockDown passes its flag as a quoted string; the
    // texts must match character for character.
    EXPECT_EQ(pagescripts::modifyWallpaper(std::nullopt), "wqModifyWallpaper()");
    EXPECT_EQ(pagescripts::modifyWallpaper(std::string("QUJD")), "wqModifyWallpaper('data:image/jpeg;base64,QUJD')");
    EXPECT_EQ(pagescripts::setZoom(-3), "wqSetZoom(-3);");
    EXPECT_EQ(pagescripts::setStyle("Dark"), "wqSetStyle(\"Dark\");");
    EXPECT_EQ(pagescripts::setDoNotDisturb(false), "wqSetDoNotDisturb(false);");
    EXPECT_EQ(pagescripts::enableSending(true), "wqEnableSending(true);");
    EXPECT_EQ(pagescripts::stopAudioRecording(false), "wqStopAudioRecording(false);");
    EXPECT_EQ(pagescripts::setStealthModeShowContentOnMouseOver(true), "wqSetStealthModeShowContentOnMouseOver(true)");
    EXPECT_EQ(pagescripts::lockDown(true), "wqLockDown(\"true\");");
    // With no data, the callback gets only the id and false, and the type argument is dropped.
    EXPECT_EQ(pagescripts::ffmpegCallback("7", std::nullopt, "mp3"), "wqFFmpegCallback(\"7\", false);");
    const std::pair<NativeAction, const char*> menu[] = {
        {NativeAction::showConversationDetail, "wqShowConversationDetails();"},
        {NativeAction::searchConversationContent, "wqSearchConversationContent();"},
        {NativeAction::newChat, "wqOpenNewChat();"},
        {NativeAction::newGroup, "wqOpenNewGroup();"},
        {NativeAction::profileAndStatus, "wqShowProfileAndStatus();"},
        {NativeAction::archive, "wqShowArchive();"},
        {NativeAction::activeContacts, "wqShowActiveContacts();"},
        {NativeAction::document, "wqSendDocument();"},
        {NativeAction::contact, "wqSendContact();"},
    };
    for (const auto& [action, script] : menu) EXPECT_EQ(pagescripts::menuCommand(action), std::string(script));
    // Camera, image and video have no page command, so menuCommand returns nothing for them.
    for (auto action : {NativeAction::camera, NativeAction::image, NativeAction::video})
        EXPECT_FALSE(pagescripts::menuCommand(action));
}
