/*
 * Builds and runs the stack of GTK overlays that makes up the window's content, and shows or
 * removes each layer on request. The main overlay's base child holds the background and the
 * loading screen. The web container sits above it and holds the web view, the drop overlay and the
 * share view. The error screen, the camera view and the lock screen are laid over the main overlay
 * itself. While a lock screen controller exists, the web container stays hidden and the web view
 * cannot take focus. A width change of the main view asks the page for its chat-list width and
 * passes the answer to the share view. Objects are built through create, because setUp needs the
 * shared ownership that weak_from_this relies on.
 */
#include "app/web/PageLayers.h"

#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <limits>

#include "kit/DebugPrint.h"
#include "app/config/DynamicDataErrorViewController.h"
#include "platform/foundation/MainQueue.h"
#include "app/media/WQDropView.h"
#include "app/media/WQWebMediaController.h"
#include "app/notifications/WQNotificationCenter.h"
#include "app/privacy/PrivacyLock.h"
#include "app/privacy/PrivacyViewController.h"
#include "app/settings/Trellik.h"
#include "app/settings/TrellikApplicationDelegate.h"
#include "app/web/LoadingViewController.h"
#include "app/web/WebClientCommands.h"

namespace parlivo {

namespace {

void debugLog(std::string_view message) { tovak::debugPrint(PageLayers::kClassName, message); }

void removeFromParent(Gtk::Widget& view) {
    // A widget with no parent is left as it is, so removing a layer twice does no harm.
    if (auto* parent = view.get_parent()) parent->remove(view);
}

void fill(Gtk::Widget& view) {
    // GtkOverlay places its overlay children by their alignment, so filling on both axes stretches
    // a layer over the whole overlay.
    view.set_halign(Gtk::ALIGN_FILL);
    view.set_valign(Gtk::ALIGN_FILL);
}

// `view` over the whole of `overlay`, shown.
void showOver(Gtk::Overlay& overlay, Gtk::Widget& view) {
    fill(view);
    overlay.add_overlay(view);
    view.show();
}

}  // namespace

std::shared_ptr<PageLayers> PageLayers::create(Trellik& trellik, PrivacyLock& lock, std::shared_ptr<WebClientCommands> commands,
                                               std::shared_ptr<WQNotificationCenter> notificationCenter) {
    // The constructor is private, so make_shared cannot reach it. setUp runs only once the
    // shared_ptr exists, because weak_from_this is empty inside the constructor.
    auto layers = std::shared_ptr<PageLayers>(new PageLayers(trellik, lock, std::move(commands), std::move(notificationCenter)));
    layers->setUp();
    return layers;
}

// The constructor only creates the widgets. Nesting them and connecting the size signal happen in
// setUp.
PageLayers::PageLayers(Trellik& trellik, PrivacyLock& lock, std::shared_ptr<WebClientCommands> commands,
                       std::shared_ptr<WQNotificationCenter> notificationCenter)
    : trellik_(trellik),
      lock_(lock),
      commands_(std::move(commands)),
      notificationCenter_(std::move(notificationCenter)),
      mainView_(std::make_unique<Gtk::Overlay>()),
      backgroundEffectView_(std::make_unique<Gtk::Overlay>()),
      background_(std::make_unique<Gtk::EventBox>()),
      webContainer_(std::make_shared<Gtk::Overlay>()) {}

void PageLayers::setUp() {
    mainView_->set_hexpand(true);
    mainView_->set_vexpand(true);
    // The background: the window's own colour, behind the loading screen and the page.
    background_->get_style_context()->add_class("background");
    // With its own window, the event box paints the style's background instead of showing whatever
    // lies behind it.
    background_->set_visible_window(true);
    backgroundEffectView_->add(*background_);
    // The background overlay is the main child, so everything placed on it, such as the loading
    // screen, lies below the web container added next as an overlay.
    mainView_->add(*backgroundEffectView_);
    mainView_->add_overlay(*webContainer_);
    mainView_->show_all();

    // Only a width change needs a new chat-list width from the page.
    std::weak_ptr<PageLayers> weak = weak_from_this();
    // The handler holds the object weakly, so the signal neither keeps it alive nor calls into it
    // once it is gone. lastLayoutWidth_ starts at -1, so the first allocation always lays out. For
    // example, 800×600 followed by 800×700 is ignored, while a later 1000×700 lays out again.
    sizeAllocation_ = mainView_->signal_size_allocate().connect([weak](Gtk::Allocation& allocation) {
        auto self = weak.lock();
        if (!self || allocation.get_width() == self->lastLayoutWidth_) return;
        self->lastLayoutWidth_ = allocation.get_width();
        self->viewDidLayout();
    });
}

PageLayers::~PageLayers() { sizeAllocation_.disconnect(); }

Gtk::Widget& PageLayers::view() { return *mainView_; }

// The size handler goes first, so that tearing down the layers cannot trigger another chat-width
// request. The share controller is dropped without its slide-out.
void PageLayers::close() {
    sizeAllocation_.disconnect();
    shareToWebViewController_.reset();
    removeLockScreen();
    loadingViewController_.reset();
    removeErrorScreen();
}

void PageLayers::addOverMainView(Gtk::Widget& view) {
    showOver(*mainView_, view);
    // The lock screen stays on top.
    if (privacyViewController_ && privacyViewController_->view().get_parent() == mainView_.get())
        mainView_->reorder_overlay(privacyViewController_->view(), -1);
}

// --- The web view ---

void PageLayers::setWebView(std::shared_ptr<WQWebView> webView) {
    webView_ = std::move(webView);
    // The web view is shown at once, subject to the lock screen check in setWebViewHidden.
    setWebViewHidden(false);
}

void PageLayers::removeWebView() {
    // The widget leaves its container before the pointer is dropped, so no stale child is left
    // behind.
    if (webView_) removeFromParent(webView_->widget());
    webView_.reset();
}

void PageLayers::setWebViewHidden(bool hidden) {
    // Behind the lock screen the container stays hidden, and with it what lies over the page (the
    // share panel): a web view made behind the lock, or the camera leaving for the lock, shows
    // nothing until the release.
    webContainer_->set_visible(!hidden && !privacyViewController_);
    // The container's visibility is set even when there is no web view, so a later setWebView
    // starts from the right state.
    if (!webView_) return;
    Gtk::Widget& widget = webView_->widget();
    if (hidden) {
        webView_->ignoreKeyInput = true;
        tovak::debugPrint(WQWebView::kClassName, "Set ignoring key input: true");
        // Nor does it take the keyboard focus: WebKit hands the page's requests for it to the
        // widget (a reader on the accessibility bus that gives the page's document the focus),
        // and the keys the user types into the lock screen or the camera would go nowhere.
        widget.set_can_focus(false);
        return;
    }
    // Behind the lock, ignoreKeyInput keeps its previous value and only focus is refused.
    if (privacyViewController_) {
        debugLog("Found Privacy View Controller -> Not unhiding WebView");
        widget.set_can_focus(false);
        return;
    }
    webView_->ignoreKeyInput = false;
    tovak::debugPrint(WQWebView::kClassName, "Set ignoring key input: false");
    widget.set_can_focus(true);
    // An overlay holds a single main child. The web view is detached from any other parent, and a
    // previous child is evicted before it is added.
    if (widget.get_parent() != webContainer_.get()) {
        removeFromParent(widget);
        if (webContainer_->get_child()) webContainer_->remove();
        webContainer_->add(widget);
    }
    widget.set_hexpand(true);
    widget.set_vexpand(true);
    widget.show();
    debugLog("Added WebView to Window");
}

// --- Loading and connection-error screens ---

void PageLayers::showLoadingView(bool show) {
    // Any existing screen is removed first, so showing twice yields one fresh screen and false
    // only removes.
    if (loadingViewController_) {
        removeFromParent(loadingViewController_->view());
        loadingViewController_.reset();
    }
    if (!show) return;
    loadingViewController_ = LoadingViewController::create();
    // The loading screen goes on the background overlay, below the web container and the error
    // screen.
    showOver(*backgroundEffectView_, loadingViewController_->view());
}

void PageLayers::removeLoadingView() {
    debugLog("Remove loading view!");
    showLoadingView(false);
}

void PageLayers::showConnectionErrorScreen(DynamicData& configuration, WQDiagnosis& diagnosis,
                                           std::function<void()> tryAgain) {
    // Any old error screen and the loading screen go away first, so at most one of these screens
    // is present. addOverMainView then keeps the lock screen above the new one.
    showLoadingView(false);
    removeErrorScreen();
    auto screen = DynamicDataErrorViewController::create(configuration, diagnosis);
    screen->setTryAgainAction(std::move(tryAgain));
    errorViewController_ = screen;
    screen->updateErrorTexts();
    addOverMainView(screen->view());
}

void PageLayers::removeErrorScreen() {
    if (!errorViewController_) return;
    removeFromParent(errorViewController_->view());
    errorViewController_.reset();
}

// --- Drop overlay ---

void PageLayers::setUpDropView(std::shared_ptr<WQWebMediaController> mediaController, std::optional<bool> sendingEnabled) {
    // Each call replaces the previous drop overlay instead of stacking a second one.
    if (aDropView_) {
        removeFromParent(aDropView_->view());
        aDropView_.reset();
    }
    aDropView_ = WQDropView::create();
    // The closure refers to lock_ by reference, so the lock must outlive the drop view.
    aDropView_->isLocked = [&lock = lock_] { return lock.privacyLockdown(); };
    Gtk::Widget& view = aDropView_->view();
    fill(view);
    webContainer_->add_overlay(view);
    // Clicks and keys go through to the page; drops reach the overlay through the web view.
    webContainer_->set_overlay_pass_through(view, true);
    // This may be null before a web view exists. PageLoader::createWebView links the two again
    // after making one.
    aDropView_->fallbackDelegate = webView_;
    if (webView_) webView_->dropView = aDropView_;
    aDropView_->delegate = std::move(mediaController);
    // With no value given, the drop view keeps its own sending setting.
    if (sendingEnabled) aDropView_->sendingEnabled = *sendingEnabled;
    if (auto application = trellik_.applicationDelegate()) application->setPasteDelegate(aDropView_);
}

void PageLayers::setDropSendingEnabled(bool enabled) {
    if (aDropView_) aDropView_->sendingEnabled = enabled;
}

// --- Lock screen ---

void PageLayers::showLockScreen() {
    // At most one lock screen exists: the old one is removed before a new one is made.
    removeLockScreen();
    PrivacyViewController::Services services;
    services.logOut = lockScreenLogOut_;
    privacyViewController_ = PrivacyViewController::create(trellik_, lock_, std::move(services));
    Gtk::Widget& view = privacyViewController_->view();
    fill(view);
    // If no place is set, or the place has expired, the lock screen covers only these layers.
    if (auto place = lockScreenPlace_.lock()) {
        place->showLockScreen(view);
    } else {
        mainView_->add_overlay(view);
    }
    view.show();
}

void PageLayers::removeLockScreen() {
    // Moving the controller out first makes lockScreenShown() false before the place and the
    // parent are told.
    auto lockScreen = std::move(privacyViewController_);
    if (!lockScreen) return;
    if (auto place = lockScreenPlace_.lock()) place->removeLockScreen(lockScreen->view());
    // Runs after the place's own removal as well, in case the view is still parented or there is
    // no place.
    removeFromParent(lockScreen->view());
}

void PageLayers::refocusLockScreen() {
    // The copy keeps the controller alive for the delayed focus even if the lock screen is removed
    // meanwhile.
    auto lockScreen = privacyViewController_;
    if (!lockScreen) return;
    tovak::debugPrint(PrivacyViewController::kClassName, "WINDOW MOVED TO FRONT!");
    lockScreen->showTouchID();
    // The password field is focused 0.2 seconds later, on the main queue.
    platform::MainQueue::after(0.2, [lockScreen] { lockScreen->focusPasswordField(); });
}

// --- Share view ---

void PageLayers::showShareView(std::shared_ptr<tovak::WQTemporaryDirectory> tempDirectory,
                               std::optional<std::vector<std::filesystem::path>> fileUrls,
                               std::optional<std::string> text) {
    // At most one share view exists. The new one waits unseen until presentShareView.
    cancelShare();
    shareToWebViewController_ = ShareToWebViewController::create(std::move(tempDirectory), std::move(fileUrls), std::move(text));
    shareToWebViewController_->delegate = weak_from_this();
    shareToWebViewController_->isLocked = [&lock = lock_] { return lock.privacyLockdown(); };
}

void PageLayers::presentShareView(const std::optional<platform::ScriptValue>& chatListWidth) {
    if (!shareToWebViewController_) return;
    Gtk::Widget& view = shareToWebViewController_->view();
    // The view stays hidden while it is moved, and moveIn slides it in from the bottom over 0.5
    // seconds.
    view.hide();
    // The view is attached to the container, or raised to the top of its overlays if it is already
    // there.
    if (view.get_parent() != webContainer_.get()) {
        removeFromParent(view);
        webContainer_->add_overlay(view);
    } else {
        webContainer_->reorder_overlay(view, -1);
    }
    shareToWebViewController_->applyChatListWidth(chatListWidth, std::numeric_limits<std::uint64_t>::max());
    shareToWebViewController_->moveIn(0.5, tovak::AnimationDirection::bottom);
}

void PageLayers::cancelShare() {
    // Moving the controller out first means that its shareViewDidFinish, arriving during the
    // slide-out, no longer matches the member and so leaves any newer share alone.
    if (auto share = std::move(shareToWebViewController_)) {
        tovak::debugPrint(ShareToWebViewController::kClassName, "Cancel share!");
        share->endInteraction();
        // The completion captures the controller, keeping it alive until the slide-out has ended.
        share->moveOut(share->animationDuration, tovak::AnimationDirection::bottom, [share] { share->removeShareView(); });
    }
    shareToWebViewController_.reset();
}

void PageLayers::viewDidLayout() {
    auto share = shareToWebViewController_;
    if (!share) return;
    share->updateLayout();
    // The answer carries the layout counter from the time of the request, so the controller can
    // tell an answer belonging to an older layout. Holding it weakly drops an answer that arrives
    // after the controller is gone.
    const std::uint64_t counter = share->layoutCounter;
    std::weak_ptr<ShareToWebViewController> weakShare = share;
    commands_->getChatListWidth([weakShare, counter](const platform::JavaScriptEvaluator::Result& result) {
        if (auto share = weakShare.lock())
            share->applyChatListWidth(platform::JavaScriptEvaluator::valueOf(result), counter);
    });
}

void PageLayers::shareViewDidFinish(ShareToWebViewController& controller) {
    // The late report of a share that a newer one replaced leaves the newer one alone.
    if (shareToWebViewController_.get() == &controller) shareToWebViewController_.reset();
}

void PageLayers::shareViewDidSend(ShareToWebViewController& controller,
                                  const std::shared_ptr<tovak::WQTemporaryDirectory>& tempDirectory,
                                  const std::optional<std::vector<std::filesystem::path>>& fileUrls,
                                  const std::optional<std::string>& text) {
    // Only the share on screen is sent; a replaced one sliding away is not (and must not drop
    // the newer one).
    if (shareToWebViewController_.get() != &controller) return;
    // Without a sender the content is not passed on, but the controller is still released.
    if (shareSender_) shareSender_(fileUrls, text, tempDirectory);
    shareToWebViewController_.reset();
}

// --- The camera's place ---

std::shared_ptr<Gtk::Window> PageLayers::mediaWindow() { return window_.lock(); }

void PageLayers::addCameraView(Gtk::Widget& view) { addOverMainView(view); }

void PageLayers::removeCameraView(Gtk::Widget& view) {
    // Only a view placed directly in the main overlay is removed. The cast reaches
    // Container::remove(Widget&), which Bin's argument-less remove hides.
    if (view.get_parent() == mainView_.get()) static_cast<Gtk::Container&>(*mainView_).remove(view);
}

void PageLayers::focusWebContainer() {
    // Focus goes to the page only when it is unlocked, has a web view and belongs to a live
    // window.
    if (privacyViewController_ || !webView_ || !window_.lock()) return;
    webView_->widget().grab_focus();
}

bool PageLayers::overlayCovers(double x, double y) {
    // The share view is asked in web-view coordinates. Otherwise, any notification on display
    // counts as covering every point.
    if (shareToWebViewController_ && webView_ && shareToWebViewController_->covers(webView_->widget(), x, y))
        return true;
    return notificationCenter_->isDisplayingNotification();
}

}  // namespace parlivo
