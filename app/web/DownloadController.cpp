/*
 * Two paths end in a file write: saveDataURL decodes a data URL on one serial worker and then
 * offers the bytes through the save panel, while downloadFile asks the panel first and fetches the
 * URL afterwards. Both reach write, which writes the file on the global worker, and then finish,
 * which tells the panel, reports a failure and calls onFinished. Every hop back to the main queue
 * carries a weak pointer, so work that ends after the controller is gone does nothing. The private
 * constructor leaves create as the only maker, which gives weak_from_this its owner.
 */
#include "app/web/DownloadController.h"

#include <cstdio>

#include "kit/DebugPrint.h"
#include "kit/WQBase64DataConverter.h"
#include "kit/WQFileType.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/WorkQueue.h"
#include "app/web/NavigationPolicy.h"

namespace parlivo {

namespace {

void debugLog(std::string_view message) { tovak::debugPrint(DownloadController::kClassName, message); }

// The default fetch; its completion runs wherever the request calls it, so callers move the result
// to the main queue.
void fetchWithSimpleGet(const std::string& url, DownloadController::FetchCompletion done) {
    auto request = SimpleGetHTTPRequest::create(url);
    request->setCompletionHandler(std::move(done));
    request->start();
}

}  // namespace

// Plain new instead of make_shared, which cannot reach the private constructor; an empty fetch
// falls back to fetchWithSimpleGet.
std::shared_ptr<DownloadController> DownloadController::create(std::shared_ptr<SavePanel> panel, Reporter reporter,
                                                               Fetch fetch) {
    return std::shared_ptr<DownloadController>(
        new DownloadController(std::move(panel), std::move(reporter), fetch ? std::move(fetch) : Fetch(fetchWithSimpleGet)));
}

DownloadController::DownloadController(std::shared_ptr<SavePanel> panel, Reporter reporter, Fetch fetch)
    : panel_(std::move(panel)), reporter_(std::move(reporter)), fetch_(std::move(fetch)) {}

std::string DownloadController::failureText(const std::filesystem::path& path) {
    return platform::localized("DOWNLOAD_SAVE_FAILED", "The file could not be saved.") + "\n" + path.string();
}

void DownloadController::saveDataURL(std::string dataURL, const std::string& mimeType,
                                     const std::optional<std::string>& fileName) {
    const std::string uti = tovak::WQFileType::UTIFromMIMEType(mimeType);
    debugLog("BASE64 MIME: " + mimeType + " UTI: " + uti);
    // One serial worker for every controller, never torn down (nothing waits for it): decoded
    // data comes back in the order the page asked.
    static auto* decoder = new platform::WorkQueue("download data");
    std::weak_ptr<DownloadController> weak = weak_from_this();
    // The data URL is moved into the task, so a string holding a whole file is not copied.
    decoder->async([weak, dataURL = std::move(dataURL), mimeType, fileName] {
        std::shared_ptr<const Bytes> bytes;
        // A failed decode leaves bytes null, which offer reports to the user without showing the
        // panel.
        if (auto decoded = tovak::WQBase64DataConverter().base64ToData(dataURL))
            bytes = std::make_shared<const Bytes>(std::move(*decoded));
        platform::MainQueue::async([weak, bytes, mimeType, fileName] {
            if (auto self = weak.lock()) self->offer(bytes, mimeType, fileName);
        });
    });
}

void DownloadController::offer(std::shared_ptr<const Bytes> bytes, const std::string& mimeType,
                               const std::optional<std::string>& fileName) {
    if (!bytes) {
        // Nothing could be written: the user is told instead of being asked for a place first.
        platform::systemLog("A download from the page carried no readable data; nothing was saved", platform::LogLevel::warning);
        if (reporter_) reporter_(platform::localized("DOWNLOAD_SAVE_FAILED", "The file could not be saved."));
        return;
    }
    SavePanel::Options options;
    options.suggestedName = fileName ? navigation::plainBaseName(*fileName, "") : std::string();
    options.mimeType = mimeType;
    // Without a panel nothing is saved and nothing is reported.
    if (!panel_) return;
    std::weak_ptr<DownloadController> weak = weak_from_this();
    panel_->run(options, [weak, bytes](std::optional<std::filesystem::path> path) {
        auto self = weak.lock();
        // A cancelled panel gives no path: the save ends here, without finish, so onFinished never
        // hears of it.
        if (!self || !path) return;
        self->write(std::move(*path), bytes);
    });
}

void DownloadController::downloadFile(const std::string& url) {
    const auto parsed = platform::URL::parse(url);
    // Refused before the panel opens: only logged, the user is not told.
    if (!parsed || !parsed->isHTTP()) {
        platform::systemLog("Not downloading " + url + ": only http and https links are fetched", platform::LogLevel::info);
        return;
    }
    SavePanel::Options options;
    options.extension = parsed->pathExtension();
    options.suggestedName = navigation::plainBaseName(parsed->lastPathComponent(), "");
    if (!panel_) return;
    std::weak_ptr<DownloadController> weak = weak_from_this();
    panel_->run(options, [weak, url](std::optional<std::filesystem::path> path) {
        auto self = weak.lock();
        if (!self || !path) return;
        // The fetch starts only after a path is chosen; its completion may run off the main
        // thread, hence the hop back.
        self->fetch_(url, [weak, path = *path](SimpleGetHTTPRequest::Result result) {
            if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&result)) {
                auto data = std::make_shared<const Bytes>(std::move(*bytes));
                platform::MainQueue::async([weak, path, data] {
                    if (auto self = weak.lock()) self->write(path, data);
                });
                return;
            }
            // The result holds either the bytes or an error, so with no bytes this get cannot
            // fail.
            const auto& error = std::get<platform::Error>(result);
            std::printf("##### ERROR while downloading\n");
            std::fflush(stdout);
            // A failed fetch goes straight to finish as not saved, so the panel can take back the
            // path it answered.
            platform::MainQueue::async([weak, path, reason = error.description()] {
                if (auto self = weak.lock()) self->finish(path, false, reason);
            });
        });
    });
}

void DownloadController::write(std::filesystem::path path, std::shared_ptr<const Bytes> bytes) {
    std::weak_ptr<DownloadController> weak = weak_from_this();
    // The bytes are shared, not copied, into the worker; the file gets mode 0644.
    platform::WorkQueue::global().async([weak, path = std::move(path), bytes] {
        const auto written = platform::FileManager::writeAtomically(
            path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), 0644);
        const bool saved = written.has_value();
        // The reason is empty on success and is only read when the save failed.
        const std::string reason = saved ? std::string() : written.error().message;
        if (saved) {
            std::printf("##### Saved download to: %s\n", path.c_str());
            std::fflush(stdout);
        }
        platform::MainQueue::async([weak, path, saved, reason] {
            if (auto self = weak.lock()) self->finish(path, saved, reason);
        });
    });
}

void DownloadController::finish(const std::filesystem::path& path, bool saved, const std::string& reason) {
    // The panel hears of every end, saved or not, before the user is told of a failure.
    if (panel_) panel_->finished(path, saved);
    if (!saved) {
        platform::systemLog("Download not saved to " + path.string() + ": " + reason, platform::LogLevel::warning);
        if (reporter_) reporter_(failureText(path));
    }
    if (onFinished) onFinished(path, saved);
}

}  // namespace parlivo
