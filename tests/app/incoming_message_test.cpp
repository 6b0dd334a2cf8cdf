// The page's "incomingMessageHandler" body as the notification code reads it: text forms of
// "title" and "body", "icon" and "id" only as text within their limits, "iconRadius" only as a
// number.

#include <gtest/gtest.h>

#include "app/settings/UserNotification.h"

using parlivo::IncomingMessage;
using platform::PropertyList;

// Each case sets the same five keys on a fresh dictionary and compares every field read back, so
// one row shows how each key treats one kind of value: the "numbers and truth values" row turns 42
// and 2.5 into "42" and "2.5" for title and body, yet gives no icon for 7 and no id for true, and
// reads iconRadius 1 as 1.0.
TEST(IncomingMessage, ReadsThePagesBodyLikeItsTextForms) {
    struct Case {
        const char* name;
        PropertyList title, body, icon, radius, id;
        std::string expectTitle, expectBody, expectIcon;
        std::optional<double> expectRadius;
        std::string expectId;
    };
    // One character over the limit; maxId sits exactly on it, and the table keeps maxId whole but
    // drops longId, so the bound is inclusive.
    const std::string longId(IncomingMessage::maximumIdentifierLength + 1, '1');
    const std::string maxId(IncomingMessage::maximumIdentifierLength, '1');
    // The "collections" row expects the array {"a", 1} to read as "(a, 1)" and an empty dictionary
    // as "{}", while the text "0.5" under iconRadius gives no radius.
    const std::vector<Case> cases = {
        {"strings", "Ann", "Hi", "data:image/png;base64,AAAA", 0.5, "491701234567@c.us", "Ann", "Hi",
         "data:image/png;base64,AAAA", 0.5, "491701234567@c.us"},
        {"missing and null", {}, nullptr, {}, {}, {}, "", "", "", std::nullopt, ""},
        {"numbers and truth values", 42, 2.5, 7, 1, true, "42", "2.5", "", 1.0, ""},
        {"collections", PropertyList(PropertyList::Array{"a", 1}), PropertyList::dictionary(), PropertyList::array(),
         "0.5", PropertyList::dictionary(), "(a, 1)", "{}", "", std::nullopt, ""},
        {"a tag at its limit", "A", "B", {}, {}, maxId, "A", "B", "", std::nullopt, maxId},
        {"a tag past its limit is none", "A", "B", {}, {}, longId, "A", "B", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dictionary each time, so no case sees a value left from the one before.
        PropertyList body = PropertyList::dictionary();
        body.set("title", c.title);
        body.set("body", c.body);
        body.set("icon", c.icon);
        body.set("iconRadius", c.radius);
        body.set("id", c.id);
        const auto message = IncomingMessage::fromMessageBody(body);
        EXPECT_EQ(message.title, c.expectTitle);
        EXPECT_EQ(message.body, c.expectBody);
        EXPECT_EQ(message.icon, c.expectIcon);
        // iconRadius is optional: the expected nullopt covers both an absent value and one that is
        // not a number.
        EXPECT_EQ(message.iconRadius, c.expectRadius);
        EXPECT_EQ(message.id, c.expectId);
    }
    // A body that is no dictionary gives an empty message.
    const auto empty = IncomingMessage::fromMessageBody(PropertyList("just text"));
    EXPECT_TRUE(empty.title.empty() && empty.body.empty() && empty.id.empty());
}
