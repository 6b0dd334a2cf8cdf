// The main window with two accounts on the stand-in page, with real WebKit: a page each, on one
// download of the configuration, each in its own session; switching by the bar, by Ctrl+digit and
// by the View menu; the lock over both pages; adding, removing and a restart.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/accounts/AccountBar.h"
#include "app/accounts/AccountStore.h"
#include "app/settings/Keys.h"
#include "app/settings/Trellik.h"
#include "app/shell/AccountDialogs.h"
#include "app/shell/MainMenu.h"
#include "app/shell/MainPage.h"
#include "app/shell/TrellikParts.h"
#include "app/shell/WQWindowController.h"
#include "app/web/ChatLinks.h"
#include "app/web/SharedConfiguration.h"
#include "app/web/ViewController.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/UserNotificationCenter.h"
#include "platform/system/URLSession.h"
#include "platform/web/WebContext.h"
#include "tests/app/PayloadFixture.h"
#include "tests/app/ViewControllerSeam.h"
#include "tests/support/FakeNotificationServer.h"
#include "tests/support/KeyPress.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ServeProcess.h"

using namespace parlivo;
using namespace payloadfixture;
using platform::ScriptValue;
namespace fs = std::filesystem;

namespace {

// The property list is sealed and written to the temporary directory; the returned path is handed
// to a ServeProcess as its --payload.
fs::path writePayload(const std::string& name, const PropertyList& root) {
    const fs::path path = fs::path(g_get_tmp_dir()) / name;
    const Bytes bytes = seal(root);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
}

// Whether `pid` runs (a zombie has ended).
bool runningProcess(int pid) {
    // A /proc stat line is "pid (name) state ..."; the name may itself hold ')', so the state is
    // the character two past the last ')', with 'Z' marking a zombie. A stat that cannot be read
    // means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    // A line with no ')' or one cut short before the state counts as running.
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

class AccountWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init_check(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
        pageServer = new ServeProcess({"--payload", writePayload("accounts-dummy.payload", validRoot()).string(),
                                       "--static", PARLIVO_FIXTURES_DIR "/web-host"});
        // A port above zero means the server started; the suite cannot run without it.
        ASSERT_GT(pageServer->port(), 0);
        PropertyList root = validRoot();
        const std::string page = "https://" + pageServer->host() + "/";
        root.set("CustomPageLoading", false);
        root.set("PageURL", page);
        root.set("BaseURL", page);
        configServer = new ServeProcess({"--payload", writePayload("accounts-config.payload", root).string()});
        ASSERT_GT(configServer->port(), 0);
    }
    // The servers are deleted in the reverse of the order they were started.
    static void TearDownTestSuite() {
        delete configServer;
        delete pageServer;
    }

    void SetUp() override {
        root = fs::path(platform::FileManager::temporaryDirectory()) /
               ("account-window-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        // The first account's folders are the shared context's, the program's own.
        locations = {root / "data" / "Accounts.plist", root / "data", root / "cache",
                     AccountStore::standardLocations().firstAccount};
        // A fresh store per case on the case's own folders, so the window starts with whatever
        // accounts the case adds.
        store = std::make_unique<AccountStore>(locations);
        // A new DynamicData per case, pointed at configServer for both of its hosts; its log lines
        // for a download are counted, which is how the cases prove one download serves every page.
        configuration = DynamicData::create(platform::URLSession::shared(), {configServer->host(), configServer->host()});
        // The lambda keeps its own copy of the shared counter, so it may outlive the fixture's
        // member.
        configuration->setLogObserver([count = downloadCount](std::string_view line) {
            if (line.starts_with("Downloading Data from")) ++*count;
        });
        // This one SharedConfiguration is handed to every page made in openWindow.
        shared = SharedConfiguration::create(*configuration);
    }

    void TearDown() override {
        // The window and its pages go before the store they were made from; the lockdown key is
        // removed so the next case starts unlocked.
        closeWindow();
        platform::UserDefaults::standard().remove(std::string(keys::privacyLockdown));
        store.reset();
        // The closed window's contexts let their WebKit processes go on WebKit's own time, and
        // those may still write into the accounts' folders meanwhile: removed once they are done.
        std::error_code error;
        // Removal is retried until it succeeds, because the closed contexts' WebKit processes may
        // still be writing into the folders.
        EXPECT_TRUE(testsupport::runLoopUntil(
            [&] {
                fs::remove_all(root, error);
                return !error;
            },
            30))
            << error.message();
    }

    // The window as the program makes it, with the main menu's account items.
    void openWindow() {
        auto& model = connectedSettingsModel();
        menu = std::make_unique<MainMenu>();
        controller = WQWindowController::instantiate(menu->bar, model.trellik, model.privacyGate);
        ASSERT_TRUE(controller);
        controller->window()->set_default_size(900, 600);
        // Each account's page is made by MainPage::makeForAccount with the same configuration and
        // shared configuration; exitProcess does nothing, so no page can end the test process.
        controller->setAccounts(*store, [this, &model](const Account& account) {
            MainPage::Environment environment;
            environment.host.configuration = configuration.get();
            environment.host.sharedConfiguration = shared;
            environment.services.exitProcess = [](int) {};
            return MainPage::makeForAccount(model, *store, account, std::move(environment));
        });
        // The menu's account items are handed to the controller, which shows, hides, titles and
        // marks them as the accounts change.
        controller->setAccountMenu(menu->addAccountMenuItem, menu->accountsSeparator, menu->accountMenuItems);
        controller->window()->show_all();
    }
    void closeWindow() {
        // A case that never opened a window leaves nothing to close, so TearDown may call this
        // every time.
        if (!controller) return;
        controller->destroyWindow();
        controller.reset();
    }

    // Null when the window has no page for that id, as after a removal.
    std::shared_ptr<ViewController> page(const std::string& id) const {
        const MainPage* found = controller->page(id);
        return found ? found->controller() : nullptr;
    }
    std::shared_ptr<WQWebView> webView(const std::string& id) const {
        auto shown = page(id);
        return shown ? ViewControllerSeam(*shown).aWkWebView() : nullptr;
    }
    // Runs a script in the account's web view and spins the run loop until the answer arrives;
    // nullopt when there is no view or no answer in time.
    std::optional<ScriptValue> evaluate(const std::string& id, const std::string& script) {
        auto view = webView(id);
        if (!view) return std::nullopt;
        std::optional<platform::JavaScriptEvaluator::Result> result;
        view->evaluateJavaScript(script, [&](const auto& r) { result = r; });
        if (!testsupport::runLoopUntil([&] { return result.has_value(); }, 20)) return std::nullopt;
        return platform::JavaScriptEvaluator::valueOf(*result);
    }
    bool waitForPage(const std::string& id) {
        return testsupport::runLoopUntil(
            [&] { return webView(id) && evaluate(id, "!!document.querySelector('#marker')") == ScriptValue(true); }, 30);
    }
    bool pageWasCalled(const std::string& id, const std::string& name, const std::string& argument) {
        return testsupport::runLoopUntil(
            [&] {
                return evaluate(id, "window.received.some(c => c[0] == '" + name + "' && c[1] == '" + argument + "')") ==
                       ScriptValue(true);
            },
            20);
    }
    // Sends Ctrl+digit to the window and returns whether something handled it.
    bool pressCtrl(guint digit) {
        return testsupport::pressKey(GTK_WIDGET(controller->window()->gobj()), digit, GDK_CONTROL_MASK);
    }
    const std::string& shownInStack() const {
        // A static string lets a reference be returned; each call overwrites it, so a result holds
        // only until the next call.
        static std::string name;
        name = controller->pageStack()->get_visible_child_name();
        return name;
    }

    // Shared by every case in the suite, set up and torn down with it.
    static inline ServeProcess* pageServer = nullptr;
    static inline ServeProcess* configServer = nullptr;
    fs::path root;
    AccountStore::Locations locations;
    std::unique_ptr<AccountStore> store;
    std::shared_ptr<DynamicData> configuration;
    std::shared_ptr<SharedConfiguration> shared;
    std::shared_ptr<std::atomic<int>> downloadCount = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<MainMenu> menu;
    std::shared_ptr<WQWindowController> controller;
};

// The first account's id as a string, used as its page and stack-child name.
const std::string first(AccountStore::firstAccountId);

}  // namespace

TEST_F(AccountWindowTest, OneAccountIsTheSinglePageAsItHasAlwaysBeen) {
    openWindow();
    ASSERT_TRUE(waitForPage(first));
    EXPECT_FALSE(controller->accountBar()->get_visible());
    EXPECT_TRUE(menu->accountsSeparator->isHidden());
    for (const auto& item : menu->accountMenuItems) EXPECT_TRUE(item->isHidden());
    // Not handled by the window with one account, so the key goes on to the page.
    EXPECT_FALSE(pressCtrl(GDK_KEY_1)) << "with one account the key is the page's";
    EXPECT_EQ(connectedSettingsModel().trellik.webViewDelegate(), page(first));
    EXPECT_FALSE(fs::exists(locations.file)) << "one account leaves no list behind";
}

TEST_F(AccountWindowTest, TwoAccountsArePagesOfTheirOwnOnOneDownloadSwitchedByBarKeyAndMenu) {
    // Added before the window opens, so both pages are made when it opens.
    const auto work = store->add("Work");
    ASSERT_TRUE(work);
    openWindow();
    ASSERT_TRUE(waitForPage(first));
    ASSERT_TRUE(waitForPage(work->id));
    EXPECT_EQ(*downloadCount, 1) << "the configuration is downloaded once for both pages";
    EXPECT_TRUE(controller->accountBar()->get_visible());
    EXPECT_EQ(shownInStack(), first);
    auto& trellik = connectedSettingsModel().trellik;
    EXPECT_EQ(trellik.webViewDelegate(), page(first)) << "the commands reach the page shown";

    // Each page keeps its own session: the same site's storage and cookies are not the other's.
    ASSERT_EQ(evaluate(first, "localStorage.setItem('who', 'main'); document.cookie = 'who=main; max-age=3600'; true"),
              ScriptValue(true));
    EXPECT_EQ(evaluate(work->id, "localStorage.getItem('who')"), ScriptValue());
    EXPECT_EQ(evaluate(work->id, "document.cookie.includes('who=main')"), ScriptValue(false));
    EXPECT_EQ(evaluate(first, "localStorage.getItem('who')"), ScriptValue("main"));
    // Only the first account uses the program's shared web context; an added account's page has a
    // context of its own.
    EXPECT_NE(&page(work->id)->context(), &platform::WebContext::shared());
    EXPECT_EQ(&page(first)->context(), &platform::WebContext::shared());

    // By the bar.
    controller->accountBar()->entries()[1].button->clicked();
    EXPECT_EQ(shownInStack(), work->id);
    EXPECT_EQ(store->shown().id, work->id);
    EXPECT_EQ(trellik.webViewDelegate(), page(work->id));
    EXPECT_TRUE(page(work->id)->isShown());
    EXPECT_FALSE(page(first)->isShown());
    // By the key, once: the View menu shows Ctrl+1 beside the account but does not bind it.
    EXPECT_TRUE(pressCtrl(GDK_KEY_1));
    EXPECT_EQ(shownInStack(), first);
    EXPECT_EQ(store->shown().id, first);
    // Every accelerator group on the window is asked for Ctrl+2; a binding there would handle the
    // key a second time beside the window's own handling of it.
    for (GSList* group = gtk_accel_groups_from_object(G_OBJECT(controller->window()->gobj())); group; group = group->next) {
        guint found = 0;
        gtk_accel_group_query(GTK_ACCEL_GROUP(group->data), GDK_KEY_2, GDK_CONTROL_MASK, &found);
        EXPECT_EQ(found, 0u) << "Ctrl+2 would be handled twice";
    }
    EXPECT_TRUE(pressCtrl(GDK_KEY_2));
    EXPECT_EQ(shownInStack(), work->id);
    // By the View menu, which lists the accounts in the bar's order and marks the shown one.
    ASSERT_FALSE(menu->accountMenuItems[1]->isHidden());
    EXPECT_FALSE(menu->accountsSeparator->isHidden());
    EXPECT_EQ(menu->accountMenuItems[1]->title(), "Work");
    EXPECT_EQ(menu->accountMenuItems[1]->state(), tovak::ButtonState::on);
    EXPECT_TRUE(menu->accountMenuItems[2]->isHidden());
    // Choosing the first item shows that account and moves the on mark to it.
    menu->accountMenuItems[0]->activate();
    EXPECT_EQ(shownInStack(), first);
    EXPECT_EQ(menu->accountMenuItems[0]->state(), tovak::ButtonState::on);
    EXPECT_EQ(menu->accountMenuItems[1]->state(), tovak::ButtonState::off);
    // A rename reaches the menu.
    ASSERT_TRUE(store->rename(work->id, "Office"));
    EXPECT_EQ(menu->accountMenuItems[1]->title(), "Office");
    // The page's notifications take the account's name from the store, so a rename reaches them
    // without the page being made again.
    EXPECT_EQ(controller->page(work->id)->notifications().page().displayName, "Office")
        << "the account's next notifications carry the new name";
    // A click on a notification of the account not shown shows that account.
    UserNotification clicked;
    clicked.identifier = "chat-1";
    clicked.title = "Ann";
    // Work is not shown when its notification is clicked, so the click switches to it.
    controller->page(work->id)->notifications().didClick(clicked);
    EXPECT_EQ(shownInStack(), work->id);
    EXPECT_EQ(store->shown().id, work->id);
    menu->accountMenuItems[0]->activate();
    ASSERT_EQ(shownInStack(), first);

    // Each account's icon shows its own page's unread count.
    auto& firstUnread = controller->page(first)->notifications();
    auto& workUnread = controller->page(work->id)->notifications();
    // Each page's count goes to its own entry in the bar.
    firstUnread.setUnreadMessages(3);
    workUnread.setUnreadMessages(5);
    const auto& entries = controller->accountBar()->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries[0].badge->get_visible());
    EXPECT_EQ(entries[0].badge->get_text(), "3");
    EXPECT_TRUE(entries[1].badge->get_visible());
    EXPECT_EQ(entries[1].badge->get_text(), "5");
    EXPECT_EQ(controller->unreadCountOf(work->id), 5);
    // A count of zero hides that entry's badge and leaves the other's as it was.
    firstUnread.setUnreadMessages(0);
    EXPECT_FALSE(entries[0].badge->get_visible());
    EXPECT_EQ(entries[1].badge->get_text(), "5");
    workUnread.setUnreadMessages(0);
    EXPECT_FALSE(entries[1].badge->get_visible());
}

TEST_F(AccountWindowTest, TheLockCoversBothPagesAndNoSwitchReachesBehindIt) {
    const auto work = store->add("Work");
    ASSERT_TRUE(work);
    auto& lock = connectedSettingsModel().privacyLock;
    // A locked start: both pages are made behind the lock, the second one's web view after the
    // first one's, and neither gives the pages back to the accessibility bus.
    lock.setPrivacyLockdown(true);
    openWindow();
    // Only the web views are awaited: a locked page's content is withdrawn and cannot be checked
    // for its marker.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return webView(first) && webView(work->id); }, 30));
    EXPECT_TRUE(controller->contentIsBehindLock());
    for (const auto& id : {first, work->id}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(page(id)->isLockedDown());
        EXPECT_TRUE(page(id)->context().pagesWithheldFromAccessibility());
        EXPECT_TRUE(webView(id)->contentWithdrawn());
    }
    lock.setPrivacyLockdown(false);
    ASSERT_TRUE(waitForPage(first));
    ASSERT_TRUE(waitForPage(work->id));

    lock.setPrivacyLockdown(true);
    EXPECT_TRUE(controller->contentIsBehindLock()) << "both pages and the bar left the window";
    // The stack and the bar were taken out of the window, so neither's toplevel is the window.
    EXPECT_FALSE(controller->pageStack()->get_toplevel() == controller->window());
    EXPECT_FALSE(controller->accountBar()->get_toplevel() == controller->window());
    for (const auto& id : {first, work->id}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(page(id)->isLockedDown());
        EXPECT_TRUE(page(id)->context().pagesWithheldFromAccessibility()) << "off the accessibility bus";
        EXPECT_TRUE(webView(id)->contentWithdrawn());
        EXPECT_TRUE(webView(id)->ignoreKeyInput) << "takes no input";
        EXPECT_TRUE(pageWasCalled(id, "wqLockDown", "true"));
    }
    EXPECT_TRUE(ViewControllerSeam(*page(first)).privacyViewController()) << "the window's one lock screen";
    EXPECT_FALSE(ViewControllerSeam(*page(work->id)).privacyViewController()) << "no second password field";
    // No way to another account while locked.
    EXPECT_FALSE(controller->showAccount(work->id));
    pressCtrl(GDK_KEY_2);
    menu->accountMenuItems[1]->activate();
    EXPECT_EQ(store->shown().id, first);
    EXPECT_EQ(shownInStack(), first);

    lock.setPrivacyLockdown(false);
    EXPECT_FALSE(controller->contentIsBehindLock());
    for (const auto& id : {first, work->id}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(page(id)->isLockedDown());
        EXPECT_FALSE(page(id)->context().pagesWithheldFromAccessibility());
        EXPECT_FALSE(webView(id)->contentWithdrawn());
        EXPECT_FALSE(webView(id)->ignoreKeyInput);
        EXPECT_TRUE(pageWasCalled(id, "wqLockDown", "false"));
    }
    // Once unlocked, switching works again.
    EXPECT_TRUE(controller->showAccount(work->id));
}

TEST_F(AccountWindowTest, AnAddedAccountStartsItsPageAndARemovalAsksThenDeletesOnlyItsData) {
    openWindow();
    ASSERT_TRUE(waitForPage(first));
    ASSERT_EQ(evaluate(first, "localStorage.setItem('who', 'main'); true"), ScriptValue(true));

    // Opens the name dialog; OK stays insensitive and the problem label shows until the name has
    // more than blanks.
    controller->askForNewAccount();
    auto* asked = controller->nameDialog();
    ASSERT_TRUE(asked);
    EXPECT_FALSE(asked->okButton().is_sensitive()) << "no name yet";
    asked->entry().set_text("   ");
    EXPECT_FALSE(asked->okButton().is_sensitive());
    EXPECT_TRUE(asked->problem().get_visible());
    asked->entry().set_text("Work");
    ASSERT_GE(asked->colorButtons().size(), 3u);
    // The third colour button is chosen, and the new account is then checked to have the palette's
    // third colour.
    asked->colorButtons()[2]->set_active(true);
    asked->dialog().response(Gtk::RESPONSE_OK);
    ASSERT_EQ(store->accounts().size(), 2u);
    const Account added = store->accounts()[1];
    EXPECT_EQ(added.name, "Work");
    EXPECT_EQ(added.color, AccountStore::palette()[2]);
    EXPECT_EQ(store->shown().id, added.id) << "the new account is shown, to be linked";
    EXPECT_EQ(shownInStack(), added.id);
    ASSERT_TRUE(waitForPage(added.id));
    // The added page was made from the configuration already downloaded, so the count stays at
    // one.
    EXPECT_EQ(*downloadCount, 1) << "the new page takes the configuration the first one got";
    ASSERT_EQ(evaluate(added.id, "localStorage.setItem('who', 'work'); true"), ScriptValue(true));
    const auto folders = store->folders(added.id);
    EXPECT_TRUE(fs::is_directory(folders.websiteData));

    // A restart keeps both, and the account shown.
    {
        // Read and closed before the removal, so this store's view of the list cannot mix with the
        // live one's.
        AccountStore again(locations);
        ASSERT_EQ(again.accounts().size(), 2u);
        EXPECT_EQ(again.accounts()[1], added);
        EXPECT_EQ(again.shown().id, added.id);
    }

    // The first account is never removed: nothing is asked.
    controller->askToRemove(first);
    EXPECT_FALSE(controller->removalQuestion());
    controller->askToRemove(added.id);
    auto* question = controller->removalQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->dialog().property_text().get_value(), AccountRemovalQuestion::questionText("Work"));
    EXPECT_NE(AccountRemovalQuestion::questionText("Work").find("Work"), std::string::npos);
    // Cancelled: the account and its page stay.
    question->dialog().response(Gtk::RESPONSE_CANCEL);
    EXPECT_EQ(store->accounts().size(), 2u) << "no is no";
    EXPECT_TRUE(controller->page(added.id));

    // The cancelled question must be gone before another can be asked.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !controller->removalQuestion(); }, 5));
    controller->askToRemove(added.id);
    ASSERT_TRUE(controller->removalQuestion());
    // The account's session ends: WebKit keeps its network process a while after the context
    // went, and that process wrote its caches into the deleted folders again.
    const int networkProcess = page(added.id)->context().watchedNetworkProcess();
    ASSERT_GT(networkProcess, 0);
    controller->removalQuestion()->dialog().response(Gtk::RESPONSE_ACCEPT);
    EXPECT_FALSE(runningProcess(networkProcess));
    EXPECT_EQ(store->accounts().size(), 1u);
    EXPECT_FALSE(controller->page(added.id));
    // Both of the account's folders are gone, and with one account left the bar is hidden.
    EXPECT_FALSE(fs::exists(folders.websiteData));
    EXPECT_FALSE(fs::exists(folders.cache));
    EXPECT_EQ(store->shown().id, first);
    EXPECT_EQ(shownInStack(), first);
    EXPECT_FALSE(controller->accountBar()->get_visible());
    // The other account's session is untouched.
    EXPECT_EQ(evaluate(first, "localStorage.getItem('who')"), ScriptValue("main"));
    // Window commands go to the remaining page again.
    EXPECT_EQ(connectedSettingsModel().trellik.webViewDelegate(), page(first));
}

// A removed account's notifications leave the desktop with it: the one shown, the one the server
// has not answered yet, and the one still being made are closed or never shown. The other
// account's go on.
TEST_F(AccountWindowTest, ARemovedAccountsNotificationsLeaveTheDesktopWithIt) {
    // A fake notification server that offers inline replies; the case waits until the notification
    // centre has seen that capability.
    auto server = testsupport::FakeNotificationServer::start(testsupport::FakeNotificationServer::capabilitiesWithInlineReply());
    ASSERT_TRUE(server);
    auto& center = platform::UserNotificationCenter::defaultCenter();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return center.serverSupports("inline-reply"); }, 10));
    const auto work = store->add("Work");
    ASSERT_TRUE(work);
    openWindow();
    ASSERT_TRUE(waitForPage(first));
    ASSERT_TRUE(waitForPage(work->id));
    // Each message has a title, the body "Hi" and an id used as its tag.
    auto message = [](std::string title, std::string tag) {
        IncomingMessage made;
        made.title = std::move(title);
        made.body = "Hi";
        made.id = std::move(tag);
        return made;
    };
    auto& workNotes = controller->page(work->id)->notifications();
    workNotes.show(message("Ann", "chat-1"));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server->openIds().size() == 1; }, 10));
    const auto shown = server->openIds()[0];
    // From here the server takes Notify calls but withholds its answers, so Bob's notification
    // waits unanswered.
    server->holdNotifyAnswers();
    workNotes.show(message("Bob", "chat-2"));
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server->heldNotifications().size() == 1; }, 10));
    // Cid's notification is not yet sent when the account is removed.
    workNotes.show(message("Cid", "chat-3"));  // its picture still being made

    // The removal comes while Bob's is held and Cid's is pending; the answers are released only
    // afterwards, so Bob's id arrives after the account is gone.
    ASSERT_TRUE(controller->removeAccount(work->id));
    server->releaseNotifyAnswers();
    // The first account's notification after it: whatever of the removed one's was still on its
    // way came before it.
    controller->page(first)->notifications().show(message("Dan", "chat-4"));
    // Three sent means Ann, Bob and Dan; Dan's coming after the removal means anything of the
    // removed account still on its way would already have been sent.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return server->notificationCount() == 3; }, 10));
    const auto sent = server->notifications();
    // Bob's was sent while two accounts existed, so its summary only begins with the sender.
    EXPECT_EQ(sent[1].summary.substr(0, 3), "Bob");
    EXPECT_EQ(sent[2].summary, "Dan") << "one account again: the sender alone";
    const auto bob = sent[1].id;
    // Both the notification shown before the removal and the one answered after it must be closed.
    EXPECT_TRUE(testsupport::runLoopUntil(
        [&] {
            const auto open = server->openIds();
            return std::find(open.begin(), open.end(), shown) == open.end() &&
                   std::find(open.begin(), open.end(), bob) == open.end();
        },
        10))
        << "the removed account's notifications were left on the desktop";
    for (const auto& notification : server->notifications())
        EXPECT_EQ(notification.summary.find("Cid"), std::string::npos) << "one on its way was shown after the removal";
}

// A chat link from outside with two accounts asks which account opens it; the choice is shown
// and its page opens the chat. Declined, nothing opens; a link for the shown account (asked for
// from the window, or named with the link) asks nothing; with one account nothing is asked.
TEST_F(AccountWindowTest, AChatLinkFromOutsideAsksWhichAccountOpensIt) {
    const auto work = store->add("Work");
    ASSERT_TRUE(work);
    openWindow();
    auto& model = connectedSettingsModel();
    ChatLinks links(model.trellik, model.privacyLock);
    // While the window lives, it asks which account opens the link; once it is gone, done(true)
    // opens the link without asking. A weak pointer keeps the chooser from holding the window
    // alive.
    links.setAccountChooser([weak = std::weak_ptr<WQWindowController>(controller)](auto done) {
        if (auto window = weak.lock()) return window->askWhichAccountOpens(std::move(done));
        done(true);
    });
    // The stand-in page back at its start, started up as the client says it is.
    auto startUp = [&](const std::string& id) {
        if (evaluate(id, "!!document.querySelector('#marker')") != ScriptValue(true))
            evaluate(id, "location.href = '/'; true");
        return waitForPage(id) && evaluate(id, "post('eventHandler', 'didStartup'); true") == ScriptValue(true);
    };
    // A chat opens as the page moving to an address that carries phone=<number>.
    auto opened = [&](const std::string& id, const std::string& phone) {
        return testsupport::runLoopUntil(
            [&] { return evaluate(id, "location.href.includes('phone=" + phone + "')") == ScriptValue(true); }, 20);
    };
    ASSERT_TRUE(startUp(first));
    ASSERT_TRUE(startUp(work->id));

    // The question has one button per account, in list order; until one is chosen, the link waits
    // as pending.
    links.open({"491701234567", "Hi"});
    auto* question = controller->choiceQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->dialog().property_text().get_value(), AccountChoiceQuestion::questionText());
    ASSERT_EQ(question->accountButtons().size(), 2u);
    EXPECT_EQ(question->accountButtons()[1]->get_label(), "Work");
    EXPECT_TRUE(links.pending()) << "nothing opens before the answer";
    // Work is shown and its page opens the chat; the first account's page stays where it was.
    question->accountButtons()[1]->clicked();
    EXPECT_EQ(shownInStack(), work->id);
    EXPECT_TRUE(opened(work->id, "491701234567"));
    EXPECT_FALSE(links.pending());
    EXPECT_EQ(evaluate(first, "location.href.includes('phone=')"), ScriptValue(false));
    ASSERT_TRUE(startUp(work->id));

    // Declined: nothing opens, and the link does not wait.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !controller->choiceQuestion(); }, 5));
    // Cancelling opens nothing, clears the pending link and leaves the shown account as it was.
    links.open({"15551234567", {}});
    ASSERT_TRUE(controller->choiceQuestion());
    controller->choiceQuestion()->dialog().response(Gtk::RESPONSE_CANCEL);
    EXPECT_FALSE(links.pending());
    EXPECT_EQ(shownInStack(), work->id);

    // A second link while asked: the answer is the newest link's.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !controller->choiceQuestion(); }, 5));
    // Two links in a row make one question, and its answer opens the second link.
    links.open({"15550000001", {}});
    links.open({"15550000002", {}});
    ASSERT_TRUE(controller->choiceQuestion());
    controller->choiceQuestion()->accountButtons()[0]->clicked();
    EXPECT_EQ(shownInStack(), first);
    EXPECT_TRUE(opened(first, "15550000002"));
    ASSERT_TRUE(startUp(first));

    // For the account shown: nothing asked.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !controller->choiceQuestion(); }, 5));
    // Marked as meant for the shown account, the link opens there without a question.
    links.open({"15550000003", {}}, true);
    EXPECT_FALSE(controller->choiceQuestion());
    EXPECT_TRUE(opened(first, "15550000003"));
    ASSERT_TRUE(startUp(first));

    // One account: nothing asked.
    ASSERT_TRUE(controller->removeAccount(work->id));
    links.open({"15550000004", {}});
    EXPECT_FALSE(controller->choiceQuestion());
    EXPECT_TRUE(opened(first, "15550000004"));
}
