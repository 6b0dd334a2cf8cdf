#include "app/preferences/PreferencePanes.h"

#include "kit/WQLaunchAtLoginManager.h"
#include "app/preferences/PreferencesGeneral.h"
#include "app/preferences/PreferencesPrivacy.h"
#include "app/preferences/PreferencesSoundsAndAppearance.h"
#include "app/settings/Trellik.h"

namespace parlivo {

void registerPreferencePanes() {
    registerPreferencesPane(PreferencesGeneral::viewIdentifier, [] {
        return std::make_unique<PreferencesGeneral>(Trellik::shared(), tovak::WQLaunchAtLoginManager::shared());
    });
    registerPreferencesPane(PreferencesPrivacy::viewIdentifier,
                            [] { return std::make_unique<PreferencesPrivacy>(Trellik::shared()); });
    registerPreferencesPane(PreferencesSoundsAndAppearance::registrationIdentifier,
                            [] { return std::make_unique<PreferencesSoundsAndAppearance>(Trellik::shared()); });
}

}  // namespace parlivo
