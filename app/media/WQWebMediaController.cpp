/*
 * Bridges a web page's media requests to native file choosers and the camera. handleMediaMessage
 * checks each script message, records the page's file-input id and web view, and opens either an
 * open panel or the camera; runFileChooser serves the page's own file inputs. Chosen files, drops,
 * taken photos and recorded videos all go to a shared conversion chain. The chain reaches the page
 * through PageEvaluator and the window through WindowHost, and both of these hold only weak
 * references to the controller. The privacy gate is checked before anything is shown and again
 * when an answer arrives.
 */
#include "app/media/WQWebMediaController.h"

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <cmath>

#include "kit/DebugPrint.h"
#include "kit/JPEGEncoding.h"
#include "kit/WQFileType.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"
#include "app/media/FileChooserOpenPanel.h"
#include "app/media/WQModalProgressWindowController.h"
#include "app/privacy/PrivacyGate.h"

namespace parlivo {

namespace {

void debugLog(std::string_view message) { tovak::debugPrint(WQWebMediaController::kClassName, message); }

// A page value as the page's boolean: true and false, and the numbers 1 and 0 (what a number
// posted by a page converts to); anything else is no boolean.
std::optional<bool> booleanValue(const platform::ScriptValue& value) {
    // Booleans are read first; integers and reals count only when they are 0 or 1. A 2 or a 0.5 is
    // no boolean, so isTrue reads it as false and a required flag counts as missing.
    if (auto boolean = value.asBool()) return *boolean;
    if (auto integer = value.asInt()) {
        if (*integer == 0 || *integer == 1) return *integer == 1;
        return std::nullopt;
    }
    if (auto real = value.asReal()) {
        if (*real == 0.0 || *real == 1.0) return *real == 1.0;
    }
    return std::nullopt;
}

// Missing and non-boolean values count as false.
bool isTrue(const platform::ScriptValue& value) { return booleanValue(value).value_or(false); }

// Split at every comma, nothing trimmed, empty parts kept ("a,,b" gives three parts).
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        const auto comma = text.find(',', from);
        // An empty text gives one empty part, and "image/png, image/jpeg" gives a second part with
        // a leading space, which is passed on as it is.
        parts.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return parts;
}

}  // namespace

// The chain's road to the page: whatever web view the controller holds when a script is ready.
class WQWebMediaController::PageEvaluator : public platform::JavaScriptEvaluator {
public:
    explicit PageEvaluator(std::weak_ptr<WQWebMediaController> owner) : owner_(std::move(owner)) {}
    void evaluateJavaScript(const std::string& script, Completion completion) override {
        // The web view is looked up for every script rather than kept, so scripts follow the page
        // of the latest message.
        auto owner = owner_.lock();
        auto page = owner ? owner->webView.lock() : nullptr;
        if (!page) {
            debugLog("No web view: the script is dropped");
            // The failure is reported through the main queue, so the completion never runs inside
            // this call.
            if (completion) platform::MainQueue::async([completion] { completion(failedScript("No web view")); });
            return;
        }
        page->evaluateJavaScript(script, std::move(completion));
    }

private:
    std::weak_ptr<WQWebMediaController> owner_;
};

// The chain's window side: sheets and messages over the parent's window while there is one;
// without one, conversions run with no sheet and messages go to the log.
class WQWebMediaController::WindowHost : public WQMediaConversionHost {
public:
    explicit WindowHost(std::weak_ptr<WQWebMediaController> owner) : owner_(std::move(owner)) {}

    std::shared_ptr<WQModalProgressSheet> makeProgressSheet(const std::string& title,
                                                            const std::optional<std::string>& subTitle,
                                                            std::function<void()> stopAction) override {
        auto host = current();
        return host ? host->makeProgressSheet(title, subTitle, std::move(stopAction)) : nullptr;
    }
    void presentMessage(const std::string& message, const std::string& informativeText) override {
        if (auto host = current())
            host->presentMessage(message, informativeText);
        else
            debugLog("No window for the message: " + message);
    }

private:
    // Builds a host for the current window and reuses it until the window changes;
    // environment_.conversionHost replaces the default window host when it is set. Returns null
    // when the controller, its parent or the parent's window is gone.
    std::shared_ptr<WQMediaConversionHost> current() {
        auto owner = owner_.lock();
        auto parent = owner ? owner->parentViewController.lock() : nullptr;
        auto window = parent ? parent->mediaWindow() : nullptr;
        if (!window) return nullptr;
        // A different window, or no host yet, rebuilds the host. A stored window that has gone
        // locks to null and so also counts as changed.
        if (window != window_.lock() || !host_) {
            window_ = window;
            host_ = owner->environment_.conversionHost
                        ? owner->environment_.conversionHost(window)
                        : std::make_shared<WQMediaConversionWindowHost>(owner->gate_, window.get());
        }
        return host_;
    }

    std::weak_ptr<WQWebMediaController> owner_;
    std::weak_ptr<Gtk::Window> window_;
    std::shared_ptr<WQMediaConversionHost> host_;
};

std::shared_ptr<WQWebMediaController> WQWebMediaController::create(Settings& settings, DynamicData& configuration,
                                                                   PrivacyGate& gate) {
    // The constructor fills in every default that an empty environment leaves out.
    return create(settings, configuration, gate, Environment());
}

std::shared_ptr<WQWebMediaController> WQWebMediaController::create(Settings& settings, DynamicData& configuration,
                                                                   PrivacyGate& gate, Environment environment) {
    auto controller = std::shared_ptr<WQWebMediaController>(
        new WQWebMediaController(settings, configuration, gate, std::move(environment)));
    // setUp runs only once the shared pointer owns the object, because weak_from_this is empty
    // inside the constructor.
    controller->setUp();
    return controller;
}

WQWebMediaController::WQWebMediaController(Settings& settings, DynamicData& configuration, PrivacyGate& gate,
                                           Environment environment)
    : settings_(settings),
      gate_(gate),
      environment_(std::move(environment)),
      videoConverter_(tovak::WQVideoConverter::create()),
      chain_(WQMediaConversionChain::create(videoConverter_)) {
    // Missing parts of the environment get defaults: a file-chooser panel, plus the camera's
    // configuration and gate taken from the arguments and kept as pointers.
    if (!environment_.openPanel) environment_.openPanel = std::make_shared<FileChooserOpenPanel>(gate);
    if (!environment_.camera.configuration) environment_.camera.configuration = &configuration;
    if (!environment_.camera.privacyGate) environment_.camera.privacyGate = &gate;
    chain_->movieSettings = environment_.movieSettings;
    if (!chain_->movieSettings)
        chain_->movieSettings = [&configuration]() -> WQMediaConversionChain::MovieSettings {
            return {configuration.movieFileMode(), configuration.movieTargetFileSize(),
                    configuration.movieExportPresets()};
        };
}

void WQWebMediaController::setUp() {
    std::weak_ptr<WQWebMediaController> weak = weak_from_this();
    // The evaluator and the host hold the controller only weakly, so neither of them keeps it
    // alive.
    pageEvaluator_ = std::make_shared<PageEvaluator>(weak);
    windowHost_ = std::make_shared<WindowHost>(weak);
    chain_->setWebView(pageEvaluator_);
    chain_->setHost(windowHost_);
}

WQWebMediaController::~WQWebMediaController() = default;

// --- page messages ---

platform::ScriptMessageShape WQWebMediaController::pageMessageShape() {
    // Page messages are flat dictionaries of at most 16 nodes, limited to maximumMessageTextBytes
    // of text.
    auto shape = platform::ScriptMessageShape::dictionary(maximumMessageTextBytes);
    shape.maxDepth = 1;  // nothing nested
    shape.maxNodes = 16;
    return shape;
}

void WQWebMediaController::didReceiveScriptMessage(const platform::ScriptMessage& message) {
    handleMediaMessage(message);
}

void WQWebMediaController::handleMediaMessage(const platform::ScriptMessage& message) {
    if (message.name != messageName) return;
    const auto& body = message.body;
    // A body that is not a dictionary, or that has no string action, is ignored before any state
    // changes.
    const std::string* action = body.isDictionary() ? body["action"].asString() : nullptr;
    if (!action) return;
    const std::string* id = body["id"].asString();
    // The id is replaced on every message with an action, and cleared when the message has none;
    // removeCamera later takes it for the camera's result.
    lastFileInputId = id ? std::optional<std::string>(*id) : std::nullopt;

    std::vector<MediaType> mediaTypes;
    if (isTrue(body["video"])) mediaTypes.push_back(MediaType::video);
    if (isTrue(body["photo"])) mediaTypes.push_back(MediaType::photo);
    // document replaces any photo or video choice. When none of the three is set, the default is
    // photo and video.
    if (isTrue(body["document"])) mediaTypes = {MediaType::document};
    if (mediaTypes.empty()) mediaTypes = {MediaType::photo, MediaType::video};
    // The web view is taken before the action is checked, so even an unknown action makes this
    // page the target of later scripts.
    webView = message.webView;

    if (*action == "startCamera") {
        showCamera(mediaTypes);
        return;
    }
    if (*action != "openFile") return;
    // openFile needs an id and an explicit multiple flag; without either of them nothing is
    // opened.
    if (!lastFileInputId) {
        debugLog("No File Input ID set");
        return;
    }
    const auto multiple = booleanValue(body["multiple"]);
    if (!multiple) {
        debugLog("Multiple value not specified");
        return;
    }
    std::vector<std::string> utis;
    // The utiType parts come first, followed by one UTI per MIME part; duplicates are kept.
    if (const std::string* utiType = body["utiType"].asString()) utis = splitAtCommas(*utiType);
    if (const std::string* mimeType = body["mimeType"].asString()) {
        for (const auto& part : splitAtCommas(*mimeType)) {
            std::string uti = tovak::WQFileType::UTIFromMIMEType(part);
            debugLog("Added UTI: " + uti + " for MIME: " + part);
            utis.push_back(std::move(uti));
        }
    }
    showOpenPanel(lastFileInputId, mediaTypes, utis, *multiple);
}

// --- the open panel ---

void WQWebMediaController::showOpenPanel(const std::optional<std::string>& fileInputId,
                                         const std::vector<MediaType>& mediaTypes, const std::vector<std::string>& utis,
                                         bool multiple) {
    auto parent = parentViewController.lock();
    auto window = parent ? parent->mediaWindow() : nullptr;
    if (!window) return;
    if (gate_.isLocked()) {
        debugLog("Locked: no open panel");
        return;
    }
    // One panel at a time: a page cannot stack choosers on the window.
    if (showingOpenPanel_) {
        debugLog("An open panel is already shown");
        return;
    }
    WQOpenPanel::Options options;
    options.allowedFileTypes = utis;
    // Explicit types win. Otherwise photo and video map to public.image and public.movie, and a
    // document-only request adds neither.
    if (options.allowedFileTypes.empty()) {
        auto has = [&](MediaType type) { return std::find(mediaTypes.begin(), mediaTypes.end(), type) != mediaTypes.end(); };
        if (has(MediaType::photo)) options.allowedFileTypes.emplace_back("public.image");
        if (has(MediaType::video)) options.allowedFileTypes.emplace_back("public.movie");
    }
    options.canChooseFiles = true;
    options.canChooseDirectories = false;
    options.allowsOtherFileTypes = false;
    options.allowsMultipleSelection = multiple;

    // Set before the sheet begins and cleared only in its completion, which also runs for a
    // cancel.
    showingOpenPanel_ = true;
    std::weak_ptr<WQWebMediaController> weak = weak_from_this();
    // The answer goes to the input the panel was opened for, whatever messages came meanwhile.
    environment_.openPanel->beginSheet(window, options, [weak, fileInputId](auto urls) {
        auto self = weak.lock();
        // If the controller is gone before the answer comes, the files are dropped.
        if (!self) return;
        self->showingOpenPanel_ = false;
        debugLog(urls && !urls->empty() ? "Open panel answered" : "Open panel cancelled");
        if (!urls || urls->empty()) return;
        // The gate is checked again because a lock can come while the panel is open.
        if (self->gate_.isLocked()) {
            debugLog("Locked: the chosen files are not sent");
            return;
        }
        // Converted in the movie mode avFoundation, sent as they are in the others.
        self->chain_->sendChosenFiles(std::move(*urls), fileInputId);
    });
}

void WQWebMediaController::runFileChooser(platform::FileChooserRequest request) {
    auto parent = parentViewController.lock();
    auto window = parent ? parent->mediaWindow() : nullptr;
    // Each refusal cancels the request, so the page's file input still gets an answer.
    if (!window || gate_.isLocked() || showingOpenPanel_) {
        debugLog(!window ? "No window for the file input's panel" : gate_.isLocked() ? "Locked: no open panel"
                                                                                               : "An open panel is already shown");
        request.cancel();
        return;
    }
    WQOpenPanel::Options options;
    for (const auto& mimeType : request.mimeTypes()) options.allowedFileTypes.push_back(tovak::WQFileType::UTIFromMIMEType(mimeType));
    options.allowsMultipleSelection = request.selectsMultiple();
    showingOpenPanel_ = true;
    std::weak_ptr<WQWebMediaController> weak = weak_from_this();
    // The request is captured by value and the gate by reference, so the answer (files or cancel)
    // is given even after the controller is gone; only the flag needs the controller.
    environment_.openPanel->beginSheet(window, options, [weak, request, &gate = gate_](auto urls) mutable {
        if (auto self = weak.lock()) self->showingOpenPanel_ = false;
        if (!urls || urls->empty() || gate.isLocked()) {
            debugLog("The file input's panel ended without files");
            request.cancel();
            return;
        }
        std::vector<std::string> paths;
        // The chosen URLs are handed over as path strings.
        for (const auto& url : *urls) paths.push_back(url.string());
        request.select(paths);
    });
}

// --- files from a drop, a paste or a share ---

void WQWebMediaController::processFileURLs(const std::vector<std::filesystem::path>& fileURLs) {
    processFileURLs(fileURLs, {});
}

// Dropped, pasted and shared files: converted and sent as a drop (no file input). The owners
// of files that exist only as long as they do stay with the request until it has read them.
void WQWebMediaController::processFileURLs(const std::vector<std::filesystem::path>& fileURLs,
                                           std::vector<std::shared_ptr<void>> owners) {
    // With no file-input id, the chain sends these files as a drop; the owners travel with the
    // request.
    chain_->convertNextFile(fileURLs, std::nullopt, std::move(owners));
}

// --- the camera ---

void WQWebMediaController::showCamera(const std::vector<MediaType>&) {
    auto parent = parentViewController.lock();
    if (!parent) return;
    if (gate_.isLocked()) {
        debugLog("Locked: no camera");
        return;
    }
    // One camera: a second would fight the first for the device and stay behind it on screen.
    if (camera_) {
        debugLog("The camera is on screen already");
        // A second request brings the existing camera forward instead of making another one.
        camera_->viewDidAppear();
        return;
    }
    // A copy of the camera environment with the shared chain added, so the camera's conversions
    // take the same path as the panel's.
    auto environment = environment_.camera;
    environment.conversionChain = chain_;
    camera_ = WQMediaViewController::create(settings_, std::move(environment));
    camera_->setDelegate(std::weak_ptr<WQMediaViewControllerDelegate>(weak_from_this()));
    parent->addCameraView(camera_->view());
    parent->setWebViewHidden(true);
    debugLog("Camera on screen");
    // The lock ends the camera as back does: it must not go on capturing behind the cover, and a
    // photo in the editor is dropped with it (the user takes it again after the release).
    std::weak_ptr<WQWebMediaController> weak = weak_from_this();
    // The token is kept in cameraLock_; removeCamera resets it, so a lock after the camera has
    // gone does nothing.
    cameraLock_ = gate_.closeOnLock("camera", [weak] {
        if (auto self = weak.lock()) self->dismissCamera();
    });
}

void WQWebMediaController::dismissCamera() {
    // Closes the camera through its own back action; nothing happens when no camera is shown.
    if (camera_) camera_->backAction();
}

// Requires camera_ to be set, which the callers ensure by checking that the camera is camera_.
// Hands the recorded file-input id to the caller and clears it, so one id serves one capture; then
// shows the web view again and removes the camera view.
void WQWebMediaController::removeCamera(std::optional<std::string>* takenId) {
    cameraLock_.reset();
    *takenId = std::exchange(lastFileInputId, std::nullopt);
    auto parent = parentViewController.lock();
    if (parent) parent->setWebViewHidden(false);
    // Moved out so that camera_ is null at once and a new camera can be opened while this one
    // winds down.
    auto camera = std::move(camera_);
    if (parent) parent->removeCameraView(camera->view());
    // The camera is still inside its own call: it goes once that has returned.
    platform::MainQueue::async([camera = std::move(camera)] {});
}

void WQWebMediaController::didTakePhoto(WQMediaViewController& camera, std::shared_ptr<const WQEditedPhoto> photo) {
    if (&camera != camera_.get()) return;  // a camera that is no longer on screen
    std::optional<std::string> fileInputId;
    removeCamera(&fileInputId);
    // A null photo, from a send before a photo was loaded, sends nothing, but the camera has
    // already been closed.
    if (photo) {
        // Bytes already encoded at this controller's quality are sent as they are; anything else
        // is encoded again from the pixels.
        if (!photo->jpegData.empty() && jpegQuality == WQPhotoEditor::jpegQuality) {
            chain_->sendFileData(photo->jpegData, "image/jpeg", fileInputId);
        } else if (photo->image.isValid()) {
            // Encoded again at our own quality, off the main thread.
            std::weak_ptr<WQWebMediaController> weak = weak_from_this();
            // The id is captured by value because removeCamera has already cleared
            // lastFileInputId.
            platform::WorkQueue::global().async([weak, photo, quality = jpegQuality, fileInputId] {
                auto jpeg = tovak::getJPEGDataWithQuality(photo->image, quality);
                // Returns to the main queue before touching the chain; if the controller is gone
                // by then, the photo is dropped.
                platform::MainQueue::async([weak, jpeg = std::move(jpeg), fileInputId]() mutable {
                    auto self = weak.lock();
                    if (!self) return;
                    if (jpeg)
                        self->chain_->sendFileData(std::move(*jpeg), "image/jpeg", fileInputId);
                    else
                        debugLog("Could not encode the photo");
                });
            });
        }
    }
    // Focus goes back to the page whether or not anything was sent.
    if (auto parent = parentViewController.lock()) parent->focusWebContainer();
}

void WQWebMediaController::didRecordVideo(WQMediaViewController& camera, std::shared_ptr<tovak::WQTempFile> file) {
    if (&camera != camera_.get()) return;
    std::optional<std::string> fileInputId;
    removeCamera(&fileInputId);
    if (file) {
        const std::filesystem::path url = file->url();
        std::string extension = url.extension().string();
        // The extension without its dot (".mov" becomes "mov") selects the MIME type; a file with
        // no extension passes an empty one.
        if (!extension.empty()) extension.erase(0, 1);
        // Read by the chain's worker; the file lives until then.
        chain_->sendFileData(url, tovak::WQFileType::MIMETypeFromFileExtension(extension), fileInputId, {file});
    }
    if (auto parent = parentViewController.lock()) parent->focusWebContainer();
}

// --- the page ---

void WQWebMediaController::evaluateJavaScript(const std::string& script) { pageEvaluator_->evaluateJavaScript(script, {}); }

}  // namespace parlivo
