/*
 * Carries out what the page asks for (notifications, do-not-disturb, downloads, links, mail,
 * updates, the exit and media conversions) by handing each request to the notifications object,
 * the settings model, the download controller, the mail composer or an ffmpeg wrapper. Instances
 * come only from create, which puts the object in a shared_ptr and only then runs setUp, because
 * setUp needs weak_from_this. setUp wraps the save panel twice, first in the download destination
 * and then in the privacy gate, so a download's save dialog waits behind the lock. Failures the
 * download controller reports come back through reportFailureToUser, which also waits for the lock
 * to lift before it shows a dialog on the window given to setWindow.
 */
#include "app/web/PageServices.h"

#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <cstdlib>

#include "kit/DebugPrint.h"
#include "kit/WQBase64DataConverter.h"
#include "kit/WQFileType.h"
#include "app/config/WQSendMail.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ObserverToken.h"
#include "app/settings/Settings.h"
#include "platform/foundation/WorkQueue.h"
#include "app/config/DynamicData.h"
#include "app/media/FFmpegWrapper.h"
#include "app/notifications/DesktopNotifications.h"
#include "app/privacy/PrivacyGate.h"
#include "app/settings/Trellik.h"
#include "app/settings/TrellikApplicationDelegate.h"
#include "platform/system/Crypto.h"
#include "platform/system/VendorServices.h"
#include "platform/system/Workspace.h"
#include "app/web/DownloadDestination.h"
#include "app/web/FileChooserSavePanel.h"
#include "app/web/PageLoader.h"
#include "app/web/PageScripts.h"
#include "app/controls/DialogWindow.h"

namespace parlivo {

namespace {

// Tags each message with the class name, so the free helpers and lambdas below log under the same
// name as the members.
void debugLog(std::string_view message) { tovak::debugPrint(PageServices::kClassName, message); }

// The save panel names the page's file: behind the privacy lock it waits for the release (or,
// when too much waits, the save ends as cancelled).
class PrivacyGatedSavePanel : public SavePanel {
public:
    PrivacyGatedSavePanel(PrivacyGate& gate, std::shared_ptr<SavePanel> panel) : gate_(gate), panel_(std::move(panel)) {}
    void run(const Options& options, std::function<void(std::optional<std::filesystem::path>)> done) override {
        // The callback goes into a shared_ptr because two lambdas need it. The show lambda passes
        // it to the wrapped panel, and the cancel lambda answers it with nullopt, which ends the
        // save as cancelled.
        auto answer = std::make_shared<std::function<void(std::optional<std::filesystem::path>)>>(std::move(done));
        gate_.showWhenUnlocked([panel = panel_, options, answer] { panel->run(options, *answer); },
                               [answer] { (*answer)(std::nullopt); });
    }
    // Only the choice of path is gated; the report that a save has finished goes straight to the
    // wrapped panel.
    void finished(const std::filesystem::path& path, bool saved) override { panel_->finished(path, saved); }

private:
    // A reference, so the gate must outlive this panel, as the header requires of the gate given
    // to create.
    PrivacyGate& gate_;
    std::shared_ptr<SavePanel> panel_;
};

}  // namespace

std::shared_ptr<PageServices> PageServices::create(Trellik& trellik, std::shared_ptr<DesktopNotifications> notifications,
                                                   PrivacyGate& gate, DynamicData& configuration,
                                                   WQDiagnosis& diagnosis, std::weak_ptr<PageLoader> page,
                                                   Environment environment) {
    auto services = std::shared_ptr<PageServices>(new PageServices(trellik, std::move(notifications), gate, configuration,
                                                                   diagnosis, std::move(page), std::move(environment)));
    // setUp runs here, once the shared_ptr exists. Run from the constructor, weak_from_this would
    // be empty, and the failure callback could never reach this object.
    services->setUp();
    return services;
}

PageServices::PageServices(Trellik& trellik, std::shared_ptr<DesktopNotifications> notifications, PrivacyGate& gate,
                           DynamicData& configuration, WQDiagnosis& diagnosis, std::weak_ptr<PageLoader> page,
                           Environment environment)
    : trellik_(trellik),
      notifications_(std::move(notifications)),
      gate_(gate),
      configuration_(configuration),
      diagnosis_(diagnosis),
      page_(std::move(page)),
      environment_(std::move(environment)) {}

std::shared_ptr<FFmpegWrapper> PageServices::makeFFmpegWrapper() {
    FFmpegWrapper::Configuration configuration;
    configuration.userAgent = configuration_.userAgent();
    // Each call builds a new wrapper; nothing here keeps one between conversions.
    return FFmpegWrapper::create(std::move(configuration));
}

void PageServices::setUp() {
    std::weak_ptr<PageServices> weak = weak_from_this();
    // An injected panel wins. Otherwise the GTK file chooser is built with the current window_,
    // which stays empty until setWindow passes the window on to this same panel.
    auto savePanel =
        environment_.savePanel ? environment_.savePanel : std::make_shared<FileChooserSavePanel>(gate_, window_);
    // Stored back, so setWindow can find the file chooser through environment_.savePanel and give
    // it its parent.
    environment_.savePanel = savePanel;
    // The gate is the outermost wrapper, so the destination and the panel are asked only after the
    // lock is released. A cancel from the gate never reaches them.
    downloads_ = DownloadController::create(
        std::make_shared<PrivacyGatedSavePanel>(gate_,
                                                std::make_shared<DownloadDestination>(trellik_.settings(), savePanel)),
        [weak](const std::string& message) {
            // The weak capture keeps the controller, which these services own, from owning the
            // services in turn. Once the services are gone, failures are dropped.
            if (auto self = weak.lock()) self->reportFailureToUser(message);
        },
        environment_.fetch);
}

void PageServices::setWindow(std::weak_ptr<Gtk::Window> window) {
    window_ = std::move(window);
    // Only the default file chooser gets a parent; an injected panel fails the cast and is left
    // alone.
    if (auto panel = std::dynamic_pointer_cast<FileChooserSavePanel>(environment_.savePanel))
        panel->setParent(window_);
}

void PageServices::reportFailureToUser(const std::string& message) {
    // The message may name the page's file: behind the privacy lock it waits for the release.
    std::weak_ptr<PageServices> weak = weak_from_this();
    // The weak capture lets the services die while the message waits behind the lock; in that case
    // the message is never shown.
    gate_.showWhenUnlocked([weak, message] {
        if (auto self = weak.lock()) self->showFailureDialog(message);
    });
}

void PageServices::showFailureDialog(const std::string& message) {
    auto window = window_.lock();
    // Allocated on the heap because it must outlive this call; the response handler below deletes
    // it.
    auto* dialog = new Gtk::MessageDialog(message, false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_OK);
    attachDialog(*dialog, window.get());
    // It names the file: it steps aside while the lock is on, and the user still hears of the
    // failure after the release.
    auto lock = std::make_shared<platform::ObserverToken>();
    dialog->signal_response().connect([dialog, lock](int) {
        lock->reset();
        dialog->hide();
        // The delete is posted to the main queue, not done inside the handler, because the
        // dialog's own response signal is still running.
        platform::MainQueue::async([dialog] { delete dialog; });
    });
    *lock = showSteppingAsideForLock(gate_, *dialog, "save failure message");
}

// --- The settings model's ---

void PageServices::showDesktopNotification(const IncomingMessage& message) { notifications_->show(message); }

void PageServices::toggleDoNotDisturb() {
    // Flips the stored value through the model's setter. The page hears of the change through the
    // doNotDisturbEnabled row of the settings table, not from here.
    trellik_.setDoNotDisturbEnabled(!trellik_.settings().doNotDisturbEnabled.get());
}

void PageServices::removeNotifications() { notifications_->clearDelivered(); }

void PageServices::closeNotification(const std::string& identifier) { notifications_->withdraw(identifier); }

void PageServices::checkForUpdates() { platform::VendorServices::shared().checkForUpdates(); }

// --- Mail ---

void PageServices::contactWithError() {
    // If the page is gone, the mail is still sent, only without a last error.
    auto page = page_.lock();
    WQSendMail mail(diagnosis_);
    mail.composeErrorMail(std::string(constants::supportAddress), "", true, std::nullopt,
                          page ? page->lastError() : std::nullopt);
    mail.send();
}

void PageServices::sendMail(const std::string& address, const std::string& subject, const std::string& message) {
    // The mail program's window would come over the lock screen with the page's text in it.
    if (gate_.isLocked()) return debugLog("Locked: no mail for the page");
    WQSendMail mail(diagnosis_);
    mail.composeSupportMail(address, subject, false, message);
    mail.send();
}

// --- Downloads and links ---

void PageServices::saveDownload(std::string dataURL, const std::string& mimeType,
                                const std::optional<std::string>& fileName) {
    // Saving goes through the gated save panel built in setUp, and failures come back through
    // reportFailureToUser.
    downloads_->saveDataURL(std::move(dataURL), mimeType, fileName);
}

void PageServices::openExternalURL(const std::string& url) {
    // Behind the lock the page opens nothing in another program: the browser would come over the
    // lock screen at an address of the page's choosing, and nobody asked for it (the page gets no
    // click while locked). Refused, not kept: opened after the release, it would greet the user.
    if (gate_.isLocked()) return debugLog("Locked: not opening " + url);
    // Starts as true. An injected opener reports its own result, and the workspace path sets it to
    // false only when it returns an error.
    bool opened = true;
    if (environment_.openExternalURL) {
        opened = environment_.openExternalURL(url);
    } else if (auto launched = platform::Workspace::openURL(url); !launched) {
        platform::systemLog("Could not open " + url + ": " + launched.error().message, platform::LogLevel::warning);
        opened = false;
    }
    // A click that opens nothing must not pass in silence: the user learns the address.
    if (!opened)
        if (auto application = trellik_.applicationDelegate()) application->couldNotOpenAddress(url);
}

void PageServices::loadURLInWebView(const std::string& url) {
    // If the page is already gone, the load is dropped without a word, and configuredPageURL below
    // answers nothing.
    if (auto page = page_.lock()) page->loadURL(url);
}

std::optional<std::string> PageServices::configuredPageURL() {
    auto page = page_.lock();
    return page ? page->configuration().pageURL() : std::nullopt;
}

// --- The exit ---

void PageServices::exitProcess(int code) {
    // The page ends the process at once; what the settings hold is written first.
    if (!trellik_.settings().synchronize())
        platform::systemLog("Settings could not be written before exiting", platform::LogLevel::error);
    // Flushes every C output stream, so buffered output is not lost when the injected exit ends
    // the process.
    std::fflush(nullptr);
    if (environment_.exitProcess) {
        environment_.exitProcess(code);
        return;
    }
    // Without an injected exitProcess the process keeps running, and only this error is logged.
    platform::systemLog("The page asked to end the program, and nothing was given to end it with",
                        platform::LogLevel::error);
}

// --- Conversions ---

void PageServices::convertAudio(const std::string& id, const std::string& url,
                                std::weak_ptr<platform::JavaScriptEvaluator> webView) {
    // The view is captured weakly. A result that arrives after the view is gone is dropped, and so
    // is a failed conversion, without any answer to the page.
    makeFFmpegWrapper()->downloadAndConvertAudio(url, [id, webView](std::optional<FFmpegWrapper::Bytes> data) {
        if (!data) {
            debugLog("Did not receive converted M4A data");
            return;
        }
        auto page = webView.lock();
        if (!page) return;
        const std::string mime = tovak::WQFileType::MIMETypeFromFileExtension("m4a");
        // The converted bytes go back as Base64 together with the id the page sent, so the page
        // can match the answer to its request.
        page->evaluateJavaScript(pagescripts::changeAudioToURL(mime, platform::Crypto::base64(*data), id));
    });
}

void PageServices::runFFmpeg(const std::string& id, std::string source, const std::string& inDataType,
                             const std::string& outDataType, platform::ScriptValue::Array parameters,
                             std::weak_ptr<platform::JavaScriptEvaluator> webView) {
    // The page's file is decoded on a worker; the wrapper queues the run from there.
    platform::WorkQueue::global().async([wrapper = makeFFmpegWrapper(), id, source = std::move(source), inDataType,
                                         outDataType, parameters = std::move(parameters), webView]() mutable {
        // A source that is not Base64 is logged and dropped, and the page gets no callback for
        // that id.
        auto input = tovak::WQBase64DataConverter().base64ToData(source);
        if (!input) {
            platform::systemLog("Refused an ffmpeg request whose input is no Base64", platform::LogLevel::info);
            return;
        }
        wrapper->runFFmpeg(std::move(*input), inDataType, outDataType, std::move(parameters),
                           [id, outDataType, webView](std::optional<FFmpegWrapper::Bytes> output) {
                               auto page = webView.lock();
                               if (!page) return;
                               // A failed run still answers the page: ffmpegCallback receives an
                               // empty optional instead of Base64.
                               std::optional<std::string> base64;
                               if (output) base64 = platform::Crypto::base64(*output);
                               page->evaluateJavaScript(pagescripts::ffmpegCallback(id, base64, outDataType));
                           });
    });
}

}  // namespace parlivo
