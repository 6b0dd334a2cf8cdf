// The page side of the native commands, with a recording evaluator in place of the web view.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>

#include "kit/WQDirectory.h"
#include "kit/WQLaunchAtLoginManager.h"
#include "tests/app/WebHostFakes.h"
#include "platform/foundation/UserDefaults.h"
#include "app/settings/Settings.h"
#include "app/notifications/WQWindowNotification.h"
#include "app/settings/Keys.h"
#include "app/web/WebClientCommands.h"

using namespace parlivo;
using namespace webhosttest;

namespace {

// Fixture shared by every test here. SetUp deletes the stored keys these tests write and the
// wallpaper file, so each test starts from unset values and no wallpaper. It then attaches the
// recording evaluator, which collects every script the commands send.
class WebClientCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& defaults = platform::UserDefaults::standard();
        // A value left behind by an earlier test would otherwise change the zoom, style,
        // do-not-disturb or stealth script expected below.
        for (auto key : {keys::kFontSize, keys::kVisualStyle, keys::doNotDisturbEnabled,
                         keys::privacyStealthModeShowContentOnMouseOver, keys::appleInterfaceStyle})
            defaults.remove(std::string(key));
        // std::filesystem::remove on a path that does not exist returns false without throwing, so
        // a first run is fine.
        std::filesystem::remove(wallpaper());
        commands.setWebView(webView);
    }
    static std::filesystem::path wallpaper() { return tovak::WQDirectory::userContentDirectory() / "wallpaper.jpg"; }
    // Takes the recorded scripts and leaves the list empty, so each expectation sees only what was
    // sent since the previous call.
    std::vector<std::string> sent() { return std::exchange(webView->scripts, {}); }

    std::shared_ptr<FakeEvaluator> webView = std::make_shared<FakeEvaluator>();
    // The tests write to platform::UserDefaults::standard() and expect these commands to see the
    // change, so Settings::standard() must read that same store.
    WebClientCommands commands{Settings::standard()};
};

using Scripts = std::vector<std::string>;

}  // namespace

// Worked case: font size 17 is sent as wqSetZoom(17), and visual style 3 becomes "Mixed". With
// style 0 and the interface style set to "Dark", the page is told "Dark", so style 0 follows that
// key.
TEST_F(WebClientCommandsTest, SettingsReachThePageAsStored) {
    auto& defaults = platform::UserDefaults::standard();
    defaults.setInteger(std::string(keys::kFontSize), 17);
    defaults.setInteger(std::string(keys::kVisualStyle), 3);
    commands.applyAppearance();
    EXPECT_EQ(sent(), (Scripts{"wqSetZoom(17);", "wqSetStyle(\"Mixed\");"}));
    defaults.setInteger(std::string(keys::kVisualStyle), 0);
    defaults.setString(std::string(keys::appleInterfaceStyle), "Dark");
    commands.applyAppearance();
    EXPECT_EQ(sent(), (Scripts{"wqSetZoom(17);", "wqSetStyle(\"Dark\");"}));

    // The first call runs with the key unset and sends false; both calls reach the page, in call
    // order.
    commands.updateDoNotDisturb();
    defaults.setBool(std::string(keys::doNotDisturbEnabled), true);
    commands.updateDoNotDisturb();
    EXPECT_EQ(sent(), (Scripts{"wqSetDoNotDisturb(false);", "wqSetDoNotDisturb(true);"}));

    // Stealth off: the page is told false whatever the setting says.
    defaults.setBool(std::string(keys::privacyStealthModeShowContentOnMouseOver), true);
    // The argument gates the setting: false always sends false, and true sends the stored value.
    // These scripts have no trailing semicolon, and the strings are compared exactly.
    commands.updateStealthMode(false);
    commands.updateStealthMode(true);
    defaults.setBool(std::string(keys::privacyStealthModeShowContentOnMouseOver), false);
    commands.updateStealthMode(true);
    EXPECT_EQ(sent(), (Scripts{"wqSetStealthModeShowContentOnMouseOver(false)", "wqSetStealthModeShowContentOnMouseOver(true)",
                               "wqSetStealthModeShowContentOnMouseOver(false)"}));
}

TEST_F(WebClientCommandsTest, WallpaperIsSentAsStoredOrAsNone) {
    commands.updateWallpaper();
    EXPECT_EQ(sent(), Scripts{"wqModifyWallpaper()"});
    // The temporary stream is closed at the end of this statement, so the three bytes are on disk
    // before updateWallpaper reads them; they arrive as the four base64 characters expected below.
    std::ofstream(wallpaper(), std::ios::binary).write("\xff\xd8\xff", 3);
    commands.updateWallpaper();
    EXPECT_EQ(sent(), Scripts{"wqModifyWallpaper('data:image/jpeg;base64,/9j/')"});
    // Opening with trunc empties the file. An empty file is still sent as a data URL, with an
    // empty payload, not as "no wallpaper".
    std::ofstream(wallpaper(), std::ios::binary | std::ios::trunc);
    commands.updateWallpaper();
    EXPECT_EQ(sent(), Scripts{"wqModifyWallpaper('data:image/jpeg;base64,')"});
    // A folder where the file should be is no wallpaper.
    std::filesystem::remove(wallpaper());
    // A directory at the wallpaper path is treated as no file, so the call has no argument.
    std::filesystem::create_directory(wallpaper());
    commands.updateWallpaper();
    EXPECT_EQ(sent(), Scripts{"wqModifyWallpaper()"});
    std::filesystem::remove(wallpaper());
}

TEST_F(WebClientCommandsTest, AClickOpensTheChatAndAReplyCarriesItsTicketAndAnswersByThePagesWord) {
    RecordingPage page;
    int opened = 0;
    // The trailing double quote makes the tag check that it is escaped inside the generated
    // script.
    const std::string tag = "4912345@c.us\"";
    commands.openChat(tag, [&] { ++opened; });
    // The callback has already run when openChat returns, because the evaluator answers
    // synchronously.
    EXPECT_EQ(opened, 1);  // after the page answered
    // An empty tag sends no script and never runs the callback; the script count checked below
    // depends on this.
    commands.openChat("", [&] { ++opened; });  // no chat: nothing asked
    EXPECT_EQ(opened, 1);

    // What the page answers, and what the program takes it for: only its own yes is "sent".
    using Outcome = WebClientCommands::ReplyOutcome;
    struct Case {
        const char* name;
        platform::JavaScriptEvaluator::Result answer;
        Outcome outcome;
    };
    // Only a boolean true from the page means sent, and only the string "unsure" or a failure with
    // code 302 means unsure. Everything else counts as not sent: false, no value, the string
    // "true", a missing or non-function handler, or a page that is not loaded yet.
    const Case cases[] = {
        {"sent", answered(ScriptValue(true)), Outcome::sent},
        {"not sent", answered(ScriptValue(false)), Outcome::notSent},
        {"typed, but nothing tells whether it went", answered(ScriptValue("unsure")), Outcome::unsure},
        {"an old configuration answers nothing", answered(), Outcome::notSent},
        {"a yes in words is no yes", answered(ScriptValue("true")), Outcome::notSent},
        {"the function is missing",
         platform::JavaScriptEvaluator::failedScript("ReferenceError: Can't find variable: wqSendMessageToChatWithTag"),
         Outcome::notSent},
        {"the function is no function",
         platform::JavaScriptEvaluator::failedScript("TypeError: wqSendMessageToChatWithTag is not a function"),
         Outcome::notSent},
        {"the web view had no page yet",
         platform::JavaScriptEvaluator::failedScript("No page has been loaded yet", platform::ScriptNotRunCode),
         Outcome::notSent},
        // The page reloaded or its process ended while it placed the reply: Return may have been
        // pressed.
        {"the page went away before it answered",
         platform::JavaScriptEvaluator::failedScript("Load request cancelled", 302), Outcome::unsure},
    };
    // The quote in the instance checks escaping; the deadline is passed through as a number, not a
    // string.
    const WebClientCommands::ReplyTicket ticket{"wq-1\"", "reply-7", 1733961600123};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda captures c by reference, so it is replaced on each pass before placeReply can
        // use it.
        webView->answer = [&](const std::string&) { return c.answer; };
        std::vector<Outcome> outcomes;
        // A newline, quotes and a backslash in the text check that it reaches the page unchanged.
        commands.placeReply("on my way,\n\"see\" you \\o/", tag, ticket, [&](Outcome o) { outcomes.push_back(o); });
        // Each placeReply reports exactly one outcome.
        EXPECT_EQ(outcomes, std::vector<Outcome>{c.outcome});
    }
    std::vector<bool> cancelled;
    webView->answer = [](const std::string&) { return answered(ScriptValue(true)); };
    // The page's boolean answer is handed on as neverSent: a yes gives true and a no gives false.
    commands.cancelReply("reply-7", [&](bool neverSent) { cancelled.push_back(neverSent); });
    webView->answer = [](const std::string&) { return answered(ScriptValue(false)); };
    commands.cancelReply("reply-8", [&](bool neverSent) { cancelled.push_back(neverSent); });
    EXPECT_EQ(cancelled, (std::vector<bool>{true, false}));

    // The page hears the text, the notification and the ticket intact, awaited as the body of an
    // async function.
    ScriptValue expectedTicket = ScriptValue::dictionary();
    expectedTicket.set("instance", ticket.instance);
    expectedTicket.set("token", ticket.token);
    expectedTicket.set("deadline", ticket.deadline);
    const auto scripts = sent();
    // One openChat, nine placeReply calls and two cancelReply calls make 12 scripts; the empty-tag
    // openChat added none.
    ASSERT_EQ(scripts.size(), 1 + std::size(cases) + 2);
    // RecordingPage runs each script, and a failure prints the script that did not run.
    for (const auto& script : scripts) ASSERT_TRUE(page.run(script)) << script;
    const auto calls = page.calls();
    ASSERT_TRUE(calls.asArray());
    EXPECT_EQ((*calls.asArray())[0], call({"wqOpenChat", tag}));
    EXPECT_EQ((*calls.asArray())[1], call({"wqSendMessageToChatWithTag", "on my way,\n\"see\" you \\o/", tag, expectedTicket}));
    // Worked index: 1 + 9 = 10, the first cancelReply.
    EXPECT_EQ((*calls.asArray())[1 + std::size(cases)], call({"wqCancelReply", "reply-7"}));
}

// With no web view, the query methods return false and never call back, and updates send nothing.
// sendMenuCommand still returns true for an action the page handles, and false for one it does
// not.
TEST_F(WebClientCommandsTest, WithoutAWebViewNothingIsSent) {
    commands.setWebView({});
    int answered = 0;
    EXPECT_FALSE(commands.handleLogOut([&](const auto&) { ++answered; }));
    EXPECT_FALSE(commands.getChatListWidth([&](const auto&) { ++answered; }));
    commands.applyAppearance();
    commands.updateWallpaper();
    commands.lockDown(true);
    EXPECT_TRUE(commands.sendMenuCommand(NativeAction::newChat));  // a page command, dropped
    EXPECT_FALSE(commands.sendMenuCommand(NativeAction::camera));  // not a page command at all
    EXPECT_EQ(answered, 0);
    // The fixture's evaluator was detached at the start, so it recorded nothing.
    EXPECT_TRUE(webView->scripts.empty());
    // A web view that went away is the same as none.
    auto gone = std::make_shared<FakeEvaluator>();
    // run returns false once the only owner lets go, so the commands do not keep the evaluator
    // alive.
    commands.setWebView(gone);
    gone.reset();
    EXPECT_FALSE(commands.run("x();"));
}

TEST_F(WebClientCommandsTest, ReminderOnlyWhileWantedAndItsButtonsStoreTheChoice) {
    // A separate defaults file keeps the reminder's state out of the standard store. The
    // login-item callback records each request and reports success.
    platform::UserDefaults defaults(std::filesystem::path(g_get_tmp_dir()) / "reminder-defaults.plist");
    std::vector<bool> loginItem;
    tovak::WQLaunchAtLoginManager manager(defaults, [&](const std::string&, bool on) {
        loginItem.push_back(on);
        return true;
    });
    manager.setLaunchAtLoginHelperBundleId("net.vantreo.mac.WhatsApp-Helper");

    // Counts how many times a notification finishes; "later" and "yes" each finish one, giving 2
    // below.
    struct Finisher : WQWindowNotificationDelegate {
        int finished = 0;
        void windowNotificationDidFinish(const std::shared_ptr<WQWindowNotification>&) override { ++finished; }
    };
    auto finisher = std::make_shared<Finisher>();

    auto reminder = WebClientCommands::launchAtLoginReminder(manager);
    ASSERT_TRUE(reminder);
    EXPECT_EQ(reminder->identifier, "LaunchAtLogin");
    EXPECT_EQ(reminder->priority, 1000);
    EXPECT_EQ(reminder->imageName, "AppIconLarge");
    // The text must have its placeholder already filled in.
    EXPECT_EQ(reminder->text.find("%@"), std::string::npos);
    reminder->delegate = finisher;
    // "Later" keeps the reminder wanted and never touches the login item.
    reminder->button3Action(*reminder);  // later
    EXPECT_TRUE(manager.showReminder());
    EXPECT_TRUE(loginItem.empty());
    // "Yes" asks for the login item and turns the reminder off.
    reminder->button1Action(*reminder);  // yes
    EXPECT_TRUE(manager.launchAtLogin());
    EXPECT_FALSE(manager.showReminder());
    EXPECT_EQ(finisher->finished, 2);
    // No reminder is offered while launch at login is on, even after the reminder is wanted again.
    EXPECT_FALSE(WebClientCommands::launchAtLoginReminder(manager));  // on now: never asked again

    manager.setShowReminder(true);
    EXPECT_FALSE(WebClientCommands::launchAtLoginReminder(manager));  // still on
    manager.setLaunchAtLogin(false);
    auto again = WebClientCommands::launchAtLoginReminder(manager);
    ASSERT_TRUE(again);
    // "No" leaves launch at login off and stops the reminder.
    again->button2Action(*again);  // no
    EXPECT_FALSE(manager.launchAtLogin());
    EXPECT_FALSE(manager.showReminder());

    // A run that could not be started at login (a development run) is not offered it, and
    // cannot switch it: the login items are not asked.
    manager.setShowReminder(true);
    // With a reason set, no reminder is offered, and setLaunchAtLogin neither calls the login-item
    // callback nor changes the stored state.
    manager.setLoginItemUnavailableReason("a development run");
    EXPECT_FALSE(WebClientCommands::launchAtLoginReminder(manager));
    const auto asked = loginItem.size();
    manager.setLaunchAtLogin(true);
    EXPECT_EQ(loginItem.size(), asked);
    EXPECT_FALSE(manager.launchAtLogin());
}
