#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/system/Expected.h"

namespace parlivo {

// A chat to open: the phone number (digits only, with the country code) and a text to put into
// the chat's editor, never sent (empty: none).
struct ChatLink {
    std::string phone;
    std::string text;
    bool operator==(const ChatLink&) const = default;
};

// The domain of a chat link or number that is refused; the code says which rule, the message is
// the text the user is shown.
inline constexpr const char* ChatLinkErrorDomain = "parlivo.ChatLink";
enum class ChatLinkError : long {
    notAChatLink = 1,    // another scheme, host or path
    otherContent = 2,    // a parameter, a fragment, a user or port beyond the number and the text
    notANumber = 3,      // the number is none, or not in international form
    textTooLong = 4,     // more than maxTextCharacters
    controlCharacters = 5,
    malformed = 6,       // bad escapes, text that is no UTF-8, a link past maxLinkBytes
};

namespace chatlink {

// The longest text a link may put into the editor, in characters after decoding.
inline constexpr std::size_t maxTextCharacters = 4096;
// The longest link read at all (a text of maxTextCharacters, each character percent-encoded).
inline constexpr std::size_t maxLinkBytes = 64 * 1024;
// E.164: a number has at most 15 digits, country code included; fewer than 6 make none.
inline constexpr std::size_t minDigits = 6;
inline constexpr std::size_t maxDigits = 15;

// Whether `url` is meant as a chat link, rightly or not: the "whatsapp" scheme, or an https
// address on wa.me or api.whatsapp.com. Such a URL is the chat links' to accept or refuse.
bool looksLikeChatLink(std::string_view url);

// The chat a link names, or why it is refused. Three forms, everything else refused:
//   whatsapp://send?phone=NUMBER&text=TEXT
//   https://wa.me/NUMBER?text=TEXT
//   https://api.whatsapp.com/send?phone=NUMBER&text=TEXT
// The text is optional; each parameter at most once, and no other parameter, fragment, user or
// port. The text is percent-decoded ("+" is a blank, as forms write it), UTF-8, at most
// maxTextCharacters, without control characters other than line breaks (CR LF and CR become
// LF).
platform::Expected<ChatLink> parse(std::string_view url);

// The number a person typed or pasted, as the digits of its international form: "+", blanks,
// dashes, dots and brackets are left out, a leading "00" is the international prefix. A number
// that starts with a single 0 (a national number), has letters, or fewer than minDigits or more
// than maxDigits digits is refused.
platform::Expected<std::string> phoneNumber(std::string_view typed);

// The address that opens `link` in the web client, from the configuration's template: "{phone}"
// becomes the number, "{text}" the text percent-encoded (every byte but RFC 3986's unreserved
// ones).
std::string address(std::string_view addressTemplate, const ChatLink& link);

// Every byte but RFC 3986's unreserved characters as %XX.
std::string percentEncoded(std::string_view text);

}  // namespace chatlink

}  // namespace parlivo
