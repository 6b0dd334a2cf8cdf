// The local store against a real web view: the page posts its text on "localWebStore", the
// store keeps it, and the update script gives it back to the page, character for character.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/support/RunLoop.h"
#include "platform/foundation/UserDefaults.h"
#include "app/web/WQLocalWebStore.h"

using namespace parlivo;

namespace {

// The page: its own texts (written here, not by the program's escaper), a way to post one,
// and the page function the store calls.
constexpr const char* kPage = R"HTML(<!DOCTYPE html><html><head><script>
var texts = [
  "plain", "", "it's", 'say "hi"', "two\nlines\r\n", "tab\there", "back\\slash\\",
  "line\u2028separator\u2029", "<\/script><script>alert(1)<\/script>", "<!" + "-- comment",
  "x'); throw 1; ('", "emoji \uD83D\uDE00 und Umlaute \u00e4\u00f6\u00fc", "\u0001\u001f\u007f"
];
var received = [];
var wqLocalWebStore = { update: function (text) { received.push(text); } };
function post(i) { window.webkit.messageHandlers.localWebStore.postMessage(texts[i]); }
</script></head><body></body></html>)HTML";

// A web view and the few things the test asks of it.
class Page : public platform::JavaScriptEvaluator {
public:
    // The handler is registered on the content manager before the view is made from it, so
    // window.webkit.messageHandlers.localWebStore exists when the page's script first runs.
    explicit Page(WQLocalWebStore& store) : store_(store) {
        auto* manager = webkit_user_content_manager_new();
        webkit_user_content_manager_register_script_message_handler(manager, "localWebStore");
        g_signal_connect(manager, "script-message-received::localWebStore", G_CALLBACK(&Page::received), this);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
        g_object_unref(manager);
        // Sinks the view's floating reference, so the view lives until the destructor's unref even
        // after the window is destroyed.
        g_object_ref_sink(view_);
        // An offscreen window lets the view be realized and load its page with nothing on screen.
        window_ = gtk_offscreen_window_new();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(&Page::loadChanged), this);
        // The base URI gives the page an https origin; the test waits for WEBKIT_LOAD_FINISHED
        // before evaluating anything.
        webkit_web_view_load_html(view_, kPage, "https://web.example/");
    }
    // The window goes first, then the reference sunk in the constructor.
    ~Page() override {
        gtk_widget_destroy(window_);
        g_object_unref(view_);
    }

    bool loaded() const { return loaded_; }
    int messages() const { return messages_; }

    void evaluateJavaScript(const std::string& script, Completion completion) override {
        // The asynchronous callback gets only a gpointer, so the completion is moved to the heap;
        // evaluated takes it back and deletes it.
        auto* held = new Completion(std::move(completion));
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, &Page::evaluated,
                                            held);
    }

    // The value of an expression, as a string; none when it failed.
    std::optional<std::string> value(const std::string& expression) {
        std::optional<std::string> result;
        bool done = false;
        // Wrapping the expression in String(...) makes every answer a string: post(i) returns
        // undefined, which comes back as "undefined", so a set optional means only that the
        // evaluation did not fail.
        evaluateJavaScript("String(" + expression + ")", [&](const Result& answer) {
            const auto value = JavaScriptEvaluator::valueOf(answer);
            if (value && value->asString()) result = *value->asString();
            done = true;
        });
        // Runs the main loop for up to 20 seconds; on timeout the answer is none.
        if (!testsupport::runLoopUntil([&] { return done; }, 20)) return std::nullopt;
        return result;
    }

private:
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        if (event == WEBKIT_LOAD_FINISHED) static_cast<Page*>(self)->loaded_ = true;
    }

    // Only strings matter here; anything else reaches the store as a non-string body.
    static void received(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        // A value that is not a string leaves body as an empty PropertyList.
        auto* self = static_cast<Page*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        platform::PropertyList body;
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            body = platform::PropertyList(std::string(text));
            g_free(text);
        }
        self->store_.didReceiveScriptMessage(platform::ScriptMessage{"localWebStore", body, {}});
        // Every message is counted, strings or not, so the test can wait until a post has reached
        // the store.
        ++self->messages_;
    }

    static void evaluated(GObject* source, GAsyncResult* asyncResult, gpointer data) {
        // Reclaims the Completion from evaluateJavaScript, deleting it on every path out of this
        // function.
        std::unique_ptr<Completion> completion(static_cast<Completion*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), asyncResult, &error);
        // Starts as an empty optional, which is also what a null or non-string value gives; only
        // an error turns it into failedScript.
        Result result = std::optional<platform::PropertyList>();
        if (error) {
            result = failedScript(error->message);
            g_error_free(error);
        } else if (value) {
            if (jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                result = std::optional<platform::PropertyList>(platform::PropertyList(std::string(text)));
                g_free(text);
            }
        }
        if (value) g_object_unref(value);
        // An empty completion is skipped.
        if (*completion) (*completion)(result);
    }

    // A reference: the store must outlive the Page.
    WQLocalWebStore& store_;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    bool loaded_ = false;
    int messages_ = 0;
};

}  // namespace

TEST(LocalStoreWebViewTest, EveryTextComesBackToThePageUnchanged) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    platform::UserDefaults defaults(std::filesystem::path(std::getenv("TMPDIR")) / "store.plist");
    WQLocalWebStore store(defaults);
    auto page = std::make_shared<Page>(store);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return page->loaded(); }, 30));
    const int count = std::stoi(page->value("texts.length").value_or("0"));
    // Thirteen confirms that the page's whole list was parsed.
    ASSERT_EQ(count, 13);

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(page->value("post(" + std::to_string(i) + ")"));
        // The store must hold text i before updateStore runs, hence the wait for message i + 1.
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return page->messages() == i + 1; }, 20));
        bool done = false;
        store.updateStore(page, [&] { done = true; });
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return done; }, 20));
        EXPECT_EQ(page->value("received.length"), std::to_string(i + 1));
        // Compared with === inside the page, so the check is the page's own string equality on
        // both texts, with no further conversion between them; the answer comes back as the text
        // "true".
        EXPECT_EQ(page->value("received[" + std::to_string(i) + "] === texts[" + std::to_string(i) + "]"), "true");
    }
}
