// The web view with real WebKit: injected scripts, the page bridge's registration order and value
// conversion, evaluation that always completes, our own load time-out, and what the main window's
// web view changes (keys, tooltips, context menu, input touch bar).
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "tests/support/KeyPress.h"
#include "tests/support/RunLoop.h"
#include "tests/app/TrellikTestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Keys.h"
#include "app/settings/Trellik.h"
#include "app/web/WQWebView.h"

using namespace parlivo;
using platform::ScriptMessage;
using platform::ScriptValue;
using platform::UserScript;

namespace {

// Keeps every message the page posts, in arrival order, so a test can check afterwards how many
// arrived, under which handler name and with which converted body.
struct RecordingHandler : platform::ScriptMessageHandler {
    std::vector<ScriptMessage> messages;
    void didReceiveScriptMessage(const ScriptMessage& message) override { messages.push_back(message); }
};

// Counts finished navigations and keeps provisional failures apart from later ones, so the
// time-out test can check which kind of failure came and that it came only once.
struct RecordingNavigation : platform::WebViewNavigationDelegate {
    int finished = 0;
    std::vector<platform::Error> provisionalFailures, failures;
    void didFinishNavigation(platform::WebView&) override { ++finished; }
    void didFailProvisionalNavigation(platform::WebView&, const platform::Error& e) override {
        provisionalFailures.push_back(e);
    }
    void didFailNavigation(platform::WebView&, const platform::Error& e) override { failures.push_back(e); }
};

// The test flips `covers` by hand; the coordinates are ignored, so every point answers the same.
struct Overlay : WQWebViewOverlayDelegate {
    bool covers = false;
    bool overlayCovers(double, double) override { return covers; }
};

// Only counts reloadPage calls, so the menu test can see whether Reload reached the owner, and
// when.
struct Owner : WQWebViewOwner {
    int reloads = 0;
    void reloadPage() override { ++reloads; }
};

class WQWebViewTest : public ::testing::Test {
protected:
    // gtk_init_check returns false instead of exiting when no display can be opened;
    // init_gtkmm_internals lets gtkmm wrap the C widgets these tests create.
    static void SetUpTestSuite() {
        gtk_init_check(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    // The keys test stores 2 under this key, so it is removed before each test to keep Return
    // handling from carrying over into the next one.
    void SetUp() override { platform::UserDefaults::standard().remove(std::string(keys::returnKeyAction)); }

    // All three script message handlers share the fixture's one RecordingHandler, which is why
    // each message's name is checked. The view registers WQTouchBarHandler after them. The widget
    // is shown in the fixture's window, so the key and click tests have a realized widget with a
    // GdkWindow to send events to.
    std::shared_ptr<WQWebView> make(std::vector<UserScript> scripts = {}) {
        platform::WebView::Configuration configuration;
        configuration.userScripts = std::move(scripts);
        for (const char* name : {"first", "second", "third"}) configuration.scriptMessageHandlers.emplace_back(name, handler);
        auto view = WQWebView::create(std::move(configuration));
        view->setNavigationDelegate(navigation);
        view->setSettingsModel(Trellik::shared());  // as the view controller does
        window.add(view->widget());
        window.set_default_size(800, 600);
        window.show_all();
        return view;
    }

    // Compares with the count taken before the call, so it also works for a view that has already
    // loaded pages; it returns false when no further navigation finishes within the limit of 20.
    bool load(WQWebView& view, const std::string& html) {
        const int before = navigation->finished;
        view.loadHTML(html, "https://page.example.org/");
        return testsupport::runLoopUntil([&] { return navigation->finished > before; }, 20);
    }

    // The outer optional is empty when no completion came within the limit. The Result inside is
    // false when the script failed. The value inside that is empty for a value with no native
    // form. Tests therefore check `r && *r && **r` before reading `***r`.
    static std::optional<platform::JavaScriptEvaluator::Result> evaluate(platform::JavaScriptEvaluator& view,
                                                                          const std::string& script) {
        std::optional<platform::JavaScriptEvaluator::Result> result;
        view.evaluateJavaScript(script, [&](const auto& r) { result = r; });
        testsupport::runLoopUntil([&] { return result.has_value(); }, 20);
        return result;
    }

    // Held through shared pointers because the configuration and setNavigationDelegate take them
    // that way; the fixture keeps its own reference to read what was recorded.
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<RecordingNavigation> navigation = std::make_shared<RecordingNavigation>();
    Gtk::Window window;
};

}  // namespace

// 'has root' shows that a document-start script already sees the root element. The end script runs
// after the page's inline script and can read the body's id.
TEST_F(WQWebViewTest, ScriptsRunInOrderAndMessagesArriveConvertedUnderTheirNames) {
    auto view = make({{"window.log = ['start', document.documentElement ? 'has root' : 'no root'];",
                       UserScript::InjectionTime::atDocumentStart},
                      {"window.log.push('end', document.body.id);", UserScript::InjectionTime::atDocumentEnd}});
    // Registration order is kept, and the view's own touch bar handler comes last.
    EXPECT_EQ(view->scriptMessageHandlerNames(),
              (std::vector<std::string>{"first", "second", "third", "WQTouchBarHandler"}));
    ASSERT_TRUE(load(*view, "<body id='b'><script>window.log.push('page');</script></body>"));
    auto log = evaluate(*view, "window.log");
    // In turn: the evaluation completed, it did not throw, and its value has a native form.
    ASSERT_TRUE(log && *log && **log);
    EXPECT_EQ(***log, ScriptValue(ScriptValue::Array{"start", "has root", "page", "end", "b"}));

    // The object checks an escaped quote and an array mixing a number, null and a boolean. An
    // array nested 500 deep and a Date are posted to third and are expected to be refused.
    evaluate(*view, R"JS(
        webkit.messageHandlers.second.postMessage({id: "a\"b", n: 3, list: [1.5, null, true]});
        webkit.messageHandlers.first.postMessage("text");
        var deep = []; for (var i = 0; i < 500; i++) deep = [deep];
        webkit.messageHandlers.third.postMessage(deep);
        webkit.messageHandlers.third.postMessage(new Date());
        webkit.messageHandlers.first.postMessage("after");
    )JS");
    // "after" comes last: once it is there, the deep array and the date have been refused.
    ASSERT_TRUE(testsupport::runLoopUntil(
        [&] { return !handler->messages.empty() && handler->messages.back().body == ScriptValue("after"); }, 10));
    // Three of the five posts arrive: the object sent to second and the two strings sent to first;
    // nothing sent to third gets through.
    ASSERT_EQ(handler->messages.size(), 3u);
    EXPECT_EQ(handler->messages[0].name, "second");
    EXPECT_EQ(handler->messages[0].body["id"], ScriptValue("a\"b"));
    // JavaScript null converts to the empty ScriptValue().
    EXPECT_EQ(handler->messages[0].body["list"], ScriptValue(ScriptValue::Array{1.5, ScriptValue(), true}));
    EXPECT_EQ(handler->messages[1].body, ScriptValue("text"));
    EXPECT_EQ(handler->messages[2].body, ScriptValue("after"));
    // Each message keeps a weak reference back to the view it came from.
    EXPECT_EQ(handler->messages[0].webView.lock().get(), view.get());

    // Without its user content the page can no longer reach us.
    view->removeAllUserContent();
    EXPECT_TRUE(view->scriptMessageHandlerNames().empty());
    // The try/catch turns a throwing postMessage into 'refused', so the evaluation itself succeeds
    // and its value says whether the handler could still be reached.
    auto after = evaluate(*view, "try { webkit.messageHandlers.first.postMessage('late'); 'posted' } catch (e) { 'refused' }");
    ASSERT_TRUE(after && *after && **after);
    EXPECT_EQ(***after, ScriptValue("refused"));
}

TEST_F(WQWebViewTest, ScriptsBeforeTheFirstDocumentAreNotRun) {
    // Sent right after the first load's request, as a window that becomes active then sends its
    // commands: WebKit would run them in its initial empty document, which nothing of the page
    // ever sees.
    auto view = make();
    // The load is started but not awaited, so both scripts below are sent before the first
    // document exists.
    view->loadHTML("<body><script>window.seen = window.seen || 'none';</script></body>", "https://page.example.org/");
    std::vector<platform::JavaScriptEvaluator::Result> early;
    view->evaluateJavaScript("window.seen = 'early'; 1", [&](const auto& r) { early.push_back(r); });
    view->callAsyncJavaScript("window.seen = 'early async'; return 2;", [&](const auto& r) { early.push_back(r); });
    EXPECT_TRUE(early.empty());  // never inside the caller's own call
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return early.size() == 2; }, 10));
    for (const auto& result : early) {
        // Each early script ends in an error, and neverRan separates that error from a script that
        // ran and threw.
        ASSERT_FALSE(result);
        EXPECT_TRUE(platform::JavaScriptEvaluator::neverRan(result));
        EXPECT_EQ(result.error().domain, platform::ScriptErrorDomain);
    }
    // window.seen is read only after the load has finished; 'none' shows that neither early script
    // touched the page's window.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return navigation->finished > 0; }, 20));
    auto seen = evaluate(*view, "window.seen");
    ASSERT_TRUE(seen && *seen && **seen);
    EXPECT_EQ(***seen, ScriptValue("none"));
    // A script that throws in the page is no script that never ran.
    auto thrown = evaluate(*view, "throw new Error('no')");
    ASSERT_TRUE(thrown && !*thrown);
    EXPECT_FALSE(platform::JavaScriptEvaluator::neverRan(*thrown));
}

TEST_F(WQWebViewTest, EvaluationCompletesExactlyOnceAlsoWhenTheViewGoes) {
    auto view = make();
    ASSERT_TRUE(load(*view, "<body></body>"));
    // The parentheses make the object literal an expression rather than a block.
    auto ok = evaluate(*view, "({answer: 42})");
    ASSERT_TRUE(ok && *ok && **ok);
    EXPECT_EQ((***ok)["answer"], ScriptValue(42));
    auto thrown = evaluate(*view, "throw new Error('no')");
    ASSERT_TRUE(thrown);
    ASSERT_FALSE(*thrown);
    EXPECT_EQ(thrown->error().domain, platform::ScriptErrorDomain);
    // A function completes without error, but valueOf gives nothing because it has no native form.
    auto function = evaluate(*view, "(function () {})");
    ASSERT_TRUE(function);
    EXPECT_FALSE(platform::JavaScriptEvaluator::valueOf(*function));  // no native form

    int completions = 0;
    // A promise that never settles would leave its completion waiting forever. Both scripts are
    // still outstanding when the view is taken out of the window and the test's reference is
    // dropped, yet each must complete.
    view->evaluateJavaScript("new Promise(function () {})", [&](const auto&) { ++completions; });
    view->evaluateJavaScript("1", [&](const auto&) { ++completions; });
    window.remove();
    view.reset();
    EXPECT_EQ(completions, 0);  // never inside the caller's own call
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return completions == 2; }, 10));
    // A second answer to either would already be queued behind the first.
    ASSERT_TRUE(testsupport::drainIdleWork());
    EXPECT_EQ(completions, 2);
}

TEST_F(WQWebViewTest, ALoadWithoutAnswerEndsInOurTimeOut) {
    // A server that accepts connections and never answers.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The zero-filled address has port 0, so bind takes any free loopback port, and getsockname
    // reads back the port that was chosen.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The kernel accepts connections into the backlog, but nothing reads or writes on them, so the
    // HTTP request never gets an answer.
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";

    auto view = make();
    // The second argument is the load's own time-out. The failure must come from it before
    // runLoopUntil's limit of 15 runs out.
    view->loadURL(url, 1.0);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !navigation->provisionalFailures.empty(); }, 15));
    // The web process handles our stop before a script sent after it, and reports the stop's own
    // cancellation before the script's answer: once that is back, the cancellation has come too,
    // and it is not reported.
    ASSERT_TRUE(evaluate(*view, "1"));
    // Runs whatever is queued behind the script's answer, so a second failure report would be
    // counted before the size check.
    ASSERT_TRUE(testsupport::drainMainQueue());
    ASSERT_EQ(navigation->provisionalFailures.size(), 1u);
    EXPECT_EQ(navigation->provisionalFailures[0].domain, platform::URLErrorDomain);
    // The one failure is a URL time-out, and isLoadCancellation rejects it, so callers do not
    // treat it as a user's stop.
    EXPECT_EQ(navigation->provisionalFailures[0].code, platform::URLErrorCode::timedOut);
    EXPECT_FALSE(platform::isLoadCancellation(navigation->provisionalFailures[0]));
    close(listener);
}

TEST_F(WQWebViewTest, KeysAreDroppedWhileHiddenAndReturnSwapsShiftForNewLines) {
    auto view = make();
    ASSERT_TRUE(load(*view, R"(<body><script>
        window.keys = [];
        document.addEventListener('keydown', function (e) { keys.push(e.key + (e.shiftKey ? '+shift' : '')); });
    </script></body>)"));
    // The key events are sent to the WebKit widget itself, which gets focus first so that the
    // page's keydown listener receives them.
    GtkWidget* widget = GTK_WIDGET(view->gobj());
    gtk_widget_grab_focus(widget);
    auto press = [&](guint keyval, guint state) { testsupport::pressKey(widget, keyval, state); };
    // Falls back to an empty ScriptValue when the page's value has no native form, so the polling
    // lambdas can keep calling size().
    auto keysSeen = [&] {
        return platform::JavaScriptEvaluator::valueOf(*evaluate(*view, "keys")).value_or(ScriptValue());
    };

    // With no setting stored, Return and Shift+Return reach the page unchanged.
    press(GDK_KEY_Return, 0);
    press(GDK_KEY_Return, GDK_SHIFT_MASK);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return keysSeen().size() == 2; }, 10));
    EXPECT_EQ(keysSeen(), ScriptValue(ScriptValue::Array{"Enter", "Enter+shift"}));

    // With this setting, Return arrives as Shift+Return and Shift+Return as plain Return, while
    // other keys such as a pass through unchanged.
    platform::UserDefaults::standard().setInteger(std::string(keys::returnKeyAction), 2);  // new line
    press(GDK_KEY_Return, 0);
    press(GDK_KEY_Return, GDK_SHIFT_MASK);
    press(GDK_KEY_a, 0);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return keysSeen().size() == 5; }, 10));
    EXPECT_EQ(keysSeen(), ScriptValue(ScriptValue::Array{"Enter", "Enter+shift", "Enter+shift", "Enter", "a"}));

    // b is pressed while ignoreKeyInput is set and never reaches the page; if it had, c would be
    // the seventh key rather than the sixth.
    view->ignoreKeyInput = true;
    press(GDK_KEY_b, 0);
    view->ignoreKeyInput = false;
    press(GDK_KEY_c, 0);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return keysSeen().size() == 6; }, 10));
    EXPECT_EQ(keysSeen()[5], ScriptValue("c"));
}

TEST_F(WQWebViewTest, ContextMenuTooltipsAndTouchBarFollowTheirOwners) {
    auto view = make();
    // WebKit's Reload gives way to ours, Preferences, a separator and Always on Top.
    std::vector<platform::ContextMenuItem> items(3);
    items[0].identifier = "WebKitContextMenuAction1";
    items[1].identifier = WQWebView::kWKMenuItemIdentifierReload;
    items[2].identifier = "WebKitContextMenuAction5";
    auto& trellik = Trellik::shared();
    // Set first so that the added Always on Top item starts checked.
    trellik.setWindowMode(WindowMode::alwaysOnTop);
    view->willOpenContextMenu(items);
    // The three original items are kept, with Reload hidden rather than removed, and four are
    // appended: our Reload, Preferences, a separator and Always on Top, giving 7.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_FALSE(items[0].hidden);
    EXPECT_TRUE(items[1].hidden);
    EXPECT_FALSE(items[2].hidden);
    EXPECT_EQ(items[3].identifier, WQWebView::kWQMenuItemIdentifierReload);
    EXPECT_EQ(items[3].title, "Reload");
    EXPECT_EQ(items[4].identifier, WQWebView::kWQMenuItemIdentifierPreferences);
    EXPECT_TRUE(items[5].separator);
    EXPECT_EQ(items[6].identifier, WQWebView::kWQMenuItemIdentifierAlwaysOnTop);
    EXPECT_EQ(items[6].checked, true);
    // Each call to the item's action toggles the shared window mode, from alwaysOnTop to
    // defaultMode and back again.
    items[6].action(items[6]);
    EXPECT_EQ(trellik.windowMode(), WindowMode::defaultMode);
    items[6].action(items[6]);
    EXPECT_EQ(trellik.windowMode(), WindowMode::alwaysOnTop);
    // Trellik::shared() outlives the test, so the mode is put back for the tests that follow.
    trellik.setWindowMode(WindowMode::defaultMode);

    // Reload goes straight to the web view's owner, once, after the menu has closed; the
    // settings model's web-view delegate is not asked.
    trelliktest::EventLog log;
    // Any call to the settings model's web-view delegate would land in `log`, which must stay
    // empty.
    auto delegate = std::make_shared<trelliktest::RecordingWebView>(log);
    trellik.setWebViewDelegate(delegate);
    auto owner = std::make_shared<Owner>();
    view->owner = owner;
    // The action only queues the reload; the count stays 0 until drainMainQueue runs the queued
    // work.
    items[3].action(items[3]);
    EXPECT_EQ(owner->reloads, 0);
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(owner->reloads, 1);
    // An owner gone before the menu closed is not reached, and nothing else is instead.
    std::weak_ptr<Owner> gone = owner;
    items[3].action(items[3]);
    owner.reset();
    // The owner expires as soon as the test drops it, so the view holds no strong reference of its
    // own.
    ASSERT_TRUE(gone.expired());
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_TRUE(log.events.empty());
    trellik.setWebViewDelegate(nullptr);

    // A menu without WebKit's Reload identifier gets nothing added: one item in, one item out.
    std::vector<platform::ContextMenuItem> plain(1);
    plain[0].identifier = "WebKitContextMenuAction3";
    view->willOpenContextMenu(plain);
    EXPECT_EQ(plain.size(), 1u);

    auto overlay = std::make_shared<Overlay>();
    // Tooltips are allowed with no overlay delegate and with one that covers nothing; only a
    // covering overlay turns them off.
    EXPECT_TRUE(view->toolTipAllowedAt(10, 10));
    view->overlayDelegate = overlay;
    EXPECT_TRUE(view->toolTipAllowedAt(10, 10));
    overlay->covers = true;
    EXPECT_FALSE(view->toolTipAllowedAt(10, 10));

    // The page's "show" and "hide" build and drop the input touch bar.
    ASSERT_TRUE(load(*view, "<body></body>"));
    EXPECT_FALSE(view->touchBar());
    // The message arrives asynchronously, so the test polls showTouchBarIcons instead of checking
    // right away.
    evaluate(*view, "webkit.messageHandlers.WQTouchBarHandler.postMessage('show')");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return view->showTouchBarIcons(); }));
    auto bar = view->touchBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->customizationIdentifier(), "net.vantreo.mac.WhatsApp.webViewInputTouchBar");
    // The bar's only default item is the character picker.
    EXPECT_EQ(bar->defaultItemIdentifiers(), std::vector<std::string>{"NSTouchBarItemIdentifierCharacterPicker"});
    evaluate(*view, "webkit.messageHandlers.WQTouchBarHandler.postMessage({word: 'hide'})");
    evaluate(*view, "webkit.messageHandlers.WQTouchBarHandler.postMessage('hide')");
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !view->showTouchBarIcons(); }));
    EXPECT_FALSE(view->touchBar());
}

TEST_F(WQWebViewTest, WebKitsOwnContextMenuGetsOurItemsInPlaceOfItsReload) {
    auto view = make();
    // Gives the page content to take the right-click at (40, 40).
    ASSERT_TRUE(load(*view, "<body style='height: 100%'><p>text</p></body>"));
    // Looks at the menu after our handler changed it, and keeps it from popping up.
    struct Seen {
        std::vector<std::string> labels;
        bool webKitReload = false;
        GAction* alwaysOnTop = nullptr;
        bool done = false;
    } seen;
    // The lambda has no captures, so unary + turns it into a plain function pointer for
    // G_CALLBACK; it reaches `seen` through the data pointer instead.
    const gulong inspector = g_signal_connect(
        view->gobj(), "context-menu",
        G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) -> gboolean {
            auto* seen = static_cast<Seen*>(data);
            for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
                auto* item = static_cast<WebKitContextMenuItem*>(node->data);
                if (webkit_context_menu_item_is_separator(item)) {
                    seen->labels.push_back("---");
                    continue;
                }
                if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_RELOAD)
                    seen->webKitReload = true;
                if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) continue;
                GAction* action = webkit_context_menu_item_get_gaction(item);
                seen->labels.push_back(action && g_action_get_state(action) ? "checkable" : "plain");
                // Takes a reference, so the action stays alive after the handler returns, until
                // the unref at the end of the test.
                if (action && g_action_get_state(action)) seen->alwaysOnTop = G_ACTION(g_object_ref(action));
            }
            seen->done = true;
            return TRUE;
        }),
        &seen);
    GtkWidget* widget = GTK_WIDGET(view->gobj());
    // A synthetic secondary-button press at (40, 40). The widget's window is referenced because
    // gdk_event_free releases the event's window, and GDK wants a device on the event, so the
    // default seat's pointer is set.
    GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
    click->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    click->button.send_event = TRUE;
    click->button.time = GDK_CURRENT_TIME;
    click->button.button = GDK_BUTTON_SECONDARY;
    click->button.x = 40;
    click->button.y = 40;
    gdk_event_set_device(click, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(widget, click);
    gdk_event_free(click);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return seen.done; }, 10));
    // Disconnected because the handler points at `seen`, a local that goes away when the test
    // ends.
    g_signal_handler_disconnect(view->gobj(), inspector);

    EXPECT_FALSE(seen.webKitReload);
    ASSERT_GE(seen.labels.size(), 4u);
    // Only the last four labels are compared, since the items added by the view are appended after
    // WebKit's own ones: two plain, a separator and the checkable Always on Top, in the same order
    // as in the previous test.
    const std::vector<std::string> tail(seen.labels.end() - 4, seen.labels.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"plain", "plain", "---", "checkable"}));
    ASSERT_TRUE(seen.alwaysOnTop);
    auto& trellik = Trellik::shared();
    trellik.setWindowMode(WindowMode::defaultMode);
    // Activating the stateful action with no parameter takes the window mode from defaultMode to
    // alwaysOnTop.
    g_action_activate(seen.alwaysOnTop, nullptr);
    EXPECT_EQ(trellik.windowMode(), WindowMode::alwaysOnTop);
    trellik.setWindowMode(WindowMode::defaultMode);
    g_object_unref(seen.alwaysOnTop);
}
