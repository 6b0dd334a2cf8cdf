// A context can start the web process of its next page ahead of it (the program does so while it
// waits for the page's configuration). The page made next shares that process, with its own
// scripts, message handlers and settings, and no second process is started for it. A file of its
// own: each file's cases run in a process of their own, so the counts are this case's alone.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/web/ScriptMessage.h"
#include "platform/web/WebContext.h"
#include "platform/web/WebView.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/RunLoop.h"

namespace fs = std::filesystem;
using platform::WebContext;
using platform::WebView;
using testsupport::runLoopUntil;

namespace {

int webProcessCount() { return testsupport::childProcessCount("WebKitWebProcess"); }

struct Recorder : platform::ScriptMessageHandler {
    std::vector<std::string> bodies;
    void didReceiveScriptMessage(const platform::ScriptMessage& message) override {
        bodies.push_back(message.body.stringOr());
    }
};

TEST(WebProcessWarm, ThePageMadeNextSharesTheWarmProcessWithItsOwnScriptsAndSettings) {
    gtk_init(nullptr, nullptr);
    Gtk::Main::init_gtkmm_internals();
    const fs::path root = platform::FileManager::temporaryDirectory() / "web-process-warm";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    auto context = WebContext::make({root / "data", root / "cache"});
    ASSERT_EQ(webProcessCount(), 0);
    context->warmWebProcess();
    context->warmWebProcess();  // one warm process at most
    ASSERT_TRUE(runLoopUntil([] { return webProcessCount() == 1; }, 60)) << "no web process was started ahead";

    testsupport::LoopbackHTTPServer server{
        {{"/", {testsupport::LoopbackHTTPServer::response(
                   "200 OK", "<!DOCTYPE html><html><body>the page</body></html>",
                   "Content-Type: text/html; charset=utf-8\r\n")}}}};
    auto recorder = std::make_shared<Recorder>();
    WebView::Configuration configuration;
    configuration.context = context;
    configuration.mediaCapture = true;
    configuration.userScripts.push_back(
        {"window.webkit.messageHandlers.seen.postMessage('started ' + location.pathname);",
         platform::UserScript::InjectionTime::atDocumentStart, true});
    configuration.scriptMessageHandlers.emplace_back("seen", recorder);
    auto view = WebView::create(std::move(configuration));
    EXPECT_EQ(context->warmView(), nullptr) << "the page took the warm view";
    Gtk::Window window;
    window.add(view->widget());
    window.show_all();
    view->loadURL(server.url("/"));
    ASSERT_TRUE(runLoopUntil([&] { return !recorder->bodies.empty(); }, 60)) << "the page's script did not run";
    EXPECT_EQ(recorder->bodies.front(), "started /");
    EXPECT_TRUE(webkit_settings_get_enable_media_stream(webkit_web_view_get_settings(view->gobj())))
        << "the page has the warm view's settings, not its own";
    EXPECT_EQ(webProcessCount(), 1) << "a second web process was started for the page";

    // A warm process nobody takes is let go.
    auto other = WebContext::make({root / "other" / "data", root / "other" / "cache"});
    other->warmWebProcess();
    other->dropWarmView();
    EXPECT_EQ(other->warmView(), nullptr);
    window.remove();
    view.reset();
    // A process of a context just let go may still be writing there.
    fs::remove_all(root, ignored);
}

}  // namespace
