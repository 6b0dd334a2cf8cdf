#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The program's gettext domain: its catalogs are <locale folder>/<language>/LC_MESSAGES/
// parlivo-for-whatsapp.mo.
inline constexpr const char* kTextDomain = "parlivo-for-whatsapp";

// Takes the user's locale from the environment (LANG, LC_ALL, LC_MESSAGES, LANGUAGE), binds the
// program's domain to `localeFolder` in UTF-8 and makes it the default domain, so that
// GtkBuilder's translatable texts come from it too. A locale the machine does not have leaves
// the program in English; a missing or unreadable catalog does the same.
void startTranslations(const std::filesystem::path& localeFolder);

// The locale folder of an installed program or a build tree: share/locale beside the resource
// folder (share/parlivo-for-whatsapp); for a resource folder of its own elsewhere (a test's
// private copy), share/locale of the executable's prefix, as bin/ or libexec/<name>/ sit there.
std::filesystem::path localeFolderFor(const std::filesystem::path& resourceFolder,
                                      const std::filesystem::path& executable);

// The user's language's text for an English message; the English text itself when there is no
// translation. The empty text stays empty (gettext would answer it with the catalog's header).
const char* translated(const char* english);
std::string translated(const std::string& english);
// The form of a message that fits `count` in the user's language (ngettext): `singular` and
// `plural` are the English forms.
std::string translatedPlural(const char* singular, const char* plural, unsigned long count);

}  // namespace platform

// The markers xgettext looks for (po/CMakeLists.txt): _() translates now, N_() only marks a text
// that is translated later, where it is shown.
#ifndef N_
#define N_(text) text
#endif
#ifndef _
#define _(text) ::platform::translated(text)
#endif
