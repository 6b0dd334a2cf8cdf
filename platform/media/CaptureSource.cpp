/*
 * Picks where the camera or microphone takes its input from: the environment variable first, then
 * the user-defaults setting, else automatic.
 */
#include "platform/media/CaptureSource.h"

#include <cstdlib>

#include "platform/foundation/UserDefaults.h"

namespace platform {
namespace {

// The match is exact and case-sensitive; for example, "Test" gives automatic.
CaptureSource parse(std::string_view value) {
    if (value == "test") return CaptureSource::test;
    if (value == "none") return CaptureSource::none;
    return CaptureSource::automatic;
}

}  // namespace

CaptureSource captureSource(const std::string& settingKey, const char* environmentVariable) {
    // A variable that is set but empty counts as unset, so the setting is read.
    if (const char* value = std::getenv(environmentVariable); value && *value) return parse(value);
    if (auto value = UserDefaults::standard().stringForKey(settingKey)) return parse(*value);
    return CaptureSource::automatic;
}

CaptureSource cameraSource() {
    return captureSource("platform.camera.source", "PARLIVO_CAMERA_SOURCE");
}

CaptureSource microphoneSource() {
    return captureSource("platform.microphone.source", "PARLIVO_MICROPHONE_SOURCE");
}

}  // namespace platform
