// Two accounts in one window on the real web client (Converse.js on Prosody, both on loopback;
// tests/support/realclient), each signed in as a user of its own: "Home" as me, "Work" as you.
// Both have ann among their contacts, under the same name. Each account's page runs whether or
// not it is shown: a contact's message to either one becomes a desktop notification whose title
// names its account, an inline reply to it reaches the contact from that account's user and never
// through the other page (also when the other page shows a chat of the same name), and a click on
// a notification of the account not shown shows that account with the chat open. Both stay signed
// in across a restart; removing one through its button's menu leaves the other signed in and
// deletes the removed one's data.
//
// The account list is written into the program's home before the first start, in the program's
// own format (Accounts.plist), as a user who made the second account earlier left it. Both pages
// report to one observer; each report names its page and the user signed in there.
//
// One chat server, one set of contacts and one running program serve all cases, in order; a case
// run alone signs both accounts in first. The removal comes last.
#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "tests/e2e/DesktopSession.h"
#include "tests/support/FakeNotificationServer.h"
#include "tests/support/RunLoop.h"
#include "tests/support/realclient/RealClient.h"
#include "tests/support/standin/Accessibility.h"
#include "tests/support/standin/Standin.h"

namespace fs = std::filesystem;
using platform::PropertyList;
using testsupport::Accessibility;
using testsupport::ChatServer;
using testsupport::FakeNotificationServer;
using testsupport::HostedProgram;
using testsupport::PeerRecord;
using testsupport::Peers;

// This file's own names (a folder's tests build into one program).
namespace realclientaccounts {

struct Account {
    std::string id, name, user;
};
// The first account keeps the program's own id; the second one's is of the form the store gives.
const Account kHome{"main", "Home", ChatServer::jid("me")};
const Account kWork{"0123456789abcdef", "Work", ChatServer::jid("you")};
const Account* const kAccounts[] = {&kHome, &kWork};
const std::string kAnn = ChatServer::jid("ann");

// The account list as the program saves it: Home shown, Work behind it.
const char* const kAccountList = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>version</key><integer>1</integer>
<key>shown</key><string>main</string>
<key>accounts</key><array>
<dict><key>id</key><string>main</string><key>name</key><string>Home</string><key>color</key><string>#2e7d32</string><key>initial</key><string>H</string></dict>
<dict><key>id</key><string>0123456789abcdef</string><key>name</key><string>Work</string><key>color</key><string>#1e88e5</string><key>initial</key><string>W</string></dict>
</array>
</dict></plist>
)";

struct World {
    ChatServer chat{{"me", "you", "ann", "bob"}};
    std::unique_ptr<Peers> peers;
    std::unique_ptr<testsupport::StandinServer> configuration;
    std::unique_ptr<FakeNotificationServer> notifications;
    std::unique_ptr<HostedProgram> windowManager;
    testsupport::ProgramHome home;
    std::unique_ptr<HostedProgram> program;
    std::string window;
    bool signedIn = false;  // both accounts
    std::string error;

    World() {
        if (!chat.ok()) {
            error = chat.error();
            return;
        }
        peers = std::make_unique<Peers>(chat, std::vector<std::string>{"ann", "bob"});
        if (!peers->ok()) {
            error = peers->error();
            return;
        }
        configuration = std::make_unique<testsupport::StandinServer>(
            testsupport::defaultConfigurationFor(chat.pageURL(peers->observerPort())));
        if (!configuration->ok()) {
            error = configuration->error();
            return;
        }
        PropertyList settings = PropertyList::dictionary();
        settings.set("Tovak.LaunchAtLoginShowReminder", false);
        home.writeSettings(settings);
        fs::create_directories(dataFolder());
        if (!testsupport::writeText(accountList(), kAccountList)) error = "the account list could not be written";
        notifications = FakeNotificationServer::start(FakeNotificationServer::capabilitiesWithInlineReply());
        windowManager = e2e::startWindowManager();
        if (!notifications || !windowManager) error = "no notification server or window manager";
        // The clipboard is read as another program on the display reads it.
        if (!gtk_init_check(nullptr, nullptr)) error = "no display for the clipboard";
    }
    ~World() { program.reset(); }

    // The program's data folder, where the account list lies.
    fs::path dataFolder() const { return home.websiteDataDirectory().parent_path(); }
    fs::path accountList() const { return dataFolder() / "Accounts.plist"; }
    fs::path websiteData(const Account& account) const {
        return account.id == kHome.id ? home.websiteDataDirectory() : dataFolder() / "accounts" / account.id / "WebsiteData";
    }
    // An account's own folders (the first account has none: its data is the program's).
    std::vector<fs::path> foldersOf(const Account& account) const {
        const std::string bundle = dataFolder().filename().string();
        return {dataFolder() / "accounts" / account.id, home.root() / "cache" / bundle / "accounts" / account.id};
    }
    // The account list as the program saved it last.
    PropertyList savedList() const {
        std::ifstream in(accountList(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto list = PropertyList::parse(bytes);
        return list ? std::move(*list) : PropertyList();
    }
};

World* world = nullptr;

class RealClientAccounts : public ::testing::Test {
protected:
    // Each case, the program's start and both sign-ins included, fails within this (scaled).
    static constexpr double kCaseSeconds = 60;
    // The page's answer to what the user or a contact did.
    static constexpr double kReactionSeconds = 10;
    std::optional<testsupport::CaseDeadline> caseDeadline_;

    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }

    void SetUp() override {
        caseDeadline_.emplace(kCaseSeconds);
        if (!world) world = new World;
        ASSERT_TRUE(world->error.empty()) << world->error << "\n" << world->chat.log();
    }

    Peers& peers() { return *world->peers; }
    FakeNotificationServer& notifications() { return *world->notifications; }
    HostedProgram& program() { return *world->program; }

    // Starts the program; both pages have loaded (their observers are there) once it returns.
    // Records from `mark` on belong to this start.
    void launch(size_t* mark) {
        world->program.reset();
        *mark = peers().mark();
        world->program = HostedProgram::parlivo(*world->configuration, world->home.options());
        ASSERT_TRUE(program().process().started()) << program().process().startError();
        ASSERT_TRUE(e2e::eventually([&] { return pagesSince(*mark).size() >= 2; }, 60))
            << program().output() << peers().describe(*mark);
        world->window = e2e::waitForWindow("Parlivo");
        ASSERT_FALSE(world->window.empty()) << program().output();
    }

    // The pages loaded since `mark`, each with its last word on its visibility.
    std::map<std::string, std::string> pagesSince(size_t mark) {
        std::map<std::string, std::string> pages;
        for (const auto& record : peers().records(mark)) {
            if (record.source != "page") continue;
            if (record.type == "page") pages[record.text("page")] = record.text("visibility");
            if (record.type == "visibility" && pages.count(record.text("page")))
                pages[record.text("page")] = record.text("state");
        }
        return pages;
    }
    // The page the window shows, once exactly one of the pages loaded since `mark` is visible and
    // no other user than `user` is signed in there (a switch hides one page before it shows the
    // other).
    std::string shownPage(size_t mark, const std::string& user) {
        std::string shown;
        e2e::eventually([&] {
            shown.clear();
            int visible = 0;
            for (const auto& [page, visibility] : pagesSince(mark))
                if (visibility == "visible") ++visible, shown = page;
            if (visible != 1) return false;
            for (const auto& record : peers().records(mark))
                if (record.source == "page" && record.text("page") == shown && !record.text("user").empty() &&
                    record.text("user") != user)
                    return false;
            return true;
        }, kReactionSeconds);
        return shown;
    }
    // The page where `user` is signed in: its latest report that names the user.
    std::string pageOf(const std::string& user) {
        std::string page;
        for (const auto& record : peers().records())
            if (record.source == "page" && record.text("user") == user) page = record.text("page");
        return page;
    }

    // `user`'s session on a page loaded since `mark`, once the client says it is connected.
    bool connectedSince(size_t mark, const std::string& user, double timeoutSeconds = 60) {
        return peers().waitFor([&](const PeerRecord& record) {
            return record.source == "page" && record.type == "session" && record.text("state") == "connected" &&
                   record.text("jid") == user;
        }, timeoutSeconds, mark).has_value();
    }

    // The account the program shows, as it saved it.
    std::string shownAccount() { return world->savedList()["shown"].stringOr(); }
    // `account` is shown: saved so, and its page is the one visible.
    bool showsAccount(const Account& account) {
        return e2e::eventually([&] {
            if (shownAccount() != account.id) return false;
            const std::string page = pageOf(account.user);
            std::string visibility;
            for (const auto& record : peers().records()) {
                if (record.source != "page" || record.text("page") != page) continue;
                if (record.type == "page") visibility = record.text("visibility");
                if (record.type == "visibility") visibility = record.text("state");
            }
            return visibility == "visible";
        }, kReactionSeconds);
    }

    // The user signs `account` in on the login form of the page the window shows: a click into
    // its address field, then the keyboard.
    void signIn(const Account& account, size_t mark) {
        const std::string page = shownPage(mark, account.user);
        ASSERT_FALSE(page.empty()) << "no one page is visible\n" << peers().describe(mark);
        auto loginForm = [&]() {
            std::optional<PeerRecord> newest;
            for (auto& record : peers().records(mark))
                if (record.source == "page" && record.type == "login-form" && record.text("page") == page)
                    newest = std::move(record);
            return newest;
        };
        ASSERT_TRUE(e2e::eventually([&] { return loginForm().has_value(); }, 60)) << peers().describe(mark);
        ASSERT_TRUE(e2e::activate(world->window));
        for (int clicks = 1;; ++clicks) {
            const auto form = loginForm();
            // The web view fills the window's lower right (the menu bar above, the account bar
            // to its left): the field's place in the window.
            int width = 0, height = 0;
            ASSERT_EQ(std::sscanf(e2e::windowSize(world->window).c_str(), "%dx%d", &width, &height), 2);
            const auto at = [&](const char* key) { return int(form->value[key].asInt().value_or(0)); };
            const size_t clicked = peers().mark();
            e2e::click(world->window, width - at("viewWidth") + at("x"), height - at("viewHeight") + at("y"));
            const auto pointer = peers().waitForPage("pointer", {}, {}, kReactionSeconds, clicked);
            ASSERT_TRUE(pointer) << peers().describe(mark);
            ASSERT_EQ(pointer->text("page"), page) << "the click reached the page not shown\n" << peers().describe(mark);
            if (pointer->text("id") == "converse-login-jid") break;
            ASSERT_NE(loginForm()->index, form->index) << "the click missed a field that had not moved\n"
                                                        << peers().describe(mark);
            ASSERT_LT(clicks, 5) << peers().describe(mark);
        }
        e2e::type(account.user);
        e2e::key("Tab");
        e2e::type(ChatServer::kPassword);
        e2e::key("Return");
        ASSERT_TRUE(connectedSince(mark, account.user)) << peers().describe(mark) << world->chat.log();
        EXPECT_EQ(pageOf(account.user), page);
    }

    // The program runs with both accounts signed in (a case run alone signs them in first: Home
    // on the page shown at the start, then Work once Ctrl+2 has shown it).
    void ensureSignedIn() {
        if (world->program && program().process().running() && world->signedIn) return;
        size_t mark = 0;
        launch(&mark);
        if (world->signedIn) {
            for (const Account* account : kAccounts)
                ASSERT_TRUE(connectedSince(mark, account->user)) << account->name << "\n" << peers().describe(mark);
            return;
        }
        ASSERT_EQ(shownAccount(), kHome.id);
        signIn(kHome, mark);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(e2e::activate(world->window));
        const size_t switched = peers().mark();
        e2e::key("ctrl+2");
        ASSERT_TRUE(e2e::eventually([&] { return shownAccount() == kWork.id; }, kReactionSeconds))
            << "active window " << e2e::activeWindow() << ", the program's " << world->window << "\n"
            << program().output() << peers().describe(switched);
        signIn(kWork, mark);
        if (HasFatalFailure()) return;
        world->signedIn = true;
    }

    // `contact` writes `text` to `account`'s user; the desktop notification it became.
    FakeNotificationServer::Notification notified(const std::string& contact, const Account& account,
                                                  const std::string& text) {
        const size_t before = notifications().notificationCount();
        peers().send(contact, text, account.user);
        EXPECT_TRUE(e2e::eventually([&] { return notifications().notificationCount() > before; }, kReactionSeconds))
            << contact << " to " << account.name << ": " << text << "\n" << program().output() << peers().describe();
        const auto all = notifications().notifications();
        return all.size() > before ? all[before] : FakeNotificationServer::Notification{};
    }

    // What `contact` received from record `from` on, each as "sender: text".
    std::vector<std::string> receivedBy(const std::string& contact, size_t from) {
        std::vector<std::string> texts;
        for (const auto& record : peers().records(from))
            if (record.source == "contact" && record.type == "received" && record.text("contact") == contact)
                texts.push_back(record.text("from") + ": " + record.text("body"));
        return texts;
    }

    // Every message either user's client sent to `contacts` before now has arrived: each pings
    // both clients and hears their answers.
    void flush(const std::vector<std::string>& contacts, const std::vector<const Account*>& accounts) {
        for (const auto& contact : contacts)
            for (const Account* account : accounts)
                EXPECT_TRUE(peers().pingClients(contact, account->user))
                    << contact << " pinging " << account->user << "\n" << peers().describe() << program().output();
    }

    // The user right-clicks `account`'s button on the account bar, where the accessibility bus
    // says it is. (The menu it opens is not on the bus as a part of the window: GTK leaves a
    // widget's popup menu out of the window's children.)
    void openAccountMenu(Accessibility& a11y, const Account& account) {
        const auto button = a11y.waitFor(Accessibility::named("radio button", account.name));
        ASSERT_TRUE(button) << a11y.describe();
        GError* error = nullptr;
        AtspiComponent* component = atspi_accessible_get_component_iface(button->object.get());
        ASSERT_TRUE(component) << "the account's button has no place";
        AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
        g_object_unref(component);
        ASSERT_TRUE(box) << (error ? error->message : "");
        const int x = box->x + box->width / 2, y = box->y + box->height / 2;
        g_free(box);
        ASSERT_GT(x, 0);
        e2e::run("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 3");
    }
};

TEST_F(RealClientAccounts, BothAccountsSignInAsTheirOwnUsersOneShownTheOtherBehindIt) {
    world->signedIn = false;
    ensureSignedIn();
    if (HasFatalFailure()) return;
    // Ctrl+1 shows Home again; Work's page stays signed in behind it.
    const size_t mark = peers().mark();
    e2e::key("ctrl+1");
    EXPECT_TRUE(showsAccount(kHome)) << peers().describe(mark) << program().output();
    EXPECT_NE(pageOf(kHome.user), pageOf(kWork.user));
    for (const auto& record : peers().records(mark))
        EXPECT_FALSE(record.type == "session" && record.text("state") == "disconnected") << record.json;
}

// Ann, a contact of both users under one name, writes to each; each notification's title names
// its account, and each reply reaches her from that account's user, also where the other account
// shows her chat (on screen, where the user clicked her notification there, which showed that
// account with her chat open) and where she wrote the same words to both.
TEST_F(RealClientAccounts, EachReplyGoesThroughItsOwnAccountAndAClickShowsItsAccount) {
    ensureSignedIn();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        const Account* clicked;    // ann's notification in this account is clicked first (nullptr: none)
        const Account* answered;   // the account whose notification is answered
        bool sameWordsToBoth;      // ann writes the same words to the other account just before
    };
    // Home shown (a case run alone has just signed Work in).
    ASSERT_TRUE(e2e::activate(world->window));
    e2e::key("ctrl+1");
    ASSERT_TRUE(showsAccount(kHome)) << peers().describe() << program().output();
    const Case cases[] = {
        {"to the account shown", nullptr, &kHome, false},
        {"to the account behind it", nullptr, &kWork, false},
        {"the same words to both, the one behind answered", nullptr, &kWork, true},
        {"to Home while Work shows ann's chat", &kWork, &kHome, false},
        {"to Work while Home shows ann's chat", &kHome, &kWork, false},
    };
    Accessibility a11y(program().pid());
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        if (c.clicked) {
            const Account& clicked = *c.clicked;
            const Account& other = &clicked == &kHome ? kWork : kHome;
            ASSERT_TRUE(showsAccount(other)) << "the case means to click a notification of the account not shown";
            const auto opener = notified("ann", clicked, "Look at this, " + clicked.name);
            EXPECT_EQ(opener.summary, "ann says — " + clicked.name);
            notifications().invokeAction(opener.id, "default");
            EXPECT_TRUE(showsAccount(clicked)) << peers().describe() << program().output();
            EXPECT_TRUE(e2e::eventually([&] { return peers().openChat(clicked.user) == kAnn; }, kReactionSeconds))
                << peers().describe() << program().output();
        }
        // The messages come while the user looks elsewhere.
        e2e::run("xdotool windowminimize --sync " + world->window);
        const Account& answered = *c.answered;
        const Account& other = &answered == &kHome ? kWork : kHome;
        const std::string words = "Round " + std::to_string(round) + " from ann";
        const size_t mark = peers().mark();
        if (c.sameWordsToBoth) {
            const auto toOther = notified("ann", other, words);
            EXPECT_EQ(toOther.summary, "ann says — " + other.name);
        }
        const auto shown = notified("ann", answered, words);
        EXPECT_EQ(shown.summary, "ann says — " + answered.name);
        EXPECT_EQ(shown.body, words);
        ASSERT_TRUE(shown.hasAction("inline-reply"));
        const std::string reply = "Reply " + std::to_string(round) + " from " + answered.name;
        notifications().reply(shown.id, reply);
        EXPECT_TRUE(peers().waitForReceived("ann", 30, mark)) << peers().describe(mark) << program().output();
        flush({"ann", "bob"}, {&kHome, &kWork});
        EXPECT_EQ(receivedBy("ann", mark), std::vector<std::string>{answered.user + ": " + reply})
            << peers().describe(mark);
        EXPECT_EQ(receivedBy("bob", mark), std::vector<std::string>{}) << peers().describe(mark);
        EXPECT_FALSE(a11y.waitFor(Accessibility::containing("label", "Your reply to"), 0)) << a11y.describe();
        ASSERT_TRUE(e2e::activate(world->window));
    }
}

TEST_F(RealClientAccounts, BothAccountsStaySignedInAcrossARestart) {
    ensureSignedIn();
    if (HasFatalFailure()) return;
    // Each client keeps its session in its own account's website data. The restart is the user's
    // next day: it waits until each user's address is in its local storage and the data has
    // stopped changing (as the single account's restart does).
    for (const Account* account : kAccounts) {
        const auto connected = peers().waitFor([&](const PeerRecord& record) {
            return record.source == "page" && record.type == "session" && record.text("state") == "connected" &&
                   record.text("jid") == account->user;
        }, 0);
        ASSERT_TRUE(connected) << account->name;
        std::string missing;
        EXPECT_TRUE(e2e::eventually([&] {
            missing.clear();
            if (const auto* names = connected->value["storage"].asArray())
                for (const auto& name : *names)
                    if (!testsupport::localStorageHolds(world->websiteData(*account), name.stringOr())) missing += name.stringOr() + " ";
            return missing.empty() && testsupport::localStorageHolds(world->websiteData(*account), "conversejs-session-jid");
        })) << account->name << ": not in " << world->websiteData(*account) << ": " << missing << connected->json;
    }
    std::string changing;
    EXPECT_TRUE(testsupport::websiteDataSettles({world->websiteData(kHome), world->websiteData(kWork)},
                                             2 * testsupport::timeScale(), 60, &changing)) << "still changing:\n" << changing;
    EXPECT_EQ(program().stop(), 0) << program().output();
    world->signedIn = false;
    size_t mark = 0;
    launch(&mark);
    for (const Account* account : kAccounts)
        ASSERT_TRUE(connectedSince(mark, account->user)) << account->name << "\n" << peers().describe(mark);
    world->signedIn = true;
    EXPECT_NE(pageOf(kHome.user), pageOf(kWork.user));
    // Nobody typed: the clients signed in with what they had kept.
    for (const auto& record : peers().records(mark)) EXPECT_NE(record.type, "key") << record.json;
}

// The user removes Work through its button's menu on the account bar and says yes to the
// question. Home stays signed in and its notifications and replies go on (with one account the
// title is the sender's alone); Work's folders are gone, and its notification leaves the desktop.
// A reply typed into it as it went reaches nobody: the user is told and has the text back.
TEST_F(RealClientAccounts, RemovingAnAccountLeavesTheOtherSignedInAndDeletesItsData) {
    ensureSignedIn();
    if (HasFatalFailure()) return;
    for (const auto& folder : world->foldersOf(kWork)) ASSERT_TRUE(fs::is_directory(folder)) << folder;
    // A notification of Work that the user answers only once Work is gone.
    const auto forWork = notified("ann", kWork, "Are you at work?");
    ASSERT_TRUE(forWork.hasAction("inline-reply"));
    ASSERT_TRUE(e2e::activate(world->window));
    Accessibility a11y(program().pid());
    openAccountMenu(a11y, kWork);
    if (HasFatalFailure()) return;
    // "Remove…" is the menu's last item: the keyboard takes it from the bottom.
    e2e::key("Up Return");
    ASSERT_TRUE(a11y.waitFor(Accessibility::named("label", "Remove the account “Work”?"))) << a11y.describe();
    const size_t mark = peers().mark();
    ASSERT_TRUE(a11y.press("Remove")) << a11y.describe();

    EXPECT_TRUE(e2e::eventually([&] {
        const PropertyList list = world->savedList();
        const auto* accounts = list["accounts"].asArray();
        return accounts && accounts->size() == 1;
    })) << program().output();
    for (const auto& folder : world->foldersOf(kWork))
        EXPECT_TRUE(e2e::eventually([&] { return !fs::exists(folder); })) << folder << " is still there";
    EXPECT_TRUE(showsAccount(kHome));
    EXPECT_TRUE(e2e::eventually([&] {
        const auto open = notifications().openIds();
        return std::find(open.begin(), open.end(), forWork.id) == open.end();
    })) << "Work's notification stayed on the desktop";

    // The reply typed into Work's notification as it went goes nowhere, never through Home's
    // page; the user is told, and the text is on the clipboard.
    notifications().reply(forWork.id, "Answered after Work went");
    const std::string note = "Your reply to ann could not be sent. Its text was copied to the clipboard.";
    ASSERT_TRUE(a11y.waitFor(Accessibility::named("label", note), 60)) << a11y.describe() << program().output();
    EXPECT_EQ(e2e::clipboardText(), "Answered after Work went");
    ASSERT_TRUE(a11y.press("OK"));
    EXPECT_TRUE(a11y.waitUntilGone(Accessibility::named("label", note))) << a11y.describe();
    e2e::run("xdotool windowminimize --sync " + world->window);
    const auto shown = notified("ann", kHome, "Still there, Home?");
    EXPECT_EQ(shown.summary, "ann says");
    ASSERT_TRUE(shown.hasAction("inline-reply"));
    notifications().reply(shown.id, "Yes, still here");
    EXPECT_TRUE(peers().waitForReceived("ann", 30, mark)) << peers().describe(mark) << program().output();
    flush({"ann"}, {&kHome});
    EXPECT_EQ(receivedBy("ann", mark), std::vector<std::string>{kHome.user + ": Yes, still here"})
        << peers().describe(mark);
    for (const auto& record : peers().records(mark))
        EXPECT_FALSE(record.type == "session" && record.text("jid") == kHome.user && record.text("state") == "disconnected")
            << record.json;
    // Nothing of the removed account came back meanwhile (its network process is ended).
    for (const auto& folder : world->foldersOf(kWork)) EXPECT_FALSE(fs::exists(folder)) << folder;
}

}  // namespace realclientaccounts
