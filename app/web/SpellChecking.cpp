/*
 * Keeps the web context's spell-checking languages in step with the settings: construction
 * subscribes to both spell-checking keys and applies once, and each apply logs the languages in
 * effect and passes them to the web context.
 */
#include "app/web/SpellChecking.h"

#include <string>

#include "app/settings/Settings.h"
#include "kit/DebugPrint.h"
#include "platform/web/WebContext.h"

namespace parlivo {

SpellChecking::SpellChecking(const Settings& settings) : settings_(settings) {
    observer_ = Settings::observe({&settings_.spellCheckingEnabled, &settings_.spellCheckingLanguages}, [this] { apply(); });
    apply();
}

void SpellChecking::apply() const {
    auto languages = settings_.spellCheckingLanguagesInEffect();
    std::string said;
    // Tags are joined with commas: "en" then "de" give "en, de".
    for (const auto& tag : languages) said += (said.empty() ? "" : ", ") + tag;
    tovak::debugPrint("SpellChecking", languages.empty() ? std::string("Spelling is not checked")
                                                         : "Spelling is checked in " + said);
    platform::WebContext::setSpellCheckingLanguages(std::move(languages));
}

}  // namespace parlivo
