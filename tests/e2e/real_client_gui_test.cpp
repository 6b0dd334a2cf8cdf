// The real program with a real open-source web chat client (Converse.js on Prosody, both on
// loopback; tests/support/realclient) and the default configuration with only the page address
// changed: what a user of a real web client gets. The user signs in inside the program and stays
// signed in across a restart; a contact's message becomes a desktop notification with the sender
// and the text, and its click opens that contact's chat; an inline reply reaches the contact whose
// notification was answered and no one else, whatever was clicked before, with its text intact,
// also when the page has closed that notification meanwhile (which withdraws it from the desktop);
// the launcher badge counts the messages and clears when the window comes up; the privacy lock
// hides the page and the notifications' contents and keeps the keyboard from the page.
//
// A reply never reaches the wrong person, whatever the client shows and does meanwhile: it
// reaches exactly the chat it answers, or nobody and the user is told (the note in the window,
// the text on the clipboard). With several chats side by side, a chat opening by itself as the
// reply is placed, a chat the user closed, two contacts of one name, a group (whose notifications
// name only the sender) in each layout and after the user left it, and a burst of replies the
// program gives up on after a short time.
//
// One chat server, one set of contacts and one running program serve all cases, in order: the
// first signs in, the others go on from there (and sign in themselves when run alone). The group
// cases come last: once the user is in a group, a contact's reply is placed only where the page
// shows every chat it may be from.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "tests/e2e/DesktopSession.h"
#include "tests/support/standin/Accessibility.h"
#include "tests/support/FakeNotificationServer.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/realclient/RealClient.h"
#include "tests/support/RunLoop.h"
#include "tests/support/standin/Standin.h"

using platform::PropertyList;
using testsupport::Accessibility;
using testsupport::ChatServer;
using testsupport::FakeNotificationServer;
using testsupport::HostedProgram;
using testsupport::Peers;

namespace {

const std::string kUser = ChatServer::jid("me");
const std::string kAnn = ChatServer::jid("ann");
const std::string kBob = ChatServer::jid("bob");
// Everyone who writes to the user; the burst of replies answers five of them at once.
const std::vector<std::string> kContacts{"ann", "bob", "cid", "dee", "eli"};
// Two more whom the user knows by one name: guy's entry in the contact list is called "gus" too.
const std::vector<std::string> kNamesakes{"gus", "guy"};
// The group ann and bob are in, under their own names.
const std::string kGroup = ChatServer::groupJid("lounge");

// What the program says of a reply it kept for the user.
std::string notSentNote(const std::string& chat) {
    return "Your reply to " + chat + " could not be sent. Its text was copied to the clipboard.";
}
std::string maybeSentNote(const std::string& chat) {
    return "Your reply to " + chat + " may not have been sent. Its text was copied to the clipboard.";
}

// The launcher badge, as a dock reads it: the LauncherEntry signals on the session bus.
class LauncherBadge {
public:
    LauncherBadge() {
        connection_ = testsupport::newSessionBusConnection();
        if (!connection_) return;
        subscription_ = g_dbus_connection_signal_subscribe(
            connection_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
               gpointer data) {
                GVariant* properties = g_variant_get_child_value(parameters, 1);
                gint64 count = 0;
                gboolean visible = FALSE;
                g_variant_lookup(properties, "count", "x", &count);
                g_variant_lookup(properties, "count-visible", "b", &visible);
                g_variant_unref(properties);
                static_cast<LauncherBadge*>(data)->shown_ = visible ? count : 0;
            },
            this, nullptr);
    }
    ~LauncherBadge() {
        if (!connection_) return;
        g_dbus_connection_signal_unsubscribe(connection_, subscription_);
        g_object_unref(connection_);
    }
    // Waits until the badge shows `count` (0: no badge).
    bool waitFor(std::int64_t count, double timeoutSeconds = 30) {
        return testsupport::runLoopUntil([&] { return shown_ == count; }, timeoutSeconds);
    }
    std::int64_t shown() const { return shown_; }

private:
    GDBusConnection* connection_ = nullptr;
    guint subscription_ = 0;
    std::int64_t shown_ = 0;
};

// Everything the cases share, made by the first case that runs.
struct World {
    ChatServer chat{{"me", "ann", "bob", "cid", "dee", "eli", "gus", "guy"}, {{"guy", "gus"}}};
    std::unique_ptr<Peers> peers;
    std::unique_ptr<FakeNotificationServer> notifications;
    std::unique_ptr<HostedProgram> windowManager;
    // The servers of the program's configuration, by the page query they add.
    std::map<std::string, std::unique_ptr<testsupport::StandinServer>> configurations;
    testsupport::ProgramHome home;
    std::unique_ptr<HostedProgram> program;
    std::string programQuery;  // the configuration it runs with
    std::map<std::string, std::string> programEnvironment;  // and its environment beyond the home's
    std::string window;        // its main window
    bool signedIn = false;
    std::string error;

    World() {
        if (!chat.ok()) {
            error = chat.error();
            return;
        }
        auto everyone = kContacts;
        everyone.insert(everyone.end(), kNamesakes.begin(), kNamesakes.end());
        peers = std::make_unique<Peers>(chat, everyone);
        if (!peers->ok()) {
            error = peers->error();
            return;
        }
        if (!configuration("")) return;
        // The program's own first-start question (launch at login?) is not what these cases are about.
        PropertyList settings = PropertyList::dictionary();
        settings.set("Tovak.LaunchAtLoginShowReminder", false);
        home.writeSettings(settings);
        notifications = FakeNotificationServer::start(FakeNotificationServer::capabilitiesWithInlineReply());
        windowManager = e2e::startWindowManager();
        if (!notifications || !windowManager) error = "no notification server or window manager";
        // The clipboard is read as another program on the display reads it.
        if (!gtk_init_check(nullptr, nullptr)) error = "no display for the clipboard";
    }
    ~World() { program.reset(); }

    // The server of the default configuration whose page address is the client with `query`.
    testsupport::StandinServer* configuration(const std::string& query) {
        auto& server = configurations[query];
        if (server) return server.get();
        server = std::make_unique<testsupport::StandinServer>(
            testsupport::defaultConfigurationFor(chat.pageURL(peers->observerPort(), query)));
        if (!server->ok()) {
            error = server->error();
            return nullptr;
        }
        return server.get();
    }
};

World* world = nullptr;

class RealClient : public ::testing::Test {
protected:
    // Each case, with the program's start and sign-in when it needs them, fails within this (on an
    // idle machine, scaled as every wait): a step that went wrong does not leave every later wait
    // of the case to run to its own end.
    static constexpr double kCaseSeconds = 30;
    // The page's answer to what the user or a contact did (a click, a key, a message): well under
    // a second on an idle machine. A step that went wrong fails after this, not after a minute.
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

    // Starts the program on the client (its page with `query`); the page has loaded (its observer
    // is there) once it returns. Records from `mark` on belong to this start.
    void launch(size_t* mark = nullptr, const std::string& query = "",
                const std::map<std::string, std::string>& environment = {}) {
        world->program.reset();
        const size_t from = peers().mark();
        if (mark) *mark = from;
        auto* configuration = world->configuration(query);
        ASSERT_TRUE(configuration) << world->error;
        world->program = HostedProgram::parlivo(*configuration, world->home.options({{"-de"}, environment, {}}));
        world->programQuery = query;
        world->programEnvironment = environment;
        ASSERT_TRUE(world->program->process().started()) << world->program->process().startError();
        ASSERT_TRUE(peers().waitForPage("page", {}, {}, 60, from))
            << program().output() << peers().describe() << "--- configuration server ---\n" << configuration->log();
        world->window = e2e::waitForWindow("Parlivo");
        ASSERT_FALSE(world->window.empty()) << program().output();
    }

    // The session of this start of the page, once the client says it is connected.
    bool connectedSince(size_t mark, double timeoutSeconds = 60) {
        auto session = peers().waitForPage("session", "state", "connected", timeoutSeconds, mark);
        return session && session->text("jid") == kUser;
    }

    // The newest word on where the login form's address field is, from record `from` on.
    std::optional<testsupport::PeerRecord> loginForm(size_t from) {
        std::optional<testsupport::PeerRecord> newest;
        for (auto& record : peers().records(from))
            if (record.source == "page" && record.type == "login-form") newest = std::move(record);
        return newest;
    }

    // The user signs in on the client's login form: a click into its address field, then the
    // keyboard.
    void signIn(size_t mark) {
        ASSERT_TRUE(peers().waitForPage("login-form", {}, {}, 60, mark)) << peers().describe(mark);
        ASSERT_TRUE(e2e::activate(world->window));
        // The client's styles and fonts may come in after its form and move the field: a click
        // that missed it is made again where the page says the field is now, as a user would.
        for (int clicks = 1;; ++clicks) {
            const auto form = loginForm(mark);
            // The web view fills the window below the menu bar: the field's place in the window.
            int width = 0, height = 0;
            ASSERT_EQ(std::sscanf(e2e::windowSize(world->window).c_str(), "%dx%d", &width, &height), 2);
            const auto at = [&](const char* key) { return int(form->value[key].asInt().value_or(0)); };
            const size_t clicked = peers().mark();
            e2e::click(world->window, width - at("viewWidth") + at("x"), height - at("viewHeight") + at("y"));
            const auto pointer = peers().waitForPage("pointer", {}, {}, kReactionSeconds, clicked);
            ASSERT_TRUE(pointer) << peers().describe(mark);
            if (pointer->text("id") == "converse-login-jid") break;
            ASSERT_NE(loginForm(mark)->index, form->index) << "the click missed a field that had not moved\n"
                                                           << peers().describe(mark);
            ASSERT_LT(clicks, 5) << peers().describe(mark);
        }
        e2e::type(kUser);
        e2e::key("Tab");
        e2e::type(ChatServer::kPassword);
        e2e::screenshot("real-client-login");
        e2e::key("Return");
        ASSERT_TRUE(connectedSince(mark)) << peers().describe(mark) << world->chat.log();
        world->signedIn = true;
    }

    // The program runs on the client (its page with `query`), signed in (a case run alone signs
    // in first).
    void ensureSignedIn(const std::string& query = "", const std::map<std::string, std::string>& environment = {}) {
        if (world->program && world->program->process().running() && world->signedIn &&
            world->programQuery == query && world->programEnvironment == environment)
            return;
        size_t mark = 0;
        launch(&mark, query, environment);
        if (world->signedIn) {
            ASSERT_TRUE(connectedSince(mark)) << peers().describe(mark);
        } else {
            signIn(mark);
        }
    }

    // The program on the client's page with `query`, which joins the group, its window as large as
    // the screen; a new start waits until the client has entered the group.
    void ensureInGroup(const std::string& query) {
        const size_t start = peers().mark();
        const bool restarts = world->programQuery != query;
        ensureSignedIn(query);
        e2e::run("xdotool windowsize --sync " + world->window + " 100% 100%");
        if (restarts) {
            ASSERT_TRUE(peers().waitForPage("group-entered", "jid", kGroup, 60, start))
                << "the client did not join the group\n" << peers().describe(start);
        }
    }

    // `contact` writes `text`; the desktop notification it became (the first one after it).
    FakeNotificationServer::Notification notified(const std::string& contact, const std::string& text) {
        const size_t before = notifications().notificationCount();
        peers().send(contact, text);
        EXPECT_TRUE(e2e::eventually([&] { return notifications().notificationCount() > before; }, kReactionSeconds))
            << contact << ": " << text << "\n" << program().output() << peers().describe();
        const auto all = notifications().notifications();
        return all.size() > before ? all[before] : FakeNotificationServer::Notification{};
    }

    // The page shows `jid`'s chat now (the observer's latest word), or does so within a while.
    bool chatOpens(const std::string& jid) {
        return e2e::eventually([&] { return peers().openChat() == jid; }, kReactionSeconds);
    }

    // The chats on screen (the observer's latest "chats" report), by address.
    static std::map<std::string, PropertyList> chatsIn(const testsupport::PeerRecord& report) {
        std::map<std::string, PropertyList> chats;
        if (const auto* list = report.value["chats"].asArray())
            for (const auto& chat : *list) chats[chat["jid"].stringOr()] = chat;
        return chats;
    }
    static bool minimizedIn(const testsupport::PeerRecord& report, const std::string& jid) {
        if (const auto* list = report.value["minimized"].asArray())
            for (const auto& minimized : *list)
                if (minimized.stringOr() == jid) return true;
        return false;
    }
    // Waits until the page's latest word on its chats (from record `from` on) satisfies
    // `condition`; that report.
    std::optional<testsupport::PeerRecord> waitForChats(
        const std::function<bool(const std::map<std::string, PropertyList>&, const testsupport::PeerRecord&)>& condition,
        size_t from = 0) {
        std::optional<testsupport::PeerRecord> latest;
        const bool held = e2e::eventually([&] {
            latest = peers().chats(from);
            return latest && condition(chatsIn(*latest), *latest);
        }, kReactionSeconds);
        return held ? latest : std::nullopt;
    }
    // `jid`'s chat is on screen with its editor.
    std::optional<testsupport::PeerRecord> waitForChatOnScreen(const std::string& jid) {
        return waitForChats([&](const auto& chats, const auto&) {
            auto it = chats.find(jid);
            return it != chats.end() && it->second["editor"].isDictionary();
        });
    }

    // A point of the page as reported in `report` (its "x" and "y" in the page), in the window.
    std::pair<int, int> inWindow(const testsupport::PeerRecord& report, const PropertyList& point) {
        // The web view fills the window below the menu bar: the point's place in the window.
        int width = 0, height = 0;
        EXPECT_EQ(std::sscanf(e2e::windowSize(world->window).c_str(), "%dx%d", &width, &height), 2);
        const auto at = [](const PropertyList& list, const char* key) { return int(list[key].asInt().value_or(0)); };
        return {width - at(report.value, "viewWidth") + at(point, "x"), height - at(report.value, "viewHeight") + at(point, "y")};
    }

    // Clicks a point of the page as reported in `report`.
    void clickInPage(const testsupport::PeerRecord& report, const PropertyList& point) {
        const auto [x, y] = inWindow(report, point);
        e2e::click(world->window, x, y);
    }

    // After a click that missed: the page's next word on where things are, if it has one to say
    // shortly (what was clicked was still moving), so that the next click goes where it is now.
    void waitForNewPlaces(size_t reportIndex) {
        peers().waitFor([](const testsupport::PeerRecord& r) { return r.source == "page" && r.type == "chats"; }, 2,
                        reportIndex + 1);
    }

    // The user clicks `point` of the page (from `report`) as a user does: the pointer goes there,
    // and only once the page says that what is under it is `wanted` does the button go down. A box
    // that moved after the report (its neighbour closed, the client redrew) is never pressed: the
    // next try aims where the page says it is now. The page's word on the press, or none when
    // nothing was pressed; `aimed` says what was under the pointer.
    std::optional<testsupport::PeerRecord> aimAndClick(const testsupport::PeerRecord& report, const PropertyList& point,
                                                       const std::function<bool(const testsupport::PeerRecord&)>& wanted,
                                                       std::optional<testsupport::PeerRecord>* aimed = nullptr) {
        const auto [x, y] = inWindow(report, point);
        const int pageX = int(point["x"].asInt().value_or(0)), pageY = int(point["y"].asInt().value_or(0));
        const size_t moved = peers().mark();
        // From a pixel beside it: the page sees a move even when the pointer is there already.
        e2e::run("xdotool mousemove --window " + world->window + " " + std::to_string(x + 1) + " " + std::to_string(y) +
                 " mousemove --window " + world->window + " " + std::to_string(x) + " " + std::to_string(y));
        auto hover = peers().waitFor([&](const testsupport::PeerRecord& r) {
            return r.source == "page" && r.type == "hover" && r.value["x"].asInt().value_or(-1) == pageX &&
                   r.value["y"].asInt().value_or(-1) == pageY;
        }, kReactionSeconds, moved);
        if (aimed) *aimed = hover;
        if (!hover || !wanted(*hover)) return std::nullopt;
        const size_t clicked = peers().mark();
        e2e::run("xdotool click 1");
        return peers().waitForPage("pointer", {}, {}, kReactionSeconds, clicked);
    }

    // The user clicks the `button` ("close" or "minimize") of `jid`'s chat (or of the control
    // box, "controlbox"), where the page says it is; the pointer that finds something else there
    // (the box moved meanwhile) goes again where it is now.
    void clickChatButton(const std::string& jid, const std::string& button) {
        ASSERT_TRUE(e2e::activate(world->window));
        const std::string buttonClass = jid == "controlbox"  ? "controlbox-heading__btn close"
                                        : button == "close" ? "close-chatbox-button"
                                                            : "toggle-chatbox-button";
        const auto onButton = [&](const testsupport::PeerRecord& r) {
            return r.text("chat") == jid && r.text("button").find(buttonClass) != std::string::npos;
        };
        for (int tries = 1;; ++tries) {
            const auto report = waitForChats([&](const auto& chats, const auto&) {
                auto it = chats.find(jid);
                return it != chats.end() && it->second[button].isDictionary();
            });
            ASSERT_TRUE(report) << jid << " has no " << button << " button on screen\n" << peers().describe();
            std::optional<testsupport::PeerRecord> aimed;
            const auto pointer = aimAndClick(*report, chatsIn(*report)[jid][button], onButton, &aimed);
            ASSERT_TRUE(aimed) << "the page saw no pointer where " << jid << "'s " << button << " button is (window "
                               << e2e::windowSize(world->window) << ")\n" << peers().describe(report->index);
            if (pointer && onButton(*pointer)) return;
            ASSERT_LT(tries, 8) << "the pointer did not find " << jid << "'s " << button << " button (window "
                                << e2e::windowSize(world->window) << ")\n" << peers().describe(report->index)
                                << program().output();
            waitForNewPlaces(report->index);
        }
    }

    // A screenshot (only when they are kept) once the page has drawn the chats it reported last.
    void screenshotOfPage(const std::string& name) {
        const char* folder = std::getenv("PARLIVO_E2E_SCREENSHOTS");
        if (!folder || !*folder) return;
        if (const auto chats = peers().chats())
            peers().waitFor([&](const testsupport::PeerRecord& record) {
                return record.source == "page" && record.type == "painted" &&
                       record.value["chats"].asInt().value_or(0) >= chats->value["seq"].asInt().value_or(0);
            }, 10, chats->index);
        e2e::screenshot(name);
    }

    // Every message the user's client sent to `contacts` before now has arrived: each pings the
    // client and hears its answer.
    void flush(const std::vector<std::string>& contacts) {
        for (const auto& contact : contacts)
            EXPECT_TRUE(peers().pingClients(contact)) << contact << "\n" << peers().describe() << program().output();
    }

    // The program tells the user that their reply to `chat` was not sent: the window comes up with
    // the note, and the clipboard holds `text`. The user reads it and dismisses it.
    void expectTold(Accessibility& a11y, const std::string& chat, const std::string& text,
                    const std::string& screenshot = {}) {
        const std::string note = notSentNote(chat);
        ASSERT_TRUE(a11y.waitFor(Accessibility::named("label", note), 60))
            << a11y.describe() << program().output() << peers().describe();
        if (!screenshot.empty()) screenshotOfPage(screenshot);
        EXPECT_EQ(e2e::clipboardText(), text);
        ASSERT_TRUE(a11y.press("OK"));
        EXPECT_TRUE(a11y.waitUntilGone(Accessibility::named("label", note))) << a11y.describe();
    }
    // No note about any reply is on screen.
    void expectNoNote(Accessibility& a11y) {
        EXPECT_FALSE(a11y.waitFor(Accessibility::containing("label", "Your reply to"), 0)) << a11y.describe();
    }
};

}  // namespace

TEST_F(RealClient, TheUserSignsInInsideTheProgramAndIsStillSignedInAfterARestart) {
    world->signedIn = false;
    size_t mark = 0;
    launch(&mark);
    signIn(mark);
    e2e::screenshot("real-client-signed-in");

    // The client keeps its session in the program's website data: a restart signs in by itself.
    // WebKit writes the page's local storage in batches, and the client keeps most of its session
    // (its keys for signing in again) in IndexedDB, written by WebKit's network process on its own
    // time; a quit a moment after the sign-in may come before them. The restart is the user's next
    // day, so it waits until the client's address is in local storage and the website data has
    // stopped changing.
    const auto connected = peers().waitForPage("session", "state", "connected", 0, mark);
    ASSERT_TRUE(connected);
    std::string missing;
    EXPECT_TRUE(e2e::eventually(
        [&] {
            missing.clear();
            if (const auto* names = connected->value["storage"].asArray())
                for (const auto& name : *names)
                    if (!testsupport::localStorageHolds(world->home.websiteDataDirectory(), name.stringOr())) missing += name.stringOr() + " ";
            return missing.empty() && testsupport::localStorageHolds(world->home.websiteDataDirectory(), "conversejs-session-jid");
        }))
        << "not on disk: " << missing << connected->json;
    EXPECT_TRUE(testsupport::websiteDataSettles({world->home.websiteDataDirectory()}, 2 * testsupport::timeScale(), 60));
    EXPECT_EQ(program().stop(), 0) << program().output();
    // Until the client is seen signed in again, later cases sign in for themselves.
    world->signedIn = false;
    launch(&mark);
    ASSERT_TRUE(connectedSince(mark)) << peers().describe(mark);
    world->signedIn = true;
    // Nobody typed: the client signed in with what it had kept.
    for (const auto& record : peers().records(mark)) EXPECT_NE(record.type, "key") << record.json;
}

TEST_F(RealClient, AMessageBecomesANotificationWithTheSenderAndTheTextAndItsClickOpensThatChat) {
    ensureSignedIn();
    const auto fromAnn = notified("ann", "Lunch at one?");
    EXPECT_EQ(fromAnn.summary, "ann says");
    EXPECT_EQ(fromAnn.body, "Lunch at one?");
    const auto fromBob = notified("bob", "Or at two <b>sharp</b>?");
    EXPECT_EQ(fromBob.summary, "bob says");
    // The server shows the body as markup: the page's text arrives as text.
    EXPECT_EQ(fromBob.body, "Or at two &lt;b&gt;sharp&lt;/b&gt;?");

    notifications().invokeAction(fromAnn.id, "default");
    EXPECT_TRUE(chatOpens(kAnn)) << peers().describe() << program().output();
    notifications().invokeAction(fromBob.id, "default");
    EXPECT_TRUE(chatOpens(kBob)) << peers().describe() << program().output();
}

// Two contacts write; the user clicks one notification and answers one, in either order. The
// answer goes to the contact whose notification it was, exactly as typed, and to no one else.
TEST_F(RealClient, AnInlineReplyReachesTheAnsweredContactAndNoOneElse) {
    ensureSignedIn();
    struct Case {
        const char* name;
        const char* clicked;  // whose notification is clicked ("" none), before or after the reply
        bool clickFirst;
        const char* answered;
        const char* reply;
    };
    // Each click opens another chat than the one on screen, and each reply but the last answers a
    // chat that is not on screen (the one before it opened the other); the last answers the chat
    // the click before it opened.
    const Case cases[] = {
        {"a reply alone, to the first of two", "", false, "ann", "Yes, one is fine"},
        {"a reply alone, to the second of two", "", false, "bob", "Two it is"},
        {"click one, then answer the other", "ann", true, "bob", "She said \"yes\" \\o/\nsee you at one"},
        {"answer one, then click the other", "bob", false, "ann", "C:\\path\\to \"it\"\n\nthen 'done'"},
        {"answer the chat on screen", "", false, "bob", "Right here"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // The messages come while the user looks elsewhere: a click brings the window up, which
        // withdraws every notification on screen, the other one too.
        e2e::run("xdotool windowminimize --sync " + world->window);
        const size_t mark = peers().mark();
        std::map<std::string, FakeNotificationServer::Notification> shown;
        shown["ann"] = notified("ann", "Round " + std::to_string(round) + " from Ann");
        shown["bob"] = notified("bob", "Round " + std::to_string(round) + " from Bob");
        const std::string clicked = c.clicked, answered = c.answered;
        const std::string other = answered == "ann" ? "bob" : "ann";
        auto click = [&] {
            notifications().invokeAction(shown[clicked].id, "default");
            EXPECT_TRUE(chatOpens(ChatServer::jid(clicked))) << peers().describe(mark);
        };
        if (!clicked.empty() && c.clickFirst) click();
        ASSERT_TRUE(shown[answered].hasAction("inline-reply"));
        notifications().reply(shown[answered].id, c.reply);
        auto arrived = peers().waitForReceived(answered, 30, mark);
        EXPECT_TRUE(arrived) << peers().describe(mark) << program().output();
        if (arrived) {
            EXPECT_EQ(arrived->text("body"), c.reply);
        }
        if (!clicked.empty() && !c.clickFirst) click();
        // What came after the reply (the answered contact's receipt, a click's chat) is the
        // marker: by then a misdirected copy would have come too.
        EXPECT_EQ(peers().received(answered, mark), std::vector<std::string>{c.reply}) << peers().describe(mark);
        EXPECT_EQ(peers().received(other, mark), std::vector<std::string>{}) << peers().describe(mark);
    }
}

// Ann writes twice while the window is minimized (the page is hidden then, its timers slowed); the
// user answers the newer notification, then the older one: each reply reaches ann, in the order
// given, and nobody else.
TEST_F(RealClient, TwoNotificationsOfOneContactAnsweredOutOfOrderBothReachHer) {
    ensureSignedIn();
    e2e::run("xdotool windowminimize --sync " + world->window);
    const size_t mark = peers().mark();
    const auto first = notified("ann", "First of two");
    const auto second = notified("ann", "Second of two");
    notifications().reply(second.id, "To the second");
    EXPECT_TRUE(peers().waitForReceived("ann", 30, mark)) << peers().describe(mark) << program().output();
    notifications().reply(first.id, "To the first");
    EXPECT_TRUE(e2e::eventually([&] { return peers().received("ann", mark).size() >= 2; }))
        << peers().describe(mark) << program().output();
    flush({"ann", "bob"});
    EXPECT_EQ(peers().received("ann", mark), (std::vector<std::string>{"To the second", "To the first"}))
        << peers().describe(mark);
    EXPECT_EQ(peers().received("bob", mark), std::vector<std::string>{}) << peers().describe(mark);
}

// The client closes each of its notifications after a while (Converse does after five seconds by
// default): the desktop's copy goes with it, and a reply typed into it as it went still goes to
// its contact, never to another one.
TEST_F(RealClient, ANotificationThePageClosesLeavesTheDesktopAndALateReplyStillGoesToItsContact) {
    // Converse's own delay, longer where the programs run slower: the notification must have
    // reached the desktop before the page closes it.
    ensureSignedIn("notification_delay=" + std::to_string(int(2000 * testsupport::timeScale())));
    e2e::run("xdotool windowminimize --sync " + world->window);
    const size_t mark = peers().mark();
    const auto fromAnn = notified("ann", "Still there?");
    const auto fromBob = notified("bob", "Me too?");
    for (const char* body : {"Still there?", "Me too?"})
        ASSERT_TRUE(peers().waitForPage("notification-closed", "body", body, 30, mark)) << peers().describe(mark);
    EXPECT_TRUE(e2e::eventually([&] {
        const auto closed = notifications().closedIds();
        return std::count(closed.begin(), closed.end(), fromAnn.id) && std::count(closed.begin(), closed.end(), fromBob.id);
    })) << "the page closed its notifications; the desktop still shows them";

    notifications().reply(fromAnn.id, "Yes, sorry");
    auto arrived = peers().waitForReceived("ann", 30, mark);
    EXPECT_TRUE(arrived) << peers().describe(mark) << program().output();
    EXPECT_EQ(peers().received("ann", mark), std::vector<std::string>{"Yes, sorry"}) << peers().describe(mark);
    EXPECT_EQ(peers().received("bob", mark), std::vector<std::string>{}) << peers().describe(mark);
}

TEST_F(RealClient, TheLauncherBadgeCountsTheMessagesAndClearsWhenTheWindowComesUp) {
    ensureSignedIn();
    LauncherBadge badge;
    // The user looks elsewhere, comes back (which clears what was unread before), and looks
    // elsewhere again: what comes now is unread.
    e2e::run("xdotool windowminimize --sync " + world->window);
    ASSERT_TRUE(e2e::activate(world->window));
    ASSERT_TRUE(badge.waitFor(0)) << badge.shown();
    e2e::run("xdotool windowminimize --sync " + world->window);
    notified("ann", "Are you there?");
    EXPECT_TRUE(badge.waitFor(1)) << badge.shown();
    notified("bob", "Hello?");
    EXPECT_TRUE(badge.waitFor(2)) << badge.shown();
    ASSERT_TRUE(e2e::activate(world->window));
    EXPECT_TRUE(badge.waitFor(0)) << badge.shown();
}

TEST_F(RealClient, TheLockHidesThePageAndTheNotificationsAndKeepsTheKeyboardFromIt) {
    ensureSignedIn();
    // Privacy mode on, with the password "secret" (an earlier version's record: its SHA-256).
    EXPECT_EQ(program().stop(), 0) << program().output();
    PropertyList settings = world->home.settings();
    settings.set("privacyModeEnabled", true);
    settings.set("privacyModeTouchIDEnabled", false);
    settings.set("WQPassowrdHandler.privacyPassword",
                 "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b");
    world->home.writeSettings(settings);

    size_t mark = 0;
    launch(&mark);
    ASSERT_TRUE(connectedSince(mark)) << peers().describe(mark);
    auto start = peers().waitForPage("page", {}, {}, 1, mark);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->text("visibility"), "hidden");
    ASSERT_TRUE(e2e::activate(world->window));
    e2e::screenshot("real-client-locked");

    // A message while locked: a notification that names no one and shows nothing, with no reply
    // field.
    const auto locked = notified("ann", "A secret plan");
    EXPECT_EQ(locked.summary.find("ann"), std::string::npos) << locked.summary;
    EXPECT_EQ(locked.body.find("secret plan"), std::string::npos) << locked.body;
    EXPECT_FALSE(locked.hasAction("inline-reply"));

    // Keys typed now go to the lock screen's password field, never to the page. The wrong
    // password's refusal is the marker that they have all been handled.
    size_t line = program().process().lines().size();
    e2e::type("hello");
    e2e::key("Return");
    ASSERT_GE(e2e::lineAfter(program(), line, "Wrong password"), 0) << program().output();
    e2e::type("secret");
    e2e::key("Return");
    ASSERT_TRUE(peers().waitForPage("visibility", "state", "visible", 30, mark)) << program().output();
    for (const auto& record : peers().records(mark)) EXPECT_NE(record.type, "key") << record.json;
    EXPECT_EQ(peers().received("ann", mark), std::vector<std::string>{});
    EXPECT_EQ(program().stop(), 0) << program().output();
    settings.set("privacyModeEnabled", false);
    world->home.writeSettings(settings);
    world->program.reset();
}

// Converse's overlayed view shows each open chat as a box of its own, side by side. With three
// contacts' chats on screen, the last one opened holding the keyboard, a reply to any of them
// reaches that contact and no one else; so does one to a chat minimized to the bar (its
// notification's click brings it back first).
TEST_F(RealClient, WithSeveralChatsOnScreenAReplyReachesItsOwnChatOnly) {
    ensureSignedIn("view_mode=overlayed");
    // The user makes the window as large as the screen: three boxes fit side by side.
    e2e::run("xdotool windowsize --sync " + world->window + " 100% 100%");
    ASSERT_TRUE(e2e::activate(world->window));
    const std::vector<std::string> open{"ann", "bob", "cid"};
    for (const auto& name : open) {
        const auto first = notified(name, "Hello from " + name);
        notifications().invokeAction(first.id, "default");
        ASSERT_TRUE(waitForChatOnScreen(ChatServer::jid(name))) << name << "\n" << peers().describe();
    }
    ASSERT_TRUE(waitForChats([&](const auto& chats, const auto&) {
        return std::all_of(open.begin(), open.end(), [&](const auto& name) {
            auto it = chats.find(ChatServer::jid(name));
            return it != chats.end() && it->second["editor"].isDictionary();
        });
    })) << "the three chats are not on screen together\n" << peers().describe();
    Accessibility a11y(program().pid());

    struct Case {
        const char* name;
        const char* answered;
        bool minimized;  // the user minimized its chat to the bar first
        const char* reply;
    };
    const Case cases[] = {
        {"the middle one of three", "bob", false, "Middle one \"here\""},
        {"the first one, while the last one has the keyboard", "ann", false, "First\nof three"},
        {"one minimized to the bar, the others on screen", "cid", true, "Back from the bar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string answered = c.answered, jid = ChatServer::jid(answered);
        if (c.minimized) {
            clickChatButton(jid, "minimize");
            ASSERT_TRUE(waitForChats([&](const auto& chats, const auto& report) {
                return !chats.count(jid) && minimizedIn(report, jid);
            })) << peers().describe();
        }
        const size_t mark = peers().mark();
        const auto shown = notified(answered, std::string("About ") + c.name);
        ASSERT_TRUE(shown.hasAction("inline-reply"));
        notifications().reply(shown.id, c.reply);
        EXPECT_TRUE(peers().waitForReceived(answered, 30, mark)) << peers().describe(mark) << program().output();
        screenshotOfPage("real-client-overlayed-" + answered);
        flush(open);
        for (const auto& name : open)
            EXPECT_EQ(peers().received(name, mark),
                      name == answered ? std::vector<std::string>{c.reply} : std::vector<std::string>{})
                << name << "\n" << peers().describe(mark);
        expectNoNote(a11y);
    }
}

// In the overlayed view a contact's first message opens that contact's box by itself. The user
// answers ann's notification while her chat is minimized to the bar, so its click must bring it
// back, and at that moment bob, whose chat the user had closed, writes again: his box opens by
// itself. The reply reaches ann, or nobody and the user is told; never bob, nor cid, whose chat
// is on screen all along. Bob's message comes just before the reply, just after it, and as the
// page shows ann's box again.
TEST_F(RealClient, AChatThatOpensByItselfWhileAReplyIsPlacedNeverReceivesIt) {
    ensureSignedIn("view_mode=overlayed");
    e2e::run("xdotool windowsize --sync " + world->window + " 100% 100%");
    ASSERT_TRUE(e2e::activate(world->window));
    const std::string ann = ChatServer::jid("ann"), bob = ChatServer::jid("bob"), cid = ChatServer::jid("cid");
    // cid's chat on screen.
    {
        const auto fromCid = notified("cid", "I am on screen");
        notifications().invokeAction(fromCid.id, "default");
        ASSERT_TRUE(waitForChatOnScreen(cid)) << peers().describe();
    }
    Accessibility a11y(program().pid());
    enum class When { before, asBobsBoxShows, after };
    struct Case {
        const char* name;
        When when;
        const char* reply;
    };
    const Case cases[] = {
        {"bob writes just before the reply", When::before, "For ann, not bob (1)"},
        // The client takes longer to open a box than to bring one back from the bar: the reply
        // that comes as bob's box shows meets his editor appearing while ann's is brought back.
        {"the reply comes as bob's box shows", When::asBobsBoxShows, "For ann, not bob (2)"},
        {"bob writes just after the reply", When::after, "For ann, not bob (3)"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // Bob's chat open, then closed by the user; ann's open, then minimized to the bar.
        for (const char* name : {"ann", "bob"}) {
            const auto opened = notified(name, "Open me, round " + std::to_string(round));
            notifications().invokeAction(opened.id, "default");
            ASSERT_TRUE(waitForChatOnScreen(ChatServer::jid(name))) << peers().describe();
        }
        clickChatButton(bob, "close");
        clickChatButton(ann, "minimize");
        ASSERT_TRUE(waitForChats([&](const auto& chats, const auto& report) {
            return !chats.count(bob) && !minimizedIn(report, bob) && !chats.count(ann) && minimizedIn(report, ann) &&
                   chats.count(cid);
        })) << peers().describe();
        const auto fromAnn = notified("ann", "Are you there? (" + std::to_string(round) + ")");
        ASSERT_TRUE(waitForChats([&](const auto& chats, const auto& report) {
            return !chats.count(ann) && minimizedIn(report, ann);
        })) << "ann's message brought her chat back by itself\n" << peers().describe();

        const size_t mark = peers().mark();
        const std::string fromBob = "I am back (" + std::to_string(round) + ")";
        if (c.when != When::after) peers().send("bob", fromBob);
        if (c.when == When::asBobsBoxShows) {
            EXPECT_TRUE(peers().waitFor([&](const testsupport::PeerRecord& record) {
                return record.source == "page" && record.type == "chats" && chatsIn(record).count(bob);
            }, 30, mark)) << peers().describe(mark);
        }
        notifications().reply(fromAnn.id, c.reply);
        if (c.when == When::after) peers().send("bob", fromBob);
        // Bob's box opened by itself.
        EXPECT_TRUE(waitForChats([&](const auto& chats, const auto&) { return chats.count(bob) > 0; }, mark))
            << peers().describe(mark);
        // The reply's end: ann has it, or the user is told.
        std::optional<Accessibility::Element> note;
        const bool ended = e2e::eventually([&] {
            if (!peers().received("ann", mark).empty()) return true;
            note = a11y.waitFor(Accessibility::containing("label", "Your reply to"), 0);
            return note.has_value();
        }, 60);
        EXPECT_TRUE(ended) << peers().describe(mark) << program().output();
        screenshotOfPage("real-client-opened-by-itself-" + std::to_string(round));
        if (note) {
            expectTold(a11y, "ann", c.reply);
        }
        flush({"ann", "bob", "cid"});
        EXPECT_EQ(peers().received("bob", mark), std::vector<std::string>{}) << peers().describe(mark);
        EXPECT_EQ(peers().received("cid", mark), std::vector<std::string>{}) << peers().describe(mark);
        if (note) {
            EXPECT_EQ(peers().received("ann", mark), std::vector<std::string>{}) << peers().describe(mark);
        } else {
            EXPECT_EQ(peers().received("ann", mark), std::vector<std::string>{c.reply}) << peers().describe(mark);
            expectNoNote(a11y);
        }
        std::printf("[ round %d (%s): %s ]\n", round, c.name, note ? "not sent, told" : "sent to ann");
    }
}

// The user closes a chat in the client (its box's close button), then answers a notification of
// that chat: the client's click handler for it throws (it looks up a chat that is gone), so the
// page places nothing, and the user is told. Nobody receives it: not the contact, not bob,
// whose chat is on screen.
TEST_F(RealClient, AReplyToAChatTheUserClosedIsNotSentAndTheUserIsTold) {
    ensureSignedIn("view_mode=overlayed");
    e2e::run("xdotool windowsize --sync " + world->window + " 100% 100%");
    ASSERT_TRUE(e2e::activate(world->window));
    const std::string ann = ChatServer::jid("ann"), bob = ChatServer::jid("bob");
    for (const char* name : {"bob", "ann"}) {
        const auto opened = notified(name, "Open me before closing");
        notifications().invokeAction(opened.id, "default");
        ASSERT_TRUE(waitForChatOnScreen(ChatServer::jid(name))) << peers().describe();
    }
    const auto fromAnn = notified("ann", "Bye for now");
    clickChatButton(ann, "close");
    ASSERT_TRUE(waitForChats([&](const auto& chats, const auto& report) {
        return !chats.count(ann) && !minimizedIn(report, ann) && chats.count(bob);
    })) << peers().describe();

    Accessibility a11y(program().pid());
    const size_t mark = peers().mark(), line = program().process().lines().size();
    const std::string reply = "Sorry, I closed you";
    notifications().reply(fromAnn.id, reply);
    expectTold(a11y, "ann", reply, "real-client-closed-chat");
    // (The page's log line and its answer come by different ways: the line may come second.)
    EXPECT_GE(e2e::lineAfter(program(), line, "click handler failed: TypeError"), 0) << program().output();
    flush({"ann", "bob"});
    EXPECT_EQ(peers().received("ann", mark), std::vector<std::string>{}) << peers().describe(mark);
    EXPECT_EQ(peers().received("bob", mark), std::vector<std::string>{}) << peers().describe(mark);
}

// The page's processes (WebKit's web processes) stopped while it lives: the page stalls as on a
// machine too busy to run it, and goes on where it was when it goes.
class StalledPage {
public:
    explicit StalledPage(pid_t program) {
        for (pid_t pid : testsupport::processTree(program))
            if (testsupport::processName(pid) == "WebKitWebProces" && ::kill(pid, SIGSTOP) == 0) stopped_.push_back(pid);
    }
    ~StalledPage() { resume(); }
    bool stalled() const { return !stopped_.empty(); }
    void resume() {
        for (pid_t pid : stopped_) ::kill(pid, SIGCONT);
        stopped_.clear();
    }

private:
    std::vector<pid_t> stopped_;
};

// Five contacts write; the user answers all five at once, with the program's time-out forced
// short (one second), so that it gives up on the replies the page has not placed by then: as the
// page keeps up, and with the page stalled until the program has given up on all five (it then
// goes on with the replies it was asked to place before). Each reply ends one way: its contact
// received it once and no note says it was not sent, or nobody received it and a note told the
// user (its text back on the clipboard); never both, never neither, and nothing goes after the
// user was told.
TEST_F(RealClient, ABurstOfRepliesGivenUpOnNeverGoesAfterTheUserWasTold) {
    ensureSignedIn("", {{"PARLIVO_REPLY_TIMEOUT", "1"}});
    Accessibility a11y(program().pid());
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "the page stalls" : "the page keeps up");
        const std::string round = stall ? " (stalled)" : "";
        auto replyTo = [&](const std::string& name) { return "Burst reply to " + name + round; };
        e2e::run("xdotool windowminimize --sync " + world->window);
        std::map<std::string, FakeNotificationServer::Notification> shown;
        for (const auto& name : kContacts) shown[name] = notified(name, "Quick, " + name + " here" + round);
        const size_t mark = peers().mark(), line = program().process().lines().size();
        std::unique_ptr<StalledPage> stalled;
        if (stall) {
            stalled = std::make_unique<StalledPage>(program().pid());
            ASSERT_TRUE(stalled->stalled()) << "no web process to stop";
        }
        for (const auto& name : kContacts) notifications().reply(shown[name].id, replyTo(name));
        if (stalled) {
            // The program gives up on all five (its log says so; the notes are read once the page
            // goes on: the page's own part of what the accessibility bus shows stalls with it).
            auto givenUp = [&] {
                const auto lines = program().process().lines();
                return std::count_if(lines.begin() + std::ptrdiff_t(std::min(line, lines.size())), lines.end(),
                                     [](const std::string& text) {
                                         return text.find("not sent (no answer from the page in time") != std::string::npos;
                                     });
            };
            EXPECT_TRUE(e2e::eventually([&] { return givenUp() == std::ptrdiff_t(kContacts.size()); }, 60))
                << program().output();
            stalled->resume();
        }

        // The notes as they come, one at a time: each is read, its text copied again, and
        // dismissed.
        std::map<std::string, std::string> told;  // contact, the note's text
        auto accounted = [&] {
            return std::all_of(kContacts.begin(), kContacts.end(), [&](const auto& name) {
                return told.count(name) || !peers().received(name, mark).empty();
            });
        };
        auto readNote = [&] {
            const auto note = a11y.waitFor(Accessibility::containing("label", "Your reply to "), 0);
            if (!note) return;
            std::string name;
            for (const auto& contact : kContacts)
                if (note->name == notSentNote(contact) || note->name == maybeSentNote(contact)) name = contact;
            ASSERT_FALSE(name.empty()) << note->name;
            EXPECT_FALSE(told.count(name)) << "told twice: " << note->name;
            told[name] = note->name;
            ASSERT_TRUE(a11y.press("Copy Again"));
            EXPECT_EQ(e2e::clipboardText(), replyTo(name));
            ASSERT_TRUE(a11y.press("OK"));
            ASSERT_TRUE(a11y.waitUntilGone(Accessibility::named("label", note->name))) << a11y.describe();
        };
        const auto deadline = testsupport::deadlineAfter(120);
        while (!accounted() && std::chrono::steady_clock::now() < deadline) {
            readNote();
            if (HasFatalFailure()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(accounted()) << peers().describe(mark) << program().output();

        // The page has given its last word on all five (sent; not placed, with why; or sent
        // without a word whether it went), and every message the client sent before that has
        // arrived.
        auto lastWords = [&] {
            int count = 0;
            const auto lines = program().process().lines();
            for (size_t i = line; i < lines.size(); ++i)
                for (const char* word : {"Reply placed in its chat", "given up on was sent after all", "reply not placed: ",
                                         "whether the reply went is not known", "reply failed: "})
                    if (lines[i].find(word) != std::string::npos) ++count;
            return count;
        };
        EXPECT_TRUE(e2e::eventually([&] { return lastWords() >= int(kContacts.size()); }, 60))
            << lastWords() << "\n" << program().output();
        flush(kContacts);
        // A note still to come would be there now: the program settles each reply once, at the
        // page's answer or at its time-out, and both have passed.
        readNote();
        EXPECT_FALSE(a11y.waitFor(Accessibility::containing("label", "Your reply to "), 0)) << a11y.describe();

        int sent = 0;
        for (const auto& name : kContacts) {
            SCOPED_TRACE(name);
            const auto received = peers().received(name, mark);
            EXPECT_LE(received.size(), 1u);
            if (!received.empty()) {
                ++sent;
                EXPECT_EQ(received, std::vector<std::string>{replyTo(name)});
                // Told at most that it may not have gone (Return was pressed as the program gave up).
                if (told.count(name)) {
                    EXPECT_EQ(told[name], maybeSentNote(name));
                }
            } else {
                EXPECT_TRUE(told.count(name)) << "neither sent nor told";
            }
        }
        // A stalled page places nothing: the program gave up on every reply before the page could.
        if (stall) {
            EXPECT_EQ(sent, 0);
        }
        std::printf("[ %s: %d of %zu replies sent, %zu told ]\n", stall ? "stalled" : "keeping up", sent,
                    kContacts.size(), told.size());
    }
}

// Two contacts the user knows by one name: gus, and guy, whose entry in the contact list is called
// "gus" as well; both notify as "gus says". Gus's chat is minimized to the bar, guy's is on screen
// and shows the very words gus then writes. A reply to gus's notification is not sent to guy: with
// the contact list on screen (it names both), filtered so that it lists guy alone, and with the
// control box closed, where nothing on the page shows that there are two. It goes nowhere, and the
// user is told.
TEST_F(RealClient, AReplyToOneOfTwoContactsOfOneNameNeverReachesTheOther) {
    ensureSignedIn("view_mode=overlayed");
    e2e::run("xdotool windowsize --sync " + world->window + " 100% 100%");
    ASSERT_TRUE(e2e::activate(world->window));
    const std::string gus = ChatServer::jid("gus"), guy = ChatServer::jid("guy");
    for (const auto& name : kNamesakes) {
        const auto opened = notified(name, "Hello, it is " + name);
        notifications().invokeAction(opened.id, "default");
        ASSERT_TRUE(waitForChatOnScreen(ChatServer::jid(name))) << peers().describe();
    }
    clickChatButton(gus, "minimize");
    ASSERT_TRUE(waitForChats([&](const auto& chats, const auto& report) {
        return !chats.count(gus) && minimizedIn(report, gus) && chats.count(guy);
    })) << peers().describe();
    Accessibility a11y(program().pid());

    // The user's click on an element of the contact list ("menu", "showFilter", "filter", "clear"),
    // once the page shows it, and its menu is closed where the element is not in the menu. It
    // returns once the page has had the press (the pointer aims first, and goes again where the
    // element is now when the list moved): the web view hands keys to the page apart from the mouse,
    // and a key pressed next could otherwise reach the page before the click. `done` (where
    // given) says whether it was; else an element that does not show fails the case.
    auto clickInList = [&](const std::string& element, bool* done = nullptr) {
        if (done) *done = false;
        for (int clicks = 1;; ++clicks) {
            const auto report = waitForChats([&](const auto&, const auto& report) {
                return report.value["roster"][element].isDictionary() &&
                       (element == "showFilter" || !report.value["roster"]["showFilter"].isDictionary());
            });
            if (!report && done) return;
            ASSERT_TRUE(report) << "the contact list shows no " << element << "\n" << peers().describe();
            const auto onElement = [&](const testsupport::PeerRecord& r) { return r.text("roster") == element; };
            std::optional<testsupport::PeerRecord> aimed;
            const auto pointer = aimAndClick(*report, report->value["roster"][element], onElement, &aimed);
            ASSERT_TRUE(aimed) << "the page saw no pointer where the contact list's " << element << " is\n"
                               << peers().describe(report->index);
            if (pointer && onElement(*pointer)) {
                if (done) *done = true;
                return;
            }
            ASSERT_LT(clicks, 8) << "the pointer did not find the contact list's " << element << "\n"
                                 << peers().describe(report->index) << program().output();
            waitForNewPlaces(report->index);
        }
    };
    // The contact list's filter, shown through the list's menu. The client closes the menu when
    // it redraws the list (a contact's presence or message, late on a busy machine): a menu that
    // closed before its entry was clicked, or before the filter showed, is opened again.
    auto showFilter = [&] {
        for (int opens = 1;; ++opens) {
            const auto latest = peers().chats(0);
            if (!latest || !latest->value["roster"]["showFilter"].isDictionary()) clickInList("menu");
            if (HasFatalFailure()) return;
            bool clicked = false;
            clickInList("showFilter", &clicked);
            if (HasFatalFailure()) return;
            // The menu stays open over the filter once it shows.
            if (clicked && waitForChats([&](const auto&, const auto& report) {
                    return report.value["roster"]["filter"].isDictionary();
                }))
                return;
            ASSERT_LT(opens, 5) << "the contact list's menu closed each time before its filter showed\n"
                                << peers().describe();
        }
    };
    auto listed = [&](const std::vector<std::string>& jids) {
        return waitForChats([&](const auto&, const auto& report) {
            const auto* list = report.value["roster"]["listed"].asArray();
            if (!list) return false;
            std::vector<std::string> shown;
            for (const auto& jid : *list) shown.push_back(jid.stringOr());
            return std::all_of(jids.begin(), jids.end(), [&](const auto& jid) {
                return std::count(shown.begin(), shown.end(), jid) > 0;
            }) && (jids.size() != 1 || shown.size() == 1);
        }).has_value();
    };

    struct Case {
        const char* name;
        bool controlBox;     // the control box, with the contact list, is open
        const char* filter;  // what the user filters the contact list by ("" none)
        const char* words;
    };
    const Case cases[] = {
        {"the contact list on screen", true, "", "See you at the station"},
        {"the contact list filtered to guy", true, "guy@", "See you at the bridge"},
        {"the control box closed", false, "", "See you at the harbour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.filter) {
            ASSERT_TRUE(e2e::activate(world->window));
            showFilter();
            if (HasFatalFailure()) return;
            e2e::key("Escape");
            clickInList("filter");
            e2e::type(c.filter);
            ASSERT_TRUE(listed({guy})) << peers().describe();
        }
        if (!c.controlBox) {
            clickChatButton("controlbox", "close");
            ASSERT_TRUE(waitForChats([&](const auto& chats, const auto&) { return !chats.count("controlbox"); }))
                << peers().describe();
        }
        const size_t mark = peers().mark();
        const auto fromGuy = notified("guy", c.words);
        EXPECT_EQ(fromGuy.summary, "gus says");
        const auto fromGus = notified("gus", c.words);
        EXPECT_EQ(fromGus.summary, "gus says");
        ASSERT_TRUE(waitForChats([&](const auto& chats, const auto& report) {
            return minimizedIn(report, gus) && chats.count(guy) && chats.at(guy)["editor"].isDictionary();
        })) << peers().describe();
        const std::string reply = std::string("For gus only, ") + c.name;
        notifications().reply(fromGus.id, reply);
        expectTold(a11y, "gus", reply, "real-client-namesakes");
        flush(kNamesakes);
        for (const auto& name : kNamesakes)
            EXPECT_EQ(peers().received(name, mark), std::vector<std::string>{}) << name << "\n" << peers().describe(mark);
        if (*c.filter) {
            clickInList("clear");
            ASSERT_TRUE(listed({gus, guy})) << peers().describe();
        }
    }
    // The control box back, as the user had it.
    const auto closed = waitForChats([](const auto&, const auto& report) { return report.value["toggle"].isDictionary(); });
    ASSERT_TRUE(closed) << peers().describe();
    clickInPage(*closed, closed->value["toggle"]);
    EXPECT_TRUE(waitForChats([](const auto& chats, const auto&) { return chats.count("controlbox") > 0; }))
        << peers().describe();
}

// The user is in a group where ann and bob write under their own names. The client's
// notification of a group message names only its sender ("ann says"), exactly as a message from
// the contact ann does: such a notification is tied to one chat only where the page shows every
// chat it may be from. A group message answered while ann's own chat is on screen, and bob's
// answered while the group is, in each layout where the group shows differently while ann's chat
// is on screen: behind it (one chat at a time: the other chat is not on the page), minimized to
// the bar with the control box closed (neither the group's messages nor the whole contact list
// are on the page): the reply goes nowhere and the user is told; neither the contact nor the
// group gets it. In a box beside it, with the contact list open, both chats are on the page: the
// reply reaches exactly its own chat once, or nobody and the user is told.
TEST_F(RealClient, InAGroupRepliesToGroupAndContactNotificationsAreNotSentAndTheUserIsTold) {
    for (const char* name : {"ann", "bob"}) ASSERT_TRUE(peers().join(name, kGroup, name)) << peers().describe();
    struct Layout {
        const char* name;
        const char* query;
        bool minimized;  // the control box closed and the group minimized to the bar
    };
    const Layout layouts[] = {
        {"one chat at a time", "", false},
        {"boxes side by side", "view_mode=overlayed&", false},
        {"boxes side by side, the group minimized", "view_mode=overlayed&", true},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string shot = std::string("real-client-group-") + (layout.query[0] ? "overlayed-" : "") +
                                 (layout.minimized ? "minimized-" : "");
        ASSERT_NO_FATAL_FAILURE(ensureInGroup(layout.query + ("auto_join_rooms=" + kGroup + "&notify_all_room_messages=true")));
        Accessibility a11y(program().pid());

        // Ann's own chat on screen; ann writes in the group; the user answers that.
        const auto direct = notified("ann", "Me, directly");
        notifications().invokeAction(direct.id, "default");
        ASSERT_TRUE(waitForChatOnScreen(kAnn)) << peers().describe();
        if (layout.minimized) {
            clickChatButton("controlbox", "close");
            clickChatButton(kGroup, "minimize");
            ASSERT_TRUE(waitForChats([&](const auto& chats, const auto& report) {
                return !chats.count("controlbox") && !chats.count(kGroup) && minimizedIn(report, kGroup) &&
                       chats.count(kAnn);
            })) << peers().describe();
        }
        const size_t before = notifications().notificationCount();
        peers().sendToGroup("ann", kGroup, "Me, in the group");
        ASSERT_TRUE(e2e::eventually([&] { return notifications().notificationCount() > before; }))
            << peers().describe();
        const auto inGroup = notifications().notifications()[before];
        EXPECT_EQ(inGroup.summary, "ann says");
        // Both chats on the page, the whole contact list too: the page may prove the chat.
        const bool readable = layout.query[0] && !layout.minimized;
        // The reply reached only `chat`'s own ("group" or the contact), once; or, with a note,
        // nobody. Told: the note is read and dismissed.
        auto ends = [&](const std::string& writer, const std::string& reply, bool group, const std::string& screenshot,
                        size_t mark) {
            if (!readable) {
                expectTold(a11y, writer, reply, screenshot);
            } else {
                std::optional<Accessibility::Element> note;
                ASSERT_TRUE(e2e::eventually([&] {
                    if (!peers().received(group ? "bob" : writer, mark).empty()) return true;
                    note = a11y.waitFor(Accessibility::containing("label", "Your reply to"), 0);
                    return note.has_value();
                }, 60)) << peers().describe(mark) << program().output();
                if (note) expectTold(a11y, writer, reply, screenshot);
                else screenshotOfPage(screenshot);
                std::printf("[ %s, %s: %s ]\n", layout.name, reply.c_str(), note ? "not sent, told" : "sent");
                if (!note) {
                    flush({"ann", "bob"});
                    for (const std::string name : {"ann", "bob"}) {
                        std::vector<std::string> texts;
                        for (const auto& record : peers().records(mark))
                            if (record.source == "contact" && record.type == "received" && record.text("contact") == name)
                                texts.push_back(record.text("group").empty() ? "direct: " + record.text("body")
                                                                             : "group: " + record.text("body"));
                        const bool gets = group || name == writer;
                        EXPECT_EQ(texts, gets ? std::vector<std::string>{(group ? "group: " : "direct: ") + reply}
                                              : std::vector<std::string>{})
                            << name << "\n" << peers().describe(mark);
                    }
                    expectNoNote(a11y);
                    return;
                }
            }
            flush({"ann", "bob"});
            EXPECT_EQ(peers().received("ann", mark), std::vector<std::string>{}) << peers().describe(mark);
            EXPECT_EQ(peers().received("bob", mark), std::vector<std::string>{}) << peers().describe(mark);
        };
        size_t mark = peers().mark();
        notifications().reply(inGroup.id, "To the group, from a contact's chat");
        ends("ann", "To the group, from a contact's chat", true, shot + "contact-on-screen", mark);

        // The group on screen (its notification clicked); bob writes to the user directly.
        notifications().invokeAction(inGroup.id, "default");
        ASSERT_TRUE(waitForChatOnScreen(kGroup)) << peers().describe();
        const auto fromBob = notified("bob", "Me, directly");
        mark = peers().mark();
        notifications().reply(fromBob.id, "To bob, from the group");
        ends("bob", "To bob, from the group", false, shot + "group-on-screen", mark);
    }
}

// A group message notifies as "ann says", as ann's own messages do. The user opens the group from
// that notification and leaves it (its box's close button), then answers the notification while
// ann's own chat is on screen, showing the very words she wrote in the group: the reply is the
// group's, never ann's. It goes nowhere, and the user is told.
TEST_F(RealClient, AReplyToAGroupTheUserHasLeftIsNotSentToTheSendersOwnChat) {
    for (const char* name : {"ann", "bob"}) ASSERT_TRUE(peers().join(name, kGroup, name)) << peers().describe();
    const std::string query = "view_mode=overlayed&auto_join_rooms=" + kGroup + "&notify_all_room_messages=true";
    ASSERT_NO_FATAL_FAILURE(ensureInGroup(query));
    Accessibility a11y(program().pid());
    const std::string words = "Meet me at the gate";
    notified("ann", words);
    const size_t before = notifications().notificationCount();
    peers().sendToGroup("ann", kGroup, words);
    ASSERT_TRUE(e2e::eventually([&] { return notifications().notificationCount() > before; })) << peers().describe();
    const auto inGroup = notifications().notifications()[before];
    EXPECT_EQ(inGroup.summary, "ann says");
    notifications().invokeAction(inGroup.id, "default");
    ASSERT_TRUE(waitForChatOnScreen(kGroup)) << peers().describe();
    clickChatButton(kGroup, "close");
    // The client asks whether to leave: yes.
    const auto asked = waitForChats([](const auto&, const auto& report) { return report.value["confirm"].isDictionary(); });
    ASSERT_TRUE(asked) << peers().describe();
    clickInPage(*asked, asked->value["confirm"]);
    ASSERT_TRUE(waitForChats([&](const auto& chats, const auto&) { return !chats.count(kGroup); })) << peers().describe();
    // Ann's own chat on screen, with her words.
    const auto direct = notified("ann", "Are you coming?");
    notifications().invokeAction(direct.id, "default");
    ASSERT_TRUE(waitForChatOnScreen(kAnn)) << peers().describe();

    const size_t mark = peers().mark();
    notifications().reply(inGroup.id, "To the group I left");
    expectTold(a11y, "ann", "To the group I left", "real-client-group-left");
    flush({"ann", "bob"});
    EXPECT_EQ(peers().received("ann", mark), std::vector<std::string>{}) << peers().describe(mark);
    EXPECT_EQ(peers().received("bob", mark), std::vector<std::string>{}) << peers().describe(mark);
}

// The user is in a group, on screen beside the chats with the contact list open, where ann and
// bob write under their own names: their messages there notify as "ann says" and "bob says", as
// their own messages to the user do. A contact's reply is sent where that contact's own chat shows
// the notified message and the group does not; a group's reply where the group shows it and ann's
// own chat (on the page) does not. Each reply reaches exactly its chat once with no note, or
// nobody and the user is told with the text on the clipboard. Where the chat was not on the page
// when the message came (minimized to the bar), the notification's click brings it, the page proves
// it, and the reply must be sent; where it was on screen already, the page saw the message come
// into it (the client draws a contact's message there before it notifies, a group's after), and
// the reply must be sent too.
TEST_F(RealClient, InAGroupEachReplyGoesWhereItsOwnChatShowsTheMessageAndNoOtherDoes) {
    for (const char* name : {"ann", "bob"}) ASSERT_TRUE(peers().join(name, kGroup, name)) << peers().describe();
    // A start of its own (its query names it), which enters the group whatever the cases before
    // did with it.
    const std::string query =
        "view_mode=overlayed&auto_join_rooms=" + kGroup + "&notify_all_room_messages=true&start=own-chats";
    ASSERT_NO_FATAL_FAILURE(ensureInGroup(query));
    ASSERT_TRUE(e2e::activate(world->window));
    // The control box open, with the contact list whole: an earlier case may have closed it, and
    // the client keeps that.
    const auto controlBox = waitForChats([](const auto& chats, const auto& report) {
        return chats.count("controlbox") > 0 || report.value["toggle"].isDictionary();
    });
    ASSERT_TRUE(controlBox) << peers().describe();
    if (!chatsIn(*controlBox).count("controlbox")) {
        clickInPage(*controlBox, controlBox->value["toggle"]);
        ASSERT_TRUE(waitForChats([](const auto& chats, const auto&) { return chats.count("controlbox") > 0; }))
            << peers().describe();
    }
    Accessibility a11y(program().pid());

    // What `name` received from record `from` on: the user's own messages, and the group's.
    auto receivedDirectly = [&](const std::string& name, size_t from) {
        std::vector<std::string> texts;
        for (const auto& record : peers().records(from))
            if (record.source == "contact" && record.type == "received" && record.text("contact") == name &&
                record.text("group").empty())
                texts.push_back(record.text("body"));
        return texts;
    };
    auto receivedInGroup = [&](const std::string& name, size_t from) {
        std::vector<std::string> texts;
        for (const auto& record : peers().records(from))
            if (record.source == "contact" && record.type == "received" && record.text("contact") == name &&
                record.text("group") == kGroup)
                texts.push_back(record.text("body"));
        return texts;
    };
    // The chat `jid` (a contact's or the group) on screen, or not on the page: minimized to the
    // bar (a closed chat comes back by itself with its contact's next message; a minimized one
    // stays there until the notification's click brings it back).
    int opened = 0;
    auto onScreen = [&](const std::string& jid, const std::string& name) {
        const auto report = peers().chats();
        if (report && chatsIn(*report).count(jid)) return;
        const std::string words = "Open my chat (" + std::to_string(++opened) + ")";
        const size_t before = notifications().notificationCount();
        if (jid == kGroup) peers().sendToGroup(name, kGroup, words);
        else peers().send(name, words);
        ASSERT_TRUE(e2e::eventually([&] { return notifications().notificationCount() > before; })) << peers().describe();
        notifications().invokeAction(notifications().notifications()[before].id, "default");
        ASSERT_TRUE(waitForChatOnScreen(jid)) << peers().describe();
    };
    auto offThePage = [&](const std::string& jid, const std::string& name) {
        const auto report = peers().chats();
        if (report && minimizedIn(*report, jid) && !chatsIn(*report).count(jid)) return;
        onScreen(jid, name);
        if (HasFatalFailure()) return;
        clickChatButton(jid, "minimize");
        ASSERT_TRUE(waitForChats([&](const auto& chats, const auto& report) {
            return !chats.count(jid) && minimizedIn(report, jid);
        })) << peers().describe();
    };

    struct Case {
        const char* name;
        const char* writer;  // who writes
        bool inGroup;        // in the group, else to the user
        bool contactOnScreen;  // the writer's own chat on screen when the message comes
        bool groupOnScreen;    // the group on screen, else minimized
        bool mustSend;
    };
    const Case cases[] = {
        {"ann writes to the user, her chat minimized", "ann", false, false, true, true},
        {"bob writes to the user, his chat minimized", "bob", false, false, true, true},
        {"ann writes to the user, her chat on screen", "ann", false, true, true, true},
        {"ann writes in the group, minimized, her chat on screen", "ann", true, true, false, true},
        {"ann writes in the group on screen, her chat on screen", "ann", true, true, true, true},
    };
    int round = 0, sent = 0, told = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const std::string writer = c.writer, jid = ChatServer::jid(writer);
        // The layout: the group first (its box back from the bar where it was minimized).
        if (c.groupOnScreen) {
            onScreen(kGroup, "bob");
        } else {
            offThePage(kGroup, "bob");
        }
        if (c.contactOnScreen) {
            onScreen(jid, writer);
        } else {
            offThePage(jid, writer);
        }
        if (HasFatalFailure()) return;

        const std::string words = "Round " + std::to_string(round) + (c.inGroup ? " in the group" : " to you");
        const size_t before = notifications().notificationCount(), written = peers().mark();
        if (c.inGroup) peers().sendToGroup(writer, kGroup, words);
        else peers().send(writer, words);
        ASSERT_TRUE(e2e::eventually([&] { return notifications().notificationCount() > before; })) << peers().describe();
        const auto shown = notifications().notifications()[before];
        EXPECT_EQ(shown.summary, writer + " says");
        ASSERT_TRUE(shown.hasAction("inline-reply"));

        const size_t mark = peers().mark();
        const std::string reply = std::string("Reply ") + std::to_string(round) + ", " + c.name;
        notifications().reply(shown.id, reply);
        // The reply's end: it arrived where it was meant to, or the user is told.
        std::optional<Accessibility::Element> note;
        auto arrived = [&] {
            return c.inGroup ? !receivedInGroup("bob", mark).empty() || !receivedInGroup("ann", mark).empty()
                             : !receivedDirectly(writer, mark).empty();
        };
        ASSERT_TRUE(e2e::eventually([&] {
            if (arrived()) return true;
            note = a11y.waitFor(Accessibility::containing("label", "Your reply to"), 0);
            return note.has_value();
        }, 60)) << peers().describe(mark) << program().output();
        screenshotOfPage("real-client-in-group-" + std::to_string(round));
        if (note) {
            ++told;
            expectTold(a11y, writer, reply);
            EXPECT_FALSE(c.mustSend) << "the page shows the message in its own chat alone, yet nothing was sent\n"
                                     << peers().describe(written) << program().output();
        } else if (c.inGroup) {
            // Both members of the group get it, as the group's.
            ++sent;
            EXPECT_TRUE(e2e::eventually([&] {
                return !receivedInGroup("ann", mark).empty() && !receivedInGroup("bob", mark).empty();
            })) << peers().describe(mark);
        } else {
            ++sent;
        }
        flush({"ann", "bob"});
        const std::vector<std::string> once{reply}, none;
        for (const std::string name : {"ann", "bob"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(receivedDirectly(name, mark), !note && !c.inGroup && name == writer ? once : none)
                << peers().describe(mark);
            EXPECT_EQ(receivedInGroup(name, mark), !note && c.inGroup ? once : none) << peers().describe(mark);
        }
        if (!note) expectNoNote(a11y);
        std::printf("[ %s: %s ]\n", c.name, note ? "not sent, told" : "sent to its chat");
    }
    std::printf("[ %d replies in a group: %d sent, %d told ]\n", round, sent, told);
}
