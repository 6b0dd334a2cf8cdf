// Replies typed into desktop notifications, without a display: the page's answer decides whether a
// reply went to its chat; every other outcome (the page does not know the notification, reloaded,
// has an old configuration, fails, never answers, no web view, the program is locked, the
// notification named no chat) keeps the text for the user and tells them, once. A reply the
// program gives up on is withdrawn from the page before the user hears of it, and the page is
// given a deadline for Return.
#include <gtest/gtest.h>

#include "tests/support/RunLoop.h"
#include "tests/app/WebHostFakes.h"
#include "app/settings/Settings.h"
#include "app/notifications/WQWindowNotification.h"
#include "app/web/NotificationReplies.h"
#include "app/web/WebClientCommands.h"

using namespace parlivo;
using namespace webhosttest;
using testsupport::runLoopUntil;
using Result = platform::JavaScriptEvaluator::Result;

namespace {

class NotificationRepliesTest : public ::testing::Test {
protected:
    void SetUp() override {
        NotificationReplies::Environment environment;
        environment.copyToClipboard = [this](const std::string& text) { clipboard.push_back(text); };
        environment.showWindow = [this] { ++windowShown; };
        environment.presentNote = [this](const std::shared_ptr<WQWindowNotification>& note) { notes.push_back(note); };
        environment.isLocked = [this] { return locked; };
        environment.answerTimeout = 0.3;
        environment.now = [] { return std::int64_t{1733961600000}; };
        replies = NotificationReplies::create(std::move(environment));
        commands.setWebView(webView);
    }

    // A notification and the text typed into it.
    struct Reply {
        UserNotification notification;
        std::string text;
    };
    static Reply reply(std::string tag, std::string sender, std::string text, std::string chat = {}) {
        UserNotification n;
        n.identifier = std::move(tag);
        n.title = std::move(sender);
        n.chatName = std::move(chat);
        n.instance = "wq-1";
        return {std::move(n), std::move(text)};
    }

    void send(const Reply& r) { replies->send(r.notification, r.text, commands); }
    // Sends `r` and lets the page answer with `answer`.
    void sendAnswered(const Reply& r, Result answer) {
        webView->answer = [answer](const std::string&) { return answer; };
        send(r);
    }
    void clear() {
        clipboard.clear();
        notes.clear();
        windowShown = 0;
        webView->scripts.clear();
    }

    std::shared_ptr<NotificationReplies> replies;
    std::shared_ptr<FakeEvaluator> webView = std::make_shared<FakeEvaluator>();
    WebClientCommands commands{Settings::standard()};
    std::vector<std::string> clipboard;
    std::vector<std::shared_ptr<WQWindowNotification>> notes;
    int windowShown = 0;
    bool locked = false;
};

}  // namespace

TEST_F(NotificationRepliesTest, OnlyThePagesYesCountsAsSentAndTheNoteNamesTheChat) {
    struct Case {
        const char* name;
        Result answer;
        bool placed;
        const char* note;  // what the note says, where there is one
    };
    const Case cases[] = {
        {"the page placed it in the notification's chat", answered(ScriptValue(true)), true, ""},
        {"the page could not make sure of the chat", answered(ScriptValue(false)), false,
         "Your reply to Family could not be sent. Its text was copied to the clipboard."},
        {"typed and sent off, but the editor went away", answered(ScriptValue("unsure")), false,
         "Your reply to Family may not have been sent. Its text was copied to the clipboard."},
        {"an old configuration's function answers nothing", answered(), false,
         "Your reply to Family could not be sent. Its text was copied to the clipboard."},
        {"the function is missing or throws", platform::JavaScriptEvaluator::failedScript("ReferenceError"), false,
         "Your reply to Family could not be sent. Its text was copied to the clipboard."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        // A group's message: the note names the group, not the sender.
        sendAnswered(reply("chat-family", "Ann says", "Yes, \"at one\"\nsee you \\o/", "Family"), c.answer);
        if (c.placed) {
            EXPECT_TRUE(clipboard.empty());
            EXPECT_TRUE(notes.empty());
            EXPECT_EQ(windowShown, 0);
        } else {
            EXPECT_EQ(clipboard, std::vector<std::string>{"Yes, \"at one\"\nsee you \\o/"});
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0]->text, c.note);
            EXPECT_EQ(windowShown, 1);
        }
        // The page was asked with the notification, the very one the user saw, and a deadline
        // two thirds into the program's wait.
        ASSERT_FALSE(webView->scripts.empty());
        EXPECT_NE(webView->scripts[0].find(R"(return wqSendMessageToChatWithTag("Yes, \"at one\"\nsee you \\o\/", )"
                                           R"("chat-family", {"instance": "wq-1", "token": "reply-)"),
                  std::string::npos)
            << webView->scripts[0];
        EXPECT_NE(webView->scripts[0].find(R"("deadline": 1733961600200});)"), std::string::npos) << webView->scripts[0];
    }
    // Without a name of the chat, the notification's title names it.
    clear();
    sendAnswered(reply("chat-ann", "Ann", "hi"), answered(ScriptValue(false)));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->text, "Your reply to Ann could not be sent. Its text was copied to the clipboard.");
}

TEST_F(NotificationRepliesTest, AReplyGivenUpOnIsWithdrawnFromThePageBeforeTheUserIsToldOnce) {
    struct Case {
        const char* name;
        Result cancelAnswer;  // what the page says to the withdrawal
        bool answered;        // whether it says anything
        bool maybeSent;
    };
    const Case cases[] = {
        {"the page had not pressed Return: it never will", answered(ScriptValue(true)), true, false},
        {"the page had pressed Return already", answered(ScriptValue(false)), true, true},
        {"the page answers nothing at all", answered(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        webView->deferred = true;
        send(reply("chat-bob", "Bob", "late"));
        // The time-out: the page is told to drop it, and only then the user hears of it.
        ASSERT_TRUE(runLoopUntil([&] { return webView->scripts.size() == 2; })) << webView->scripts.size();
        EXPECT_NE(webView->scripts[1].find(R"(return wqCancelReply("reply-)"), std::string::npos) << webView->scripts[1];
        EXPECT_TRUE(notes.empty());
        if (c.answered) {
            // The reply's own answer stays out; the withdrawal's comes.
            auto waiting = std::move(webView->pending);
            webView->pending.clear();
            waiting[1](c.cancelAnswer);
            ASSERT_EQ(notes.size(), 1u);
            // A late yes of the page changes nothing the user was told.
            waiting[0](answered(ScriptValue(true)));
        } else {
            ASSERT_TRUE(runLoopUntil([&] { return !notes.empty(); }));
            webView->completeAll(answered(ScriptValue(true)));
        }
        webView->deferred = false;
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0]->text.find("may not have been sent") != std::string::npos, c.maybeSent) << notes[0]->text;
        EXPECT_EQ(clipboard, std::vector<std::string>{"late"});
        EXPECT_TRUE(testsupport::runLoopPastTimer(NotificationReplies::cancelTimeout + 0.1));
        EXPECT_EQ(notes.size(), 1u);
    }
}

TEST_F(NotificationRepliesTest, WithoutAPageOrAChatOrWhileLockedNothingIsAskedAndTheUserIsTold) {
    // No web view at all (torn down, logged out): told at once.
    commands.setWebView({});
    send(reply("chat-cy", "", "no page"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->text.find("%@"), std::string::npos) << notes[0]->text;  // no sender: no name to show
    commands.setWebView(webView);

    // A notification that named no chat: nothing could place it, and it is not dropped.
    clear();
    send(reply("", "Di", "to whom?"));
    EXPECT_TRUE(webView->scripts.empty());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(clipboard, std::vector<std::string>{"to whom?"});

    // Nothing typed is nothing to send or keep.
    clear();
    send(reply("chat-di", "Di", ""));
    EXPECT_TRUE(webView->scripts.empty());
    EXPECT_TRUE(notes.empty());
}

TEST_F(NotificationRepliesTest, WhileLockedRepliesWaitForTheUnlockAndTheNoteCopiesAgain) {
    locked = true;
    send(reply("chat-ann", "Ann", "first"));  // the page is not asked while locked
    EXPECT_TRUE(webView->scripts.empty());
    locked = false;
    webView->deferred = true;
    send(reply("chat-bob", "Bob", "second"));
    locked = true;  // the lock came while the page was placing it
    webView->completeAll(answered(ScriptValue(false)));
    webView->deferred = false;
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(clipboard.empty());  // nothing of them while the lock screen is up
    EXPECT_EQ(windowShown, 0);
    ASSERT_EQ(replies->held().size(), 2u);

    locked = false;
    replies->unlocked();
    EXPECT_TRUE(replies->held().empty());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0]->text.find("Ann"), std::string::npos);
    EXPECT_NE(notes[1]->text.find("Bob"), std::string::npos);
    EXPECT_EQ(clipboard, (std::vector<std::string>{"first", "second"}));

    // The clipboard holds the last one; each note puts its own text back.
    ASSERT_TRUE(notes[0]->button2Action);
    notes[0]->button2Action(*notes[0]);
    EXPECT_EQ(clipboard.back(), "first");
    replies->unlocked();  // nothing left to tell
    EXPECT_EQ(notes.size(), 2u);
}
