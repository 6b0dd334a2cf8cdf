#include "platform/foundation/Translation.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"

#include <glib.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <libintl.h>
#include <optional>
#include <string_view>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Far more than a catalog of this program's few hundred messages in any language.
constexpr std::uintmax_t kMaxCatalogBytes = 16 * 1024 * 1024;

// Why `bytes` is no GNU message catalog that glibc may read safely; nothing when it is one. glibc
// trusts the offsets and lengths of a catalog it loads, so a damaged one would have it read past
// the file's end: every table and every string must lie inside the file, each string ending in
// its NUL, and each entry of the hash table must name a string of the tables.
std::optional<std::string> catalogProblem(std::string_view bytes) {
    if (bytes.size() < 28) return "shorter than a catalog's header";
    std::uint32_t magic;
    std::memcpy(&magic, bytes.data(), 4);
    const bool swapped = magic == 0xde120495u;
    if (magic != 0x950412deu && !swapped) return "not a message catalog (wrong magic number)";
    const auto word = [&](std::uint64_t at) -> std::uint64_t {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + at, 4);
        return swapped ? GUINT32_SWAP_LE_BE(value) : value;
    };
    if ((word(4) >> 16) != 0) return "a catalog format revision this program does not read";
    const std::uint64_t size = bytes.size(), count = word(8), originals = word(12), translations = word(16),
                        hashSize = word(20), hashAt = word(24);
    for (std::uint64_t table : {originals, translations}) {
        if (table % 4 != 0 || table + count * 8 > size) return "a string table lies outside the file";
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t length = word(table + i * 8), at = word(table + i * 8 + 4);
            if (at + length >= size || bytes[at + length] != '\0') return "a string lies outside the file";
        }
    }
    if (hashSize != 0) {
        if (hashAt % 4 != 0 || hashAt + hashSize * 4 > size) return "the hash table lies outside the file";
        for (std::uint64_t i = 0; i < hashSize; ++i)
            if (word(hashAt + i * 4) > count) return "the hash table names a string that is not there";
    }
    return std::nullopt;
}

// The first damaged catalog among those the user's languages may load, with what is wrong.
std::optional<std::string> damagedCatalog(const fs::path& localeFolder) {
    for (const gchar* const* names = g_get_language_names(); names && *names; ++names) {
        const std::string language = *names;
        if (language == "C" || language == "POSIX" || language.find('/') != std::string::npos) continue;
        const fs::path catalog = localeFolder / language / "LC_MESSAGES" / (std::string(kTextDomain) + ".mo");
        std::error_code error;
        if (!fs::exists(catalog, error)) continue;
        auto bytes = FileManager::contentsAtPath(catalog, kMaxCatalogBytes);
        if (!bytes) return catalog.string() + ": " + bytes.error().message;
        if (auto problem = catalogProblem(*bytes)) return catalog.string() + ": " + *problem;
    }
    return std::nullopt;
}

}  // namespace

void startTranslations(const fs::path& localeFolder) {
    std::setlocale(LC_ALL, "");
    // A damaged catalog is refused, not read: the domain is bound to a place without catalogs,
    // and the program shows its English texts.
    if (auto damaged = damagedCatalog(localeFolder)) {
        systemLog("Translation: the catalog " + *damaged + "; the texts stay English", LogLevel::warning);
        bindtextdomain(kTextDomain, "/dev/null");
    } else {
        bindtextdomain(kTextDomain, localeFolder.c_str());
    }
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
}

fs::path localeFolderFor(const fs::path& resourceFolder, const fs::path& executable) {
    std::error_code error;
    const fs::path beside = (resourceFolder / ".." / "locale").lexically_normal();
    if (fs::is_directory(beside, error) || executable.empty()) return beside;
    const fs::path bin = executable.parent_path();
    for (const fs::path& candidate : {bin / ".." / "share" / "locale", bin / ".." / ".." / "share" / "locale"})
        if (fs::is_directory(candidate, error)) return candidate.lexically_normal();
    return beside;
}

const char* translated(const char* english) {
    if (!english || !*english) return english;
    return dgettext(kTextDomain, english);
}

std::string translated(const std::string& english) {
    return translated(english.c_str());
}

std::string translatedPlural(const char* singular, const char* plural, unsigned long count) {
    return dngettext(kTextDomain, singular, plural, count);
}

}  // namespace platform
