/*
 * Maps a VisualStyle to a platform appearance, a style word and a localized title. Only automatic
 * depends on the caller's `systemDark` flag. Dark and mixed share the dark appearance but keep
 * their own words and titles.
 */
#include "app/settings/Enums.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Translation.h"
#include "platform/ui/Appearance.h"

namespace parlivo {

// An absent value, or any text other than exactly "Dark" (for example "dark" or "Dark "), gives
// false.
bool interfaceStyleIsDark(const std::optional<std::string>& appleInterfaceStyle) {
    return appleInterfaceStyle && *appleInterfaceStyle == "Dark";
}

std::string_view appearance(VisualStyle style, bool systemDark) {
    switch (style) {
    case VisualStyle::light: return platform::Appearance::kVibrantLight;
    case VisualStyle::dark:
    case VisualStyle::mixed: return platform::Appearance::kVibrantDark;
    case VisualStyle::automatic: break;
    }
    // Only automatic gets here, after its case breaks out of the switch: `systemDark` true gives
    // kVibrantDark, false gives kVibrantLight.
    return systemDark ? platform::Appearance::kVibrantDark : platform::Appearance::kVibrantLight;
}

std::string_view styleName(VisualStyle style, bool systemDark) {
    switch (style) {
    case VisualStyle::light: return N_("Light");
    case VisualStyle::dark: return N_("Dark");
    case VisualStyle::mixed: return N_("Mixed");
    case VisualStyle::automatic: break;
    }
    return systemDark ? "Dark" : "Light";
}

std::string_view titleKey(VisualStyle style) {
    switch (style) {
    case VisualStyle::light: return "VUSIAL_STYLE_LIGHT";
    case VisualStyle::dark: return "VUSIAL_STYLE_DARK";
    case VisualStyle::mixed: return "VUSIAL_STYLE_MIXED";
    case VisualStyle::automatic: break;
    }
    return "VUSIAL_STYLE_AUTO";
}

std::string_view defaultTitle(VisualStyle style) {
    switch (style) {
    case VisualStyle::light: return N_("Light");
    case VisualStyle::dark: return N_("Dark");
    case VisualStyle::mixed: return N_("Mixed");
    case VisualStyle::automatic: break;
    }
    return N_("Auto");
}

std::string title(VisualStyle style) {
    // Both views become owned strings for platform::localized; for automatic that passes the key
    // "VUSIAL_STYLE_AUTO" with the default "Auto".
    return platform::localized(std::string(titleKey(style)), std::string(defaultTitle(style)));
}

}  // namespace parlivo
