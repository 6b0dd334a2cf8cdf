/*
 * Keeps the chosen visual style in the user defaults. A system appearance observer, registered at
 * construction and held by a token, calls themeChanged whenever the desktop switches between light
 * and dark.
 */
#include "kit/WQThemeManager.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Appearance.h"

namespace tovak {

WQThemeManager& WQThemeManager::shared() {
    static WQThemeManager* manager = new WQThemeManager(platform::UserDefaults::standard());  // lives until exit
    return *manager;
}

WQThemeManager::WQThemeManager(platform::UserDefaults& defaults) : defaults_(defaults) {
    systemThemeObserver_ = platform::Appearance::addSystemAppearanceObserver([this] { themeChanged(); });
}

WQThemeManager::~WQThemeManager() = default;  // the token unregisters the observer

VisualStyle WQThemeManager::visualStyle() const {
    const auto raw = defaults_.integerForKey(kWQThemeManagerUserDefaultsKey);
    // A missing or unrecognised stored integer falls back to the first entry of allVisualStyles().
    return visualStyleFromRawValue(raw).value_or(allVisualStyles().front());
}

void WQThemeManager::setVisualStyle(VisualStyle style) {
    defaults_.setInteger(kWQThemeManagerUserDefaultsKey, rawValue(style));
    platform::NotificationCenter::defaultCenter().post(visualStyleDidChangeNotification, this);
}

void WQThemeManager::themeChanged() {
    // Rewriting the same automatic value is what posts the change notification. A fixed style
    // ignores the desktop switch.
    if (visualStyle() == VisualStyle::automatic) setVisualStyle(VisualStyle::automatic);
}

}  // namespace tovak
