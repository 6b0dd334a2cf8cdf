/*
 * Queues requests that convert files and deliver them to a web page. Only current_ runs, and the
 * rest wait in waiting_ in arrival order. A convert request takes its files one at a time: HEIF
 * photos become JPEGs on a worker queue, movies are transcoded through videoConverter_ behind a
 * progress sheet, and other files pass as they are. The finished list then goes to the caller's
 * finishing action, or the request is turned into a delivery. Delivery reads files on the worker
 * and builds a JavaScript call with Base64 data URLs; back on the main queue it reports refused
 * files, runs the script, and starts the next request.
 */
#include "app/media/WQMediaConversionChain.h"

#include <glib.h>

#include <string_view>

#include "kit/DebugPrint.h"
#include "kit/StringExtensions.h"
#include "kit/WQFileType.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Translation.h"
#include "platform/foundation/WorkQueue.h"
#include "platform/media/AssetExportSession.h"
#include "app/media/HEIFConversion.h"
#include "platform/system/Crypto.h"

namespace parlivo {

namespace fs = std::filesystem;

namespace {

void log(std::string_view message) { tovak::debugPrint(WQMediaConversionChain::kClassName, message); }

// Decoding, encoding and reading for every chain: one request runs at a time, so one thread.
platform::WorkQueue& workQueue() {
    // The queue is never deleted, so it stays usable for as long as the process runs.
    static auto* queue = new platform::WorkQueue("WQMediaConversionChain", 1, "media-convert");
    return *queue;
}

std::string urlString(const fs::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // If the path cannot be turned into a URI, the log falls back to the plain path.
    std::string text = uri ? uri : path.string();
    g_free(uri);
    return text;
}

std::string sizeText(std::uintmax_t bytes) {
    // GLib's size text, for example "1.0 MB" for 1000000 bytes.
    gchar* text = g_format_size(bytes);
    std::string out(text);
    g_free(text);
    return out;
}

std::string escaped(std::string_view text) { return tovak::stringEscapedForJavascript(text); }

// Appends 'data:<MIME type>;base64,<Base64 text>'. The Base64 alphabet needs no escaping.
void appendDataItem(std::string& script, std::string_view mimeType, std::span<const std::uint8_t> bytes) {
    script.append("'data:").append(escaped(mimeType)).append(";base64,");
    script.append(platform::Crypto::base64(bytes)).append("'");
}

std::string joinedList(const std::vector<std::string>& items) {
    std::string list = "[";
    // The items {"'a'", "'b'"} give "['a', 'b']".
    for (std::size_t i = 0; i < items.size(); ++i) list.append(i ? ", " : "").append(items[i]);
    return list.append("]");
}

}  // namespace

// One request: the files still to handle and what has been made of the others.
struct WQMediaConversionChain::Request {
    enum class Kind { convert, sendFiles, sendData };
    Kind kind = Kind::convert;
    URLs urls;                         // convert: still to handle; sendFiles: to send
    URLs convertedURLs;                // convert: what will be sent, in the input's order
    TempFiles tempFiles;               // convert: the temporary files made for it
    KeepAlive keepAlive;               // the caller's owners of source files
    // When set, delivery calls wqOpenFileURLsWithID with this id; otherwise it calls
    // wqDropFileURLs.
    std::optional<std::string> fileInputId;
    FinishingAction finishingAction;   // convert: none means "send to the page"
    MovieOutput movieOutput;           // convert: how transcoded movies are written
    Bytes data;                        // sendData
    std::optional<fs::path> dataFile;  // sendData: the item is this file's content
    std::string mimeType;              // sendData
    bool stopped = false;              // the user pressed stop on the sheet
    std::vector<std::string> refusedNames;  // convert: photos over the decoder's bounds
    std::vector<std::string> unsendableNames;  // convert: photos the decoder failed on
};

// What a worker made of a request's files for the page.
struct WQMediaConversionChain::Delivery {
    // Absent when nothing is to be sent, in which case no script runs.
    std::optional<std::string> script;
    std::vector<std::string> refusedNames;
    std::vector<std::string> unsendableNames;
};

std::shared_ptr<WQMediaConversionChain> WQMediaConversionChain::create(
    std::shared_ptr<tovak::WQVideoConverter> videoConverter) {
    // The chain must be owned by a shared_ptr, because its callbacks use weak_from_this.
    return std::shared_ptr<WQMediaConversionChain>(new WQMediaConversionChain(std::move(videoConverter)));
}

WQMediaConversionChain::WQMediaConversionChain(std::shared_ptr<tovak::WQVideoConverter> videoConverter)
    : videoConverter_(videoConverter ? std::move(videoConverter) : tovak::WQVideoConverter::create()) {}

WQMediaConversionChain::~WQMediaConversionChain() = default;

WQMediaConversionChain::MovieSettings WQMediaConversionChain::currentMovieSettings() const {
    // Default settings apply when no movieSettings callback is set.
    return movieSettings ? movieSettings() : MovieSettings{};
}

// --- the queue ---

void WQMediaConversionChain::convertNextFile(URLs urls, std::optional<std::string> fileInputId, KeepAlive keepAlive) {
    // Without a finishing action, the converted files are delivered to the page at the end.
    auto request = std::make_shared<Request>();
    request->urls = std::move(urls);
    request->fileInputId = std::move(fileInputId);
    request->keepAlive = std::move(keepAlive);
    enqueue(std::move(request));
}

void WQMediaConversionChain::convertNextFile(URLs urls, FinishingAction finishingAction, KeepAlive keepAlive) {
    convertNextFile(std::move(urls), std::move(finishingAction), std::move(keepAlive), MovieOutput());
}

void WQMediaConversionChain::convertNextFile(URLs urls, FinishingAction finishingAction, KeepAlive keepAlive,
                                             MovieOutput movieOutput) {
    auto request = std::make_shared<Request>();
    request->urls = std::move(urls);
    request->finishingAction = std::move(finishingAction);
    request->keepAlive = std::move(keepAlive);
    request->movieOutput = movieOutput;
    enqueue(std::move(request));
}

void WQMediaConversionChain::sendFiles(URLs urls, std::optional<std::string> fileInputId, KeepAlive keepAlive) {
    auto request = std::make_shared<Request>();
    request->kind = Request::Kind::sendFiles;
    request->urls = std::move(urls);
    request->fileInputId = std::move(fileInputId);
    request->keepAlive = std::move(keepAlive);
    enqueue(std::move(request));
}

void WQMediaConversionChain::sendFileData(Bytes data, std::string mimeType, std::optional<std::string> fileInputId) {
    auto request = std::make_shared<Request>();
    request->kind = Request::Kind::sendData;
    request->data = std::move(data);
    request->mimeType = std::move(mimeType);
    request->fileInputId = std::move(fileInputId);
    enqueue(std::move(request));
}

void WQMediaConversionChain::sendFileData(fs::path file, std::string mimeType, std::optional<std::string> fileInputId,
                                          KeepAlive keepAlive) {
    auto request = std::make_shared<Request>();
    request->kind = Request::Kind::sendData;
    request->dataFile = std::move(file);
    request->mimeType = std::move(mimeType);
    request->fileInputId = std::move(fileInputId);
    request->keepAlive = std::move(keepAlive);
    enqueue(std::move(request));
}

void WQMediaConversionChain::sendChosenFiles(URLs urls, std::optional<std::string> fileInputId) {
    // Only the avFoundation mode converts chosen files; any other mode sends them as they are.
    if (currentMovieSettings().mode == MovieFileMode::avFoundation)
        convertNextFile(std::move(urls), std::move(fileInputId));
    else
        sendFiles(std::move(urls), std::move(fileInputId));
}

void WQMediaConversionChain::enqueue(std::shared_ptr<Request> request) {
    waiting_.push_back(std::move(request));
    // A request starts at once only when none is running; otherwise it waits its turn.
    if (!current_) startNext();
}

void WQMediaConversionChain::startNext() {
    if (current_ || waiting_.empty()) return;
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    if (current_->kind == Request::Kind::convert)
        convertStep(current_);
    else
        deliver(current_);
}

// The current request is done: what it held goes (its temporary files are deleted), and the
// next one starts.
void WQMediaConversionChain::finishCurrent() {
    // This drops only the chain's reference; a callback still holding the request keeps it until
    // it returns.
    current_.reset();
    startNext();
}

// --- conversion, one file at a time ---

void WQMediaConversionChain::convertStep(const std::shared_ptr<Request>& request) {
    // A step for a request that is no longer current, for example one stopped and finished, does
    // nothing.
    if (request != current_) return;
    if (request->urls.empty()) {
        finishConversion(request);
        return;
    }
    const fs::path url = request->urls.front();
    // Files are taken from the front, so convertedURLs keeps the input's order.
    request->urls.erase(request->urls.begin());
    const auto type = tovak::WQFileType::fromURL(url);

    if (type.conformsTo("public.heif") || type.conformsTo("public.heic")) {
        convertHEIF(request, url);
    } else if (type.conformsTo("public.movie")) {
        const auto settings = currentMovieSettings();
        // Movies are transcoded only in the fFmpeg and avFoundation modes.
        if (settings.mode != MovieFileMode::fFmpeg && settings.mode != MovieFileMode::avFoundation) {
            request->convertedURLs.push_back(url);
            log("File: " + urlString(url) + " is a movie -> Appending RAW");
            convertStep(request);
        } else {
            transcodeMovie(request, url);
        }
    } else {
        request->convertedURLs.push_back(url);
        log("File: " + urlString(url) + " is not a movie -> appending");
        convertStep(request);
    }
}

void WQMediaConversionChain::convertHEIF(const std::shared_ptr<Request>& request, const fs::path& url) {
    std::weak_ptr<WQMediaConversionChain> weakSelf = weak_from_this();
    // Everything the worker holds goes back to the main thread with the result (moved, so the
    // captures are non-const copies), and the last owner of a request or a temporary file
    // always lets go of it there.
    workQueue().async([weakSelf, request = std::shared_ptr<Request>(request), url]() mutable {
        std::shared_ptr<tovak::WQTempFile> jpeg;
        // The decoding runs on the worker thread.
        const auto conversion = HEIFConversion::convertFile(url, heifJPEGQuality);
        const bool refused = conversion.outcome == HEIFConversion::Outcome::overBounds;
        // A photo that made the decoder fail is not handed on to the page (and the chat's other
        // readers) as it is.
        const bool unsendable = conversion.outcome == HEIFConversion::Outcome::crashed;
        if (conversion.outcome == HEIFConversion::Outcome::converted) {
            // Named after the source, so the chat shows "IMG_0001.jpg", not a random name.
            auto file = std::make_shared<tovak::WQTempFile>(url.stem().string(), "jpg");
            const std::string_view bytes(reinterpret_cast<const char*>(conversion.jpeg.data()), conversion.jpeg.size());
            // The JPEG is readable by its owner only (0600); if writing fails, jpeg stays null.
            if (auto written = platform::FileManager::writeAtomically(file->url(), bytes, 0600))
                jpeg = std::move(file);
            else
                log("Can not write JPG file: " + written.error().message);
        } else if (refused) {
            log("HEIF image " + urlString(url) + " is over the decoder's bounds: refused");
        } else if (unsendable) {
            log("HEIF image " + urlString(url) + " made the decoder fail: refused");
        } else {
            log("Can not convert HEIF Image to NSImage");
        }
        platform::MainQueue::async([weakSelf, request = std::move(request), url, jpeg = std::move(jpeg), refused,
                                    unsendable] {
            auto self = weakSelf.lock();
            // If the chain is gone, the result is dropped, and the last references are released
            // here on the main thread.
            if (!self) return;
            if (refused) {
                // Not sent at all: the user is told with the files that are too large.
                request->refusedNames.push_back(url.filename().string());
            } else if (unsendable) {
                request->unsendableNames.push_back(url.filename().string());
            } else if (jpeg) {
                request->convertedURLs.push_back(jpeg->url());
                request->tempFiles.push_back(jpeg);
                log("File " + urlString(url) + " successfully converted to " + urlString(jpeg->url()) + ": appending");
            } else {
                // Reached when conversion failed for another reason or the JPEG could not be
                // written.
                request->convertedURLs.push_back(url);  // the source goes as it is
            }
            // The next file is taken, or the request is finished once the list is empty.
            self->convertStep(request);
        });
    });
}

void WQMediaConversionChain::transcodeMovie(const std::shared_ptr<Request>& request, const fs::path& url) {
    const auto settings = currentMovieSettings();
    // The converter takes an unsigned byte budget; without a usable one there is nothing to
    // convert towards, and the movie goes as it is.
    if (!settings.targetFileSize || *settings.targetFileSize < 0) {
        request->convertedURLs.push_back(url);
        log("File: " + urlString(url) + " is a movie, but no target size is set -> Appending RAW");
        convertStep(request);
        return;
    }
    log("File " + urlString(url) + " is a movie and has to be trancoded");
    // The converter writes the container the new file's name says.
    using FileType = tovak::WQVideoConverter::OutputFileType;
    const FileType fileType = request->movieOutput.fileType;
    // mp4 and m4v get their own extensions; any other type is written as mov.
    const char* extension = fileType == FileType::mp4 ? "mp4" : fileType == FileType::m4v ? "m4v" : "mov";
    auto output = std::make_shared<tovak::WQTempFile>(url.stem().string(), extension);
    // The type is set on the shared converter before the call that uses it.
    videoConverter_->outputFileType = fileType;

    std::weak_ptr<WQMediaConversionChain> weakSelf = weak_from_this();
    std::weak_ptr<Request> weakRequest = request;
    // Stop acts only while this request is still current: it marks the request, so its result is
    // discarded, and stops the converter.
    auto stopAction = [weakSelf, weakRequest] {
        auto self = weakSelf.lock();
        auto stopped = weakRequest.lock();
        if (!self || !stopped || stopped != self->current_) return;
        stopped->stopped = true;
        self->videoConverter_->stop();
    };
    std::shared_ptr<WQModalProgressSheet> sheet;
    // A sheet is made only while a host exists; without one, the movie is transcoded without
    // progress.
    if (auto host = host_.lock())
        sheet = host->makeProgressSheet(
            std::string(progressTitle),
            request->movieOutput.sheetShowsFileName ? std::optional<std::string>(url.filename().string()) : std::nullopt,
            stopAction);
    videoConverter_->progressDelegate = sheet;
    if (sheet) sheet->beginSheet();

    // The cast keeps the value, because a negative target returned earlier.
    videoConverter_->compressVideo(
        url, output->url(), static_cast<std::uint64_t>(*settings.targetFileSize), settings.presets,
        [weakSelf, request, url, output, sheet](bool completed,
                                                std::shared_ptr<platform::AssetExportSession> session) {
            // A later main-queue task, also when the converter answered at once.
            platform::MainQueue::async([weakSelf, request, url, output, sheet, completed, session] {
                // The sheet is closed even if the chain is gone.
                if (sheet) sheet->endSheet();
                auto self = weakSelf.lock();
                if (!self) return;
                // The delegate is cleared only if no later transcode has installed its own sheet.
                if (self->videoConverter_->progressDelegate == sheet) self->videoConverter_->progressDelegate = nullptr;
                if (request->stopped) {
                    log("File " + urlString(url) + " stopped: nothing is sent");
                    // A stopped request ends as a whole: the files still to handle are skipped, no
                    // finishing action or delivery runs, and its temporary files go with it.
                    if (request == self->current_) self->finishCurrent();
                    return;
                }
                // Success needs the completed flag, a session, and a session status of completed;
                // anything else sends the source as it is.
                if (completed && session && session->status() == platform::AssetExportSession::Status::completed) {
                    log("File " + urlString(url) + " successfully transcoded");
                    request->convertedURLs.push_back(output->url());
                    request->tempFiles.push_back(output);
                } else {
                    log("File " + urlString(url) + " failed transcoding");
                    request->convertedURLs.push_back(url);
                }
                self->convertStep(request);
            });
        });
}

void WQMediaConversionChain::finishConversion(const std::shared_ptr<Request>& request) {
    // With no finishing action, the same request stays current, is turned into a file delivery,
    // and carries its refused names to didPrepare.
    if (!request->finishingAction) {
        request->kind = Request::Kind::sendFiles;
        request->urls = std::move(request->convertedURLs);
        // The clear leaves the moved-from vector in a known empty state.
        request->convertedURLs.clear();
        deliver(request);
        return;
    }
    auto finishingAction = std::move(request->finishingAction);
    presentRefused(request->refusedNames, request->unsendableNames);
    // The temporary files pass to the caller, so they outlive the request.
    finishingAction(std::move(request->convertedURLs), std::move(request->tempFiles));
    finishCurrent();
}

// --- delivery to the page ---

void WQMediaConversionChain::deliver(const std::shared_ptr<Request>& request) {
    std::weak_ptr<WQMediaConversionChain> weakSelf = weak_from_this();
    // The limits are copied, so the worker never reads the member from its own thread.
    const Limits limits = this->limits;
    // The worker holds the request, and with it the temporary files and the caller's owners of
    // the sources, until it has read them.
    workQueue().async([weakSelf, request = std::shared_ptr<Request>(request), limits]() mutable {
        Delivery delivery;
        // Names refused during conversion are reported with the delivery's own.
        delivery.refusedNames = request->refusedNames;
        delivery.unsendableNames = request->unsendableNames;
        if (request->kind == Request::Kind::sendData) {
            log("Send: " + request->mimeType);
            // The sent item is named "unknown." plus the extension for its MIME type.
            const std::string name = "unknown." + tovak::WQFileType::fromMIMEType(request->mimeType).FileExtension();
            bool readable = true, tooLarge = request->data.size() > limits.maximumFileSize;
            if (request->dataFile) {
                // Reading stops at the per-file limit, and that case is told apart from other read
                // errors.
                const auto contents = platform::FileManager::contentsAtPath(*request->dataFile, limits.maximumFileSize);
                if (contents)
                    request->data.assign(contents->begin(), contents->end());
                else if (contents.error().code == platform::FileErrorCode::tooLarge)
                    tooLarge = true;
                else
                    readable = false;
                if (!readable) log("Can not read " + urlString(*request->dataFile) + ": " + contents.error().message);
            }
            if (!readable) {
                // Nothing to send, and nothing to tell: the item is gone.
            } else if (tooLarge) {
                delivery.refusedNames.push_back(name);
            } else {
                std::string script;
                // Base64 takes about 4/3 of the size plus room for the call: 3000 bytes reserve
                // 4256.
                script.reserve(request->data.size() / 3 * 4 + 256);
                script.append(request->fileInputId ? "wqOpenFileURLsWithID('" + escaped(*request->fileInputId) + "', ["
                                                   : std::string("wqDropFileURLs(["));
                appendDataItem(script, request->mimeType, request->data);
                script.append(request->fileInputId ? "], ['" + escaped(name) + "']);" : std::string("]);"));
                delivery.script = std::move(script);
            }
        } else {
            std::string script = request->fileInputId
                                     ? "wqOpenFileURLsWithID('" + escaped(*request->fileInputId) + "', ["
                                     : std::string("wqDropFileURLs([");
            std::vector<std::string> names;
            std::uintmax_t total = 0;
            for (const auto& url : request->urls) {
                std::error_code error;
                if (!fs::is_regular_file(url, error)) continue;  // unreadable: left out without a trace
                const auto size = fs::file_size(url, error);
                if (error) continue;
                const std::string name = url.filename().string();
                // Files are refused one by one against both limits. With 10 MB per file and 25 MB
                // together, three 9 MB files pass the first two, and the third (27 MB in all) is
                // refused.
                if (size > limits.maximumFileSize || total + size > limits.maximumDeliverySize) {
                    delivery.refusedNames.push_back(name);
                    continue;
                }
                const auto contents = platform::FileManager::contentsAtPath(url, limits.maximumFileSize);
                // The limits are checked again with the bytes actually read; a file that cannot be
                // read is skipped without notice.
                if (!contents || total + contents->size() > limits.maximumDeliverySize) continue;
                total += contents->size();
                std::string extension = url.extension().string();
                // The leading dot is dropped, so ".jpg" looks up "jpg".
                if (!extension.empty()) extension.erase(0, 1);
                if (!names.empty()) script.append(", ");
                appendDataItem(script, tovak::WQFileType::MIMETypeFromFileExtension(extension),
                               {reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size()});
                names.push_back("'" + escaped(name) + "'");
                log("ADDED FILENAME: " + escaped(name));
            }
            // The names list follows even without an id, as in wqDropFileURLs(['data:…'],
            // ['a.jpg']). With no file accepted, there is no script.
            if (!names.empty()) delivery.script = script.append("], ").append(joinedList(names)).append(");");
        }
        platform::MainQueue::async([weakSelf, request = std::move(request), delivery = std::move(delivery)] {
            // didPrepare runs on the main thread, and only if the chain still exists.
            if (auto self = weakSelf.lock()) self->didPrepare(request, delivery);
        });
    });
}

namespace {

// The alert for files that are not sent: one names the file (`oneFormat`, the text of `oneKey`),
// several are counted in the message (`many`, in the plural form that fits the count) and listed
// before `why`.
std::pair<std::string, std::string> refusalText(const std::vector<std::string>& names, const char* oneKey,
                                                const char* oneFormat, const std::string& many,
                                                const std::string& why) {
    // One file is named in the message, and several are counted. Callers pass only non-empty
    // lists.
    const std::string message = names.size() == 1
                                    ? platform::localizedFormat(platform::localized(oneKey, oneFormat), {names.front()})
                                    : platform::localizedFormat(many, {std::to_string(names.size())});
    std::string informative;
    // Two names give "a.heic, b.heic" followed by a blank line, then the reason.
    if (names.size() > 1) {
        for (const auto& name : names) informative.append(informative.empty() ? "" : ", ").append(name);
        informative.append("\n\n");
    }
    return {message, informative + why};
}

}  // namespace

void WQMediaConversionChain::presentRefused(const std::vector<std::string>& names,
                                            const std::vector<std::string>& unsendable) {
    // Files the decoder failed on and files over the limits get separate alerts, the decoder
    // failures first.
    if (!unsendable.empty()) {
        log("Cannot be sent: " + std::to_string(unsendable.size()) + " file(s)");
        auto [message, informative] = refusalText(
            unsendable, "FILE_CANNOT_BE_SENT", "“%@” cannot be sent.",
            platform::translatedPlural("%@ file cannot be sent.", "%@ files cannot be sent.", unsendable.size()),
            platform::localized("PHOTO_DECODER_FAILED_INFO",
                                "The photo could not be read: it may be damaged or not a photo at all."));
        // No host means no alert; the log line still records the count.
        if (auto host = host_.lock()) host->presentMessage(message, informative);
    }
    if (!names.empty()) {
        log("Too large to send: " + std::to_string(names.size()) + " file(s)");
        auto [message, informative] = refusalText(
            names, "FILE_TOO_LARGE_TO_SEND", "“%@” is too large to send.",
            platform::translatedPlural("%@ file is too large to send.", "%@ files are too large to send.",
                                       names.size()),
            platform::localizedFormat(
                platform::localized("FILE_SIZE_LIMIT_INFO",
                                    "Files sent this way can be up to %@ each, and up to %@ together."),
                {sizeText(limits.maximumFileSize), sizeText(limits.maximumDeliverySize)}));
        if (auto host = host_.lock()) host->presentMessage(message, informative);
    }
}

void WQMediaConversionChain::didPrepare(const std::shared_ptr<Request>& request, const Delivery& delivery) {
    presentRefused(delivery.refusedNames, delivery.unsendableNames);
    if (delivery.script) {
        // Without a web view, the script is dropped and only logged.
        if (auto webView = webView_.lock())
            webView->evaluateJavaScript(*delivery.script);
        else
            log("No web view: the files are not sent");
    }
    // The next request starts only if this one is still current; a stopped request was finished
    // already.
    if (request == current_) finishCurrent();
}

}  // namespace parlivo
