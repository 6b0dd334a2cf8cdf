/*
 * Maps the camera mode to and from the integer kept in the settings, and picks the capture preset
 * each mode needs.
 */
#include "app/media/WQMediaType.h"

#include "app/config/DynamicData.h"
#include "app/settings/Settings.h"

namespace parlivo {

WQMediaType storedMediaType(const Settings& settings) {
    const auto raw = settings.mediaType.get();
    // Only 1 reads as photo; every other stored value reads as video.
    return raw == int(WQMediaType::photo) ? WQMediaType::photo : WQMediaType::video;
}

void storeMediaType(Settings& settings, WQMediaType type) {
    settings.mediaType.set(int(type));
}

std::string sessionPreset(WQMediaType type, DynamicData* configuration) {
    if (type == WQMediaType::photo) return "AVCaptureSessionPresetPhoto";
    return configuration ? configuration->movieRecordPreset().value_or("") : std::string();
}

}  // namespace parlivo
