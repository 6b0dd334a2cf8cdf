/*
 * Lists the spelling dictionaries enchant can load, turns a dictionary tag into a readable
 * language name, and maps a tag to the Debian hunspell package that holds it. The three functions
 * share no state; the listing opens and frees a broker of its own on every call.
 */
#include "platform/web/SpellingDictionaries.h"

#include <algorithm>
#include <array>
#include <string_view>

#include <enchant.h>
#include <gst/tag/tag.h>

namespace platform {

std::vector<SpellingDictionary> installedSpellingDictionaries() {
    std::vector<SpellingDictionary> found;
    // A broker of its own: enchant's brokers share nothing, so this may run on any thread.
    EnchantBroker* broker = enchant_broker_init();
    // When enchant cannot start, the list comes back empty.
    if (!broker) return found;
    enchant_broker_list_dicts(
        broker,
        [](const char* tag, const char* providerName, const char*, const char*, void* data) {
            // Entries without a tag are skipped; a missing provider name becomes an empty string.
            if (!tag || !*tag) return;
            static_cast<std::vector<SpellingDictionary>*>(data)->push_back({tag, providerName ? providerName : ""});
        },
        &found);
    enchant_broker_free(broker);
    // Sorting puts equal tags side by side, which std::unique needs; as the sort is not stable,
    // which provider of a repeated tag stays is not fixed.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    found.erase(std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.tag == b.tag; }),
                found.end());
    return found;
}

std::string spellingLanguageName(const std::string& tag) {
    // The language is what precedes the first '_' or '-': "en_US" gives "en", with cut at 2.
    const auto cut = tag.find_first_of("_-");
    std::string language = tag.substr(0, cut);
    for (char& c : language) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Letters are lowered; any other character means no language code, so the tag is returned
        // as it is.
        if (c < 'a' || c > 'z') return tag;
    }
    if (language.size() < 2 || language.size() > 3) return tag;
    // The tag library's language table needs no started GStreamer (no plugin scan for a name).
    const gchar* name = gst_tag_get_language_name(language.c_str());
    if (!name || !*name) return tag;
    std::string shown(name);
    // "en_US" gives the name plus " (US)"; a trailing separator adds nothing.
    if (cut != std::string::npos && cut + 1 < tag.size()) shown += " (" + tag.substr(cut + 1) + ")";
    return shown;
}

std::string spellingDictionaryPackage(const std::string& tag) {
    // Debian's hunspell packages: some languages have one package a region, most one for all.
    static constexpr std::array regional = {"de_AT", "de_CH", "de_DE", "en_AU", "en_CA", "en_GB", "en_US",
                                            "en_ZA", "pt_BR", "pt_PT"};
    static constexpr std::array whole = {"af", "an", "ar", "be", "bg", "bn", "bo", "br", "bs", "ca", "cs", "da",
                                         "dz", "el", "es", "eu", "fr", "gd", "gl", "gu", "he", "hi", "hr", "hu",
                                         "id", "is", "it", "kk", "ko", "lo", "lt", "lv", "ml", "mn", "ne", "nl",
                                         "no", "oc", "pl", "ro", "ru", "si", "sk", "sl", "sr", "sv", "sw", "te",
                                         "th", "tr", "uk", "uz", "vi"};
    auto lower = [](std::string text) {
        // Lowers letters and turns '_' into '-': "de_AT" becomes "de-at".
        for (char& c : text) c = c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return text;
    };
    // Only '_' splits here, not '-'.
    const std::string language = tag.substr(0, tag.find('_'));
    if (std::find(regional.begin(), regional.end(), std::string_view(tag)) != regional.end()) return "hunspell-" + lower(tag);
    // A region not listed falls back to its language's main package: "de_LU" gives
    // "hunspell-de-de".
    if (language == "de") return "hunspell-de-de";
    if (language == "en") return "hunspell-en-us";
    if (language == "pt") return "hunspell-pt-pt";
    if (std::find(whole.begin(), whole.end(), std::string_view(language)) != whole.end()) return "hunspell-" + language;
    return "hunspell-en-us";
}

}  // namespace platform
