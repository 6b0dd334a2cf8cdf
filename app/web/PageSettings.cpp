/*
 * Builds the table that ties each followed setting to the updates it triggers. follow subscribes
 * to every row, so each change runs that row's updates in order.
 */
#include "app/web/PageSettings.h"

#include <utility>

#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"

namespace parlivo::pagesettings {

std::vector<Row> table(const Settings& settings, const Trellik& trellik) {
    auto key = [](const SettingKey& setting) {
        // The observer reaches the key by reference, so settings must outlive every token follow
        // returns.
        return [&setting](std::function<void()> changed) { return setting.observe(std::move(changed)); };
    };
    return {
        {"kVisualStyle", key(settings.kVisualStyle), {Apply::pageAppearance, Apply::windowAppearance}},
        {"kFontSize", key(settings.kFontSize), {Apply::pageAppearance}},
        {"doNotDisturbEnabled", key(settings.doNotDisturbEnabled), {Apply::doNotDisturb}},
        {"privacyStealthModeShowContentOnMouseOver", key(settings.privacyStealthModeShowContentOnMouseOver),
         {Apply::stealthMode}},
        {"privacyStealthModeActive",
         [&trellik](std::function<void()> changed) { return trellik.observePrivacyStealthModeActive(std::move(changed)); },
         {Apply::stealthMode}},
    };
}

std::vector<platform::ObserverToken> follow(const Settings& settings, const Trellik& trellik,
                                            std::function<void(Apply)> apply) {
    std::vector<platform::ObserverToken> tokens;
    for (auto& row : table(settings, trellik))
        tokens.push_back(row.observe([apply, applies = row.applies] {
            for (const Apply each : applies) apply(each);
        }));
    return tokens;
}

}  // namespace parlivo::pagesettings
