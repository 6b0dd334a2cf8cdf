/*
 * Runs one camera pipeline per start. The device's picture is scaled to the session's size and
 * split by a tee into a preview, a still appsink and a recording appsink behind a valve; the
 * microphone, when wanted, goes to its own valved appsink. A start takes two hops: devices are
 * opened on the work queue and the pipeline is built on the main queue. A generation counter,
 * bumped by stop(), lets results from an earlier start be dropped. Streaming-thread callbacks
 * touch only Shared (the mutex-guarded recording, the stillWanted flag) and post to the main
 * queue. A recording runs in its own CameraRecording pipeline: startRecording opens the valves
 * once it plays, and its end or error returns to recordingFinished on the main thread.
 */
#include "platform/media/CameraSession.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/media/CameraRecording.h"
#include "platform/media/GStreamer.h"
#include "platform/media/GStreamerPipeline.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"

namespace platform {
namespace {

// Only RGBA samples become frames, which is what the still branch's capsfilter asks for; any other
// format or an unmappable buffer gives nullopt.
std::optional<VideoFrame> frameOf(GstSample* sample) {
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_RGBA)
        return std::nullopt;
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) return std::nullopt;
    VideoFrame frame;
    frame.width = GST_VIDEO_FRAME_WIDTH(&mapped);
    frame.height = GST_VIDEO_FRAME_HEIGHT(&mapped);
    frame.rgba.resize(std::size_t(frame.width) * frame.height * 4);
    const auto* source = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
    // Rows are copied without the stride's padding: a 640-wide frame takes 2560 bytes per row,
    // whatever the source stride.
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(frame.rgba.data() + std::size_t(y) * frame.width * 4, source + std::size_t(y) * stride,
                    std::size_t(frame.width) * 4);
    gst_video_frame_unmap(&mapped);
    return frame;
}

}  // namespace

// The camera pipeline and what its streaming threads share with the session.
struct CameraSession::Shared {
    // Weak, so the streaming threads never keep the session alive.
    std::weak_ptr<CameraSession> session;
    // The build's generation, stamped onto still deliveries so frames from a replaced pipeline are
    // ignored.
    unsigned generation = 0;
    std::mutex mutex;
    std::shared_ptr<CameraRecording> recording;  // where pictures and sound go while recording
    // Set on the main thread by captureStillFrame and taken back with exchange by the still
    // callback, so one sample answers one round of requests.
    std::atomic<bool> stillWanted{false};
    GstElement* videoValve = nullptr;  // owned by the pipeline
    GstElement* audioValve = nullptr;
    GStreamerPipeline pipeline;  // last: destroyed (and its threads joined) first
};

// The streaming threads' callbacks. They reach the session only through the main queue.
struct CameraSessionCallbacks {
    static GstFlowReturn onStillSample(GstAppSink* sink, gpointer data);
    static GstFlowReturn onVideoSample(GstAppSink* sink, gpointer data);
    static GstFlowReturn onAudioSample(GstAppSink* sink, gpointer data);
};

std::shared_ptr<CameraSession> CameraSession::create(Options options) {
    // weak_from_this, used throughout, needs the session to be owned by a shared_ptr from the
    // start; the private constructor ensures that.
    return std::shared_ptr<CameraSession>(new CameraSession(options));
}

CameraSession::CameraSession(Options options) : options_(options) {
    (void)ensureGStreamer();  // a failure is start()'s answer
    // gtksink makes its widget on the main thread, here, so the view can take it before start.
    if (options_.preview && gdk_display_get_default()) {
        if (GstElement* sink = makeElement("gtksink", "preview")) {
            // Sunk and held by the session, so the same sink and widget outlive each camera
            // pipeline and are reused by every build.
            gst_object_ref_sink(sink);
            GtkWidget* widget = nullptr;
            g_object_get(sink, "widget", &widget, nullptr);
            previewSink_ = sink;
            previewWidget_ = widget;  // the reference g_object_get gave is ours
        }
    }
}

CameraSession::~CameraSession() {
    if (shared_) {
        // Streaming threads stop seeing the recording before the session's own reference goes.
        std::lock_guard lock(shared_->mutex);
        shared_->recording.reset();
    }
    recording_.reset();  // stops the recording pipeline without completing the file
    shared_.reset();
    if (previewSink_) gst_object_unref(static_cast<GstElement*>(previewSink_));
    if (previewWidget_) g_object_unref(previewWidget_);
}

void CameraSession::checkAvailability(std::function<void(const CaptureAvailability&)> completion) {
    // The choices are read on the main thread and copied into the work item.
    const CaptureSource cameraChoice = cameraSource();
    const CaptureSource microphoneChoice = microphoneSource();
    WorkQueue::global().async([cameraChoice, microphoneChoice, completion = std::move(completion)] {
        const CaptureAvailability result = probeCaptureAvailability(cameraChoice, microphoneChoice);
        MainQueue::async([completion, result] {
            if (completion) completion(result);
        });
    });
}

void CameraSession::start(std::function<void(Expected<void> started)> completion) {
    // Tears down any running pipeline and bumps the generation, so the value read next belongs to
    // this start only.
    stop();
    const unsigned generation = generation_;
    const CaptureSource cameraChoice = cameraSource();
    const CaptureSource microphoneChoice = options_.audio ? microphoneSource() : CaptureSource::none;
    const bool audio = options_.audio;
    std::weak_ptr<CameraSession> weak = weak_from_this();
    // The device monitor may take a while (sound servers, camera probing): off the main thread.
    WorkQueue::global().async([=, completion = std::move(completion)]() mutable {
        auto devices = CaptureDevices::open(cameraChoice, microphoneChoice, audio);
        MainQueue::async([weak, generation, devices, completion = std::move(completion)]() mutable {
            auto self = weak.lock();
            if (!self || generation != self->generation_) return;  // stopped meanwhile
            self->build(generation, devices, std::move(completion));
        });
    });
}

void CameraSession::build(unsigned generation, std::shared_ptr<CaptureDevices> devices,
                          std::function<void(Expected<void>)> completion) {
    // stop() releases whatever has already been stored in shared_ and bumps the generation; only
    // then does the completion get the error.
    auto fail = [&](long code, std::string reason) {
        stop();
        if (completion) completion(captureFailure(code, std::move(reason)));
    };
    if (devices->error) {
        stop();
        if (completion) completion(failure(*devices->error));
        return;
    }

    auto shared = std::make_shared<Shared>();
    shared->session = weak_from_this();
    shared->generation = generation;
    GstElement* pipeline = gst_pipeline_new("camera");
    shared->pipeline.adopt(pipeline);
    GstBin* bin = GST_BIN(pipeline);

    // Picture: the camera scaled to the session's size, then shared by preview, stills and
    // recording.
    GstElement* convert = makeElement("videoconvert");
    GstElement* scale = makeElement("videoscale");
    GstElement* rate = makeElement("videorate");
    GstElement* size = makeElement("capsfilter");
    GstElement* tee = makeElement("tee");
    GstElement* previewQueue = makeElement("queue");
    GstElement* previewConvert = makeElement("videoconvert");
    // The session's own sink when there is a display, otherwise a fakesink. The session keeps its
    // reference, which is why the cleanup below skips previewSink_.
    GstElement* preview = previewSink_ ? static_cast<GstElement*>(previewSink_) : makeElement("fakesink");
    GstElement* stillQueue = makeElement("queue");
    GstElement* stillConvert = makeElement("videoconvert");
    GstElement* stillCaps = makeElement("capsfilter");
    GstElement* still = makeElement("appsink", "still");
    GstElement* recordQueue = makeElement("queue");
    GstElement* valve = makeElement("valve");
    GstElement* recordConvert = makeElement("videoconvert");
    GstElement* recordCaps = makeElement("capsfilter");
    GstElement* record = makeElement("appsink", "video");
    GstElement* elements[] = {convert,      scale,      rate,       size,         tee,           previewQueue,
                              previewConvert, preview,  stillQueue, stillConvert, stillCaps,     still,
                              recordQueue,  valve,      recordConvert, recordCaps, record};
    for (GstElement* element : elements) {
        if (!element) {
            for (GstElement* other : elements)
                if (other && other != previewSink_) gst_object_unref(gst_object_ref_sink(other));
            return fail(CaptureErrorCode::notInstalled, "The GStreamer video elements are not installed");
        }
    }
    // Keeps the picture's aspect ratio by padding with borders up to the session's size.
    g_object_set(scale, "add-borders", TRUE, nullptr);
    setCaps(size, gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, options_.width, "height", G_TYPE_INT,
                                      options_.height, "framerate", GST_TYPE_FRACTION, options_.framesPerSecond, 1,
                                      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr));
    // The preview and the still branch never hold the camera back: they keep only the newest.
    for (GstElement* queue : {previewQueue, stillQueue})
        g_object_set(queue, "leaky", 2, "max-size-buffers", 2u, "max-size-time", guint64(0), "max-size-bytes", 0u,
                     nullptr);
    g_object_set(preview, "async", FALSE, nullptr);
    if (!previewSink_) g_object_set(preview, "sync", FALSE, nullptr);
    setCaps(stillCaps, gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr));
    g_object_set(still, "sync", FALSE, "async", FALSE, "max-buffers", 1u, "drop", TRUE, nullptr);
    // Closed until startRecording opens it, so no picture reaches the recording appsink before
    // then.
    g_object_set(valve, "drop", TRUE, nullptr);
    // The same caps as the recording's video source, so samples pass straight through.
    setCaps(recordCaps, CameraRecording::videoCaps(options_));
    // A sink behind a closed valve never receives a picture: it must not hold the pipeline's
    // start back waiting for one (async off), nor may the others.
    g_object_set(record, "sync", FALSE, "async", FALSE, nullptr);

    gst_bin_add(bin, devices->video);
    for (GstElement* element : elements) gst_bin_add(bin, element);
    bool linked = gst_element_link_many(devices->video, convert, scale, rate, size, tee, nullptr) &&
                  gst_element_link_many(tee, previewQueue, previewConvert, preview, nullptr) &&
                  gst_element_link_many(tee, stillQueue, stillConvert, stillCaps, still, nullptr) &&
                  gst_element_link_many(tee, recordQueue, valve, recordConvert, recordCaps, record, nullptr);
    // Stored even when linking failed: the audio part is then skipped and the check after it
    // reports the failure.
    shared->videoValve = valve;

    // Sound: only for recordings.
    if (devices->audio && linked) {
        GstElement* audioConvert = makeElement("audioconvert");
        GstElement* resample = makeElement("audioresample");
        GstElement* audioCaps = makeElement("capsfilter");
        GstElement* audioQueue = makeElement("queue");
        GstElement* audioValve = makeElement("valve");
        GstElement* audioSink = makeElement("appsink", "audio");
        GstElement* parts[] = {audioConvert, resample, audioCaps, audioQueue, audioValve, audioSink};
        for (GstElement* element : parts) {
            if (!element) {
                for (GstElement* other : parts)
                    if (other) gst_object_unref(gst_object_ref_sink(other));
                return fail(CaptureErrorCode::notInstalled, "The GStreamer audio elements are not installed");
            }
        }
        setCaps(audioCaps, CameraRecording::audioCaps());
        g_object_set(audioValve, "drop", TRUE, nullptr);
        g_object_set(audioSink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(bin, devices->audio);
        for (GstElement* element : parts) gst_bin_add(bin, element);
        linked = gst_element_link_many(devices->audio, audioConvert, resample, audioCaps, audioQueue, audioValve,
                                       audioSink, nullptr);
        shared->audioValve = audioValve;
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = CameraSessionCallbacks::onAudioSample;
        // Only new_sample is set; the other callbacks stay empty.
        gst_app_sink_set_callbacks(GST_APP_SINK(audioSink), &callbacks, shared.get(), nullptr);
    }
    // Covers a failed link in either the picture or the sound branches.
    if (!linked) return fail(CaptureErrorCode::pipelineFailed, "The camera's picture could not be converted");

    // The shared state outlives the callbacks: its pipeline is destroyed first.
    GstAppSinkCallbacks stillCallbacks{};
    stillCallbacks.new_sample = CameraSessionCallbacks::onStillSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(still), &stillCallbacks, shared.get(), nullptr);
    GstAppSinkCallbacks recordCallbacks{};
    recordCallbacks.new_sample = CameraSessionCallbacks::onVideoSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(record), &recordCallbacks, shared.get(), nullptr);

    std::weak_ptr<CameraSession> weak = weak_from_this();
    // Errors carry this build's generation, so failed() ignores those from a pipeline already
    // replaced.
    shared->pipeline.watchErrors([weak, generation](const std::string& reason) {
        MainQueue::async([weak, generation, reason] {
            if (auto self = weak.lock()) self->failed(generation, reason);
        });
    });

    // Stored before play, so fail()'s stop() releases this pipeline too.
    shared_ = shared;
    running_ = true;
    if (auto playing = shared->pipeline.play(); !playing)
        return fail(CaptureErrorCode::pipelineFailed, playing.error().message);
    // An automatic microphone that fell back to a fake source means no real one exists, and the
    // start fails.
    if (devices->audioIsAutomatic && GStreamerPipeline::autoDetectFellBackToFake(devices->audio))
        return fail(CaptureErrorCode::noDevice, "No microphone found");
    if (completion) completion({});
}

void CameraSession::stop() {
    // Invalidates pending builds, still deliveries and error reports from the old pipeline.
    ++generation_;
    running_ = false;
    if (recording_) {
        // The recording pipeline completes the file on its own and reports it.
        recording_->requestEnd(RecordingEnd::interrupted);
    }
    if (shared_) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->recording.reset();
        }
        shared_.reset();  // the camera pipeline stops: devices and threads released
    }
    // Pending still requests get nullopt later on the main queue, never inside stop().
    for (auto& request : std::exchange(stillRequests_, {}))
        MainQueue::async([request = std::move(request)] { request(std::nullopt); });
}

void CameraSession::failed(unsigned generation, const std::string& reason) {
    // Errors from an earlier generation, or after a stop, are ignored.
    if (generation != generation_ || !running_) return;
    stop();
    // The handler is copied and the session already stopped, so the handler may start it again.
    if (auto handler = failureHandler_) handler(reason);
}

void CameraSession::captureStillFrame(std::function<void(std::optional<VideoFrame>)> completion) {
    if (!completion) return;
    if (!running_ || !shared_) {
        // Answered later on the main queue, so completion never runs inside this call.
        MainQueue::async([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    // Requests made before the next sample arrives all share the same frame.
    stillRequests_.push_back(std::move(completion));
    shared_->stillWanted = true;
}

void CameraSession::deliverStill(unsigned generation, std::optional<VideoFrame> frame) {
    // A frame from an earlier pipeline is dropped; stop() already answered that pipeline's
    // requests with nullopt.
    if (generation != generation_) return;
    for (auto& request : std::exchange(stillRequests_, {})) request(frame);
}

Expected<void> CameraSession::startRecording(const std::filesystem::path& file, RecordingLimits limits,
                                             std::function<void()> started,
                                             std::function<void(const RecordingResult&)> finished) {
    if (!running_ || !shared_) return captureFailure(CaptureErrorCode::refused, "The camera is not running");
    if (recording_) return captureFailure(CaptureErrorCode::refused, "A recording is running");

    // With sound only when build made the audio branch.
    auto made = CameraRecording::create(file, limits, options_, shared_->audioValve != nullptr, std::move(started),
                                        std::move(finished));
    if (!made) return failure(made.error());
    std::shared_ptr<CameraRecording> recording = std::move(*made);
    std::weak_ptr<CameraSession> weak = weak_from_this();
    std::weak_ptr<CameraRecording> weakRecording = recording;
    // An error message becomes a failure, end-of-stream becomes success, and all other messages
    // are ignored. Weak pointers make a late message harmless once the session or recording is
    // gone.
    recording->pipeline().watchMessages([weak, weakRecording](GstMessage* message) {
        Expected<void> ended;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            ended = captureFailure(CaptureErrorCode::pipelineFailed, errorText(message));
        else if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_EOS)
            return;
        MainQueue::async([weak, weakRecording, ended] {
            auto self = weak.lock();
            auto rec = weakRecording.lock();
            if (self && rec) self->recordingFinished(rec, ended);
        });
    });
    // The recording pipeline plays before the valves open. If it fails, the recording is discarded
    // here and the valves stay closed.
    if (auto playing = recording->pipeline().play(); !playing) return playing;

    recording_ = recording;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->recording = recording;
    }
    g_object_set(shared_->videoValve, "drop", FALSE, nullptr);
    if (shared_->audioValve) g_object_set(shared_->audioValve, "drop", FALSE, nullptr);
    return {};
}

void CameraSession::stopRecording() {
    // The result arrives later through recordingFinished, once the file is complete.
    if (recording_) recording_->requestEnd(RecordingEnd::stopped);
}

double CameraSession::recordedDuration() const {
    return recording_ ? recording_->duration() : 0;
}

void CameraSession::recordingFinished(std::shared_ptr<CameraRecording> recording, Expected<void> ended) {
    // A result for a recording that is no longer the current one is ignored.
    if (recording != recording_) return;
    // After stop(), shared_ is null and only the recording itself is released.
    if (shared_) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->recording.reset();
        }
        g_object_set(shared_->videoValve, "drop", TRUE, nullptr);
        if (shared_->audioValve) g_object_set(shared_->audioValve, "drop", TRUE, nullptr);
    }
    recording_.reset();
    RecordingResult result = recording->result(ended);
    // Taken out before the reset, so the caller is told only after the recording pipeline is gone.
    auto finished = std::move(recording->finished);
    recording.reset();  // the recording pipeline stops here; the file is complete
    std::error_code ec;
    // Measured once the pipeline has stopped; an unreadable size is reported as 0.
    const auto size = std::filesystem::file_size(result.file, ec);
    result.fileSize = ec ? 0 : size;
    if (finished) finished(result);
}

GstFlowReturn CameraSessionCallbacks::onStillSample(GstAppSink* sink, gpointer data) {
    auto* shared = static_cast<CameraSession::Shared*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    // exchange lets exactly one sample answer each round of requests; other samples are only
    // released.
    if (shared->stillWanted.exchange(false)) {
        auto frame = frameOf(sample);
        MainQueue::async([session = shared->session, generation = shared->generation, frame = std::move(frame)]() mutable {
            if (auto self = session.lock()) self->deliverStill(generation, std::move(frame));
        });
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn CameraSessionCallbacks::onVideoSample(GstAppSink* sink, gpointer data) {
    auto* shared = static_cast<CameraSession::Shared*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    std::shared_ptr<CameraRecording> rec;
    {
        std::lock_guard lock(shared->mutex);
        // The copy keeps the recording alive through the push, even if the main thread resets the
        // shared pointer meanwhile.
        rec = shared->recording;
    }
    // started runs on the main queue, and only for the recording's first picture.
    if (rec && rec->pushPicture(gst_sample_get_buffer(sample))) {
        MainQueue::async([session = shared->session, weakRecording = std::weak_ptr(rec)] {
            auto self = session.lock();
            auto recording = weakRecording.lock();
            if (self && recording && recording->started) recording->started();
        });
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn CameraSessionCallbacks::onAudioSample(GstAppSink* sink, gpointer data) {
    auto* shared = static_cast<CameraSession::Shared*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    std::shared_ptr<CameraRecording> rec;
    {
        std::lock_guard lock(shared->mutex);
        rec = shared->recording;
    }
    // pushSound does nothing until a first picture has set the time base.
    if (rec) rec->pushSound(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

}  // namespace platform
