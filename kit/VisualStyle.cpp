/*
 * Lists the visual styles, converts them to and from integers, and names each one both as a
 * platform appearance and as localized text. The automatic style is resolved to light or dark from
 * the system's preference at the time of the call.
 */
#include "kit/VisualStyle.h"

#include "platform/foundation/Localized.h"
#include "platform/ui/Appearance.h"

namespace tovak {

const std::vector<VisualStyle>& allVisualStyles() {
    // Allocated once and never freed.
    static const auto* all = new std::vector<VisualStyle>{VisualStyle::automatic, VisualStyle::light, VisualStyle::dark};
    return *all;
}

int rawValue(VisualStyle style) {
    return static_cast<int>(style);
}

std::optional<VisualStyle> visualStyleFromRawValue(long long raw) {
    // Only raw values 0 to 2 are accepted; all others give none.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<VisualStyle>(raw);
}

std::string getAppearanceName(VisualStyle style) {
    using platform::Appearance;
    switch (style) {
    case VisualStyle::light: return std::string(Appearance::kVibrantLight);
    case VisualStyle::dark: return std::string(Appearance::kVibrantDark);
    case VisualStyle::automatic: break;
    }
    return std::string(Appearance::systemPrefersDark() ? Appearance::kVibrantDark : Appearance::kVibrantLight);
}

std::string getLocalizedName(VisualStyle style) {
    switch (style) {
    case VisualStyle::automatic: return platform::localized("THEME_AUTO", "Auto");
    case VisualStyle::light: return platform::localized("THEME_LIGHT", "Light");
    case VisualStyle::dark: return platform::localized("THEME_DARK", "Dark");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

}  // namespace tovak
