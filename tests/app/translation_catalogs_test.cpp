// Every catalog of po/ translates every message of the template the build made from the sources
// (build/po/parlivo-for-whatsapp.pot), none of them fuzzy or empty, every plural form the
// language has, and each translation keeps the source's placeholders: "%@" and "%N$@" (the values
// localizedFormat fills in, in turn or by number), printf's "%s" / "%1$d", "{}" / "{0}", and the
// program's name placeholder of the menu titles. A text newly marked in the sources without its
// translations fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One PO entry. `context` stays empty without msgctxt, `plural` is set only by msgid_plural,
// `fuzzy` comes from a "#," flag line seen before the entry began, and `line` is the 1-based
// number of the line that began it.
struct Message {
    std::string context;
    std::string id;
    std::optional<std::string> plural;
    std::vector<std::string> translations;  // msgstr, or msgstr[0], msgstr[1], ...
    bool fuzzy = false;
    int line = 0;
};

// `header` holds the fields of the entry with empty msgid and empty context, split at the first
// colon of each line of its first translation. That entry is kept out of `messages`.
struct Catalog {
    std::map<std::string, std::string> header;
    std::vector<Message> messages;
    std::vector<std::string> errors;  // syntax the parser could not read
};

// Joins context and id around a byte that the checked texts do not use, so the same id under two
// contexts, or under none, gives distinct keys: context "a" with id "b" gives "a\x04b", while no
// context gives "\x04b".
std::string keyOf(const Message& message) { return message.context + '\x04' + message.id; }

// A quoted PO string's contents with C escapes undone; nullopt when it is not one.
std::optional<std::string> unquote(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash just before the closing quote would escape that quote. For the text "a\"
        // (four characters) the backslash is at index 2, i becomes 3, and 3+1 > 3, so the result
        // is nullopt.
        if (++i + 1 > text.size() - 1) return std::nullopt;
        switch (text[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

// Reads the PO format as msgfmt writes and reads it: comments, flags, msgctxt, msgid,
// msgid_plural, msgstr or msgstr[N], each string continued on the following lines. Obsolete
// messages (#~) are skipped.
Catalog parsePO(std::istream& in) {
    Catalog catalog;
    std::vector<Message> all;
    Message current;
    // `started` means `current` holds an entry begun by msgctxt or msgid. `fuzzyNext` carries a
    // fuzzy flag to the next entry that begins. `continuing` is the string that a following
    // quoted-only line appends to.
    bool started = false, fuzzyNext = false;
    std::string* continuing = nullptr;
    // Stores the open entry, if any, and clears `continuing`, so a stray quoted line after a
    // comment is reported rather than appended.
    const auto finish = [&] {
        if (started) all.push_back(std::move(current));
        current = {};
        started = false;
        continuing = nullptr;
    };
    int number = 0;
    // Group 1 is the keyword, group 2 the index of msgstr[N], and group 3 the quoted string, which
    // runs to the end of the line.
    const std::regex keyword(R"(^(msgctxt|msgid|msgid_plural|msgstr|msgstr\[(\d+)\])\s+(".*")\s*$)");
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Obsolete lines are dropped before the general '#' branch so they neither close the open
        // entry nor turn up as syntax errors.
        if (line.starts_with("#~")) continue;
        // A flag or comment line after an entry's msgstr closes that entry, so flags written above
        // the next msgid belong to the next entry. fuzzyNext is set after the close for that
        // reason.
        if (line.starts_with("#,")) {
            if (started && !current.translations.empty()) finish();
            if (line.find("fuzzy") != std::string::npos) fuzzyNext = true;
            continue;
        }
        if (line.starts_with('#')) {
            if (started && !current.translations.empty()) finish();
            continue;
        }
        std::smatch match;
        if (line.starts_with('"')) {
            auto text = unquote(line);
            if (!continuing || !text) {
                catalog.errors.push_back("line " + std::to_string(number) + ": a string out of place");
                continue;
            }
            *continuing += *text;
            continue;
        }
        if (!std::regex_match(line, match, keyword)) {
            catalog.errors.push_back("line " + std::to_string(number) + ": not PO syntax: " + line);
            continue;
        }
        auto text = unquote(match[3].str());
        if (!text) {
            catalog.errors.push_back("line " + std::to_string(number) + ": a bad string");
            continue;
        }
        const std::string word = match[1].str();
        // An entry begins at msgctxt, or at msgid when none is open or the open one already has
        // translations. With `msgctxt "a"` then `msgid "b"`, the msgid finds an open entry with no
        // translations and joins it.
        if (word == "msgctxt" || (word == "msgid" && (!started || !current.translations.empty()))) {
            if (started && (word == "msgctxt" || !current.translations.empty())) finish();
            if (!started) {
                started = true;
                current.line = number;
                current.fuzzy = std::exchange(fuzzyNext, false);
            }
        }
        if (word == "msgctxt") continuing = &(current.context = *text);
        else if (word == "msgid") continuing = &(current.id = *text);
        else if (word == "msgid_plural") continuing = &current.plural.emplace(*text);
        else {
            // A plain msgstr counts as index 0. Each msgstr[N] must arrive with N equal to the
            // forms read so far: a msgstr[1] first is reported, but still stored as the first
            // form.
            const size_t index = match[2].matched ? std::stoul(match[2].str()) : 0;
            if (index != current.translations.size())
                catalog.errors.push_back("line " + std::to_string(number) + ": plural forms out of order");
            current.translations.push_back(*text);
            continuing = &current.translations.back();
        }
    }
    // The end of input closes the last entry, which has no blank line or comment after it.
    finish();
    // An entry with empty id and context is the header. It is split into fields instead of being
    // checked as a message.
    for (auto& message : all) {
        if (message.id.empty() && message.context.empty()) {
            std::istringstream fields(message.translations.empty() ? "" : message.translations.front());
            for (std::string field; std::getline(fields, field);)
                if (auto colon = field.find(':'); colon != std::string::npos) {
                    const size_t value = field.find_first_not_of(' ', colon + 1);
                    catalog.header[field.substr(0, colon)] = value == std::string::npos ? "" : field.substr(value);
                }
        } else {
            catalog.messages.push_back(std::move(message));
        }
    }
    return catalog;
}

Catalog parsePO(const std::string& text) {
    std::istringstream in(text);
    return parsePO(in);
}

// The placeholders of a text, each with the number of the value it takes: "%@" and "%s" take the
// next one in turn, "%2$@" the second; "{}" the next, "{1}" the second (counted from 0, so +1);
// "%%" is a percent sign. The program's name placeholder of the menu titles counts as one too.
std::multiset<std::string> placeholders(const std::string& text) {
    std::multiset<std::string> found;
    // Both counters start at 1, so "%@" and "%1$@" give the same key, "%1$s", and a translation
    // may switch between the two styles.
    int nextPrintf = 1, nextBrace = 1;
    // Alternatives, tried in order at each position: "%%"; a printf conversion with an optional
    // "N$" position (group 1), whose length modifier is dropped so "%ld" and "%d" both give
    // "%1$d", and a conversion letter (group 2); braces with optional digits (group 3); and the
    // program name.
    static const std::regex pattern(
        R"(%%|%(\d+\$)?[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|j|z|t|L)?([@diouxXeEfgGcsp])|\{(\d*)\}|Ambrel for WhatsApp)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        if (match.str() == "%%") continue;
        if (match.str() == "Ambrel for WhatsApp") {
            found.insert("the program's name");
        } else if (match[2].matched) {
            // std::stoi reads "2$" as 2. A positional one does not advance the counter, so "%2$@
            // %@" gives "%2$s" and "%1$s".
            const int index = match[1].matched ? std::stoi(match[1].str()) : nextPrintf++;
            // The values are strings whichever way they are written: %@ and %s read the same.
            std::string conversion = match[2].str();
            if (conversion == "@") conversion = "s";
            found.insert("%" + std::to_string(index) + "$" + conversion);
        } else {
            // An empty pair takes the next number and a numbered pair takes its number plus one:
            // "{} of {1}" gives {1} and {2}.
            const int index = match[3].length() ? std::stoi(match[3].str()) + 1 : nextBrace++;
            found.insert("{" + std::to_string(index) + "}");
        }
    }
    return found;
}

// The multiset's sorted order, separated by spaces, or "none" when empty. The expected texts in
// TheCheckFindsEachKindOfFault are written in this form.
std::string joined(const std::multiset<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : " ") + item;
    return text.empty() ? "none" : text;
}

// The first 60 bytes of the id, with newlines as spaces and an ellipsis when cut, keeping each
// problem on one line.
std::string shown(const Message& message) {
    std::string text = message.id.substr(0, 60);
    std::replace(text.begin(), text.end(), '\n', ' ');
    return "\"" + text + (message.id.size() > 60 ? "…" : "") + "\"";
}

// What is wrong with `catalog` against the template: each problem as a line naming the message.
std::vector<std::string> problems(const Catalog& pot, const Catalog& catalog, int pluralForms) {
    std::vector<std::string> found;
    for (const auto& error : catalog.errors) found.push_back("syntax: " + error);
    std::map<std::string, const Message*> translated;
    // Keyed by context and id. If a catalog repeats a key, the last entry wins.
    for (const auto& message : catalog.messages) translated[keyOf(message)] = &message;
    for (const auto& source : pot.messages) {
        auto it = translated.find(keyOf(source));
        if (it == translated.end()) {
            found.push_back("missing: " + shown(source));
            continue;
        }
        const Message& message = *it->second;
        if (message.fuzzy) found.push_back("fuzzy: " + shown(source));
        // When the plural sources differ, the forms cannot be matched, so the rest of the
        // message's checks are skipped.
        if (source.plural.has_value() != message.plural.has_value() ||
            (source.plural && *source.plural != *message.plural)) {
            found.push_back("plural source differs: " + shown(source));
            continue;
        }
        // A plural message needs the language's number of forms, and any other message needs
        // exactly one: with Arabic's 6, every plural message needs msgstr[0] to msgstr[5].
        const size_t forms = source.plural ? size_t(pluralForms) : 1;
        if (message.translations.size() != forms) {
            found.push_back("has " + std::to_string(message.translations.size()) + " forms, not " +
                            std::to_string(forms) + ": " + shown(source));
            continue;
        }
        // Every form is compared with the placeholders of msgid_plural, so even form 0, the
        // singular, must keep the count. Comparing multisets ignores order but counts repeats.
        const auto wanted = placeholders(source.plural ? *source.plural : source.id);
        for (size_t form = 0; form < forms; ++form) {
            const std::string& text = message.translations[form];
            const std::string which = forms > 1 ? " (form " + std::to_string(form) + ")" : "";
            if (text.empty()) {
                found.push_back("untranslated" + which + ": " + shown(source));
                continue;
            }
            if (auto have = placeholders(text); have != wanted)
                found.push_back("placeholders" + which + " " + joined(have) + ", source " + joined(wanted) + ": " +
                                shown(source));
        }
    }
    // The reverse check reports catalog entries whose key the template no longer has.
    std::set<std::string> current;
    for (const auto& source : pot.messages) current.insert(keyOf(source));
    for (const auto& message : catalog.messages)
        if (!current.contains(keyOf(message)))
            found.push_back("no longer in the sources (run the parlivo-update-po target): " + shown(message));
    return found;
}

// nplurals of a Plural-Forms header; 0 when it has none.
int pluralCount(const Catalog& catalog) {
    auto header = catalog.header.find("Plural-Forms");
    if (header == catalog.header.end()) return 0;
    std::smatch match;
    static const std::regex count(R"(nplurals\s*=\s*(\d+))");
    // "nplurals=2; plural=(n != 1);" gives 2.
    return std::regex_search(header->second, match, count) ? std::stoi(match[1].str()) : 0;
}

// A file that can't be opened is recorded as a failure, but parsing the failed stream still
// returns an empty catalog, so every template message is then reported as missing too.
Catalog load(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    return parsePO(in);
}

// The template is read once, at first use, and shared by later calls.
const Catalog& freshTemplate() {
    static const Catalog pot = load(PARLIVO_BUILD_DIR "/po/parlivo-for-whatsapp.pot");
    return pot;
}

// One language code per line of LINGUAS, skipping blank and '#' lines. A missing file gives an
// empty list, which the expected-set check then fails.
std::vector<std::string> shippedLanguages() {
    std::ifstream in(PARLIVO_SOURCE_DIR "/po/LINGUAS");
    std::vector<std::string> languages;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.front() != '#') languages.push_back(line);
    return languages;
}

// After the header there are four messages: one with "%@", one with positions, one plural, and one
// with the program's name.
const std::string kTemplate = R"(msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"

msgid "Quit %@"
msgstr ""

msgid "%1$@: unknown option \"%2$@\""
msgstr ""

#. Translators: a comment
msgid "%@ file is too large to send."
msgid_plural "%@ files are too large to send."
msgstr[0] ""
msgstr[1] ""

msgid "Hide Ambrel for WhatsApp"
msgstr ""
)";

// A German catalog of that template; each case below changes one thing of it.
const std::string kGood = R"(msgid ""
msgstr ""
"Plural-Forms: nplurals=2; plural=(n != 1);\n"

msgid "Quit %@"
msgstr "%@ beenden"

msgid "%1$@: unknown option \"%2$@\""
msgstr "%1$@: unbekannte "
"Option „%2$@“"

msgid "%@ file is too large to send."
msgid_plural "%@ files are too large to send."
msgstr[0] "%@ Datei ist zu groß."
msgstr[1] "%@ Dateien sind zu groß."

msgid "Hide Ambrel for WhatsApp"
msgstr "Ambrel for WhatsApp verbergen"

#~ msgid "Gone"
#~ msgstr "Weg"
)";

// Only the first occurrence is replaced. Text that isn't found is a failure, and the input comes
// back unchanged, so a mistyped case can't pass by testing the sound catalog.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(TranslationCatalogs, TheCheckFindsEachKindOfFault) {
    const Catalog pot = parsePO(kTemplate);
    ASSERT_EQ(pot.messages.size(), 4u);
    ASSERT_TRUE(pot.errors.empty());
    EXPECT_EQ(problems(pot, parsePO(kGood), 2), std::vector<std::string>{}) << "the sound catalog passes";

    struct Case {
        const char* what;
        std::string catalog;
        // Each case must produce some problem starting with this text, though not necessarily the
        // first one or the only one.
        const char* expected;  // the start of the one problem reported
    };
    // For "positions swapped", the source gives {%1$s, %2$s} but the translation gives {%1$s,
    // %1$s}, so the multisets differ. In "broken syntax" the msgstr loses its quotes and no longer
    // matches the keyword pattern.
    const Case cases[] = {
        {"a message left out", replaced(kGood, "msgid \"Quit %@\"\nmsgstr \"%@ beenden\"\n", ""), "missing: \"Quit %@\""},
        {"an empty translation", replaced(kGood, "\"%@ beenden\"", "\"\""), "untranslated: \"Quit %@\""},
        {"a fuzzy one", replaced(kGood, "msgid \"Quit %@\"", "#, fuzzy\nmsgid \"Quit %@\""), "fuzzy: \"Quit %@\""},
        {"a placeholder lost", replaced(kGood, "\"%@ beenden\"", "\"Beenden\""), "placeholders none, source %1$s"},
        {"a placeholder added", replaced(kGood, "\"%@ beenden\"", "\"%@ beenden %@\""),
         "placeholders %1$s %2$s, source %1$s"},
        {"printf's conversion in place of the value", replaced(kGood, "\"%@ beenden\"", "\"%d beenden\""),
         "placeholders %1$d, source %1$s"},
        {"positions swapped", replaced(kGood, "Option „%2$@“", "Option „%1$@“"),
         "placeholders %1$s %1$s, source %1$s %2$s"},
        {"a plural form empty", replaced(kGood, "\"%@ Dateien sind zu groß.\"", "\"\""), "untranslated (form 1)"},
        {"a plural form without its count", replaced(kGood, "\"%@ Dateien sind zu groß.\"", "\"Dateien sind zu groß.\""),
         "placeholders (form 1) none"},
        {"a plural form short", replaced(kGood, "msgstr[1] \"%@ Dateien sind zu groß.\"\n", ""), "has 1 forms, not 2"},
        {"the name placeholder translated", replaced(kGood, "\"Ambrel for WhatsApp verbergen\"", "\"Ambrel verbergen\""),
         "placeholders none, source the program's name"},
        {"a message the sources no longer have", kGood + "\nmsgid \"Old\"\nmsgstr \"Alt\"\n", "no longer in the sources"},
        {"broken syntax", replaced(kGood, "msgstr \"%@ beenden\"", "msgstr %@ beenden"), "syntax: line"},
    };
    for (const auto& test : cases) {
        const auto found = problems(pot, parsePO(test.catalog), 2);
        ASSERT_FALSE(found.empty()) << test.what << ": not found";
        EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const auto& p) { return p.starts_with(test.expected); }))
            << test.what << ": reported " << found.front();
    }
    // Reordered by position, which the values allow: "%2$@ … %1$@" for "%@ … %@".
    const Catalog reorder = parsePO("msgid \"%@ of %@\"\nmsgstr \"\"\n");
    // Both forms give {%1$s, %2$s}, so a reordered translation passes, while using %2$@ twice
    // gives {%2$s, %2$s} and fails.
    EXPECT_TRUE(problems(reorder, parsePO("msgid \"%@ of %@\"\nmsgstr \"%2$@ von %1$@\"\n"), 2).empty());
    EXPECT_FALSE(problems(reorder, parsePO("msgid \"%@ of %@\"\nmsgstr \"%2$@ von %2$@\"\n"), 2).empty());
    // "{}" gives {1}, "{1}" gives {2} and "{0}" gives {1}. The "%%" is matched whole, so "100%%"
    // adds nothing.
    EXPECT_EQ(placeholders("{} of {1}, 100%% {0}"), (std::multiset<std::string>{"{1}", "{2}", "{1}"}));
}

TEST(TranslationCatalogs, EveryShippedCatalogTranslatesTheWholeTemplate) {
    const Catalog& pot = freshTemplate();
    ASSERT_TRUE(pot.errors.empty()) << pot.errors.front();
    // An almost empty template would let every catalog pass, since then nothing could be missing.
    ASSERT_GT(pot.messages.size(), 200u) << "the template the build made is nearly empty";
    // Each language's number of plural forms, as its Plural-Forms header must say.
    const std::map<std::string, int> forms{{"ar", 6}, {"de", 2}, {"es", 2}, {"fr", 2}, {"hi", 2}, {"pt_BR", 2}};
    const auto languages = shippedLanguages();
    EXPECT_EQ(std::set<std::string>(languages.begin(), languages.end()),
              (std::set<std::string>{"ar", "de", "es", "fr", "hi", "pt_BR"}));
    for (const auto& language : languages) {
        SCOPED_TRACE(language);
        const Catalog catalog = load(PARLIVO_SOURCE_DIR "/po/" + language + ".po");
        // The Language header must equal the file's code, and an absent field counts as empty.
        EXPECT_EQ(catalog.header.count("Language") ? catalog.header.at("Language") : "", language);
        EXPECT_NE((catalog.header.count("Content-Type") ? catalog.header.at("Content-Type") : "").find("charset=UTF-8"),
                  std::string::npos);
        ASSERT_TRUE(forms.contains(language)) << "a language without its plural rule here";
        ASSERT_EQ(pluralCount(catalog), forms.at(language)) << "Plural-Forms";
        const auto found = problems(pot, catalog, forms.at(language));
        // Each problem is reported separately, so a run lists every fault of every catalog instead
        // of stopping at the first.
        for (const auto& problem : found) ADD_FAILURE() << language << ".po: " << problem;
    }
}
