#pragma once

#include <string>
#include <vector>

namespace platform {

// One spelling dictionary of the system, as WebKit's spell checker (enchant) finds it: its tag
// ("en_US", "de_DE") and the checker that provides it ("hunspell").
struct SpellingDictionary {
    std::string tag;
    std::string provider;
    bool operator==(const SpellingDictionary&) const = default;
};

// The dictionaries installed for this user (the system's folders and the user's own), one per
// tag, sorted by tag. Reads the folders of every checker enchant has: call it when the list is
// shown, not at start, and not on a hot path. Any thread.
std::vector<SpellingDictionary> installedSpellingDictionaries();

// The name a person reads for a dictionary's tag: "English (US)" for "en_US", the language in
// the user's own language where the machine has its translation (iso-codes, through GStreamer's
// tag library); the tag itself for a language it does not know. Any thread.
std::string spellingLanguageName(const std::string& tag);

// The Debian package that holds the hunspell dictionary for `tag` ("hunspell-de-de" for "de_DE",
// "hunspell-fr" for "fr_BE"), or "hunspell-en-us" when the language has none we know of.
std::string spellingDictionaryPackage(const std::string& tag);

}  // namespace platform
