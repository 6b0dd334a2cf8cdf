#include "app/web/PageLoader.h"

#include <glib.h>

#include "kit/DebugPrint.h"
#include "kit/StringExtensions.h"
#include "kit/WQDebugController.h"
#include "app/config/WQDiagnosis.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/StartTimeline.h"
#include "platform/foundation/URL.h"
#include "platform/media/GStreamer.h"
#include "app/media/WQAudioRecorder.h"
#include "app/media/WQWebMediaController.h"
#include "app/notifications/WQNotificationCenter.h"
#include "app/privacy/PrivacyGate.h"
#include "platform/system/Reachability.h"
#include "platform/system/URLSession.h"
#include "app/web/NavigationPolicy.h"
#include "app/web/PageLayers.h"
#include "app/web/PagePermissionRequests.h"
#include "app/web/PageScripts.h"
#include "app/web/PageMessageDispatcher.h"
#include "app/web/PageServiceSet.h"
#include "app/web/DownloadController.h"
#include "app/web/WQAlertCenter.h"
#include "app/web/WQLocalWebStore.h"
#include "app/web/WQPatchJSHandler.h"
#include "app/web/WebClientCommands.h"
#include "platform/web/WebContext.h"
#include "app/web/SharedConfiguration.h"

namespace parlivo {

namespace {

void debugLog(std::string_view message) { tovak::debugPrint(PageLoader::kClassName, message); }

// Scripts and pages are ours to run, but a bundle file is still read with a bound.
constexpr std::uintmax_t kMaximumBundleScriptBytes = 4u << 20;

// The code of a page load that failed on our side of the fetch (no data, an error status, a body
// that is no UTF-8 text). These failures have no code of the transport's or WebKit's; the fixed
// one keeps them apart from those in the error report the support mail carries.
constexpr int kPageFetchFailureCode = 123;

}  // namespace

std::shared_ptr<PageLoader> PageLoader::create(Environment environment, std::shared_ptr<PageLayers> layers,
                                               std::shared_ptr<WebClientCommands> commands,
                                               std::weak_ptr<const PageServiceSet> services,
                                               std::function<void()> webViewCreated) {
    return std::shared_ptr<PageLoader>(new PageLoader(std::move(environment), std::move(layers), std::move(commands),
                                                      std::move(services), std::move(webViewCreated)));
}

PageLoader::PageLoader(Environment environment, std::shared_ptr<PageLayers> layers,
                       std::shared_ptr<WebClientCommands> commands, std::weak_ptr<const PageServiceSet> services,
                       std::function<void()> webViewCreated)
    : environment_(std::move(environment)),
      layers_(std::move(layers)),
      commands_(std::move(commands)),
      services_(std::move(services)),
      webViewCreated_(std::move(webViewCreated)),
      crashBackoff_(environment_.crashBackoff) {
    if (!environment_.sharedConfiguration)
        environment_.sharedConfiguration = SharedConfiguration::create(*environment_.configuration);
}

PageLoader::~PageLoader() = default;

DynamicData& PageLoader::configuration() {
    return *environment_.configuration;
}

platform::WebContext& PageLoader::context() const {
    return environment_.context ? *environment_.context : platform::WebContext::shared();
}

// --- Cycles ---

void PageLoader::start() {
    tearDownWebView();
    layers_->showLoadingView(true);
    sendingEnabled_.reset();
    replaceReachability();
    environment_.sharedConfiguration->requestAtStart(weak_from_this());
    // WebKit's own start (about 60 ms the first time) is made while the configuration downloads
    // on its worker, instead of after it, when the web view is made.
    (void)context();
    platform::StartTimeline::mark("web-context-made");
    // And the page's network process starts meanwhile too, watched from its start. Its web
    // process starts at the page's request: one started ahead for an empty document in a view
    // of its own, shared with the page's view once the configuration was there, made the page
    // come later, not sooner (bench/README.md, "The start, a fourth look").
    watchNetworkProcess();
}

void PageLoader::reload() {
    // A reload scheduled after a process ended is this one, or this one makes it needless.
    ++crashReloadToken_;
    tearDownWebView();
    // A new cycle starts: an error screen of the last one has nothing left to say.
    layers_->removeErrorScreen();
    layers_->showLoadingView(true);
    sendingEnabled_.reset();
    replaceReachability();
    // The custom page fetch of the old cycle, if still running, is dropped when it answers.
    ++pageLoadGeneration_;
    environment_.sharedConfiguration->request(weak_from_this());
}

void PageLoader::retryConfiguration() {
    environment_.sharedConfiguration->request(weak_from_this());
    layers_->removeErrorScreen();
    layers_->showLoadingView(true);
    stopReachability();
}

void PageLoader::close() {
    stopReachability();
    ++pageLoadGeneration_;
    ++crashReloadToken_;
    tearDownWebView();
    environment_.sharedConfiguration->cancel(this);
}

void PageLoader::replaceReachability() {
    if (reachability_) reachability_->stopNotifier();
    reachability_ = newReachability();
    if (reachability_ && !reachability_->startNotifier()) debugLog("Unable to start notifier");
}

void PageLoader::stopReachability() {
    if (reachability_) reachability_->stopNotifier();
    reachability_.reset();
}

// --- Start and web view ---

void PageLoader::handleConfigurationResult(bool success) {
    platform::StartTimeline::mark(success ? "configuration-result" : "configuration-failed");
    if (success) {
        stopReachability();
        layers_->removeErrorScreen();
        createWebView();
        loadPage();
        return;
    }
    std::weak_ptr<PageLoader> weak = weak_from_this();
    layers_->showConnectionErrorScreen(configuration(), *environment_.diagnosis, [weak] {
        if (auto self = weak.lock()) self->retryConfiguration();
    });
    whenNetworkReturns(&PageLoader::reachability_, "Reachability Updated -> Retrying...", &PageLoader::retryConfiguration);
}

std::string PageLoader::documentStartSource() {
    auto& config = configuration();
    const auto patches = config.patches().value_or(std::vector<TextPatch>{});
    const std::string prefixes = WQPatchJSHandler::makePatchPrefixesScript(patches);
    debugLog("Patch JS: " + prefixes);
    return "var wqPlatform = " + environment_.diagnosis->systemInfoJSON() + "; " + " var wqDebug = " +
           tovak::jsString(tovak::WQDebugController::sharedInstance().debug()) + "; " + prefixes +
           config.injectionScriptStart().value_or("");
}

void PageLoader::createWebView() {
    const auto services = services_.lock();
    if (!services) return;
    auto& config = configuration();
    using platform::UserScript;
    platform::WebView::Configuration webConfiguration;
    const std::string startSource = documentStartSource();
    // The page's own voice messages and video calls; who may use them is asked per request.
    webConfiguration.mediaCapture = true;
    // An account's page lives in its account's context (its own web data); none: the shared one.
    webConfiguration.context = environment_.context;
    // WebKit's stand-in microphone and camera, for tests: only a bundle made for them says so.
    webConfiguration.mockCaptureDevices =
        environment_.mockCaptureDevices ||
        platform::Bundle::main().infoDictionary()["ParlivoMockCaptureDevices"].asBool().value_or(false);
    if (config.injectJQuery().value_or(false)) {
        const auto path = platform::Bundle::main().pathForResource("jQuery", "js");
        std::optional<std::string> source;
        if (path)
            if (auto read = platform::FileManager::contentsAtPath(*path, kMaximumBundleScriptBytes)) source = std::move(*read);
        if (source) {
            webConfiguration.userScripts.push_back({*source, UserScript::InjectionTime::atDocumentEnd, false});
            debugLog("Injecting JQuery");
        } else {
            platform::systemLog("The configuration asks for jQuery, but the bundle has no readable jQuery.js",
                                platform::LogLevel::warning);
        }
    }
    webConfiguration.userScripts.push_back({startSource, UserScript::InjectionTime::atDocumentStart, false});
    webConfiguration.userScripts.push_back(
        {config.injectionScriptEnd().value_or(""), UserScript::InjectionTime::atDocumentEnd, false});

    auto& handlers = webConfiguration.scriptMessageHandlers;
    for (auto name : {PageMessageDispatcher::incomingMessageHandler, PageMessageDispatcher::logHandler,
                      PageMessageDispatcher::eventHandler, PageMessageDispatcher::audioHandler,
                      PageMessageDispatcher::ffmpegHandler})
        handlers.emplace_back(std::string(name), services->bridge);
    handlers.emplace_back(std::string(WQLocalWebStore::messageName), services->localWebStore);
    handlers.emplace_back(std::string(WQAlertCenter::messageName), services->alerts);
    handlers.emplace_back(std::string(WQNotificationCenter::messageName), services->notificationCenter);
    handlers.emplace_back(std::string(WQWebMediaController::messageName), services->webMediaController);
    services->patchJSHandler->setPatches(config.patches());
    handlers.emplace_back(std::string(WQPatchJSHandler::messageName), services->patchJSHandler);
    handlers.emplace_back(std::string(WQAudioRecorder::messageName), services->audioRecorder);

    if (layers_->shareToWebViewController()) layers_->cancelShare();
    services->permissions->refuseWaiting("a new page replaces the one that asked");
    // At most one web view: the old one goes before the new one is made.
    if (aWkWebView_) {
        aWkWebView_->removeAllUserContent();
        layers_->removeWebView();
        aWkWebView_.reset();
    }
    // A development build trusts its own loopback server's certificate for 127.0.0.1 and nothing
    // else. Told again for every page: a network process that WebKit started anew after the last
    // one ended knows nothing of it.
    static const auto certificate = platform::Bundle::main().infoString("ParlivoConfigurationServerCertificate");
    if (certificate && !certificate->empty())
        context().allowTLSCertificateForHost(*certificate, "127.0.0.1");
    // The page loads through the network process that runs now, watched from its start: one that
    // ends before the page's first answer leaves the page as broken as one that ends later.
    watchNetworkProcess();
    pageNetworkProcess_ = context().watchedNetworkProcess();

    aWkWebView_ = WQWebView::create(std::move(webConfiguration));
    errorPageShown_ = false;
    setWebDidStartUp(false);
    aWkWebView_->setDrawsBackground(false);
    aWkWebView_->setNavigationDelegate(weak_from_this());
    aWkWebView_->overlayDelegate = layers_;
    aWkWebView_->owner = weak_from_this();
    aWkWebView_->setAllowsBackForwardNavigationGestures(false);
    commands_->setWebView(aWkWebView_);
    layers_->setWebView(aWkWebView_);
    if (auto agent = config.userAgent()) aWkWebView_->setCustomUserAgent(*agent);
    if (config.draggingOverlay().value_or(false)) {
        layers_->setUpDropView(services->webMediaController, sendingEnabled_);
        debugLog("Enable Dragging");
    } else {
        debugLog("No enabling Dragging");
    }
    services->audioRecorder->setWebView(aWkWebView_);
    if (const auto& dropView = layers_->aDropView()) {
        dropView->fallbackDelegate = aWkWebView_;
        aWkWebView_->dropView = dropView;
    }
    services->webMediaController->webView = aWkWebView_;
    platform::StartTimeline::mark("web-view-made");
    if (webViewCreated_) webViewCreated_();
}

double PageLoader::pageLoadTimeout() { return 10.0 * platform::ProcessInfo::testTimeScale(); }

void PageLoader::loadPage() {
    errorPageShown_ = false;
    auto& config = configuration();
    const auto pageURL = config.pageURL();
    if (!config.customPageLoading().value_or(false)) {
        debugLog("DEFAULT LOADING");
        if (aWkWebView_ && pageURL) aWkWebView_->loadURL(*pageURL, pageLoadTimeout());
        platform::StartTimeline::mark("page-requested");
        return;
    }
    if (!pageURL) return;
    platform::StartTimeline::mark("page-fetch-requested");
    platform::URLRequest request;
    request.url = *pageURL;
    request.timeoutSeconds = pageLoadTimeout();
    if (auto agent = config.userAgent()) request.headers.emplace_back("User-Agent", *agent);
    const std::uint64_t generation = ++pageLoadGeneration_;
    std::weak_ptr<PageLoader> weak = weak_from_this();
    platform::URLSession::shared().dataTask(
        std::move(request), [weak, generation](platform::Expected<platform::URLResult> result) {
            platform::MainQueue::async([weak, generation, result = std::move(result)]() mutable {
                auto self = weak.lock();
                // A reload or a newer load replaced this one: its answer is no longer wanted.
                if (!self || generation != self->pageLoadGeneration_) return;
                if (!result) {
                    debugLog("Error Loading: " + result.error().description());
                    self->aError_ = result.error();
                    self->showErrorPage();
                    return;
                }
                const auto& [response, data] = *result;
                // An error status is a failed load, whatever its body says.
                if (response.statusCode < 200 || response.statusCode > 299) {
                    self->failPageLoad("HTTP status " + std::to_string(response.statusCode), "HTTP Status Error");
                    return;
                }
                if (!isUTF8Text(data)) {
                    self->failPageLoad("Data Invalid", "Data Invalid Error");
                    return;
                }
                self->aError_.reset();
                debugLog("Successfully loaded page");
                self->loadCustomPage(std::string(data.begin(), data.end()));
            });
        });
}

void PageLoader::loadURL(const std::string& url) {
    errorPageShown_ = false;
    if (aWkWebView_) aWkWebView_->loadURL(url);
}

void PageLoader::loadCustomPage(const std::string& text) {
    const auto services = services_.lock();
    if (!services) return;
    auto& config = configuration();
    services->patchJSHandler->setPatches(config.patches());
    const std::string patched = services->patchJSHandler->applyPatches(WQPatchJSHandler::customIndexName, text);
    debugLog("CUSTOM LOADING");
    if (aWkWebView_) aWkWebView_->loadHTML(patched, config.baseURL().value_or(""));
}

void PageLoader::failPageLoad(const std::string& message, const std::string& domain) {
    debugLog(message);
    aError_ = platform::Error{domain, kPageFetchFailureCode, message};
    showErrorPage();
}

void PageLoader::showErrorPage() {
    if (!aWkWebView_) return;
    setWebDidStartUp(false);
    // The configuration's scripts run in the error page too, and it starts up like the web
    // client: it is still no page the commands can act on.
    errorPageShown_ = true;
    const auto page = configuration().couldNotConnect();
    if (!page) return;
    // The bundle's folder as base, so the page may use the bundle's files by relative paths.
    gchar* base = g_filename_to_uri((platform::Bundle::main().resourcePath().string() + "/").c_str(), nullptr, nullptr);
    aWkWebView_->loadHTML(*page, base ? base : "");
    g_free(base);
    watchNetworkForPageRetry();
}

void PageLoader::removeNotificationPanel() {
    if (const auto services = services_.lock()) services->notificationCenter->removeNotificationPanel();
}

void PageLoader::setWebDidStartUp(bool started) {
    if (started && errorPageShown_) return;
    if (webDidStartUp_ == started) return;
    webDidStartUp_ = started;
    if (startUpObserver_) startUpObserver_(started);
}

void PageLoader::releaseWebView() {
    setWebDidStartUp(false);
    removeNotificationPanel();
    if (aWkWebView_) {
        aWkWebView_->removeAllUserContent();
        layers_->removeWebView();
    }
    aWkWebView_.reset();
    commands_->setWebView({});
}

void PageLoader::tearDownWebView() {
    setWebDidStartUp(false);
    if (const auto services = services_.lock()) {
        services->notificationCenter->removeNotificationPanel();
        services->permissions->refuseWaiting("the page went away");
    }
    stopWatchingNetworkForPageRetry();
    if (aWkWebView_) {
        aWkWebView_->removeAllUserContent();
        layers_->removeWebView();
        aWkWebView_->stopLoading();
    }
    aWkWebView_.reset();
    commands_->setWebView({});
}

// --- Navigation ---

platform::NavigationActionPolicy PageLoader::decidePolicyForNavigationAction(platform::WebView&,
                                                                             const platform::NavigationAction& action) {
    using platform::NavigationActionPolicy;
    if (!action.url) return NavigationActionPolicy::allow;
    debugLog("NEW Navigation: " + *action.url);
    const auto outcome = navigation::decide(action.url, action.targetsNewWindow);
    if (!outcome.logLine.empty()) debugLog(outcome.logLine);
    const std::string url = *action.url;
    const auto services = services_.lock();
    switch (outcome.decision) {
    case navigation::Decision::allow: return NavigationActionPolicy::allow;
    case navigation::Decision::downloadBlob: {
        std::weak_ptr<WebClientCommands> commands = commands_;
        platform::MainQueue::async([commands, url] {
            if (auto page = commands.lock()) page->downloadBlob(url);
        });
        break;
    }
    case navigation::Decision::openInBrowser:
        if (services) services->services->openExternalURL(url);
        break;
    case navigation::Decision::downloadFile:
        if (services) services->downloads->downloadFile(url);
        break;
    case navigation::Decision::cancel: break;
    }
    return NavigationActionPolicy::cancel;
}

void PageLoader::didFailProvisionalNavigation(platform::WebView&, const platform::Error& error) {
    handleNavigationFailure("Provisional Navigation Failed with Error: ", error);
}

void PageLoader::didFailNavigation(platform::WebView&, const platform::Error& error) {
    handleNavigationFailure("Navigation Failed with Error: ", error);
}

void PageLoader::handleNavigationFailure(std::string_view prefix, const platform::Error& error) {
    debugLog(std::string(prefix) + error.description());
    // A cancelled load (a newer load, our own policy turning it into a download) is no failure of
    // the page: the error page would replace a working page.
    if (navigation::isIgnorableLoadFailure(error)) return;
    if (networkProcessEndedUnderThePage()) {
        debugLog("The load failed because the network process ended");
        return;
    }
    aError_ = error;
    showErrorPage();
}

// A load fails when the network process it went through ends (WebKit's internal error, or, over
// the new process WebKit starts, a certificate the old one had been told). That is a crash to come
// back from, not a network that went away: the error page would wait for a change of network
// that never comes.
bool PageLoader::networkProcessEndedUnderThePage() {
    auto& context = this->context();
    const int watched = context.watchedNetworkProcess();
    // Its end, which comes from the main loop, brings the page back.
    if (watched != 0 && watched == pageNetworkProcess_) return context.watchedNetworkProcessIsEnding();
    // The page runs on a process it was not made with: WebKit still held one that had just ended
    // when the page was made (so none was watched then), or the one it was made with has gone.
    if (watched != 0 && aWkWebView_) {
        pageNetworkProcess_ = watched;  // once
        const std::uint64_t token = crashReloadToken_;
        std::weak_ptr<PageLoader> weak = weak_from_this();
        platform::MainQueue::async([weak, token] {
            auto self = weak.lock();
            // A reload meanwhile made a new page.
            if (self && token == self->crashReloadToken_) self->recoverFromProcessEnd("network");
        });
        return true;
    }
    return false;
}

// The network process is watched from the page's start (createWebView); these look again when a
// watch could not begin then.
void PageLoader::didCommitNavigation(platform::WebView&) {
    platform::StartTimeline::mark("page-committed");
    // A new document starts up anew before it can act.
    setWebDidStartUp(false);
    // A question still open for the document before has nobody left to answer to.
    if (const auto services = services_.lock()) services->permissions->refuseWaiting("the document that asked is gone");
    watchNetworkProcess();
}

void PageLoader::didFinishNavigation(platform::WebView&) {
    layers_->removeLoadingView();
    watchNetworkProcess();
    // The page has loaded: GStreamer's start, begun in main(), goes on now (its registry made
    // where a first start needs it) instead of beside the window and the page's start.
    platform::continueGStreamerStart();
}

void PageLoader::watchNetworkProcess() {
    auto& context = this->context();
    std::weak_ptr<PageLoader> weak = weak_from_this();
    context.setNetworkProcessHandler([weak](platform::WebContext::NetworkProcessEvent event, int pid) {
        using Event = platform::WebContext::NetworkProcessEvent;
        if (event == Event::watched) return debugLog("Watching the network process " + std::to_string(pid));
        if (event == Event::running) return debugLog("The network process " + std::to_string(pid) + " is up");
        auto self = weak.lock();
        // Without a page nothing is left in a broken state; the next page gets a new process.
        if (!self || !self->aWkWebView_) return;
        debugLog("The network process was killed");
        self->recoverFromProcessEnd("network");
    });
    context.watchNetworkProcess();
}

void PageLoader::createWebViewRequested(platform::WebView&, const platform::NavigationAction& action) {
    debugLog("Requesting new WebView!");
    if (!action.url || !navigation::isOpenableExternally(*action.url)) return;
    if (const auto services = services_.lock()) services->services->openExternalURL(*action.url);
}

void PageLoader::webContentProcessDidTerminate(platform::WebView&) {
    debugLog("WKWebView was killed");
    setWebDidStartUp(false);
    // A panel the page opened has no page left to answer.
    removeNotificationPanel();
    std::weak_ptr<PageLoader> weak = weak_from_this();
    platform::MainQueue::async([weak] {
        if (auto self = weak.lock()) self->recoverFromProcessEnd("web");
    });
}

void PageLoader::recoverFromProcessEnd(std::string_view process) {
    const auto decision = crashBackoff_.processEnded(CrashBackoff::Clock::now());
    const std::uint64_t token = ++crashReloadToken_;
    // The dead page shows nothing any more: the loading screen or the error screen stands in.
    tearDownWebView();
    if (!decision.reload) {
        platform::systemLog("The " + std::string(process) + " process ended " + std::to_string(decision.endsInWindow) +
                                " times in a short time: the page is not loaded again until Try Again",
                            platform::LogLevel::warning);
        std::weak_ptr<PageLoader> weak = weak_from_this();
        layers_->showConnectionErrorScreen(configuration(), *environment_.diagnosis, [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->crashBackoff_.reset();
            self->reload();
        });
        return;
    }
    debugLog("The " + std::string(process) + " process ended: reloading in " + std::to_string(decision.delay.count()) +
             " ms");
    layers_->removeErrorScreen();
    layers_->showLoadingView(true);
    std::weak_ptr<PageLoader> weak = weak_from_this();
    platform::MainQueue::after(std::chrono::duration<double>(decision.delay).count(), [weak, token] {
        auto self = weak.lock();
        // A reload meanwhile (the user's, a log-out) or the close made this one needless.
        if (!self || token != self->crashReloadToken_) return;
        self->reload();
    });
}

bool PageLoader::webViewMayShowScriptDialog(platform::WebView&) { return !environment_.privacyGate->isLocked(); }

void PageLoader::runFileChooser(platform::WebView& webView, platform::FileChooserRequest request) {
    const auto services = services_.lock();
    if (&webView != aWkWebView_.get() || !services) {
        request.cancel();
        return;
    }
    services->webMediaController->runFileChooser(std::move(request));
}

void PageLoader::printRequested(platform::WebView&) { debugLog("The page asked to print: refused"); }

platform::ObserverToken PageLoader::pagePopupOpened(platform::WebView&, std::string_view kind,
                                                    std::function<void()> close) {
    return environment_.privacyGate->closeOnLock(std::string(kind), std::move(close));
}

// --- The page's permission requests ---

std::string PageLoader::pageOrigin() {
    auto& config = configuration();
    const auto address = config.customPageLoading().value_or(false) ? config.baseURL() : config.pageURL();
    const auto url = address ? platform::URL::parse(*address) : std::nullopt;
    return url ? url->origin() : std::string();
}

void PageLoader::decidePermission(platform::WebView& webView, platform::PermissionRequest request) {
    const auto services = services_.lock();
    if (&webView != aWkWebView_.get() || !services)
        return PagePermissionRequests::refuse(std::move(request), "not the current page");
    services->permissions->decide(std::move(request));
}

// --- Recovery from a failed page load ---

void PageLoader::watchNetworkForPageRetry() {
    if (pageRetryReachability_) return;
    pageRetryReachability_ = newReachability();
    if (!pageRetryReachability_) return;
    if (!pageRetryReachability_->startNotifier()) {
        debugLog("Unable to start notifier");
        pageRetryReachability_.reset();
        return;
    }
    // The reload ends this watch; a new failure starts the next one.
    whenNetworkReturns(&PageLoader::pageRetryReachability_, "Reachability Updated -> Reloading the page...",
                       &PageLoader::reload);
}

std::unique_ptr<platform::Reachability> PageLoader::newReachability() const {
    return environment_.makeReachability ? environment_.makeReachability() : platform::Reachability::create();
}

void PageLoader::whenNetworkReturns(std::unique_ptr<platform::Reachability> PageLoader::*watch, const char* logLine,
                                    void (PageLoader::*action)()) {
    if (!(this->*watch)) return;
    std::weak_ptr<PageLoader> weak = weak_from_this();
    (this->*watch)->whenReachable = [weak, watch, logLine, action](platform::Reachability&) {
        platform::MainQueue::async([weak, watch, logLine, action] {
            auto self = weak.lock();
            // Only the watch still in place, and only if the network is still there by now.
            if (!self || !((*self).*watch) || !((*self).*watch)->isReachable()) return;
            debugLog(logLine);
            ((*self).*action)();
        });
    };
}

void PageLoader::stopWatchingNetworkForPageRetry() {
    if (pageRetryReachability_) pageRetryReachability_->stopNotifier();
    pageRetryReachability_.reset();
}

}  // namespace parlivo
