#include "platform/foundation/Translation.h"

#include <clocale>
#include <libintl.h>

namespace platform {

void startTranslations(const std::filesystem::path& localeFolder) {
    std::setlocale(LC_ALL, "");
    bindtextdomain(kTextDomain, localeFolder.c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
}

std::filesystem::path localeFolderBeside(const std::filesystem::path& resourceFolder) {
    return (resourceFolder / ".." / "locale").lexically_normal();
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
