// Chat links from outside: the three forms open their chat with the text for the editor; every
// other link, parameter, number or text is refused with the reason the user is shown; a number as
// people type it is read; the address for the web client is built from the configuration's
// template; and a link waits for the unlock and for a page, the newest one only.

#include <gtest/gtest.h>

#include <string>

#include "tests/app/TrellikTestSupport.h"
#include "tests/support/RunLoop.h"
#include "app/config/ChatLink.h"
#include "app/shell/TrellikParts.h"
#include "app/web/ChatLinks.h"

using namespace parlivo;
using namespace trelliktest;

namespace {

// Turns the error's numeric code back into the enum so the tables can compare reasons.
ChatLinkError codeOf(const platform::Error& error) { return static_cast<ChatLinkError>(error.code); }

}  // namespace

TEST(ChatLinkParsing, EachFormGivesItsNumberAndText) {
    struct Case {
        const char* link;
        ChatLink expected;
    } cases[] = {
        {"whatsapp://send?phone=491701234567&text=Hello%20there", {"491701234567", "Hello there"}},
        {"WhatsApp://SEND/?text=a+b&phone=%2B49%20170%201234567", {"491701234567", "a b"}},
        {"whatsapp://send?phone=491701234567", {"491701234567", ""}},
        {"https://wa.me/491701234567?text=Gr%C3%BC%C3%9Fe%0D%0Aline%0Atwo", {"491701234567", "Grüße\nline\ntwo"}},
        {"https://WA.ME/491701234567", {"491701234567", ""}},
        {"https://api.whatsapp.com/send?phone=15551234567&text=%3Cscript%3Ealert(1)%3C%2Fscript%3E",
         {"15551234567", "<script>alert(1)</script>"}},
        {"https://api.whatsapp.com/send/?phone=15551234567&text=", {"15551234567", ""}},
    };
    for (const auto& c : cases) {
        auto link = chatlink::parse(c.link);
        // ASSERT stops at the first link that fails, with the refusal's message.
        ASSERT_TRUE(link) << c.link << ": " << link.error().message;
        EXPECT_EQ(*link, c.expected) << c.link;
        EXPECT_TRUE(chatlink::looksLikeChatLink(c.link)) << c.link;
    }
}

// Each row is one reason: a foreign host, lookalike host, plain http or other path is not a chat
// link. Extra, repeated or empty parameters, a further path segment, a fragment and a port are
// other content. The remaining rows cover a number that is missing or badly formed, text that is
// too long, control characters including C1 and DEL, and broken escapes or UTF-8.
TEST(ChatLinkParsing, HostileAndBrokenLinksAreRefusedWithTheirReason) {
    const std::string longText(chatlink::maxTextCharacters + 1, 'a');
    const std::string longestText(chatlink::maxTextCharacters, 'a');
    std::string manyEscapes = "whatsapp://send?phone=491701234567&text=";
    // 30000 escapes of one letter each: the table expects this to be refused as malformed, not as
    // too long.
    for (int i = 0; i < 30000; ++i) manyEscapes += "%41";
    struct Case {
        std::string link;
        ChatLinkError code;
    } cases[] = {
        {"https://evil.example/send?phone=491701234567", ChatLinkError::notAChatLink},
        {"https://wa.me.evil.example/491701234567", ChatLinkError::notAChatLink},
        {"http://wa.me/491701234567", ChatLinkError::notAChatLink},
        {"javascript:alert(1)//wa.me/491701234567", ChatLinkError::notAChatLink},
        {"whatsapp://chat?code=abc", ChatLinkError::notAChatLink},
        {"https://api.whatsapp.com/other?phone=491701234567", ChatLinkError::notAChatLink},
        {"whatsapp://send?phone=491701234567&text=hi&app_absent=1", ChatLinkError::otherContent},
        {"whatsapp://send?phone=491701234567&phone=15551234567", ChatLinkError::otherContent},
        {"whatsapp://send?phone=491701234567&&text=hi", ChatLinkError::otherContent},
        {"https://wa.me/491701234567?phone=15551234567", ChatLinkError::otherContent},
        {"https://wa.me/491701234567/extra", ChatLinkError::otherContent},
        {"https://wa.me/491701234567#fragment", ChatLinkError::otherContent},
        {"https://wa.me:8443/491701234567", ChatLinkError::otherContent},
        {"whatsapp://send?text=hi", ChatLinkError::notANumber},
        {"whatsapp://send?phone=alice", ChatLinkError::notANumber},
        {"whatsapp://send?phone=01701234567", ChatLinkError::notANumber},
        {"whatsapp://send?phone=1234", ChatLinkError::notANumber},
        {"whatsapp://send?phone=1234567890123456", ChatLinkError::notANumber},
        {"https://wa.me/?text=hi", ChatLinkError::notANumber},
        {"whatsapp://send?phone=491701234567&text=" + longText, ChatLinkError::textTooLong},
        {"whatsapp://send?phone=491701234567&text=a%00b", ChatLinkError::controlCharacters},
        {"whatsapp://send?phone=491701234567&text=a%1Bb", ChatLinkError::controlCharacters},
        {"whatsapp://send?phone=491701234567&text=a%C2%85b", ChatLinkError::controlCharacters},
        {"whatsapp://send?phone=491701234567&text=%7F", ChatLinkError::controlCharacters},
        {"whatsapp://send?phone=491701234567&text=%ZZ", ChatLinkError::malformed},
        {"whatsapp://send?phone=491701234567&text=%4", ChatLinkError::malformed},
        {"whatsapp://send?phone=491701234567&text=%C3%28", ChatLinkError::malformed},
        {manyEscapes, ChatLinkError::malformed},
    };
    for (const auto& c : cases) {
        auto link = chatlink::parse(c.link);
        // Only the first 120 characters of a link are printed, since some rows are very long.
        ASSERT_FALSE(link) << c.link.substr(0, 120);
        EXPECT_EQ(link.error().domain, ChatLinkErrorDomain);
        EXPECT_EQ(codeOf(link.error()), c.code) << c.link.substr(0, 120) << ": " << link.error().message;
        // Every refusal carries a message for the user.
        EXPECT_FALSE(link.error().message.empty());
    }
    // The longest text passes, counted in characters, not bytes.
    EXPECT_TRUE(chatlink::parse("whatsapp://send?phone=491701234567&text=" + longestText));
    std::string umlauts = "whatsapp://send?phone=491701234567&text=";
    // Each "%C3%BC" is one character in two bytes, so the full count of them passing shows the
    // limit counts characters.
    for (std::size_t i = 0; i < chatlink::maxTextCharacters; ++i) umlauts += "%C3%BC";
    EXPECT_TRUE(chatlink::parse(umlauts));

    // A link without a scheme, another scheme, or the empty string is not taken for a chat link.
    for (const char* other : {"https://example.org/", "net.vantreo.mac.whatsapp.share:///x", "mailto:a@b.c", "", "wa.me/1"})
        EXPECT_FALSE(chatlink::looksLikeChatLink(other)) << other;
}

// Spaces, parentheses, dashes and dots are dropped, and a leading "+" or "00" is read as the
// international prefix. A single leading 0, a second or inner "+", letters, 5 digits, 17 digits
// and a trailing newline are refused, though surrounding spaces are not.
TEST(ChatLinkParsing, NumbersAreReadAsPeopleWriteThem) {
    struct Case {
        const char* typed;
        const char* digits;  // null: refused
    } cases[] = {
        {"+49 170 1234567", "491701234567"},
        {"+49 (170) 123-45-67", "491701234567"},
        {"0049 170 1234567", "491701234567"},
        {"1.555.123.4567", "15551234567"},
        {" 15551234567 ", "15551234567"},
        {"0170 1234567", nullptr},
        {"+0170 1234567", nullptr},
        {"49 170 ABC", nullptr},
        {"49+1701234567", nullptr},
        {"++491701234567", nullptr},
        {"12345", nullptr},
        {"+49 170 1234567 890 12", nullptr},
        {"", nullptr},
        {"491701234567\n", nullptr},
    };
    for (const auto& c : cases) {
        auto number = chatlink::phoneNumber(c.typed);
        if (c.digits) {
            ASSERT_TRUE(number) << c.typed;
            EXPECT_EQ(*number, c.digits);
        } else {
            ASSERT_FALSE(number) << c.typed;
            EXPECT_EQ(codeOf(number.error()), ChatLinkError::notANumber);
        }
    }
}

TEST(ChatLinkParsing, TheAddressCarriesTheTextEncoded) {
    // {phone} and {text} are filled in, with the text percent-encoded: & to %26, = to %3D, space
    // to %20, newline to %0A, " to %22, ü to %C3%BC and # to %23.
    EXPECT_EQ(chatlink::address("https://web.example.org/send?phone={phone}&text={text}",
                                {"491701234567", "a&b=c d\n\"ü#"}),
              "https://web.example.org/send?phone=491701234567&text=a%26b%3Dc%20d%0A%22%C3%BC%23");
    // With no {text} in the template, the text is left out.
    EXPECT_EQ(chatlink::address("https://x/{phone}", {"1234567", "dropped"}), "https://x/1234567");
}

class ChatLinksTest : public ::testing::Test {
protected:
    // The main queue is drained before the recorders exist, so start-up work does not reach the
    // log. No web view is set here, which lets each test choose when a page exists.
    void SetUp() override {
        clearSettings();
        trellik = std::make_unique<Trellik>();
        parts = std::make_unique<SettingsModelParts>(*trellik);
        ASSERT_TRUE(testsupport::drainMainQueue());
        web = std::make_shared<RecordingWebView>(log);
        window = std::make_shared<RecordingWindow>(log);
        trellik->setWindowDelegate(window);
        links = std::make_unique<ChatLinks>(*trellik, parts->privacyLock);
    }
    void TearDown() override {
        // Links go first, and the lockdown is lifted so the next test does not start locked.
        links.reset();
        parts->privacyLock.setPrivacyLockdown(false);
        clearSettings();
    }

    EventLog log;
    std::unique_ptr<Trellik> trellik;
    std::unique_ptr<SettingsModelParts> parts;
    std::shared_ptr<RecordingWebView> web;
    std::shared_ptr<RecordingWindow> window;
    std::unique_ptr<ChatLinks> links;
};

TEST_F(ChatLinksTest, ALinkOpensAtOnceOnAStartedPageAndBringsTheWindow) {
    trellik->setWebViewDelegate(web);
    trellik->setPageReady(true);
    links->open({"491701234567", "hi"});
    // With the page ready the window is shown first, then the chat opens, and nothing is left
    // waiting.
    EXPECT_EQ(log.events, (std::vector<std::string>{"window.showWindow", "web.openChatLink(491701234567,hi)"}));
    EXPECT_FALSE(links->pending());
}

TEST_F(ChatLinksTest, ALinkWaitsForTheUnlockAndThePageAndOnlyTheNewestOneOpens) {
    trellik->setWebViewDelegate(web);
    trellik->setPageReady(true);
    parts->privacyLock.setPrivacyLockdown(true);
    links->open({"491701234567", "first"});
    links->open({"15551234567", "second"});
    // While locked, each link shows the window but only the newest one is kept waiting.
    EXPECT_EQ(log.events, (std::vector<std::string>{"window.showWindow", "window.showWindow"}));
    ASSERT_TRUE(links->pending());
    EXPECT_EQ(links->pending()->phone, "15551234567");

    // Unlocked while the page reloads: it waits for the page to start up.
    trellik->setPageReady(false);
    parts->privacyLock.setPrivacyLockdown(false);
    // Unlocking while the page is not ready opens nothing yet.
    EXPECT_EQ(log.events.size(), 2u);
    trellik->setPageReady(true);
    // The page becoming ready opens the waiting link, once.
    EXPECT_EQ(log.events.back(), "web.openChatLink(15551234567,second)");
    EXPECT_EQ(log.events.size(), 3u);
    EXPECT_FALSE(links->pending());

    // Nothing waits any more: another unlock opens nothing.
    parts->privacyLock.setPrivacyLockdown(true);
    parts->privacyLock.setPrivacyLockdown(false);
    // Nothing is waiting, so a later unlock adds no event.
    EXPECT_EQ(log.events.size(), 3u);
}

TEST_F(ChatLinksTest, ALinkBeforeAnyPageWaitsForTheFirst) {
    links->open({"491701234567", ""});
    trellik->setWebViewDelegate(web);
    // Setting a web view is not enough: the link waits until the page reports ready.
    EXPECT_EQ(log.events, (std::vector<std::string>{"window.showWindow"}));
    trellik->setPageReady(true);
    EXPECT_EQ(log.events.back(), "web.openChatLink(491701234567,)");
}
