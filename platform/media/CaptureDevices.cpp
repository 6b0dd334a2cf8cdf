/*
 * Finds the machine's default camera and microphone through GStreamer's device monitor, either
 * only to report whether they exist and whether recording's elements are installed, or to make the
 * source elements a camera session starts with. Both paths need ensureGStreamer() to succeed
 * first. The test sources are videotestsrc and audiotestsrc, made live. A source of none makes no
 * element, so that device is reported missing.
 */
#include "platform/media/CaptureDevices.h"

#include <gst/gst.h>

#include <cstring>

#include "platform/media/CameraRecording.h"
#include "platform/media/GStreamer.h"
#include "platform/media/GStreamerPipeline.h"

namespace platform {
namespace {

// The default device of a class ("Video/Source", "Audio/Source"): its element (floating ref
// sunk, so the caller owns it) and display name. Monitors of outputs (a sound card's loopback)
// are not microphones.
GstElement* defaultDevice(const char* deviceClass, std::string* name) {
    // The filter takes the class alone with no caps. The monitor is started only to list the
    // devices and is stopped again below.
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, deviceClass, nullptr);
    GstElement* element = nullptr;
    if (gst_device_monitor_start(monitor)) {
        GList* devices = gst_device_monitor_get_devices(monitor);
        // The walk ends at the first device whose element could be made; a device that makes no
        // element is passed over for the next one.
        for (GList* it = devices; it && !element; it = it->next) {
            GstDevice* device = GST_DEVICE(it->data);
            GstStructure* properties = gst_device_get_properties(device);
            const char* kind = properties ? gst_structure_get_string(properties, "device.class") : nullptr;
            // A device whose "device.class" property is "monitor" is an output's loopback, not an
            // input.
            const bool loopback = kind && std::strcmp(kind, "monitor") == 0;
            if (properties) gst_structure_free(properties);
            if (loopback) continue;
            element = gst_device_create_element(device, nullptr);
            if (element) {
                // Sinks the floating reference, so the caller's single gst_object_unref frees the
                // element.
                gst_object_ref_sink(element);
                gchar* display = gst_device_get_display_name(device);
                // The name is written only for the device actually chosen, so an earlier skipped
                // device never leaves its name behind.
                if (name && display) *name = display;
                g_free(display);
            }
        }
        // The list holds a reference to each device, and each one is dropped here.
        g_list_free_full(devices, gst_object_unref);
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return element;
}

// Empty only when both exist; for example, camera true and microphone false give "No microphone
// found".
std::string availabilityMessage(bool camera, bool microphone) {
    if (camera && microphone) return {};
    if (!camera && !microphone) return "No camera and no microphone found";
    return camera ? "No microphone found" : "No camera found";
}

}  // namespace

CaptureAvailability probeCaptureAvailability(CaptureSource camera, CaptureSource microphone) {
    CaptureAvailability result;
    if (ensureGStreamer()) {
        if (camera == CaptureSource::test) {
            result.camera = true;
            result.cameraName = "Test picture";
        } else if (camera == CaptureSource::automatic) {
            // The element is made only to prove a camera exists and is released at once; the
            // session makes its own through CaptureDevices::open.
            if (GstElement* element = defaultDevice("Video/Source", &result.cameraName)) {
                result.camera = true;
                gst_object_unref(element);
            }
        }
        if (microphone == CaptureSource::test) {
            result.microphone = true;
        } else if (microphone == CaptureSource::automatic) {
            if (GstElement* element = defaultDevice("Audio/Source", nullptr)) {
                result.microphone = true;
                gst_object_unref(element);
            }
        }
    }
    result.message = availabilityMessage(result.camera, result.microphone);
    // When GStreamer cannot start, "GStreamer" itself is named as missing, giving "Videos cannot
    // be recorded: GStreamer not installed".
    const std::string missing = ensureGStreamer() ? CameraRecording::missingElements() : "GStreamer";
    result.recording = missing.empty();
    if (!missing.empty()) result.recordingMessage = "Videos cannot be recorded: " + missing + " not installed";
    return result;
}

std::shared_ptr<CaptureDevices> CaptureDevices::open(CaptureSource camera, CaptureSource microphone, bool audio) {
    auto devices = std::make_shared<CaptureDevices>();
    // On failure the devices come back with the error and no elements.
    if (auto ready = ensureGStreamer(); !ready) {
        devices->error = ready.error();
        return devices;
    }
    if (camera == CaptureSource::test) {
        devices->video = makeElement("videotestsrc", "camera");
        if (devices->video) {
            gst_object_ref_sink(devices->video);
            // is-live makes the test picture behave like a camera, producing frames at the clock's
            // pace rather than as fast as it can.
            g_object_set(devices->video, "is-live", TRUE, nullptr);
        }
    } else if (camera == CaptureSource::automatic) {
        devices->video = defaultDevice("Video/Source", nullptr);
    }
    if (audio) {
        if (microphone == CaptureSource::test) {
            devices->audio = makeElement("audiotestsrc", "microphone");
            if (devices->audio) {
                gst_object_ref_sink(devices->audio);
                g_object_set(devices->audio, "is-live", TRUE, "volume", 0.3, nullptr);
            }
        } else if (microphone == CaptureSource::automatic) {
            // The default device is looked up only to confirm a microphone exists; it is dropped,
            // and autoaudiosrc is used instead.
            if (GstElement* found = defaultDevice("Audio/Source", nullptr)) {
                gst_object_unref(found);
                // The default input, as the sound settings choose it.
                devices->audio = makeElement("autoaudiosrc", "microphone");
                if (devices->audio) gst_object_ref_sink(devices->audio);
                devices->audioIsAutomatic = true;
            }
        }
    }
    // Without audio the microphone counts as present, so only a missing camera is an error; for
    // example, audio false with no camera gives "No camera found".
    const std::string missing = availabilityMessage(devices->video != nullptr, !audio || devices->audio);
    if (!missing.empty()) devices->error = Error{CaptureErrorDomain, CaptureErrorCode::noDevice, missing};
    return devices;
}

// Drops the references taken by ref_sink, for elements never added to a pipeline.
CaptureDevices::~CaptureDevices() {
    if (video) gst_object_unref(video);
    if (audio) gst_object_unref(audio);
}

}  // namespace platform
