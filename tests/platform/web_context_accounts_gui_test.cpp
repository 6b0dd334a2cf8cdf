// Two accounts' web contexts on one loopback page (the same origin for both): neither page sees
// the other's cookies or local storage, each account's data lands in its own folders and nowhere
// in the other's, each context watches its own network process, and a new context on the same
// folders (the program started again) finds each account's own again. Every wait is for a
// condition.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/PropertyList.h"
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

struct Account {
    std::string name;
    std::string cookie;   // what its page keeps in a cookie
    std::string storage;  // and in local storage
    WebContext::Configuration folders;
};

// Whether any file below `folder` holds `text`, as UTF-8 or as UTF-16 (WebKit keeps local storage's
// values in UTF-16).
bool folderHolds(const fs::path& folder, const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos) return true;
    }
    return false;
}

int networkProcessCount() { return testsupport::childProcessCount("WebKitNetworkProcess"); }

class WebContextAccountsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }
    void SetUp() override {
        root = platform::FileManager::temporaryDirectory() / "web-context-accounts";
        fs::remove_all(root);
        for (const std::string name : {"a", "b"})
            accounts.push_back({name, "cookie-of-" + name + "-5f1c", "storage-of-" + name + "-9e2d",
                                {root / name / "WebsiteData", root / name / "cache"}});
        window.add(box);
        window.show_all();
    }
    void TearDown() override { fs::remove_all(root); }

    struct Loaded : platform::WebViewNavigationDelegate {
        bool finished = false;
        std::string failure;
        void didFinishNavigation(WebView&) override { finished = true; }
        void didFailProvisionalNavigation(WebView&, const platform::Error& error) override { failure = error.message; }
        void didFailNavigation(WebView&, const platform::Error& error) override { failure = error.message; }
    };

    // The account's page in a view of `context`, loaded.
    std::shared_ptr<WebView> open(const std::shared_ptr<WebContext>& context) {
        WebView::Configuration configuration;
        configuration.context = context;
        auto view = WebView::create(std::move(configuration));
        auto delegate = std::make_shared<Loaded>();
        view->setNavigationDelegate(delegate);
        box.pack_start(view->widget(), Gtk::PACK_EXPAND_WIDGET);
        view->widget().show();
        view->loadURL(server.url("/"));
        EXPECT_TRUE(runLoopUntil([&] { return delegate->finished || !delegate->failure.empty(); }, 60))
            << "the page did not load";
        EXPECT_EQ(delegate->failure, "");
        return view;
    }
    void close(std::shared_ptr<WebView>& view) {
        box.remove(view->widget());
        view.reset();
    }
    // A script's string result; "" when it failed.
    std::string evaluate(WebView& view, const std::string& script) {
        std::optional<platform::JavaScriptEvaluator::Result> result;
        view.evaluateJavaScript(script, [&](const auto& r) { result = r; });
        EXPECT_TRUE(runLoopUntil([&] { return result.has_value(); }, 30));
        if (!result) return "";
        const auto value = platform::JavaScriptEvaluator::valueOf(*result);
        return value ? value->stringOr() : "";
    }
    // What the page of `view` finds: its cookies and its stored value.
    std::string seen(WebView& view) {
        return evaluate(view, "document.cookie + ' | ' + localStorage.getItem('who')");
    }
    void keep(WebView& view, const Account& account) {
        evaluate(view, "document.cookie = 'who=" + account.cookie +
                           "; max-age=31536000; path=/'; localStorage.setItem('who', '" + account.storage + "'); 'kept'");
    }

    testsupport::LoopbackHTTPServer server{
        {{"/", {testsupport::LoopbackHTTPServer::response(
                   "200 OK", "<!DOCTYPE html><html><body>an account's page</body></html>",
                   "Content-Type: text/html; charset=utf-8\r\n")}}}};
    fs::path root;
    std::vector<Account> accounts;
    Gtk::Window window;
    Gtk::Box box{Gtk::ORIENTATION_HORIZONTAL};
};

}  // namespace

TEST_F(WebContextAccountsTest, EachAccountKeepsItsOwnCookiesAndStorageApartAndAcrossARestart) {
    const Account& a = accounts[0];
    const Account& b = accounts[1];
    {
        auto contextA = WebContext::make(a.folders);
        auto contextB = WebContext::make(b.folders);
        auto pageA = open(contextA);
        keep(*pageA, a);
        EXPECT_EQ(seen(*pageA), "who=" + a.cookie + " | " + a.storage);

        auto pageB = open(contextB);
        EXPECT_EQ(seen(*pageB), " | null") << "the same site in another account finds nothing of the first's";
        keep(*pageB, b);
        EXPECT_EQ(seen(*pageB), "who=" + b.cookie + " | " + b.storage);
        EXPECT_EQ(seen(*pageA), "who=" + a.cookie + " | " + a.storage) << "nor does the first see the second's";

        // Each context watches its own network process: WebKit starts one per context (GTK 3 API),
        // and one no other context watches is this one's. Were it shared, both would watch it.
        ASSERT_TRUE(contextA->watchNetworkProcess());
        ASSERT_TRUE(contextB->watchNetworkProcess());
        EXPECT_NE(contextA->watchedNetworkProcess(), 0);
        const int networkProcesses = networkProcessCount();
        RecordProperty("networkProcesses", networkProcesses);
        if (networkProcesses > 1) {
            EXPECT_NE(contextA->watchedNetworkProcess(), contextB->watchedNetworkProcess());
        }

        // The program ends: its pages and contexts go.
        close(pageA);
        close(pageB);
    }
    // Each account's data is in its own folders, and nothing of it in the other's.
    for (const Account* account : {&a, &b}) {
        for (const std::string& text : {account->cookie, account->storage})
            EXPECT_TRUE(runLoopUntil([&] { return folderHolds(root / account->name, text); }, 30))
                << account->name << " never wrote " << text;
    }
    for (const auto& [account, other] : {std::pair{&a, &b}, std::pair{&b, &a}})
        for (const std::string& text : {other->cookie, other->storage})
            EXPECT_FALSE(folderHolds(root / account->name, text)) << account->name << " holds " << text;

    // Started again on the same folders: each account finds its own.
    auto contextA = WebContext::make(a.folders);
    auto contextB = WebContext::make(b.folders);
    auto pageB = open(contextB);
    auto pageA = open(contextA);
    EXPECT_EQ(seen(*pageA), "who=" + a.cookie + " | " + a.storage);
    EXPECT_EQ(seen(*pageB), "who=" + b.cookie + " | " + b.storage);
    close(pageA);
    close(pageB);
}
