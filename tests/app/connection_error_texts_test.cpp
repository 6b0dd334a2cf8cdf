/*
 * Checks the texts of the connection-error screen without any widget: the fixed header, the body
 * chosen by the error's domain and code, and the support mail that sendConnectionProblemMail
 * composes into a WQSendMail. RecordedMail keeps the normal composing but replaces sending with a
 * counter and fixes the system info to a constant JSON string, so the whole message can be
 * compared. Expected bodies are read from the same localized table the controller uses, so the
 * cases hold for any wording of the table.
 */
#include <gtest/gtest.h>

#include "kit/WQApplicationInfo.h"
#include "app/config/DynamicDataErrorViewController.h"
#include "app/config/WQSendMail.h"
#include "platform/foundation/Localized.h"

using namespace parlivo;
using platform::Error;

namespace {

// A mail that is composed as usual but only recorded when sent.
class RecordedMail : public WQSendMail {
public:
    // The lambda supplies the system-info text the composed message ends with, after "SystemInfo:
    // ".
    RecordedMail() : WQSendMail(platform::Bundle::main(), [] { return std::string("{\"Id\" : \"X\"}"); }) {}
    int sent = 0;
    // Counts each send and reports success, so the test can see that composing sends exactly once.
    bool send() override {
        ++sent;
        return true;
    }
};

// Looks up a key in the localized table with an empty comment; a key missing from the table comes
// back as the key itself, which the loop at the end checks for.
std::string table(const char* key) { return platform::localizedComment(key, ""); }

}  // namespace

TEST(ConnectionErrorTextsTest, TheBodyFollowsTheKindOfFailure) {
    const std::string name = tovak::WQApplicationInfo::applicationName();
    ASSERT_EQ(name, "Parlivo for WhatsApp");
    // Puts the application name in place of the first %@ of a text; a text without %@ makes find
    // return npos and std::string::replace throw std::out_of_range.
    auto filled = [&](const char* key) {
        std::string text = table(key);
        text.replace(text.find("%@"), 2, name);
        return text;
    };
    struct Case {
        const char* what;
        std::optional<Error> error;
        std::string body;
    };
    // Only the offline code -1009 and the secure-connection code -1200 of the URL domain get their
    // own bodies; a time-out (-1001) and the offline code under another domain both fall back to
    // the default body.
    const std::vector<Case> cases = {
        {"no error", std::nullopt, table("DYNAMIC_DATA_ERROR_DEFAULT_BODY")},
        {"offline", Error{platform::URLErrorDomain, -1009, "offline"}, filled("DYNAMIC_DATA_ERROR_OFFLINE_MAC_BODY")},
        {"secure connection", Error{platform::URLErrorDomain, -1200, "TLS"}, filled("DYNAMIC_DATA_ERROR_SSL_MAC_BODY")},
        {"time-out", Error{platform::URLErrorDomain, -1001, "timed out"}, table("DYNAMIC_DATA_ERROR_DEFAULT_BODY")},
        {"offline code of another domain", Error{"platform.Crypto", -1009, "x"}, table("DYNAMIC_DATA_ERROR_DEFAULT_BODY")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DynamicDataErrorViewController::bodyText(c.error), c.body);
    }
    // Every key is in the table (a missing one would show as the key), and the name is in place.
    EXPECT_EQ(DynamicDataErrorViewController::headerText(), "Error connecting to server");
    // Each body must have neither a key name (a key missing from the table) nor a %@ left
    // unfilled.
    for (const auto& c : cases) {
        const std::string body = DynamicDataErrorViewController::bodyText(c.error);
        EXPECT_EQ(body.find("DYNAMIC_DATA_ERROR"), std::string::npos) << body;
        EXPECT_EQ(body.find("%@"), std::string::npos) << body;
    }
    // cases[1] is the offline case, whose body is expected to carry the application name.
    EXPECT_NE(DynamicDataErrorViewController::bodyText(cases[1].error).find(name), std::string::npos);
}

TEST(ConnectionErrorTextsTest, TheSupportMailReportsTheFailure) {
    RecordedMail mail;
    DynamicDataErrorViewController::sendConnectionProblemMail(
        mail, std::string("Error DD01"),
        Error{platform::URLErrorDomain, -1009, "The Internet connection appears to be offline."});
    EXPECT_EQ(mail.sent, 1);
    EXPECT_EQ(mail.address, "support@vantreo.net");
    EXPECT_EQ(mail.subject, "Parlivo for WhatsApp connection problem");
    // The message is the prompt, blank lines, a marker line, the error report and then the system
    // info from RecordedMail's lambda.
    EXPECT_EQ(mail.message,
              "Add your personal message here ...\n\n\n\n### Please leave the following unchanged for the support to "
              "understand your problem ###\n\n"
              "Optional(\"Error DD01\")\n---\n"
              "Optional(Error Domain=NSURLErrorDomain Code=-1009 \"The Internet connection appears to be offline.\")"
              "\n\nSystemInfo: {\"Id\" : \"X\"}");

    // Absent values are written as nil, and the two parts of the report are always joined by a
    // line holding only ---.
    EXPECT_EQ(DynamicDataErrorViewController::errorReport(std::nullopt, std::nullopt), "nil\n---\nnil");
    EXPECT_EQ(DynamicDataErrorViewController::errorReport(std::string("a \"b\"\\\n"), std::nullopt),
              "Optional(\"a \\\"b\\\"\\\\\\n\")\n---\nnil");
}
