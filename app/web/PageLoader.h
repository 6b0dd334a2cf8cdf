#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/config/DynamicData.h"
#include "platform/system/Error.h"
#include "app/web/CrashBackoff.h"
#include "app/web/WQWebView.h"

namespace platform {
class Reachability;
class WebContext;
}

namespace parlivo {

class PageLayers;
class PrivacyGate;
class SharedConfiguration;
class WQDiagnosis;
struct PageServiceSet;
class WebClientCommands;

// The page's life cycle: downloads the configuration at start and on every reload (watching the
// network while it fails), builds the one web view with the injected scripts and the handlers of
// the page's services, loads the page (directly, or fetched and patched), shows the error page
// when a load fails and reloads when the network comes back, and brings the page back after
// WebKit's web or network process ended, backing off when they keep ending. Owns the web view;
// the services the page talks to are the composition root's (PageServiceSet), which the loader
// names in each web view and hands that web view. Shows the loading and error screens through the
// layers. Main thread only.
class PageLoader : public DynamicDataDelegate,
                   public platform::WebViewNavigationDelegate,
                   public WQWebViewOwner,
                   public std::enable_shared_from_this<PageLoader> {
public:
    static constexpr std::string_view kClassName = "PageLoader";
    // Seconds a page load may wait for its first response (our own: WebKit has none): 10, or as
    // much longer as a development build's test run says (ProcessInfo::testTimeScale).
    static double pageLoadTimeout();

    struct Environment {
        // The program's configuration, diagnosis and privacy gate, which the composition root
        // (MainPage) hands every page; they outlive the loader.
        DynamicData* configuration = nullptr;
        WQDiagnosis* diagnosis = nullptr;
        PrivacyGate* privacyGate = nullptr;
        std::function<std::unique_ptr<platform::Reachability>()> makeReachability;  // GIO's monitor when empty
        // WebKit's stand-in microphone and camera (tests); so does the Info.plist key
        // "ParlivoMockCaptureDevices", which only a bundle made for tests carries.
        bool mockCaptureDevices = false;
        // How the page comes back after its web or network process ended (tests shorten it).
        CrashBackoff::Settings crashBackoff;
        // The context the page's web views use (an account's own); none: the shared one.
        std::shared_ptr<platform::WebContext> context;
        // Where the page asks for `configuration`, shared with the program's other pages; none:
        // the page asks on its own.
        std::shared_ptr<SharedConfiguration> sharedConfiguration;
    };

    // `services`: what the page's messages and navigations reach, filled before start();
    // `webViewCreated` runs once each new web view is in place.
    static std::shared_ptr<PageLoader> create(Environment environment, std::shared_ptr<PageLayers> layers,
                                              std::shared_ptr<WebClientCommands> commands,
                                              std::weak_ptr<const PageServiceSet> services,
                                              std::function<void()> webViewCreated);
    ~PageLoader() override;

    DynamicData& configuration();
    // The page's web context: its account's, or the shared one.
    platform::WebContext& context() const;

    // The first cycle; reload() a new one (a reload scheduled after a process ended is this one,
    // or this one makes it needless); close() ends everything that waits.
    void start();
    void reload();
    // The web view's context-menu Reload (WQWebViewOwner): reload().
    void reloadPage() override { reload(); }
    void retryConfiguration();
    void close();

    // --- Start and web view (DynamicDataDelegate) ---
    void handleConfigurationResult(bool success) override;
    void createWebView();
    void loadPage();
    void loadURL(const std::string& url);
    void showErrorPage();
    void tearDownWebView();
    // Lets go of the page without stopping it (the log-out, whose website data goes next).
    void releaseWebView();

    // --- Navigation (WebViewNavigationDelegate) ---
    platform::NavigationActionPolicy decidePolicyForNavigationAction(platform::WebView& webView,
                                                                     const platform::NavigationAction& action) override;
    void didFailProvisionalNavigation(platform::WebView& webView, const platform::Error& error) override;
    void didFailNavigation(platform::WebView& webView, const platform::Error& error) override;
    void didCommitNavigation(platform::WebView& webView) override;
    void didFinishNavigation(platform::WebView& webView) override;
    void createWebViewRequested(platform::WebView& webView, const platform::NavigationAction& action) override;
    void webContentProcessDidTerminate(platform::WebView& webView) override;
    // Behind the privacy lock the page's own dialogs are dismissed unseen.
    bool webViewMayShowScriptDialog(platform::WebView& webView) override;
    // The page's own file input: the web media controller's open panel.
    void runFileChooser(platform::WebView& webView, platform::FileChooserRequest request) override;
    // The program does not print: the request is refused (a debug line says so).
    void printRequested(platform::WebView& webView) override;
    // The page's context menu, a <select>'s list, the colour chooser: closed by the privacy lock.
    platform::ObserverToken pagePopupOpened(platform::WebView& webView, std::string_view kind,
                                            std::function<void()> close) override;
    // Decided by pagepermissions::decide; microphone and camera may ask the user first.
    void decidePermission(platform::WebView& webView, platform::PermissionRequest request) override;

    // The web or network process ended: the page comes back after the back-off's delay, or,
    // after a few ends in a short time, the connection-error screen takes its place.
    void recoverFromProcessEnd(std::string_view process);
    // The origin the page lives at (BaseURL when the page is fetched and loaded as text, else
    // PageURL); empty without a configuration.
    std::string pageOrigin();

    // --- State of the page ---
    const std::shared_ptr<WQWebView>& webView() const { return aWkWebView_; }
    const std::optional<platform::Error>& lastError() const { return aError_; }
    // The page in the web view has started up (its "didStartup"): it can act on commands. A new
    // web view, a new document, the error page (even once its scripts started it up), a dead
    // page and no page at all have not.
    bool webDidStartUp() const { return webDidStartUp_; }
    void setWebDidStartUp(bool started = true);
    // Told every change of webDidStartUp().
    void setStartUpObserver(std::function<void(bool started)> observer) { startUpObserver_ = std::move(observer); }
    // Whether the page can send, as it last said in this cycle.
    std::optional<bool> sendingEnabled() const { return sendingEnabled_; }
    void setSendingEnabled(bool enabled) { sendingEnabled_ = enabled; }
    const platform::Reachability* reachability() const { return reachability_.get(); }
    const platform::Reachability* pageRetryReachability() const { return pageRetryReachability_.get(); }

private:
    PageLoader(Environment environment, std::shared_ptr<PageLayers> layers, std::shared_ptr<WebClientCommands> commands,
               std::weak_ptr<const PageServiceSet> services, std::function<void()> webViewCreated);
    // The page's panel goes with the page.
    void removeNotificationPanel();
    void replaceReachability();
    void stopReachability();
    void failPageLoad(const std::string& message, const std::string& domain);
    void loadCustomPage(const std::string& text);
    std::string documentStartSource();
    void handleNavigationFailure(std::string_view prefix, const platform::Error& error);
    void watchNetworkProcess();
    // Whether a failed load failed because the network process the page was made with ended
    // (or the page never had one to itself); the page is then brought back as after a crash.
    bool networkProcessEndedUnderThePage();
    // After the error page: the next report that the network is there reloads the web client,
    // once per report.
    void watchNetworkForPageRetry();
    void stopWatchingNetworkForPageRetry();
    std::unique_ptr<platform::Reachability> newReachability() const;
    // When `watch` reports the network back: `action` on the main queue (logged with `logLine`),
    // if that watch is still the one in place and the network still there by then.
    void whenNetworkReturns(std::unique_ptr<platform::Reachability> PageLoader::*watch, const char* logLine,
                            void (PageLoader::*action)());

    Environment environment_;
    std::shared_ptr<PageLayers> layers_;
    std::shared_ptr<WebClientCommands> commands_;
    std::weak_ptr<const PageServiceSet> services_;
    std::function<void()> webViewCreated_;
    std::function<void(bool)> startUpObserver_;

    std::shared_ptr<WQWebView> aWkWebView_;
    std::optional<platform::Error> aError_;
    bool webDidStartUp_ = false;
    bool errorPageShown_ = false;  // the error page stands where the web client would
    std::optional<bool> sendingEnabled_;
    std::unique_ptr<platform::Reachability> reachability_;
    std::unique_ptr<platform::Reachability> pageRetryReachability_;
    std::uint64_t pageLoadGeneration_ = 0;

    // Ends of the web and network processes, and the reload they scheduled (a newer reload or
    // the close cancels it by moving the token on).
    CrashBackoff crashBackoff_;
    std::uint64_t crashReloadToken_ = 0;
    // The network process the current page was made with (0: none could be watched then).
    int pageNetworkProcess_ = 0;
};

}  // namespace parlivo
