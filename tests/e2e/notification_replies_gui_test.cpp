// Replies from desktop notifications with the real program, the default configuration's own page
// scripts and a stand-in client that keeps every chat's editor in the document (the closed chats'
// ones hidden): two contacts write, and each reply typed into a notification reaches the contact
// whose notification was answered, and nobody else, whatever was clicked before or after and
// whether or not the notification was withdrawn meanwhile. The client behaves as the ones users
// meet do (several chats on screen, groups, slow switches, a chat that opens by itself, one the
// user closed, the focus given back to the chat on screen, an editor made anew, the user's own
// drafts and typing): every reply reaches exactly the chat it answers, or nobody and the user is
// told (the note, and the text on the clipboard), and a reply the program gave up on is never
// sent later. A reply the page cannot place (it reloaded and no longer knows the notification) is
// not sent: the user is told in the window. The page's own notifications as the web platform has
// them: pictures, close(), non-text titles.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

#include "tests/support/standin/Accessibility.h"
#include "tests/e2e/DesktopSession.h"
#include "tests/support/FakeNotificationServer.h"
#include "tests/support/RunLoop.h"
#include "tests/support/standin/Standin.h"

using platform::PropertyList;
using testsupport::Accessibility;
using testsupport::FakeNotificationServer;
using testsupport::HostedProgram;
using testsupport::PageRecord;
using testsupport::StandinServer;

namespace {

using Sent = std::vector<std::pair<std::string, std::string>>;

class NotificationReplies : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void start(std::map<std::string, std::string> environment = {}) {
        notifications = FakeNotificationServer::start(FakeNotificationServer::capabilitiesWithInlineReply());
        ASSERT_TRUE(notifications);
        StandinServer::Options options;
        options.configDirectory = PARLIVO_SOURCE_DIR "/tools/config/default";
        options.values = {{"PageURL", PropertyList("https://127.0.0.1:0/chats/?bridge=configuration")},
                          {"BaseURL", PropertyList("https://127.0.0.1:0/")}};
        server = std::make_unique<StandinServer>(options);
        ASSERT_TRUE(server->ok()) << server->error();
        program = HostedProgram::parlivo(*server, {{"-de"}, std::move(environment), {}});
        ASSERT_TRUE(server->waitForReady()) << program->output();
        // The configuration's scripts answered the program's start-up.
        ASSERT_TRUE(program->waitForOutput("JS didInit")) << program->output();
    }
    void TearDown() override {
        if (program) {
            EXPECT_EQ(program->stop(), 0) << program->output();
        }
    }

    // Runs `script` in the page; its value.
    PropertyList eval(const std::string& script) {
        auto done = server->waitForCommand(server->eval(script));
        EXPECT_TRUE(done && done->type == "evaluated") << (done ? done->json : "no answer") << program->output();
        return done ? (*done)["value"] : PropertyList();
    }
    // A contact writes; the desktop notification it became.
    FakeNotificationServer::Notification receive(const std::string& chat, const std::string& name, const std::string& text) {
        const auto before = notifications->notificationCount();
        eval("Chats.receive('" + chat + "', '" + name + "', '" + text + "'); true");
        EXPECT_TRUE(e2e::eventually([&] { return notifications->notificationCount() > before; })) << program->output();
        return notifications->notifications().back();
    }
    // What the page sent, chat and text, from record `from` on.
    std::vector<std::pair<std::string, std::string>> sent(size_t from) {
        std::vector<std::pair<std::string, std::string>> list;
        for (const auto& record : server->records())
            if (record.index >= from && record.type == "sent")
                list.emplace_back(record["chat"].stringOr(), record["text"].stringOr());
        return list;
    }
    // Waits for the `count`th message sent from record `from` on.
    bool waitForSent(size_t from, size_t count) {
        return e2e::eventually([&] { return sent(from).size() >= count; });
    }
    // How many replies the program has kept for the user (and told them of) so far.
    size_t kept() {
        const std::string output = program->output();
        size_t count = 0;
        for (size_t at = output.find("it was kept for the user"); at != std::string::npos;
             at = output.find("it was kept for the user", at + 1))
            ++count;
        return count;
    }

    // How many lines of the program's output hold `text`.
    size_t lines(const std::string& text) {
        const std::string output = program->output();
        size_t count = 0;
        for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
        return count;
    }

    // What became of a reply: sent (the page saw it leave; no note), not sent (nobody got it; the
    // user is told it could not be sent and has the text), or Return pressed without the page
    // seeing it leave (the user is told it may not have been sent and has the text; it may go).
    enum class Outcome { sent, notSent, maybeSent };
    struct Message {
        const char* chat;
        const char* from;
        const char* text;
    };
    // A client's behaviour and the user's doing, and what must become of the reply.
    struct Behaviour {
        const char* name;
        const char* setUp;   // the client's behaviour (Chats.setUp)
        const char* before;  // the user's doing and the chats' history before the messages come
        std::vector<Message> messages;
        size_t answered;     // which message's notification the user answers
        Outcome outcome;
        const char* sentTo;  // the chat the reply reaches (with maybeSent: "" where it goes nowhere)
    };
    struct Tally {
        int sent = 0, notSent = 0, maybeSent = 0;
    };
    // Runs `c`: the messages come, the user answers one, `afterReply` runs right after the answer
    // (the window coming back...), and the reply ends as `c` says, exactly once; no reply is left
    // in an editor.
    void expectBehaviour(const Behaviour& c, const std::string& reply, Tally& tally,
                         const std::function<void()>& afterReply = {}) {
        // Each case's words are its own ("{R}" in `setUp` and `before` stands for the case's mark),
        // as the page keeps the notifications of every case before it.
        const std::string round = " #" + std::to_string(++rounds);
        const auto marked = [&](std::string script) {
            for (size_t at = script.find("{R}"); at != std::string::npos; at = script.find("{R}", at))
                script.replace(at, 3, round);
            return script;
        };
        ASSERT_EQ(eval("Chats.setUp(" + marked(c.setUp) + "); " + marked(c.before) + "; true"), PropertyList(true));
        std::vector<FakeNotificationServer::Notification> shown;
        for (const auto& m : c.messages) shown.push_back(receive(m.chat, m.from, m.text + round));
        ASSERT_GT(shown.size(), c.answered);
        ASSERT_TRUE(shown[c.answered].hasAction("inline-reply"));
        const size_t mark = server->mark();
        const size_t placedBefore = lines("Reply placed in its chat"), keptBefore = kept();
        const size_t notSentBefore = lines("could not make sure of the chat"),
                     maybeBefore = lines("could not tell whether it went");
        notifications->reply(shown[c.answered].id, reply);
        if (afterReply) afterReply();
        ASSERT_TRUE(e2e::eventually([&] { return lines("Reply placed in its chat") > placedBefore || kept() > keptBefore; }, 60))
            << program->output();
        const Sent toChat = *c.sentTo ? Sent{{c.sentTo, reply}} : Sent{};
        // A client that sends late sends now or never.
        if (c.outcome == Outcome::maybeSent && *c.sentTo) {
            ASSERT_TRUE(waitForSent(mark, 1)) << program->output();
        }
        // The marker: a round trip through the page after the reply's end. No reply left in an
        // editor.
        EXPECT_EQ(eval("Object.values(Chats.drafts()).join('')"), PropertyList(""));
        std::string went;
        for (const auto& [chat, text] : sent(mark)) went += (went.empty() ? "sent to " : ", ") + chat;
        std::printf("[ %s: %s%s%s ]\n", c.name, went.empty() ? "sent to nobody" : went.c_str(),
                    lines("could not make sure of the chat") > notSentBefore ? ", told it could not be sent" : "",
                    lines("could not tell whether it went") > maybeBefore ? ", told it may not have been sent" : "");
        switch (c.outcome) {
        case Outcome::sent:
            ++tally.sent;
            EXPECT_EQ(sent(mark), toChat);
            EXPECT_EQ(lines("Reply placed in its chat"), placedBefore + 1) << program->output();
            EXPECT_EQ(kept(), keptBefore) << program->output();
            break;
        case Outcome::notSent:
            ++tally.notSent;
            EXPECT_EQ(sent(mark), Sent{});
            EXPECT_EQ(kept(), keptBefore + 1) << program->output();
            EXPECT_EQ(lines("could not make sure of the chat"), notSentBefore + 1) << program->output();
            EXPECT_EQ(e2e::clipboardText(), reply);
            break;
        case Outcome::maybeSent:
            ++tally.maybeSent;
            EXPECT_EQ(sent(mark), toChat);
            EXPECT_EQ(kept(), keptBefore + 1) << program->output();
            EXPECT_EQ(lines("could not tell whether it went"), maybeBefore + 1) << program->output();
            EXPECT_EQ(e2e::clipboardText(), reply);
            break;
        }
    }

    std::unique_ptr<FakeNotificationServer> notifications;
    std::unique_ptr<StandinServer> server;
    std::unique_ptr<HostedProgram> program;
    int rounds = 0;
};

}  // namespace

TEST_F(NotificationReplies, EachReplyReachesTheContactWhoseNotificationWasAnsweredInEitherOrder) {
    const auto fromAnn = receive("ann", "Ann", "Lunch?");
    const auto fromBob = receive("bob", "Bob", "Call me");
    ASSERT_TRUE(fromAnn.hasAction("inline-reply"));
    const size_t mark = server->mark();

    // No chat open: the last editor in the document is Bob's; the reply is Ann's.
    const std::string toAnn = "Yes, \"at one\" \\o/\nsee you";
    notifications->reply(fromAnn.id, toAnn);
    ASSERT_TRUE(waitForSent(mark, 1)) << program->output();
    // Ann's chat is open and its editor focused now; the reply is Bob's.
    notifications->reply(fromBob.id, "Later");
    ASSERT_TRUE(waitForSent(mark, 2)) << program->output();
    EXPECT_EQ(sent(mark), (Sent{{"ann", toAnn}, {"bob", "Later"}}));

    // A click first: it opens Bob's chat, brings the window up and withdraws every notification;
    // the reply typed into Ann's as it went still reaches Ann.
    const auto again = receive("ann", "Ann", "Still there?");
    const auto bobAgain = receive("bob", "Bob", "Hello?");
    notifications->invokeAction(bobAgain.id, "default");
    ASSERT_TRUE(e2e::eventually([&] { return eval("document.activeElement.getAttribute('aria-label')") ==
                                             PropertyList("Message to Bob"); }));
    notifications->reply(again.id, "Here");
    ASSERT_TRUE(waitForSent(mark, 3)) << program->output();
    // And a reply first, a click after: the reply to Bob goes to Bob, the click opens Ann's chat.
    const auto third = receive("bob", "Bob", "?");
    const auto annThird = receive("ann", "Ann", "!");
    notifications->reply(third.id, "Patience");
    notifications->invokeAction(annThird.id, "default");
    ASSERT_TRUE(waitForSent(mark, 4)) << program->output();
    ASSERT_TRUE(e2e::eventually([&] { return eval("document.activeElement.getAttribute('aria-label')") ==
                                             PropertyList("Message to Ann"); }));
    EXPECT_EQ(sent(mark), (Sent{{"ann", toAnn}, {"bob", "Later"}, {"ann", "Here"}, {"bob", "Patience"}}));
}

TEST_F(NotificationReplies, AReplyThePageCannotPlaceIsNotSentAndTheUserIsTold) {
    const auto fromAnn = receive("ann", "Ann", "Lunch?");
    // The page reloads: it no longer knows the notification.
    const size_t beforeReload = server->mark();
    // (The command's own record may go down with the page: the new page's "ready" is the sign.)
    server->eval("setTimeout(function () { location.reload(); }, 0); true");
    ASSERT_TRUE(server->waitForReady(60, beforeReload)) << program->output();
    const size_t mark = server->mark();

    Accessibility a11y(program->pid());
    notifications->reply(fromAnn.id, "Yes, at one");
    EXPECT_TRUE(a11y.waitFor(Accessibility::containing("label", "Your reply to Ann could not be sent"), 60))
        << a11y.describe() << program->output();
    EXPECT_TRUE(sent(mark).empty());
    // Nothing in any editor either.
    EXPECT_EQ(eval("Array.from(document.querySelectorAll('textarea')).map(e => e.value).join('')"), PropertyList(""));
}

TEST_F(NotificationReplies, ThePagesNotificationsKeepTheirPictureTextsAndCloseAsTheWebPlatformSays) {
    // A picture the page made (a blob: address) becomes the notification's; a missing one leaves
    // the program's own. A number as the title and the body shows as its digits.
    eval(R"(var c = document.createElement("canvas"); c.width = c.height = 24;
            c.getContext("2d").fillRect(0, 0, 24, 24);
            c.toBlob(function (b) { new Notification("Ann", { body: "picture", icon: URL.createObjectURL(b) }); }); true)");
    ASSERT_TRUE(e2e::eventually([&] { return notifications->notificationCount() == 1; })) << program->output();
    ASSERT_TRUE(notifications->notifications()[0].image);
    EXPECT_EQ(notifications->notifications()[0].image->width, 24);
    eval(R"(new Notification(42, { body: 7, icon: "/no-such-picture.png" }); true)");
    ASSERT_TRUE(e2e::eventually([&] { return notifications->notificationCount() == 2; })) << program->output();
    EXPECT_EQ(notifications->notifications()[1].summary, "42");
    EXPECT_EQ(notifications->notifications()[1].body, "7");
    EXPECT_FALSE(notifications->notifications()[1].image);

    // The same tag replaces the one on screen; close() withdraws it.
    eval(R"(window.first = new Notification("Bob", { body: "one", tag: "bob" }); true)");
    ASSERT_TRUE(e2e::eventually([&] { return notifications->notificationCount() == 3; }));
    eval(R"(window.second = new Notification("Bob", { body: "two", tag: "bob" }); true)");
    ASSERT_TRUE(e2e::eventually([&] { return notifications->notificationCount() == 4; }));
    const auto shown = notifications->notifications();
    EXPECT_EQ(shown[3].replacesId, shown[2].id);
    eval("first.close(); true");  // replaced already: withdraws nothing
    eval("second.close(); true");
    ASSERT_TRUE(e2e::eventually([&] { return !notifications->closedIds().empty(); })) << program->output();
    EXPECT_EQ(notifications->closedIds(), std::vector<std::uint32_t>{shown[3].id});
}

// The client as users meet it: every reply reaches exactly the chat it answers, or nobody and the
// user is told (the note in the window, the text on the clipboard); no reply is left in an editor.
TEST_F(NotificationReplies, EveryReplyReachesItsOwnChatOrNobodyAndTheUserIsTold) {
    struct Message {
        const char* chat;
        const char* from;
        const char* text;
    };
    struct Case {
        const char* name;
        const char* setUp;    // the client's behaviour (Chats.setUp)
        const char* before;   // the user's doing before the messages come
        std::vector<Message> messages;
        size_t answered;      // which message's notification the user answers
        const char* between;  // the user's doing after the messages, before the answer
        const char* sentTo;   // the chat the reply reaches; "" for none
        bool told;            // the user is told
        bool tagged;          // the messages share one tag
        const char* late;     // a chat that shows only after the page gave up on it
        const char* draft = "";  // what the user typed into an editor and left there (`between`)
    };
    const std::vector<Case> cases = {
        {"several chats on screen, by identifiers", "{several: true, ids: true}", "Chats.open('ann'); Chats.open('bob')",
         {{"ann", "Ann", "Lunch?"}, {"bob", "Bob", "Call me"}}, 1, "", "bob", false, false, ""},
        // Where only names tell chats apart, the chat on screen is proven by the notified
        // message appearing in it after the page heard of the notification.
        {"several chats on screen, by names", "{several: true}", "Chats.open('ann'); Chats.open('bob')",
         {{"ann", "Ann", "Lunch?"}, {"bob", "Bob", "Call me"}}, 0, "", "ann", false, false, ""},
        {"a namesake's chat on screen, the others not drawn", "{drawn: true, namesake: true}", "Chats.open('anna')",
         {{"ann", "Ann", "Lunch?"}}, 0, "", "ann", false, false, ""},
        {"the same, the answered chat closed", "{drawn: true, namesake: true}", "Chats.open('anna')",
         {{"ann", "Ann", "Lunch?"}}, 0, "Chats.close('ann')", "", true, false, ""},
        {"a group's message from a contact whose chat is on screen", "{ids: true}", "Chats.open('ann')",
         {{"family", "Ann", "Dinner at six"}}, 0, "", "family", false, false, ""},
        {"the same where only names tell chats apart", "{}", "Chats.open('ann')",
         {{"family", "Ann", "Dinner at six"}}, 0, "", "family", false, false, ""},
        {"a contact's message while the group is on screen", "{ids: true}", "Chats.open('family')",
         {{"ann", "Ann", "Psst"}}, 0, "", "ann", false, false, ""},
        {"another chat opens by itself as the reply is placed", "{ids: true, interrupt: 'bob', delay: 500}",
         "Chats.open('cy')", {{"ann", "Ann", "Still there?"}}, 0, "", "ann", false, false, ""},
        {"the same where only names tell chats apart", "{interrupt: 'bob', delay: 500}", "Chats.open('cy')",
         {{"ann", "Ann", "Still there?"}}, 0, "", "ann", false, false, ""},
        {"the client gives the chat on screen the focus again", "{ids: true, refocus: true, delay: 300}",
         "Chats.open('bob')", {{"ann", "Ann", "Hello?"}}, 0, "", "ann", false, false, ""},
        {"the user closed the chat (its click handler fails)", "{ids: true}", "Chats.open('bob')",
         {{"ann", "Ann", "Bye"}}, 0, "Chats.close('ann')", "", true, false, ""},
        {"the same with several chats on screen", "{several: true}", "Chats.open('ann'); Chats.open('bob')",
         {{"ann", "Ann", "Bye"}}, 0, "Chats.close('ann')", "", true, false, ""},
        {"the chat switch takes longer than the page waits", "{ids: true, delay: 6000}", "Chats.open('bob')",
         {{"ann", "Ann", "Slowly"}}, 0, "", "", true, false, "ann"},
        {"Return does not send", "{ids: true, keep: true}", "Chats.open('ann')", {{"ann", "Ann", "Type"}}, 0, "", "",
         true, false, ""},
        {"a tag that another chat's notification took over", "{ids: true}", "Chats.open('cy')",
         {{"ann", "Ann", "tagged"}, {"bob", "Bob", "tagged too"}}, 0, "", "", true, true, ""},
        // The user's own half-typed text is theirs: never sent along with the reply, never lost.
        {"a draft in the answered chat, on screen", "{ids: true}", "Chats.open('ann')", {{"ann", "Ann", "Well?"}}, 0,
         "Chats.type('ann', 'I was about to')", "", true, false, "", "I was about to"},
        {"a draft in the answered chat, behind another", "{ids: true}", "Chats.open('ann')",
         {{"ann", "Ann", "Well?"}}, 0, "Chats.type('ann', 'I was about to'); Chats.open('bob')", "", true, false, "",
         "I was about to"},
        {"a draft in another chat on screen", "{several: true, ids: true}", "Chats.open('ann'); Chats.open('bob')",
         {{"ann", "Ann", "Well?"}}, 0, "Chats.type('bob', 'Half a thought')", "ann", false, false, "",
         "Half a thought"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = "Reply " + std::to_string(++round) + " \"quoted\"\nsecond line";
        ASSERT_EQ(eval(std::string("Chats.setUp(") + c.setUp + "); " + c.before + "; true"), PropertyList(true));
        std::vector<FakeNotificationServer::Notification> shown;
        for (const auto& m : c.messages) {
            const auto before = notifications->notificationCount();
            // Each case's words are its own: the page keeps the notifications of every case before.
            eval(std::string("Chats.receive('") + m.chat + "', '" + m.from + "', '" + m.text + " #" +
                 std::to_string(round) + "'" + (c.tagged ? ", {tag: 't'}" : "") + "); true");
            ASSERT_TRUE(e2e::eventually([&] { return notifications->notificationCount() > before; })) << program->output();
            shown.push_back(notifications->notifications().back());
        }
        if (*c.between) eval(std::string(c.between) + "; true");
        const size_t mark = server->mark();
        const size_t keptBefore = kept();
        ASSERT_TRUE(shown[c.answered].hasAction("inline-reply"));
        notifications->reply(shown[c.answered].id, reply);
        ASSERT_TRUE(e2e::eventually([&] { return !sent(mark).empty() || kept() > keptBefore; })) << program->output();
        if (*c.late) {
            // The chat shows at last: nothing is typed into it any more.
            ASSERT_TRUE(e2e::eventually([&] {
                return eval(std::string("!document.querySelector('.chat[data-chat=\"") + c.late + "\"]').hidden") ==
                       PropertyList(true);
            }));
        }
        // The marker: a round trip through the page after the reply's outcome.
        // No reply left in an editor; the user's draft as they left it.
        ASSERT_EQ(eval("Object.values(Chats.drafts()).join('')"), PropertyList(c.draft));
        if (*c.sentTo) {
            EXPECT_EQ(sent(mark), (Sent{{c.sentTo, reply}}));
        } else {
            EXPECT_EQ(sent(mark), Sent{});
        }
        EXPECT_EQ(kept(), keptBefore + (c.told ? 1 : 0)) << program->output();
        if (c.told) {
            EXPECT_EQ(e2e::clipboardText(), reply);
        }
    }
}

// The user is typing in Bob's chat when a reply to Ann's notification comes, both chats on screen:
// the reply goes to Ann, and the keyboard goes back to Bob's editor, so that the user's next keys
// (and Return) go where the user meant them.
TEST_F(NotificationReplies, AReplyGivesTheKeyboardBackToTheChatTheUserIsTypingIn) {
    ASSERT_EQ(eval("Chats.setUp({several: true, ids: true}); Chats.open('ann'); Chats.open('bob'); "
                   "Chats.type('bob', 'Half a'); true"),
              PropertyList(true));
    const auto fromAnn = receive("ann", "Ann", "Lunch?");
    const size_t mark = server->mark();
    notifications->reply(fromAnn.id, "Yes");
    ASSERT_TRUE(waitForSent(mark, 1)) << program->output();
    EXPECT_EQ(sent(mark), (Sent{{"ann", "Yes"}}));
    EXPECT_TRUE(e2e::eventually([&] {
        return eval("document.activeElement.getAttribute('aria-label')") == PropertyList("Message to Bob");
    })) << program->output();
    EXPECT_EQ(eval("JSON.stringify(Chats.drafts())"), PropertyList(R"({"ann":"","bob":"Half a","cy":"","dee":"","eve":"","family":""})"));
}


// A notification replaced by a newer one of its tag is not answered with the newer one's chat in
// mind: a reply to the older one is kept and told; the newer one's goes.
TEST_F(NotificationReplies, AReplyToANotificationReplacedByItsTagIsKeptAndTheNewerOnesGoes) {
    ASSERT_EQ(eval("Chats.setUp({ids: true}); Chats.open('cy'); true"), PropertyList(true));
    eval("window.first = Chats.receive('ann', 'Ann', 'one', {tag: 't'}); true");
    ASSERT_TRUE(e2e::eventually([&] { return notifications->notificationCount() == 1; })) << program->output();
    const auto first = notifications->notifications()[0];
    // The page closes it (the desktop's copy goes), then notifies again under the same tag.
    eval("first.close(); true");
    ASSERT_TRUE(e2e::eventually([&] { return !notifications->closedIds().empty(); })) << program->output();
    eval("Chats.receive('ann', 'Ann', 'two', {tag: 't'}); true");
    ASSERT_TRUE(e2e::eventually([&] { return notifications->notificationCount() == 2; })) << program->output();
    const auto second = notifications->notifications()[1];

    const size_t mark = server->mark();
    const size_t keptBefore = kept();
    notifications->reply(first.id, "to the first");
    ASSERT_TRUE(e2e::eventually([&] { return kept() > keptBefore; })) << program->output();
    notifications->reply(second.id, "to the second");
    ASSERT_TRUE(waitForSent(mark, 1)) << program->output();
    EXPECT_EQ(sent(mark), (Sent{{"ann", "to the second"}}));
    EXPECT_EQ(kept(), keptBefore + 1);
}

// Five replies in a row, with the program's patience short: each reply either reaches its contact
// or the user is told it did not; none goes after the user was told.
TEST_F(NotificationReplies, ABurstOfRepliesGivenUpOnNeverGoesLater) {
    EXPECT_EQ(program->stop(), 0) << program->output();
    program.reset();
    server.reset();
    notifications.reset();
    start({{"PARLIVO_REPLY_TIMEOUT", "2"}});
    // Each switch takes a while, and the page places one reply after the other.
    ASSERT_EQ(eval("Chats.setUp({ids: true, delay: 400}); Chats.open('family'); true"), PropertyList(true));
    const char* contacts[][2] = {{"ann", "Ann"}, {"bob", "Bob"}, {"cy", "Cy"}, {"dee", "Dee"}, {"eve", "Eve"}};
    std::vector<FakeNotificationServer::Notification> shown;
    for (const auto& [chat, name] : contacts) shown.push_back(receive(chat, name, "Are you there?"));
    const size_t mark = server->mark();
    const size_t keptBefore = kept();
    for (size_t i = 0; i < shown.size(); ++i) notifications->reply(shown[i].id, std::string("Yes, ") + contacts[i][1]);

    // The page settles each one: sent, or refused ("reply not placed"). After the last, nothing
    // of them can go any more.
    const auto settled = [&] {
        const std::string output = program->output();
        size_t refused = 0;
        for (size_t at = output.find("reply not placed"); at != std::string::npos; at = output.find("reply not placed", at + 1))
            ++refused;
        return sent(mark).size() + refused;
    };
    ASSERT_TRUE(e2e::eventually([&] { return settled() >= shown.size(); }, 60)) << program->output();
    // And the program has told the user of every one it gave up on.
    const auto went = sent(mark);
    ASSERT_TRUE(e2e::eventually([&] { return kept() - keptBefore >= shown.size() - went.size(); }, 60)) << program->output();
    eval("true");  // a last round trip through the page
    EXPECT_EQ(sent(mark), went);
    EXPECT_EQ(kept() - keptBefore, shown.size() - went.size()) << program->output();
    // Whatever went, went to its own contact, once.
    std::set<std::string> chats;
    for (const auto& [chat, text] : went) {
        EXPECT_TRUE(chats.insert(chat).second) << chat;
        const auto* contact = std::find_if(std::begin(contacts), std::end(contacts), [&](const auto& c) { return chat == c[0]; });
        ASSERT_NE(contact, std::end(contacts)) << chat;
        EXPECT_EQ(text, std::string("Yes, ") + (*contact)[1]);
    }
    // With this little patience, not all of them made it.
    EXPECT_LT(went.size(), shown.size());
}

// Clients that the page scripts know only by names (the notification's title, the chat's heading),
// as they redraw, switch and name their chats. A reply reaches exactly the chat it answers, once,
// wherever the page proves that chat by what it shows: the notified message in the chat's own part
// of the page, which names that chat alone, while no other chat on the page bears the name. Where
// nothing proves it, it reaches nobody, and the user is told and has the text. It is said to be
// sent only where the page saw it leave; after Return without that sight, the user hears that it
// may not have been sent, and it is never typed again.
TEST_F(NotificationReplies, RepliesGoWhereThePageShowsTheNotifiedMessageHoweverTheClientRedrawsSwitchesOrNamesItsChats) {
    using O = Outcome;
    const std::vector<Behaviour> cases = {
        // The chat on screen: proven where the message appears in it after the notification.
        {"the answered chat on screen", "{}", "Chats.open('ann')", {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        {"the same, a namesake off screen said the same words before", "{drawn: true, namesake: true}",
         "Chats.open('ann'); Chats.history('anna', 'Ann', 'ok{R}')", {{"ann", "Ann", "ok"}}, 0, O::sent, "ann"},
        // A client that draws the message before it notifies: the message came into the chat on
        // screen, one more at the end of what it showed, and the notification claims it.
        {"the answered chat on screen, drawn before the notification", "{drawFirst: true}",
         "Chats.open('ann'); Chats.history('ann', 'Ann', 'Hello{R}')", {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        {"the same by identifiers", "{ids: true, drawFirst: true}", "Chats.open('ann')", {{"ann", "Ann", "Lunch?"}}, 0,
         O::sent, "ann"},
        {"drawn before the notification, a namesake off screen said the same words before",
         "{drawn: true, namesake: true, drawFirst: true}",
         "Chats.open('ann'); Chats.history('ann', 'Ann', 'Hello{R}'); Chats.history('anna', 'Ann', 'ok{R}')",
         {{"ann", "Ann", "ok"}}, 0, O::sent, "ann"},
        // A chat that showed no message: its first drawing looks the same.
        {"the same, the chat empty until then", "{drawFirst: true}", "Chats.open('ann')", {{"ann", "Ann", "Lunch?"}},
         0, O::notSent, ""},
        // What is no message coming into a chat: a namesake on screen drawn anew (at once, emptied
        // then filled, one message at a time), shown an older message or its last one edited, as
        // the answered chat, not drawn, notifies the same words. Never sent to the namesake.
        {"a namesake on screen that said the same words, redrawn at once as the message comes",
         "{drawn: true, namesake: true, drawFirst: true, redraw: ['incoming']}",
         "Chats.open('anna'); Chats.history('anna', 'Ann', 'Hi{R}'); Chats.history('anna', 'Ann', 'ok{R}')",
         {{"ann", "Ann", "ok"}}, 0, O::notSent, ""},
        {"the same, emptied then filled", "{drawn: true, namesake: true, drawFirst: true, redraw: ['incoming'], fill: 'clear'}",
         "Chats.open('anna'); Chats.history('anna', 'Ann', 'Hi{R}'); Chats.history('anna', 'Ann', 'ok{R}')",
         {{"ann", "Ann", "ok"}}, 0, O::notSent, ""},
        {"the same, filled one message at a time", "{drawn: true, namesake: true, drawFirst: true, redraw: ['incoming'], fill: 'one'}",
         "Chats.open('anna'); Chats.history('anna', 'Ann', 'Hi{R}'); Chats.history('anna', 'Ann', 'ok{R}')",
         {{"ann", "Ann", "ok"}}, 0, O::notSent, ""},
        {"the same, notified while it fills",
         "{drawn: true, namesake: true, drawFirst: true, redraw: ['incoming'], fill: 'one', hurry: true}",
         "Chats.open('anna'); Chats.history('anna', 'Ann', 'Hi{R}'); Chats.history('anna', 'Ann', 'ok{R}')",
         {{"ann", "Ann", "ok"}}, 0, O::notSent, ""},
        {"a namesake's chat opens by itself as the message comes, filled one message at a time",
         "{single: true, namesake: true, drawFirst: true, fill: 'one', opens: 'anna'}",
         "Chats.open('bob'); Chats.history('anna', 'Ann', 'Hi{R}'); Chats.history('anna', 'Ann', 'ok{R}')",
         {{"ann", "Ann", "ok"}}, 0, O::notSent, ""},
        {"a namesake on screen shows an older message with the same words",
         "{drawn: true, namesake: true, drawFirst: true, older: ['anna', 'Ann', 'ok{R}']}",
         "Chats.open('anna'); Chats.history('anna', 'Ann', 'Hi{R}')", {{"ann", "Ann", "ok"}}, 0, O::notSent, ""},
        {"a namesake on screen edits its last message to the same words",
         "{drawn: true, namesake: true, drawFirst: true, edit: ['anna', 'ok{R}']}",
         "Chats.open('anna'); Chats.history('anna', 'Ann', 'Hi{R}'); Chats.history('anna', 'Ann', 'Hm{R}')",
         {{"ann", "Ann", "ok"}}, 0, O::notSent, ""},
        // Redraws: a namesake on screen made anew while the answered chat is on its way.
        {"a namesake redrawn as the click gives the window the focus",
         "{drawn: true, namesake: true, redraw: ['focus'], delay: 300}", "Chats.open('anna')",
         {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        {"a namesake redrawn by a message that comes into it meanwhile",
         "{drawn: true, namesake: true, redraw: ['message'], delay: 300, arrive: ['anna', 'Ann', 'Meanwhile', true]}",
         "Chats.open('anna')", {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        {"a namesake on screen that said the same words, redrawn",
         "{drawn: true, namesake: true, redraw: ['focus'], delay: 300}",
         "Chats.open('anna'); Chats.history('anna', 'Ann', 'ok{R}')", {{"ann", "Ann", "ok"}}, 0, O::notSent, ""},
        {"the chat on screen said the same words before, the answered namesake not drawn",
         "{drawn: true, namesake: true, redraw: ['focus'], delay: 300}",
         "Chats.open('ann'); Chats.history('ann', 'Ann', 'ok{R}')", {{"anna", "Ann", "ok"}}, 0, O::notSent, ""},
        // A chat that opens by itself while the answered one is on its way.
        {"another chat opens by itself", "{interrupt: 'cy', delay: 300}", "Chats.open('bob')",
         {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        {"a namesake's first message opens its chat by itself", "{drawn: true, namesake: true, arrive: ['anna', 'Ann', 'Hi'], delay: 300}",
         "Chats.open('cy'); Chats.history('anna', 'Ann', 'Lunch?{R}')", {{"ann", "Ann", "Lunch?"}}, 0, O::notSent, ""},
        // One editor kept across chat switches.
        {"one editor for every chat, a namesake on screen", "{single: true, namesake: true}", "Chats.open('anna')",
         {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        {"the same, redrawn as the click gives the window the focus",
         "{single: true, namesake: true, redraw: ['focus'], delay: 300}", "Chats.open('anna')",
         {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        // A header that names more than one chat names none.
        {"a header with a titled element naming the answered chat, redrawn",
         "{drawn: true, titles: {cy: ['Ann']}, redraw: ['focus'], delay: 300}", "Chats.open('cy')",
         {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        // A group and a contact of one name.
        {"a group named as the contact on screen, redrawn",
         "{drawn: true, groupNamesake: true, redraw: ['focus'], delay: 300}", "Chats.open('ann')",
         {{"anns", "Bob", "See you there"}}, 0, O::sent, "anns"},
        {"the contact's message while the group of that name is on screen", "{drawn: true, groupNamesake: true}",
         "Chats.open('anns')", {{"ann", "Ann", "Psst"}}, 0, O::sent, "ann"},
        // Names that differ only by characters that show as nothing.
        {"a heading with a zero-width space", "{names: {ann: 'An\\u200Bn'}}", "Chats.open('bob')",
         {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        {"a namesake in the chat list, a direction mark in its name",
         "{list: true, drawn: true, namesake: true, names: {anna: '\\u200EAnn'}}",
         "Chats.open('bob')", {{"ann", "Ann", "Lunch?"}}, 0, O::notSent, ""},
        {"the answered chat selected in the chat list", "{list: true}", "Chats.open('ann')", {{"ann", "Ann", "Lunch?"}},
         0, O::sent, "ann"},
        // Bodies as clients shape them: cut, emoji drawn as images.
        {"a cut body", "{cut: 12}", "Chats.open('ann')", {{"ann", "Ann", "Shall we meet at the station at nine"}}, 0,
         O::sent, "ann"},
        {"emoji drawn as images", "{emoji: true}", "Chats.open('ann')", {{"ann", "Ann", "Thanks \U0001F642"}}, 0,
         O::sent, "ann"},
        // Whether it went: said only where the page saw it (by identifiers, so that only this
        // differs).
        {"a client that sends a moment after Return", "{ids: true, late: 2500}", "Chats.open('ann')", {{"ann", "Ann", "Lunch?"}}, 0,
         O::sent, "ann"},
        {"a client that sends long after Return", "{ids: true, late: 7000}", "Chats.open('ann')", {{"ann", "Ann", "Lunch?"}}, 0,
         O::maybeSent, "ann"},
        {"a client that does not draw what the user sent", "{ids: true, unseen: true}", "Chats.open('ann')",
         {{"ann", "Ann", "Lunch?"}}, 0, O::maybeSent, "ann"},
        {"a client that makes a new editor once it sent", "{ids: true, rerender: true}", "Chats.open('ann')",
         {{"ann", "Ann", "Lunch?"}}, 0, O::sent, "ann"},
        {"Return does not send", "{ids: true, keep: true}", "Chats.open('ann')", {{"ann", "Ann", "Lunch?"}}, 0, O::maybeSent, ""},
    };
    Tally tally;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectBehaviour(c, "Reply " + std::to_string(++round) + " \"quoted\"\nsecond line", tally);
        if (HasFatalFailure()) return;
    }
    std::printf("[ %zu cases: %d sent, %d not sent (told), %d maybe sent (told) ]\n", cases.size(), tally.sent,
                tally.notSent, tally.maybeSent);
}

// The answered chat on screen while the program's window is focused, behind another program's
// window or minimized, and the window coming back a moment after the reply (tens to hundreds of
// milliseconds), while the client redraws its chats on screen whenever the window gets the focus
// or the page becomes visible: the reply is sent to its chat, every time. So it is where a
// namesake's chat is on screen and the answered one is not drawn: it never reaches the namesake.
TEST_F(NotificationReplies, TheChatOnScreenGetsItsReplyWhateverTheWindowDoesMeanwhile) {
    auto windowManager = e2e::startWindowManager();
    ASSERT_TRUE(windowManager);
    const std::string window = e2e::waitForWindow("Parlivo");
    ASSERT_FALSE(window.empty()) << program->output();
    auto other = HostedProgram::launch({"/usr/bin/xmessage", "-title", "Other", "Another program"});
    const std::string otherWindow = e2e::waitForWindow("Other");
    ASSERT_FALSE(otherWindow.empty());

    const std::vector<Behaviour> clients = {
        {"the answered chat on screen", "{redraw: ['focus', 'visibility']}", "Chats.open('ann')",
         {{"ann", "Ann", "Lunch?"}}, 0, Outcome::sent, "ann"},
        {"the same by identifiers", "{ids: true, redraw: ['focus', 'visibility']}", "Chats.open('ann')",
         {{"ann", "Ann", "Lunch?"}}, 0, Outcome::sent, "ann"},
        {"the answered chat on screen, drawn before the notification", "{drawFirst: true, redraw: ['focus', 'visibility']}",
         "Chats.open('ann'); Chats.history('ann', 'Ann', 'Hello{R}')", {{"ann", "Ann", "Lunch?"}}, 0, Outcome::sent,
         "ann"},
        {"a namesake on screen, the answered chat not drawn",
         "{drawn: true, namesake: true, redraw: ['focus', 'visibility'], delay: 200}", "Chats.open('anna')",
         {{"ann", "Ann", "Lunch?"}}, 0, Outcome::sent, "ann"},
    };
    enum class State { focused, behindAnother, minimized };
    struct Window {
        const char* name;
        State state;
        int backAfterMilliseconds;  // when the window comes back after the reply; -1: it does not
    };
    std::vector<Window> windows = {{"focused", State::focused, -1}};
    for (const auto& [name, state] : {std::pair{"behind another window", State::behindAnother},
                                      std::pair{"minimized", State::minimized}})
        for (int after : {-1, 30, 150, 400}) windows.push_back({name, state, after});

    Tally tally;
    int round = 0;
    for (const auto& w : windows)
        for (const auto& c : clients) {
            SCOPED_TRACE(std::string(c.name) + ", " + w.name + ", back after " +
                         std::to_string(w.backAfterMilliseconds) + " ms");
            ASSERT_TRUE(e2e::activate(window));
            if (w.state == State::behindAnother) {
                ASSERT_TRUE(e2e::activate(otherWindow));
            }
            if (w.state == State::minimized) e2e::run("xdotool windowminimize --sync " + window);
            expectBehaviour(c, "Window reply " + std::to_string(++round), tally, [&] {
                if (w.backAfterMilliseconds < 0) return;
                // Not a wait for anything: the moment the window comes back is what the case varies.
                std::this_thread::sleep_for(std::chrono::milliseconds(w.backAfterMilliseconds));
                e2e::activate(window);
            });
            if (HasFatalFailure()) return;
        }
    std::printf("[ %d replies: %d sent ]\n", round, tally.sent);
}
