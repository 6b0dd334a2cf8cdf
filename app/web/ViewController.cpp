#include "app/web/ViewController.h"

#include "app/accounts/AccountStore.h"
#include "app/config/ChatLink.h"

#include <charconv>
#include <utility>

#include <gdk/gdk.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include "kit/DebugPrint.h"
#include "kit/WQLaunchAtLoginManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ProcessInfo.h"
#include "platform/foundation/ProcessMemory.h"
#include "app/settings/Settings.h"
#include "app/media/WQWebMediaController.h"
#include "app/notifications/WQNotificationCenter.h"
#include "app/notifications/WQWindowNotification.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Trellik.h"
#include "platform/ui/Appearance.h"
#include "app/web/NotificationReplies.h"
#include "app/web/PageLayers.h"
#include "app/web/PageLoader.h"
#include "app/web/PageSettings.h"
#include "app/web/PageScripts.h"
#include "app/web/PageServiceSet.h"
#include "app/web/SendingStateObserver.h"
#include "app/web/ShareHandoff.h"
#include "app/web/WQAlertCenter.h"
#include "app/web/WQLocalWebStore.h"
#include "app/web/WebClientCommands.h"
#include "platform/web/WebContext.h"

namespace parlivo {

namespace {

void debugLog(std::string_view message) { tovak::debugPrint(ViewController::kClassName, message); }

// How long a reply may take to reach its chat. A development build's tests shorten it
// (PARLIVO_REPLY_TIMEOUT, seconds) to see what the page does with a reply given up on.
double replyAnswerTimeout() {
    const std::string text = platform::ProcessInfo::developmentEnvironment("PARLIVO_REPLY_TIMEOUT");
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    const bool whole = !text.empty() && error == std::errc() && end == text.data() + text.size();
    return whole && seconds >= 1.0 && seconds <= NotificationReplies::answerTimeout ? seconds
                                                                                     : NotificationReplies::answerTimeout;
}

}  // namespace

// --- Construction ---

std::shared_ptr<ViewController> ViewController::create(Trellik& trellik, PrivacyLock& lock, ShareHandoff& shares,
                                                      Environment environment,
                                                      std::weak_ptr<const PageServiceSet> services) {
    // The page's website data lives in the first account's folders, the application's own; set
    // before any web view.
    static const bool configured = [] {
        const AccountFolders folders = AccountStore::standardLocations().firstAccount;
        return platform::WebContext::configure({folders.websiteData, folders.cache});
    }();
    (void)configured;
    auto controller =
        std::shared_ptr<ViewController>(new ViewController(trellik, lock, shares, std::move(environment), std::move(services)));
    controller->setUp();
    return controller;
}

ViewController::ViewController(Trellik& trellik, PrivacyLock& lock, ShareHandoff& shares, Environment environment,
                               std::weak_ptr<const PageServiceSet> services)
    : trellik_(trellik),
      lock_(lock),
      shares_(shares),
      environment_(std::move(environment)),
      services_(std::move(services)),
      commands_(std::make_shared<WebClientCommands>(trellik.settings())) {}

void ViewController::setUp() {
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto services = services_.lock();
    layers_ = PageLayers::create(trellik_, lock_, commands_, services ? services->notificationCenter : nullptr);
    layers_->setShareSender([weak](const auto& fileUrls, const auto& text, auto tempDirectory) {
        if (auto self = weak.lock()) self->sendMessageToChat(fileUrls, text, std::move(tempDirectory));
    });
    loader_ = PageLoader::create({environment_.configuration, environment_.diagnosis, environment_.privacyGate,
                                  environment_.makeReachability, environment_.mockCaptureDevices,
                                  environment_.crashBackoff, environment_.context, environment_.sharedConfiguration},
                                 layers_, commands_, services_, [weak] {
                                     if (auto self = weak.lock()) self->webViewCreated();
                                 });
    // The menus' page commands follow the page of the settings model's web view.
    loader_->setStartUpObserver([weak](bool started) {
        auto self = weak.lock();
        if (self && self->trellik_.webViewDelegate().get() == static_cast<TrellikWebViewDelegate*>(self.get()))
            self->trellik_.setPageReady(started);
    });
    auto& trellik = trellik_;
    replies_ = NotificationReplies::create(
        {[](const std::string& text) { Gtk::Clipboard::get()->set_text(text); },
         [&trellik] {
             if (auto window = trellik.windowDelegate()) window->showWindow();
         },
         [queue = windowNotifications_](const std::shared_ptr<WQWindowNotification>& note) {
             if (auto shown = queue->lock()) shown->addNotification(note);
         },
         [&lock = lock_] { return lock.privacyLockdown(); }, replyAnswerTimeout(), {}});
}

ViewController::~ViewController() { close(); }

Gtk::Widget& ViewController::view() { return layers_->view(); }

void ViewController::setWindow(std::weak_ptr<Gtk::Window> window) {
    window_ = window;
    layers_->setWindow(std::move(window));
}

void ViewController::setWebContainerView(std::shared_ptr<SendingStateObserver> containerView) {
    webContainerView_ = std::move(containerView);
}

void ViewController::close() {
    closed_ = true;
    for (auto& connection : connections_) connection.disconnect();
    connections_.clear();
    observers_.clear();
    loader_->close();
    if (trellik_.webViewDelegate().get() == static_cast<TrellikWebViewDelegate*>(this)) trellik_.setWebViewDelegate(nullptr);
    layers_->close();
}

// --- Start sequence ---

void ViewController::viewDidLoad() {
    if (loaded_) return;
    loaded_ = true;
    // A locked start keeps the pages off the accessibility bus from their first moment.
    if (lock_.privacyLockdown()) context().setPagesWithheldFromAccessibility(true);
    loader_->start();

    std::weak_ptr<ViewController> weak = weak_from_this();
    observers_.push_back(lock_.observePrivacyLockdown([weak] {
        if (auto self = weak.lock()) self->privacyChanged();
    }));
    if (auto window = window_.lock()) {
        connections_.push_back(window->property_is_active().signal_changed().connect([weak] {
            if (auto self = weak.lock()) self->windowStatusDidChange();
        }));
        connections_.push_back(window->signal_map().connect([weak] {
            if (auto self = weak.lock()) self->viewDidAppear();
        }));
        followPointerForStealthMode(*window);
    }
    // Every setting the page and its windows follow, each by its own signal, once per change
    // (PageSettings). A style chosen while there is no web view yet (the error screen) still
    // reaches the windows.
    for (auto& token : pagesettings::follow(trellik_.settings(), trellik_, [weak](pagesettings::Apply apply) {
             if (auto self = weak.lock()) self->applySetting(apply);
         }))
        observers_.push_back(std::move(token));
    observers_.push_back(platform::Appearance::addSystemAppearanceObserver([weak] {
        if (auto self = weak.lock()) self->applyAppearance();
    }));

    if (lock_.privacyLockdown()) lockDown();
    // The windows take the chosen style at once, before the page is there.
    applyWindowAppearance();
}

void ViewController::viewDidAppear() {
    const auto services = services_.lock();
    if (!services) return;
    if (services->alerts) services->alerts->setWindow(window_);
    services->notificationCenter->setParentView(layers_->notificationPanelParent());
}

// Each new web view: the settings model's commands come here, and a share that waited for a page
// is shown at once.
void ViewController::webViewCreated() {
    if (shown_) trellik_.setWebViewDelegate(shared_from_this());
    if (const auto& webView = loader_->webView()) webView->setSettingsModel(trellik_);
    // A web view made behind the lock (a locked start, a reload) is withdrawn before it loads.
    withdrawPages(lockedDown_);
    if (auto pending = shares_.takePendingShare())
        showShareView(std::move(pending->tempDirectory), std::move(pending->fileUrls), std::move(pending->text));
    updateContentObscuring();
}

void ViewController::reloadWebApp() { loader_->reload(); }

platform::WebContext& ViewController::context() const { return loader_->context(); }

void ViewController::setShown(bool shown) {
    if (shown_ == shown) return;
    shown_ = shown;
    if (!shown) return;
    // The settings model's commands reach the shown page from now on; a page without a web view
    // yet takes them once it has one (webViewCreated).
    if (loader_->webView()) {
        trellik_.setWebViewDelegate(shared_from_this());
        trellik_.setPageReady(loader_->webDidStartUp());
    } else {
        trellik_.setWebViewDelegate(nullptr);
        trellik_.setPageReady(false);
    }
    updateContentObscuring();
}

// --- The lock ---

void ViewController::followLockNow() {
    if (!closed_ && loaded_ && lock_.privacyLockdown() && !lockedDown_) lockDown();
}

void ViewController::lockDown() {
    lockedDown_ = true;
    // Off the accessibility bus first: from here on nothing of the page answers there, however
    // busy the page keeps its process.
    withdrawPages(true);
    // What of the page's is on screen (a question, a panel) the privacy gate closes or hides.
    layers_->setWebViewHidden(true);
    commands_->lockDown(true);
    if (environment_.showsLockScreen) layers_->showLockScreen();
}

// The pages leave the accessibility bus (the web processes' only way there is the program's relay,
// which answers for them while they are withheld) and lose their boxes: nothing of them is drawn
// and the primary selection lets go of their text. The HTML panel is the page's too.
void ViewController::withdrawPages(bool withdrawn) {
    // The relay answers for the web processes of every context: withheld by one page, all are.
    context().setPagesWithheldFromAccessibility(withdrawn);
    if (const auto& webView = loader_->webView()) webView->setContentWithdrawn(withdrawn);
    if (const auto services = services_.lock()) services->notificationCenter->setContentWithdrawn(withdrawn);
}

void ViewController::privacyChanged() {
    if (lock_.privacyLockdown()) {
        // The window may have had this page go behind the lock already (followLockNow).
        if (!lockedDown_) lockDown();
        return;
    }
    debugLog("Unlocking!");
    lockedDown_ = false;
    layers_->removeLockScreen();
    withdrawPages(false);
    layers_->setWebViewHidden(false);
    commands_->lockDown(false);
    // Replies kept behind the lock screen are told now that the user can see the window, and the
    // chat of a notification clicked meanwhile opens.
    replies_->unlocked();
    if (auto chat = std::exchange(chatToOpenAfterUnlock_, std::string()); !chat.empty()) commands_->openChat(chat, {});
}

// --- Share ---

void ViewController::showShareView(std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory,
                                   std::optional<std::vector<std::filesystem::path>> fileUrls,
                                   std::optional<std::string> text) {
    layers_->showShareView(std::move(tempDirectory), std::move(fileUrls), std::move(text));
    updateChatListWidth();
}

void ViewController::sendMessageToChat(const std::optional<std::vector<std::filesystem::path>>& fileUrls,
                                       const std::optional<std::string>& text,
                                       std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory) {
    if (text) {
        commands_->sendSharedText(*text);
    } else if (fileUrls) {
        // The share's folder holds the files: it stays until the conversion has read them.
        std::vector<std::shared_ptr<void>> owners;
        if (tempDirectory) owners.push_back(std::move(tempDirectory));
        if (const auto services = services_.lock())
            services->webMediaController->processFileURLs(*fileUrls, std::move(owners));
    }
}

void ViewController::updateChatListWidth() {
    if (!loader_->webDidStartUp() || !loader_->webView()) return;
    std::weak_ptr<PageLayers> layers = layers_;
    commands_->getChatListWidth([layers](const platform::JavaScriptEvaluator::Result& result) {
        if (auto shown = layers.lock()) shown->presentShareView(platform::JavaScriptEvaluator::valueOf(result));
    });
}

// --- Commands ---

void ViewController::windowStatusDidChange() {
    if (!loader_->webView()) return;
    setSendingEnabled(loader_->configuration().enableSend().value_or(false));
    auto window = window_.lock();
    if (!window) return;
    commands_->windowStatusDidChange(window->is_active());
}

void ViewController::handleLogOut() { handleLogOut(std::function<void(bool)>{}); }

void ViewController::handleLogOut(std::function<void(bool completed)> completion) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    auto done = std::make_shared<std::function<void(bool)>>(std::move(completion));
    const bool sent = commands_->handleLogOut([weak, done](const platform::JavaScriptEvaluator::Result&) {
        if (auto self = weak.lock()) {
            self->handleLogOutStepTwo(std::move(*done));
        } else if (*done) {
            (*done)(false);
        }
    });
    if (!sent) handleLogOutStepTwo(std::move(*done));
}

void ViewController::handleLogOutStepTwo(std::function<void(bool completed)> completion) {
    loader_->releaseWebView();
    std::weak_ptr<ViewController> weak = weak_from_this();
    context().removeAllWebsiteData([weak, completion = std::move(completion)](bool succeeded) {
        if (succeeded) {
            debugLog("Deleted cookies!");
        } else {
            platform::systemLog("The website data could not be removed", platform::LogLevel::warning);
        }
        // The logged-out client starts again, unless the controller was closed meanwhile.
        if (auto self = weak.lock(); self && !self->closed_) self->reloadWebApp();
        if (completion) completion(succeeded);
    });
}

void ViewController::sendReply(const UserNotification& notification, const std::string& reply) {
    replies_->send(notification, reply, *commands_);
}

void ViewController::keepReply(const UserNotification& notification, const std::string& reply) {
    replies_->keepUnsent(notification, reply);
}

void ViewController::openChat(const UserNotification& clicked) {
    if (clicked.identifier.empty()) return;
    if (lock_.privacyLockdown()) {
        // The window comes up with the lock screen; the chat opens once it is unlocked.
        chatToOpenAfterUnlock_ = clicked.identifier;
        layers_->refocusLockScreen();
        return;
    }
    std::weak_ptr<PageLayers> layers = layers_;
    commands_->openChat(clicked.identifier, [layers] {
        if (auto shown = layers.lock()) shown->refocusLockScreen();
    });
}

void ViewController::openChatLink(const std::string& phone, const std::string& text) {
    // The caller waited for the unlock; a lock that came since keeps the page where it is.
    if (lock_.privacyLockdown()) return;
    const auto addressTemplate = loader_->configuration().chatLinkAddressTemplate();
    if (!addressTemplate) {
        debugLog("No configuration to open a chat link with");
        return;
    }
    loader_->loadURL(chatlink::address(*addressTemplate, {phone, text}));
}

void ViewController::updateWallpaper() { commands_->updateWallpaper(); }

void ViewController::applySetting(pagesettings::Apply apply) {
    using pagesettings::Apply;
    switch (apply) {
    case Apply::pageAppearance: commands_->applyAppearance(); break;
    case Apply::windowAppearance: applyWindowAppearance(); break;
    case Apply::doNotDisturb: updateDoNotDisturb(); break;
    case Apply::stealthMode: updateStealthMode(); break;
    }
}

void ViewController::applyAppearance() {
    commands_->applyAppearance();
    applyWindowAppearance();
}

void ViewController::applyWindowAppearance() {
    const std::string appearance(trellik_.settings().visualAppearance());
    // Each application restyles every window and the alert centre: nothing to do when nothing changed.
    if (windowAppearanceApplications_ > 0 && appearance == appliedAppearance_) return;
    ++windowAppearanceApplications_;
    appliedAppearance_ = appearance;
    // The windows follow the style too: GTK's dark or light variant of the theme.
    platform::Appearance::apply(appliedAppearance_);
    if (const auto services = services_.lock(); services && services->alerts) services->alerts->setAppearance(appliedAppearance_);
}

void ViewController::updateDoNotDisturb() { commands_->updateDoNotDisturb(); }

void ViewController::startAudioRecording() { commands_->startAudioRecording(); }

void ViewController::stopAudioRecording(bool send) { commands_->stopAudioRecording(send); }

void ViewController::sendMenuCommand(NativeAction action) {
    if (commands_->sendMenuCommand(action)) return;
    const auto services = services_.lock();
    if (!services) return;
    using Kind = WQWebMediaControllerMediaType;
    auto& media = *services->webMediaController;
    switch (action) {
    case NativeAction::camera: media.showCamera({Kind::photo, Kind::video}); break;
    case NativeAction::image: media.showOpenPanel(std::nullopt, {Kind::photo}, {}, true); break;
    case NativeAction::video: media.showOpenPanel(std::nullopt, {Kind::video}, {}, true); break;
    default: break;
    }
}

void ViewController::updateStealthMode() {
    commands_->updateStealthMode(trellik_.privacyStealthModeActive());
    updateContentObscuring();
}

void ViewController::setSendingEnabled(bool enabled) {
    loader_->setSendingEnabled(enabled);
    commands_->enableSending(enabled);
    if (webContainerView_) webContainerView_->sendingEnabledDidChange(enabled);
    layers_->setDropSendingEnabled(enabled);
}

void ViewController::showLaunchAtLoginReminder() {
    if (auto reminder = WebClientCommands::launchAtLoginReminder(tovak::WQLaunchAtLoginManager::shared()))
        if (auto queue = windowNotifications_->lock()) queue->addNotification(reminder);
}

// --- The page's start-up events ---

void ViewController::openSettings() {
    if (auto application = trellik_.applicationDelegate()) application->showPreferencesWindow();
}

void ViewController::pageDidInit(const std::shared_ptr<platform::JavaScriptEvaluator>& webView) {
    const auto services = services_.lock();
    if (!services) return;
    std::weak_ptr<platform::JavaScriptEvaluator> weakView = webView;
    services->localWebStore->updateStore(webView, [weakView] {
        if (auto view = weakView.lock()) view->evaluateJavaScript(pagescripts::didFinishNativeInit());
    });
}

void ViewController::pageWillStartup() {
    updateWallpaper();
    applyAppearance();
}

void ViewController::pageDidStartup() {
    loader_->setWebDidStartUp();
    updateDoNotDisturb();
    setSendingEnabled(loader_->configuration().enableSend().value_or(false));
    showLaunchAtLoginReminder();
    updateChatListWidth();
    // A page made while the lock is on (at a locked start, after a reload) missed the lock's
    // own call: it learns the state now that it can act on it.
    if (lockedDown_) commands_->lockDown(true);
    // The start's work (the configuration's download and checks, the page's first messages,
    // the microphone's readying) has freed most of what it allocated: the allocator gives those
    // pages back once this turn of the loop is done.
    platform::MainQueue::async([] { platform::ProcessMemory::releaseFreedMemory(); });
}

void ViewController::reloadRequested() { reloadWebApp(); }

void ViewController::logoutRequested() { handleLogOut(); }

// --- Stealth mode on the page itself ---

void ViewController::followPointerForStealthMode(Gtk::Window& window) {
    window.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
    std::weak_ptr<ViewController> weak = weak_from_this();
    connections_.push_back(window.signal_enter_notify_event().connect(
        [weak](GdkEventCrossing*) {
            if (auto self = weak.lock()) self->setPointerInsideWindow(true);
            return false;
        },
        false));
    connections_.push_back(window.signal_leave_notify_event().connect(
        [weak](GdkEventCrossing* event) {
            // Into one of the window's own children is still over the window.
            if (event->detail == GDK_NOTIFY_INFERIOR) return false;
            if (auto self = weak.lock()) self->setPointerInsideWindow(false);
            return false;
        },
        false));
}

void ViewController::setPointerInsideWindow(bool inside) {
    if (inside == pointerInsideWindow_) return;
    pointerInsideWindow_ = inside;
    updateContentObscuring();
}

void ViewController::updateContentObscuring() {
    const bool obscured = WebClientCommands::stealthObscuresContent(
        trellik_.privacyStealthModeActive(),
        trellik_.settings().privacyStealthModeShowContentOnMouseOver.get(),
        pointerInsideWindow_);
    if (const auto& webView = loader_->webView()) webView->setContentObscured(obscured);
    if (const auto services = services_.lock()) services->notificationCenter->setContentObscured(obscured);
}

}  // namespace parlivo
