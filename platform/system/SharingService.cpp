/*
 * Offers an email-compose sharing service built on the desktop's "mailto" handler. named() returns
 * a service only for the compose-email name, and only when a default mailto handler exists.
 * perform() joins the items into one body, builds a mailto URI from the recipients, subject and
 * body, and opens it through Workspace. canPerform() gates perform() on there being both items and
 * recipients.
 */
#include "platform/system/SharingService.h"

#include <gio/gio.h>

#include "platform/foundation/Log.h"
#include "platform/system/Workspace.h"

namespace platform {
namespace {

// Everything but RFC 3986's unreserved characters is encoded; line breaks become CRLF, as
// RFC 6068 asks for bodies.
std::string percentEncode(std::string_view text, bool keepAt) {
    // Each byte is written as '%' and two hex digits, one per nibble: the byte 0x2F uses hex[2]
    // and hex[15] and becomes "%2F".
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || (keepAt && c == '@');
        if (unreserved) {
            out += char(c);
        } else if (c == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += "%0D%0A";
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

GAppInfo* mailHandler() {
    return g_app_info_get_default_for_uri_scheme("mailto");
}

}  // namespace

std::unique_ptr<SharingService> SharingService::named(std::string_view name) {
    if (name != composeEmail) return nullptr;
    GAppInfo* handler = mailHandler();
    // The handler is only checked for existence; the reference that the lookup returned is
    // released at once.
    if (!handler) return nullptr;
    g_object_unref(handler);
    return std::unique_ptr<SharingService>(new SharingService());
}

bool SharingService::canPerform(const std::vector<std::string>& items) const {
    return !items.empty() && !recipients_.empty();
}

std::string SharingService::mailtoURI(const std::string& body) const {
    std::string uri = "mailto:";
    for (size_t i = 0; i < recipients_.size(); ++i) {
        if (i) uri += ',';
        // The '@' is kept readable in addresses. The separating comma is added outside the
        // encoding, so a comma inside an address is encoded and cannot split it.
        uri += percentEncode(recipients_[i], true);
    }
    uri += "?subject=" + percentEncode(subject_, false);
    uri += "&body=" + percentEncode(body, false);
    return uri;
}

bool SharingService::perform(const std::vector<std::string>& items) {
    if (!canPerform(items)) return false;
    std::string body;
    // The items are joined with no separator between them.
    for (const auto& item : items) body += item;
    // The desktop's handler for "mailto" gets the message, started the one way the platform
    // opens addresses.
    auto launched = Workspace::openURL(mailtoURI(body));
    if (!launched) {
        systemLog("Cannot start the mail program: " + launched.error().message, LogLevel::warning);
        return false;
    }
    return true;
}

}  // namespace platform
