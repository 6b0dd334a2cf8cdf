/*
 * Paste and drop both end in dropOrPaste, which tries the pasteboard's file list first and then an
 * image. The slow reading and decoding runs on readQueue, and each result comes back on the main
 * queue. Each step holds the view only weakly and checks mayDeliver again before anything reaches
 * the delegate, so a view that is gone or locked partway sends nothing. Drags are judged by
 * classifyDrag. When performDragOperation gets neither files nor an image, it turns to
 * receivePromise, and fallbackDrag records whether concludeDragOperation should hand the drop to
 * the fallback delegate.
 */
#include "app/media/WQDropView.h"

// The drop view's decisions, free of any toolkit: what a drag or a paste offers, which of it is
// sent, and the waiting for promised files. The GTK side (the widget, the clipboard, the web
// view's drag signals) is in WQDropViewGtk.cpp.
#include "kit/DebugPrint.h"
#include "kit/WQTempFile.h"
#include "kit/WQTemporaryDirectory.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"

namespace parlivo {

namespace fs = std::filesystem;
using Reader = WQPasteBoardReader;

namespace {

void log(std::string_view message) { tovak::debugPrint(WQDropView::kClassName, message); }

// Reading files and images off the main thread: the file system may be slow (a network
// folder), decoding and encoding an image takes a while.
platform::WorkQueue& readQueue() {
    static auto* queue = new platform::WorkQueue("WQDropView", 1);
    return *queue;
}

// Promised files are waited for here, one promise after the other; the waiting sleeps.
platform::WorkQueue& promiseQueue() {
    static auto* queue = new platform::WorkQueue("WQDropView.promises", 1, "drop-promises");
    return *queue;
}

// For {"a", "b"} this gives "[a, b]"; for an empty list it gives "[]".
std::string joined(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) text.append(i ? ", " : "").append(items[i]);
    return text.append("]");
}

}  // namespace

std::shared_ptr<WQDropView> WQDropView::create() { return std::shared_ptr<WQDropView>(new WQDropView()); }

bool WQDropView::locked() const {
    // An unset isLocked means never locked, and the test avoids calling an empty std::function,
    // which would throw std::bad_function_call.
    return isLocked && isLocked();
}

bool WQDropView::mayDeliver() const { return sendingEnabled && !locked(); }

void WQDropView::deliver(std::vector<fs::path> urls, std::vector<std::shared_ptr<void>> owners) {
    // The delegate pointer is copied first so it stays alive through the call; with no delegate
    // the files are dropped without a word.
    if (auto target = delegate) target->processFileURLs(urls, std::move(owners));
}

// --- paste and drop ---

void WQDropView::paste(std::function<void(bool)> completion) {
    // A refusal is also answered later on the main queue, so a caller never sees its completion
    // run before paste has returned.
    if (!mayDeliver() || !generalPasteboard) {
        platform::MainQueue::async([completion = std::move(completion)] { completion(false); });
        return;
    }
    std::weak_ptr<WQDropView> weak = weak_from_this();
    generalPasteboard([weak, completion = std::move(completion)](std::shared_ptr<WQPasteboard> pasteboard) {
        // The clipboard answers in its own time, and the view may be gone by then.
        auto self = weak.lock();
        if (!self || !pasteboard) {
            completion(false);
            return;
        }
        // The two-argument overload checks mayDeliver again, since the lock may have engaged while
        // the clipboard's types were fetched.
        self->paste(pasteboard, completion);
    });
}

void WQDropView::paste(const std::shared_ptr<WQPasteboard>& pasteboard, std::function<void(bool)> completion) {
    if (!mayDeliver()) {
        platform::MainQueue::async([completion = std::move(completion)] { completion(false); });
        return;
    }
    dropOrPaste(pasteboard, std::move(completion));
}

void WQDropView::dropOrPaste(const std::shared_ptr<WQPasteboard>& pasteboard, std::function<void(bool)> completion) {
    log("Drop or Paste from Pasteboard");
    // An empty type list offers nothing to read.
    if (!mayDeliver() || !pasteboard || pasteboard->types().empty()) {
        platform::MainQueue::async([completion = std::move(completion)] { completion(false); });
        return;
    }
    // When files are offered but none is sent (a failed read, too long a list, or every file
    // refused), the image on the same pasteboard is tried next.
    if (auto type = Reader::fileURLType(pasteboard->types())) {
        std::weak_ptr<WQDropView> weak = weak_from_this();
        readFiles(pasteboard, *type, [weak, pasteboard, completion](bool sent) {
            auto self = weak.lock();
            if (!self) return completion(false);
            if (sent) return completion(true);
            self->readImage(pasteboard, completion);
        });
        return;
    }
    readImage(pasteboard, std::move(completion));
}

void WQDropView::readFiles(const std::shared_ptr<WQPasteboard>& pasteboard, const std::string& type,
                           std::function<void(bool)> completion) {
    std::weak_ptr<WQDropView> weak = weak_from_this();
    pasteboard->read(type, [weak, completion = std::move(completion)](std::optional<std::string> text) mutable {
        if (!text || !weak.lock()) return completion(false);
        // The size limit is checked before parsing, so an oversized list never reaches the read
        // queue.
        if (text->size() > Reader::maximumURIListBytes) {
            log("Not sent: the file list is too long");
            return completion(false);
        }
        // The files are looked at off the main thread: a dropped folder may be on a slow disk.
        readQueue().async([weak, text = std::move(*text), completion = std::move(completion)]() mutable {
            auto files = Reader::getURLs(text);
            platform::MainQueue::async([weak, files = std::move(files), completion = std::move(completion)] {
                auto self = weak.lock();
                // Refused names are logged even when the view is already gone.
                for (const auto& [name, why] : files.refused)
                    log("Not sent: " + name + " (" + std::string(Reader::describe(why)) + ")");
                // The lock or sendingEnabled may have changed during the background read.
                if (!self || files.accepted.empty() || !self->mayDeliver()) return completion(false);
                // Dropped files stay where they are, so they need no owners.
                self->deliver(files.accepted, {});
                completion(true);
            });
        });
    });
}

void WQDropView::readImage(const std::shared_ptr<WQPasteboard>& pasteboard, std::function<void(bool)> completion) {
    const auto type = Reader::imageType(pasteboard->types());
    if (!type) {
        platform::MainQueue::async([completion = std::move(completion)] { completion(false); });
        return;
    }
    std::weak_ptr<WQDropView> weak = weak_from_this();
    pasteboard->read(*type, [weak, completion = std::move(completion)](std::optional<std::string> bytes) mutable {
        if (!bytes || !weak.lock()) return completion(false);
        if (bytes->size() > Reader::maximumImageBytes) {
            log("Not sent: the image is too large");
            return completion(false);
        }
        readQueue().async([weak, bytes = std::move(*bytes), completion = std::move(completion)]() mutable {
            std::shared_ptr<tovak::WQTempFile> file;
            // This text is kept when decoding fails; a failed write replaces it with the writer's
            // message.
            std::string error = "not an image";
            if (auto image = Reader::decodeImage(bytes)) {
                if (auto written = Reader::writeImage(*image))
                    file = std::move(*written);
                else
                    error = written.error().message;
            }
            platform::MainQueue::async([weak, file = std::move(file), error, completion = std::move(completion)] {
                auto self = weak.lock();
                if (!file) log("Could not write image to tempfile: " + error);
                // Nothing written is nothing sent: the paste goes on to the focused widget.
                if (!self || !file || !self->mayDeliver()) return completion(false);
                // The temporary file is its own owner, so it lasts until the delegate has read it.
                self->deliver({file->url()}, {file});
                completion(true);
            });
        });
    });
}

// --- drags ---

WQDropView::DragVerdict WQDropView::classifyDrag(const std::vector<std::string>& types,
                                                 const std::optional<std::string>& uriList, bool fromPage) {
    // A drag the page started itself always goes back to WebKit, whatever it carries.
    if (fromPage) return DragVerdict::page;
    if (Reader::fileURLType(types)) {
        // A URI list not yet read gives pending; dragMotion then asks for it, and the next motion
        // decides.
        if (!uriList) return DragVerdict::pending;
        // A list naming no local file falls through: with an image type or a promise the drag is
        // still taken, and without either it is the page's.
        if (Reader::namesLocalFiles(*uriList)) return DragVerdict::take;
    }
    if (Reader::imageType(types) || Reader::offersFilePromise(types)) return DragVerdict::take;
    return DragVerdict::page;
}

bool WQDropView::prepareForDragOperation() const { return mayDeliver(); }

void WQDropView::performDragOperation(const std::shared_ptr<WQPasteboard>& pasteboard,
                                      std::function<void(bool)> completion) {
    if (!mayDeliver()) {
        platform::MainQueue::async([completion = std::move(completion)] { completion(false); });
        return;
    }
    log("Perform Drag Operation: " + joined(pasteboard->types()));
    std::weak_ptr<WQDropView> weak = weak_from_this();
    dropOrPaste(pasteboard, [weak, pasteboard, completion = std::move(completion)](bool taken) {
        auto self = weak.lock();
        if (!self) return completion(false);
        if (taken) {
            // fallbackDrag is cleared on both taken paths, so concludeDragOperation does not also
            // hand the drop to the fallback delegate.
            self->fallbackDrag = false;
            return completion(true);
        }
        if (pasteboard->hasFilePromise()) {
            self->fallbackDrag = false;
            return self->receivePromise(pasteboard, completion);
        }
        // No files, no image and no promise: the drop is not taken.
        completion(false);
    });
}

void WQDropView::receivePromise(const std::shared_ptr<WQPasteboard>& pasteboard, std::function<void(bool)> completion) {
    // The source writes into a fresh temporary folder, shared so it lasts through the callbacks
    // and then until the delegate has read the files.
    auto directory = std::make_shared<tovak::WQTemporaryDirectory>();
    if (!directory->created()) return completion(false);
    std::weak_ptr<WQDropView> weak = weak_from_this();
    // Copied now, so a later change of promiseWait does not alter this wait.
    const auto wait = promiseWait;
    pasteboard->receivePromisedFiles(
        directory->url(), [weak, directory, wait, completion = std::move(completion)](
                              std::optional<std::vector<std::string>> names) {
            if (!names) {
                log("The source did not write its promised files");
                return completion(false);
            }
            log("Exported Files To: " + directory->url().string() + " - Files: " + joined(*names));
            // The drop is done for the source; the files are waited for off the main thread.
            completion(true);
            promiseQueue().async([weak, directory, names = std::move(*names), wait] {
                // The wait gives up once the view is gone.
                auto cancelled = [weak] { return weak.expired(); };
                auto files = Reader::waitForPromisedFiles(names, directory->url(), wait, cancelled);
                // The folder goes with the delivery: it stays until the files have been read.
                platform::MainQueue::async([weak, directory, files = std::move(files)] {
                    auto self = weak.lock();
                    if (!files) {
                        log("The promised files did not arrive");
                        return;
                    }
                    // If the view is gone or the lock engaged during the wait, the files are not
                    // sent, and the folder goes with the last reference to it.
                    if (!self || !self->mayDeliver()) return;
                    self->deliver(*files, {directory});
                });
            });
        });
}

void WQDropView::concludeDragOperation(const DraggingInfo& info) {
    // Only drops that went to the fallback delegate, with sending enabled, are concluded there.
    if (!sendingEnabled || !fallbackDrag) return;
    if (auto fallback = fallbackDelegate.lock()) fallback->concludeDragOperation(info);
}

}  // namespace parlivo
