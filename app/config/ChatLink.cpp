/*
 * Turns a chat link into a ChatLink, or refuses it, and turns a ChatLink back into a web client
 * address. parse splits the URL by hand into scheme, authority, path, query and fragment, picks
 * one of three accepted forms, collects the allowed parameters with parameters, and
 * percent-decodes them with decoded. It then hands the number to phoneNumber and the text to
 * checkedText. Every refusal goes through refuse, so each one carries ChatLinkErrorDomain, a
 * ChatLinkError code and a localized message. address and percentEncoded go the other way, filling
 * a configured template with a parsed link.
 */
#include "app/config/ChatLink.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <glib.h>

#include "platform/foundation/Localized.h"
#include "platform/foundation/URL.h"

namespace parlivo::chatlink {

namespace {

// The one place a refusal is built: the code is cast to long because the platform's failures carry
// a plain long code.
platform::Failure refuse(ChatLinkError code, std::string message) {
    return platform::failure(ChatLinkErrorDomain, static_cast<long>(code), std::move(message));
}

platform::Failure notAChatLink() {
    return refuse(ChatLinkError::notAChatLink,
                  platform::localized("CHAT_LINK_NOT_A_CHAT_LINK",
                                      "This link does not open a chat. Chat links start with whatsapp://send, "
                                      "https://wa.me/ or https://api.whatsapp.com/send."));
}

platform::Failure otherContent() {
    return refuse(ChatLinkError::otherContent,
                  platform::localized("CHAT_LINK_OTHER_CONTENT",
                                      "The link carries more than a phone number and a text, so it was not "
                                      "opened."));
}

platform::Failure malformed() {
    return refuse(ChatLinkError::malformed,
                  platform::localized("CHAT_LINK_MALFORMED", "The link is damaged, so it was not opened."));
}

// ASCII only: bytes outside A–Z, UTF-8 lead and continuation bytes included, pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the sizes first, so std::equal never reads past the end of b.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// -1 marks a byte that is not a hexadecimal digit; decoded refuses the whole text for it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded, "+" a blank; none for a broken escape.
std::optional<std::string> decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Example: "a%20b+c" decodes to "a b c". A "%" with fewer than two bytes after it, as in
        // "%4", gives none.
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The text as the editor takes it, or why not.
platform::Failure controlCharacters() {
    return refuse(ChatLinkError::controlCharacters,
                  platform::localized("CHAT_LINK_CONTROL_CHARACTERS",
                                      "The link's text holds control characters, so it was not opened."));
}

platform::Expected<std::string> checkedText(std::string text) {
    // NUL and the other C0 controls before anything else: UTF-8 validation would take a NUL for
    // broken text.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') || c == 0x7f) return controlCharacters();
    // Runs after the byte loop above, so a text refused here holds no C0 controls, only bytes that
    // do not form UTF-8.
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return malformed();
    std::string out;
    out.reserve(text.size());
    std::size_t characters = 0;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        // Counts characters, not bytes, after decoding. A CR LF pair counts once, because the LF
        // is skipped below before the next step.
        if (++characters > maxTextCharacters)
            return refuse(ChatLinkError::textTooLong,
                          platform::localizedFormat(platform::localized("CHAT_LINK_TEXT_TOO_LONG",
                                                                        "The link's text is longer than %@ "
                                                                        "characters, so it was not opened."),
                                                    {std::to_string(maxTextCharacters)}));
        // Example: "a\r\nb\rc" becomes "a\nb\nc".
        if (c == '\r') {
            // CR LF and a lone CR are one line break each.
            if (p + 1 < text.data() + text.size() && p[1] == '\n') ++p;
            out += '\n';
            continue;
        }
        // Also refuses the C1 controls U+0080–U+009F, which the byte loop could not see because in
        // UTF-8 they take two bytes.
        if ((c < 0x20 && c != '\n') || (c >= 0x7f && c <= 0x9f)) return controlCharacters();
        out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    }
    return out;
}

struct Parameter {
    std::string_view name;
    std::string_view value;
};

// The query's parameters, each of them one of `allowed` and none twice; none when it holds any
// other (an empty one, a name without "=" included).
std::optional<std::vector<Parameter>> parameters(std::string_view query, std::initializer_list<std::string_view> allowed) {
    std::vector<Parameter> found;
    if (query.empty()) return found;
    // The loop runs while start equals the size, so a trailing "&" yields an empty pair with no
    // "=" and is refused. Example: "phone=1&" gives none. An empty query gives an empty list, not
    // none.
    for (std::size_t start = 0; start <= query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view pair = query.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        Parameter parameter{pair.substr(0, equals), pair.substr(equals + 1)};
        // Names are compared as written and are not decoded, so "%70hone" is not "phone" and is
        // refused.
        if (std::find(allowed.begin(), allowed.end(), parameter.name) == allowed.end()) return std::nullopt;
        for (const auto& earlier : found)
            if (earlier.name == parameter.name) return std::nullopt;
        found.push_back(parameter);
        start = end + 1;
    }
    return found;
}

}  // namespace

bool looksLikeChatLink(std::string_view url) {
    const auto scheme = platform::urlScheme(url);
    if (!scheme) return false;
    if (equalsIgnoringCase(*scheme, "whatsapp")) return true;
    if (!equalsIgnoringCase(*scheme, "https") && !equalsIgnoringCase(*scheme, "http")) return false;
    // Skips the scheme and the one character after it (its colon); the rest must start with "//".
    std::string_view rest = url.substr(scheme->size() + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    std::string_view host = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    // Without a user ("name@") and a port: the host itself.
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    host = host.substr(0, host.find(':'));
    return equalsIgnoringCase(host, "wa.me") || equalsIgnoringCase(host, "api.whatsapp.com");
}

// The text is checked only after the number, so a link with both a bad number and a bad text is
// refused for the number.
platform::Expected<ChatLink> parse(std::string_view url) {
    // The length check comes first, so no other work is done on an oversized link.
    if (url.size() > maxLinkBytes) return malformed();
    const auto scheme = platform::urlScheme(url);
    if (!scheme) return notAChatLink();
    std::string_view rest = url.substr(scheme->size() + 1);
    if (rest.substr(0, 2) != "//") return notAChatLink();
    rest.remove_prefix(2);
    // A "?" after the "#" belongs to the fragment: the query is then empty, and the fragment
    // refuses the link below anyway.
    const std::size_t fragment = rest.find('#');
    const std::size_t question = rest.find('?');
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, authorityEnd);
    const std::string_view path =
        rest.substr(authorityEnd, std::min({question, fragment, rest.size()}) - authorityEnd);
    const std::string_view query =
        question == std::string_view::npos || (fragment != std::string_view::npos && fragment < question)
            ? std::string_view()
            : rest.substr(question + 1, std::min(fragment, rest.size()) - question - 1);

    enum class Form { app, short_, api } form;
    if (equalsIgnoringCase(*scheme, "whatsapp") && equalsIgnoringCase(authority, "send") && (path.empty() || path == "/")) {
        form = Form::app;
    } else if (equalsIgnoringCase(*scheme, "https") && equalsIgnoringCase(authority, "wa.me")) {
        form = Form::short_;
    } else if (equalsIgnoringCase(*scheme, "https") && equalsIgnoringCase(authority, "api.whatsapp.com") &&
               (path == "/send" || path == "/send/")) {
        form = Form::api;
    } else if (authority.find_first_of("@:") != std::string_view::npos && looksLikeChatLink(url)) {
        return otherContent();  // a user or a port on a host of ours
    } else {
        return notAChatLink();
    }
    // Any fragment, even an empty "#", refuses the link.
    if (fragment != std::string_view::npos) return otherContent();

    // The wa.me form carries its number in the path, so there a "phone" parameter counts as
    // another parameter.
    auto found = form == Form::short_ ? parameters(query, {"text"}) : parameters(query, {"phone", "text"});
    if (!found) return otherContent();
    std::optional<std::string> phone, text;
    if (form == Form::short_) {
        // Drops the path's leading "/". Example: "/491701234567" gives "491701234567". A path
        // without a slash gives "", which phoneNumber refuses.
        const std::string_view number = path.substr(path.empty() ? 0 : 1);
        if (number.find('/') != std::string_view::npos) return otherContent();
        // A broken escape in the path leaves phone empty, so the link is refused as naming no
        // number.
        phone = decoded(number);
    }
    for (const auto& parameter : *found) {
        auto value = decoded(parameter.value);
        if (!value) return malformed();
        (parameter.name == "phone" ? phone : text) = std::move(value);
    }
    // Reached when no number is given: a whatsapp or api link without a "phone" parameter.
    if (!phone) return refuse(ChatLinkError::notANumber,
                              platform::localized("CHAT_LINK_NO_NUMBER", "The link names no phone number."));
    auto digits = phoneNumber(*phone);
    if (!digits) return platform::failure(digits.error());
    ChatLink link{std::move(*digits), {}};
    if (text) {
        auto checked = checkedText(std::move(*text));
        if (!checked) return platform::failure(checked.error());
        link.text = std::move(*checked);
    }
    return link;
}

// Example: "0049 (170) 123-4567" collects "00491701234567", the "00" is dropped, and
// "491701234567" (12 digits) is returned.
platform::Expected<std::string> phoneNumber(std::string_view typed) {
    auto notANumber = [] {
        return refuse(ChatLinkError::notANumber,
                      platform::localized("CHAT_LINK_NOT_A_NUMBER",
                                          "That is not a phone number. Write it in international form, with the "
                                          "country code, for example +49 170 1234567."));
    };
    std::string digits;
    bool plus = false;
    for (const char c : typed) {
        if (c >= '0' && c <= '9') {
            // Tests before appending, so up to maxDigits + 3 digits are collected. That leaves
            // room for "00" plus a full number, and still stops overlong input early.
            if (digits.size() > maxDigits + 2) return notANumber();
            digits += c;
        } else if (c == '+' && digits.empty() && !plus) {
            plus = true;
        } else if (c == ' ' || c == '-' || c == '(' || c == ')' || c == '.' || c == '\t') {
            continue;
        } else {
            return notANumber();
        }
    }
    // "0049..." is "+49...": the international prefix. A lone leading 0 is a national number,
    // which needs its country code.
    if (!plus && digits.compare(0, 2, "00") == 0) digits.erase(0, 2);
    // A lone leading 0 survives the "00" strip and is refused here. So is "+0…", because the plus
    // does not strip anything.
    if (digits.empty() || digits[0] == '0' || digits.size() < minDigits || digits.size() > maxDigits) return notANumber();
    return digits;
}

// Upper-case hex, one escape per byte. Example: "é" (bytes C3 A9) gives "%C3%A9", and a blank
// gives "%20", never "+".
std::string percentEncoded(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

// Example: with the template "…/send?phone={phone}&text={text}" and the text "hi there", the
// result ends in "&text=hi%20there". Every placeholder is replaced wherever it appears, and other
// braces are copied as they stand.
std::string address(std::string_view addressTemplate, const ChatLink& link) {
    std::string out;
    for (std::size_t i = 0; i < addressTemplate.size();) {
        if (addressTemplate.substr(i, 7) == "{phone}") {
            out += percentEncoded(link.phone);
            i += 7;
        } else if (addressTemplate.substr(i, 6) == "{text}") {
            out += percentEncoded(link.text);
            i += 6;
        } else {
            out += addressTemplate[i++];
        }
    }
    return out;
}

}  // namespace parlivo::chatlink
