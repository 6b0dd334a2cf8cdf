/*
 * Runs video exports through platform AssetExportSession objects, one at a time per converter.
 * compressVideo passes the input through when it already fits the byte budget. Otherwise it probes
 * each candidate preset's estimated size on a worker queue, then hops back to the main queue to
 * export with the first preset under budget, or else the last. exportVideo cancels any earlier
 * session and pending estimate, clears the output path, starts the session, and drives a
 * 0.1-second repeating timer that reports progress on the main queue. Closures compare against
 * session_, progressTimer_ and estimateCancelled_ before clearing them, so a replaced request
 * never clears its successor's state.
 */
#include "kit/WQVideoConverter.h"

#include <string>

#include "kit/DebugPrint.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/WorkQueue.h"

namespace tovak {

using platform::AssetExportSession;

// The constructor is private so every converter lives in a shared_ptr, which shared_from_this() in
// the export paths requires.
std::shared_ptr<WQVideoConverter> WQVideoConverter::create() {
    return std::shared_ptr<WQVideoConverter>(new WQVideoConverter());
}

WQVideoConverter::~WQVideoConverter() {
    // Stops a timer that is still scheduled when the converter goes away. The ticks themselves
    // hold only weak pointers.
    if (progressTimer_) progressTimer_->invalidate();
}

const std::vector<std::string>& WQVideoConverter::defaultPresets() {
    // Allocated once and never freed, so the returned reference stays valid until exit, even
    // during static destruction.
    static const auto* presets = new std::vector<std::string>{
        std::string(AssetExportSession::presetHighestQuality), std::string(AssetExportSession::preset1920x1080),
        std::string(AssetExportSession::preset1280x720),       std::string(AssetExportSession::preset960x540),
        std::string(AssetExportSession::preset640x480),        std::string(AssetExportSession::presetMediumQuality),
    };
    return *presets;
}

AssetExportSession::FileType WQVideoConverter::sessionFileType() const {
    switch (outputFileType) {
        case OutputFileType::mp4: return AssetExportSession::FileType::mpeg4;
        case OutputFileType::m4v: return AssetExportSession::FileType::appleM4V;
        case OutputFileType::mov: break;
    }
    return AssetExportSession::FileType::quickTimeMovie;
}

void WQVideoConverter::compressVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                                     std::uint64_t targetFileSize, std::optional<std::vector<std::string>> presets,
                                     CompletionHandler completionHandler) {
    // An absent optional uses the defaults. An explicitly empty vector stays empty and ends the
    // request as a failure below.
    const std::vector<std::string> candidates = presets ? std::move(*presets) : defaultPresets();

    std::error_code error;
    const std::uint64_t inputSize = std::filesystem::file_size(input, error);
    if (error) {
        debugPrint(kClassName, "Could not calculate input file size: " + error.message());
        if (completionHandler) completionHandler(false, nullptr);
        return;
    }
    debugPrint(kClassName, "Input File Size: " + std::to_string(inputSize) + ", Target File Size: " + std::to_string(targetFileSize));

    // Example: a 40 MB input with a 50 MB budget is exported with the passthrough preset, and no
    // estimate runs.
    if (inputSize <= targetFileSize) {
        exportVideo(input, output, AssetExportSession::presetPassthrough, std::move(completionHandler));
        return;
    }
    // Nothing to try and nothing to fall back to: the request still ends, as a failure.
    if (candidates.empty()) {
        debugPrint(kClassName, "No export preset to try");
        if (completionHandler) completionHandler(false, nullptr);
        return;
    }

    // Estimating runs ffprobe (with a time-out) for each candidate: a worker's job. The export
    // starts from the main queue with the first preset that fits, else the last one.
    if (estimateCancelled_) *estimateCancelled_ = true;
    // Each request gets its own flag. The previous request's flag was just set true, so its
    // main-queue step ends with failure instead of exporting.
    auto cancelled = std::make_shared<bool>(false);
    estimateCancelled_ = cancelled;
    // The file type is read here on the main thread, so later changes to outputFileType do not
    // reach the probes. The captured self keeps the converter alive until the main-queue step has
    // run.
    platform::WorkQueue::global().async([self = shared_from_this(), input, output, targetFileSize, candidates,
                                         fileType = sessionFileType(), cancelled,
                                         handler = std::move(completionHandler)]() mutable {
        // The last candidate is used when no estimate is under budget or no probe could be made.
        // Example: estimates of 80, 60 and 45 MB against 50 MB pick the third; 80, 70 and 60 MB
        // also end on the last.
        std::string chosen = candidates.back();
        for (const auto& preset : candidates) {
            auto probe = AssetExportSession::make(input, preset);
            if (!probe) {
                debugPrint(kClassName, "Could not initialize export session");
                continue;
            }
            probe->setOutputFileType(fileType);
            const std::uint64_t estimate = probe->estimatedOutputFileLength();
            // Shifting by 20 turns bytes into whole mebibytes for the log only; the comparison
            // uses bytes.
            debugPrint(kClassName, "Estimated Size for Preset " + preset + ": " + std::to_string(estimate >> 20) + " Mb");
            // The comparison is strict, so an estimate exactly equal to targetFileSize is
            // rejected.
            if (estimate < targetFileSize) {
                chosen = preset;
                break;
            }
        }
        platform::MainQueue::async([self, input, output, chosen, cancelled, handler = std::move(handler)]() mutable {
            // Clears the member only if it is still this request's flag, leaving a newer request's
            // flag in place.
            if (self->estimateCancelled_ == cancelled) self->estimateCancelled_.reset();
            if (*cancelled) {
                if (handler) handler(false, nullptr);
                return;
            }
            self->exportVideo(input, output, chosen, std::move(handler));
        });
    });
}

void WQVideoConverter::convertVideoToMPEG4Container(const std::filesystem::path& input,
                                                    const std::filesystem::path& output,
                                                    const std::string& compressionPreset,
                                                    CompletionHandler completionHandler) {
    exportVideo(input, output, compressionPreset, std::move(completionHandler));
}

void WQVideoConverter::exportVideo(const std::filesystem::path& input, const std::filesystem::path& output,
                                   std::string_view preset, CompletionHandler completionHandler) {
    // A newer request replaces one still choosing its preset, as it replaces a running export.
    if (estimateCancelled_) *estimateCancelled_ = true;
    std::error_code error;
    // remove returns false both on error and when no file existed. The second case is logged with
    // the no-such-file message.
    if (!std::filesystem::remove(output, error)) {
        const std::string why = error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message();
        debugPrint(kClassName, "Could not remove file in target: " + why);
    }

    // Only one session is tracked: any earlier one is cancelled and dropped before the new one is
    // made.
    if (session_) {
        session_->cancelExport();
        session_.reset();
    }
    auto session = AssetExportSession::make(input, preset);
    if (!session) {
        debugPrint(kClassName, "Could not initialize export session");
        if (completionHandler) completionHandler(false, nullptr);
        return;
    }
    session_ = session;
    session->setOutputURL(output);
    session->setOutputFileType(sessionFileType());

    // Each export has its own timer that reports its own session, so the end of an export
    // that was replaced never stops the progress of the one that replaced it.
    if (progressTimer_) progressTimer_->invalidate();
    std::weak_ptr<WQVideoConverter> weakSelf = weak_from_this();
    std::weak_ptr<AssetExportSession> weakSession = session;
    // The tick holds weak pointers and posts to the main queue. Once the converter or the session
    // is gone, a queued tick does nothing.
    auto timer = platform::Timer::scheduled(0.1, true, [weakSelf, weakSession](platform::Timer&) {
        platform::MainQueue::async([weakSelf, weakSession] {
            auto self = weakSelf.lock();
            auto session = weakSession.lock();
            if (self && session) self->reportProgress(session);
        });
    });
    progressTimer_ = timer;

    session->exportAsynchronously([self = shared_from_this(), session, timer,
                                   handler = std::move(completionHandler)]() mutable {
        timer->invalidate();
        // Clears the member only while it is still this export's timer, so a replacing export's
        // timer keeps running.
        if (self->progressTimer_ == timer) self->progressTimer_.reset();
        const bool completed = session->status() == AssetExportSession::Status::completed;
        // Queued behind any tick already posted, and before the handler, so a finished
        // export's last report is its 1.0 and nothing follows the handler.
        if (completed) platform::MainQueue::async([self, session] { self->reportProgress(session); });
        // The handler always runs on the main queue, with the session whatever its final status.
        platform::MainQueue::async([handler = std::move(handler), completed, session] {
            if (handler) handler(completed, session);
        });
    });
}

void WQVideoConverter::reportProgress(const std::shared_ptr<AssetExportSession>& session) {
    // Progress is read from the session the tick belongs to, not from session_, so a replaced
    // export cannot report its successor's value.
    const double progress = session->progress();
    if (progressDelegate) progressDelegate->progressDidChange(progress);
    if (progressAction) progressAction(progress, false, false);
}

void WQVideoConverter::stop() {
    // Covers both phases: a request still estimating presets and an export already running.
    if (estimateCancelled_) *estimateCancelled_ = true;
    if (session_) session_->cancelExport();
}

}  // namespace tovak
