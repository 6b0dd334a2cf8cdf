/*
 * Owns a GStreamer pipeline for capture code and answers every bus message on the thread that
 * posts it. adopt() takes the pipeline, counts it as live until GStreamer finalizes it, and
 * installs a sync handler that shares a Watch with this object through a shared_ptr, so the
 * handler stays usable even while this object is being destroyed. play() reports errors collected
 * before it succeeds and only then arms the handlers. Free helpers map a buffer's end to
 * steady_clock time, format error messages, make elements and hand caps to a capsfilter.
 */
#include "platform/media/GStreamerPipeline.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

// Incremented in adopt() and decremented only when GStreamer finalizes the pipeline, so a pipeline
// that another holder keeps alive still counts after its owner is gone.
std::atomic<int> livePipelines{0};

void pipelineFinalized(gpointer, GObject*) {
    --livePipelines;
}

}  // namespace

GStreamerPipeline::~GStreamerPipeline() {
    if (!pipeline_) return;
    // NULL state joins the streaming threads and closes the devices.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    // Clearing the sync handler makes the bus run its destroy notify, which deletes the bus's copy
    // of the shared Watch before the pipeline reference is dropped.
    if (busWatched_) {
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    gst_object_unref(pipeline_);
}

void GStreamerPipeline::adopt(GstElement* pipeline) {
    // A new pipeline may or may not come floating; either way the reference given is ours now.
    if (g_object_is_floating(pipeline)) gst_object_ref_sink(pipeline);
    pipeline_ = pipeline;
    ++livePipelines;
    g_object_weak_ref(G_OBJECT(pipeline_), pipelineFinalized, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline_);
    // The watch is shared with the handler, which may run while this object is being destroyed.
    gst_bus_set_sync_handler(bus, onMessage, new std::shared_ptr<Watch>(watch_),
                             [](gpointer data) { delete static_cast<std::shared_ptr<Watch>*>(data); });
    gst_object_unref(bus);
    busWatched_ = true;
}

void GStreamerPipeline::watchErrors(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(watch_->mutex);
    watch_->errorHandler = std::move(handler);
}

void GStreamerPipeline::watchMessages(std::function<void(GstMessage*)> handler) {
    std::lock_guard lock(watch_->mutex);
    watch_->messageHandler = std::move(handler);
}

GstBusSyncReply GStreamerPipeline::onMessage(GstBus*, GstMessage* message, gpointer data) {
    auto& watch = **static_cast<std::shared_ptr<Watch>*>(data);
    std::function<void(const std::string&)> errorHandler;
    std::function<void(GstMessage*)> messageHandler;
    std::string error;
    {
        std::lock_guard lock(watch.mutex);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            error = errorText(message);
            // Only the first error is kept, and play() reports it even when the state change
            // itself returned success.
            if (!watch.firstError) watch.firstError = error;
            if (watch.armed) errorHandler = watch.errorHandler;
        }
        if (watch.armed) messageHandler = watch.messageHandler;
    }
    if (errorHandler) errorHandler(error);
    if (messageHandler) messageHandler(message);
    // Nobody reads the bus's queue: everything is handled here. A sync handler that drops a
    // message owns it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

Expected<void> GStreamerPipeline::play() {
    if (!pipeline_) return captureFailure(CaptureErrorCode::pipelineFailed, "No pipeline");
    const GstStateChangeReturn result = gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    // The lock is taken only after set_state, because set_state can post an error synchronously
    // through onMessage, which takes this same mutex. Arming under the lock means each error
    // either lands in firstError before this check or reaches the armed handler afterwards.
    std::lock_guard lock(watch_->mutex);
    if (result == GST_STATE_CHANGE_FAILURE || watch_->firstError)
        return captureFailure(CaptureErrorCode::pipelineFailed,
                              watch_->firstError.value_or("The pipeline could not be started"));
    watch_->armed = true;
    return {};
}

int livePipelineCount() {
    return livePipelines.load();
}

bool GStreamerPipeline::autoDetectFellBackToFake(GstElement* autoElement) {
    if (!GST_IS_BIN(autoElement)) return false;
    bool fake = false;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(autoElement));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(child);
        // A child without a factory gets an empty name, which never matches one of the fake
        // elements.
        const char* name = factory ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : "";
        if (std::strcmp(name, "fakesrc") == 0 || std::strcmp(name, "fakesink") == 0 ||
            std::strcmp(name, "fakevideosink") == 0)
            fake = true;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return fake;
}

std::int64_t monotonicTimeOfBufferEnd(GstElement* pipeline, GstBuffer* buffer, const GstAudioInfo* info) {
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) return 0;
    GstClock* clock = gst_element_get_clock(pipeline);
    if (!clock) return 0;
    GstClockTime duration = GST_BUFFER_DURATION(buffer);
    // Without a duration, the length is computed from the byte size. For example, 4096 bytes at 8
    // bytes per frame gives 512 frames, and at 48000 Hz that is about 10.67 ms.
    if (!GST_CLOCK_TIME_IS_VALID(duration) && info && GST_AUDIO_INFO_RATE(info) > 0 && GST_AUDIO_INFO_BPF(info) > 0) {
        const gsize frames = gst_buffer_get_size(buffer) / GST_AUDIO_INFO_BPF(info);  // either layout
        duration = gst_util_uint64_scale_int(frames, GST_SECOND, GST_AUDIO_INFO_RATE(info));
    }
    if (!GST_CLOCK_TIME_IS_VALID(duration)) duration = 0;
    // The PTS is added to the base time as running time, which puts the buffer's end on the
    // pipeline clock.
    const GstClockTime end = gst_element_get_base_time(pipeline) + GST_BUFFER_PTS(buffer) + duration;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const std::int64_t steadyNow =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    // If the clock reads 5.000 s and the end is 4.990 s, the result is 10 ms before the steady
    // clock's now. An end that lies ahead of now gives a result later than now.
    return steadyNow - (std::int64_t(now) - std::int64_t(end));
}

std::string errorText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = error ? error->message : "Unknown error";
    if (GST_MESSAGE_SRC(message)) {
        gchar* name = gst_object_get_name(GST_MESSAGE_SRC(message));
        if (name) text = std::string(name) + ": " + text;
        g_free(name);
    }
    if (error) g_error_free(error);
    g_free(debug);
    return text;
}

GstElement* makeElement(const char* factory, const char* name) {
    return gst_element_factory_make(factory, name);
}

void setCaps(GstElement* filter, GstCaps* caps) {
    // After the set, the filter holds its own reference to the caps, so the caller's reference is
    // released here.
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

}  // namespace platform
