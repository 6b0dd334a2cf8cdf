/*
 * Turns the page's message body, a property list of any shape, into an IncomingMessage for one
 * desktop notification. fromMessageBody reads each key on its own: "title" and "body" go through
 * textForm, which renders any value as text, "chat" goes through cutName, and "icon", "id" and
 * "instance" are taken only as strings within their size limits.
 */
#include "app/settings/UserNotification.h"

#include <glib.h>

#include <algorithm>

#include "kit/StringExtensions.h"
#include "platform/foundation/Log.h"

namespace parlivo {

namespace {

// The standard textual description of a page value, as a notification shows it. Nesting beyond
// a few levels is not worth reading and is left out.
std::string textForm(const platform::PropertyList& value, int depth = 0) {
    using Type = platform::PropertyList::Type;
    // Each nested array or dictionary adds one level, so anything seventeen levels down shows as
    // "..." and the recursion stays bounded whatever the page sends.
    if (depth > 16) return "...";
    switch (value.type()) {
    case Type::string:
        return *value.asString();
    case Type::integer:
        return tovak::jsNumber(*value.asInt());
    case Type::real:
        return tovak::jsNumber(*value.asReal());
    case Type::boolean:
        return *value.asBool() ? "1" : "0";
    case Type::array: {
        std::string text = "(";
        // text.size() > 1 holds once something follows the opening bracket, so no separator comes
        // before the first element: ["a", 2] gives "(a, 2)", and {x: true} gives "{x = 1}".
        for (const auto& element : *value.asArray()) text += (text.size() > 1 ? ", " : "") + textForm(element, depth + 1);
        return text + ")";
    }
    case Type::dictionary: {
        std::string text = "{";
        for (const auto& [key, element] : *value.asDictionary())
            text += (text.size() > 1 ? "; " : "") + key + " = " + textForm(element, depth + 1);
        return text + "}";
    }
    // A type not handled above gives empty text.
    default:
        return {};
    }
}

// Valid UTF-8 of at most `maximum` characters.
std::string cutName(const std::string& text, std::size_t maximum) {
    // Invalid byte sequences are replaced first, so the count and the cut work on whole
    // characters; the limit counts characters, not bytes, so a 300-character name keeps its first
    // 256 when maximum is 256.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    const glong length = g_utf8_strlen(valid, -1);
    gchar* cut = g_utf8_substring(valid, 0, std::min<glong>(length, static_cast<glong>(maximum)));
    std::string result(cut);
    g_free(cut);
    g_free(valid);
    return result;
}

}  // namespace

IncomingMessage IncomingMessage::fromMessageBody(const platform::PropertyList& body) {
    IncomingMessage message;
    if (!body.isDictionary()) return message;
    message.title = textForm(body["title"]);
    message.body = textForm(body["body"]);
    if (const std::string* icon = body["icon"].asString()) {
        // The limit is in bytes; an over-long picture leaves icon empty and is only logged.
        if (icon->size() <= maximumIconLength)
            message.icon = *icon;
        else
            platform::systemLog("A sender picture of the page was too large and is left out", platform::LogLevel::notice);
    }
    // The optional stays empty when "iconRadius" is missing or not a number.
    message.iconRadius = body["iconRadius"].asReal();
    if (const std::string* id = body["id"].asString()) {
        if (id->size() <= maximumIdentifierLength)
            message.id = *id;
        else
            platform::systemLog("A message of the page named no valid chat; its notification opens no chat",
                                platform::LogLevel::notice);
    }
    // Like "id": a cut token could name another notification.
    if (const std::string* instance = body["instance"].asString(); instance && instance->size() <= maximumIdentifierLength)
        message.instance = *instance;
    if (const std::string* chat = body["chat"].asString())
        message.chatName = cutName(*chat, maximumChatNameLength);
    return message;
}

}  // namespace parlivo
