#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// What a camera session is asked for and what its recordings report, shared by the session
// (CameraSession), its recording pipeline (CameraRecording) and the device probe
// (CaptureDevices), none of which includes the others for them.

// A camera session's picture and sound.
struct CameraOptions {
    bool preview = true;  // a live picture (needs a display; without one nothing is shown)
    bool audio = true;    // the microphone, for the sound of recordings
    int width = 640;      // the picture's size: the camera's picture is scaled (and
    int height = 480;     // letterboxed) to it
    int framesPerSecond = 30;
};

// One picture, 8-bit RGBA with straight alpha, rows top to bottom without padding.
struct VideoFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// What ended a recording.
enum class RecordingEnd {
    stopped,            // stopRecording()
    durationLimit,      // the maximum length was reached
    fileSizeLimit,      // the next piece would have made the file larger than the maximum size
    interrupted,        // the session stopped or its camera failed; what was recorded is kept
    failed,             // encoding or writing failed; the file is not usable
};

struct RecordingLimits {
    double maximumDuration = 0;         // seconds; 0 for none
    std::uint64_t maximumFileSize = 0;  // bytes of the finished file; 0 for none
};

struct RecordingResult {
    std::filesystem::path file;
    RecordingEnd end = RecordingEnd::stopped;
    double duration = 0;         // seconds of video written
    std::uint64_t fileSize = 0;  // bytes on disk
    std::string error;           // why it failed or was interrupted
};

}  // namespace platform
