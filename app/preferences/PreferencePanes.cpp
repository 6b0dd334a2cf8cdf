/*
 * Registers one factory per preference pane, keyed by the pane's identifier. Each factory makes a
 * new pane when called, over the model and services it captures.
 */
#include "app/preferences/PreferencePanes.h"

#include "kit/WQLaunchAtLoginManager.h"
#include "app/preferences/PreferencesGeneral.h"
#include "app/preferences/PreferencesPrivacy.h"
#include "app/preferences/PreferencesSoundsAndAppearance.h"
#include "app/settings/Trellik.h"

namespace parlivo {

void registerPreferencePanes(Trellik& trellik, const PrivacyLock& lock, Wallpaper& wallpaper) {
    // Captured by reference: a factory can run after this returns, so trellik, lock and wallpaper
    // must outlive every pane built.
    registerPreferencesPane(PreferencesGeneral::viewIdentifier, [&trellik] {
        return std::make_unique<PreferencesGeneral>(trellik, tovak::WQLaunchAtLoginManager::shared());
    });
    registerPreferencesPane(PreferencesPrivacy::viewIdentifier,
                            [&trellik, &lock] { return std::make_unique<PreferencesPrivacy>(trellik, lock); });
    registerPreferencesPane(PreferencesSoundsAndAppearance::registrationIdentifier,
                            [&trellik, &wallpaper] {
        return std::make_unique<PreferencesSoundsAndAppearance>(trellik, wallpaper);
    });
}

}  // namespace parlivo
