#include "app/shell/AppDelegate.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>

#include "kit/DebugPrint.h"
#include "kit/WQApplicationInfo.h"
#include "kit/WQDebugController.h"
#include "kit/WQLaunchAtLoginManager.h"
#include "kit/WQTouchID.h"
#include "app/config/DynamicData.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/StartTimeline.h"
#include "platform/foundation/URL.h"
#include "app/settings/Enums.h"
#include "app/settings/NotificationNames.h"
#include "app/privacy/PrivacyLock.h"
#include "app/settings/Settings.h"
#include "app/settings/Trellik.h"
#include "app/shell/TrellikParts.h"
#include "app/config/ChatLink.h"
#include "app/notifications/SettingsWriteFailureNotice.h"
#include "app/web/ChatLinks.h"

namespace parlivo {

namespace {

std::weak_ptr<AppDelegate>& currentDelegate() {
    static auto* delegate = new std::weak_ptr<AppDelegate>;  // never destroyed
    return *delegate;
}

void debugLog(const std::string& message) { tovak::debugPrint(AppDelegate::kClassName, message); }


// A number of seconds as a decimal that always shows a fractional part ("86400.0"), whatever
// the process locale.
std::string intervalText(double seconds) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::create(ApplicationHost& host, SettingsModelParts& model) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(host, model));
}

// The menu controller is ours alone: it never outlives the delegate whose window it asks for.
AppDelegate::AppDelegate(ApplicationHost& host, SettingsModelParts& model)
    : host_(host),
      model_(model),
      supportPrompt_(host, *model.configuration, model.diagnosis),
      menus_(MainMenuController::create(
          host, model.trellik, model.privacyLock, [this] { return mainWindowController_; }, this,
          [this] { supportPrompt_.show(); })) {}

AppDelegate::~AppDelegate() {
    // Observers go first, so no notification reaches a half-destroyed delegate.
    observers_.clear();
    auto& updater = platform::VendorServices::shared();
    if (updater.updaterDelegate() == this) updater.setUpdaterDelegate(nullptr);
}

std::shared_ptr<AppDelegate> AppDelegate::current() { return currentDelegate().lock(); }

void AppDelegate::setCurrent(std::shared_ptr<AppDelegate> delegate) { currentDelegate() = delegate; }

void AppDelegate::setMainWindowController(std::shared_ptr<MainWindowControllerHandle> controller) {
    mainWindowController_ = std::move(controller);
    // The settings notice is told in the main window, whichever that is now.
    if (settingsWriteNotice_)
        settingsWriteNotice_->setQueue(mainWindowController_ ? mainWindowController_->windowNotifications() : nullptr);
}

// ---- Start-up ----

void AppDelegate::applicationWillFinishLaunching() {
    // Share URLs and chat links arrive through the application's "open" signal, which the GTK
    // application routes to handleURLEvent; nothing needs registering with the system here.
    watchSettingsWrites();
    if (!chatLinks_) chatLinks_ = std::make_unique<ChatLinks>(model_.trellik, model_.privacyLock);
    menus_->setChatOpener([weak = weak_from_this()](const std::string& digits) {
        // Asked for from the window: for the account it shows.
        if (auto self = weak.lock(); self && self->chatLinks_) self->chatLinks_->open({digits, {}}, true);
    });
}

void AppDelegate::watchSettingsWrites() {
    // Settings that cannot be saved (a full disk, a read-only folder) are told in the window.
    if (!settingsWriteNotice_)
        settingsWriteNotice_ = std::make_unique<SettingsWriteFailureNotice>(model_.trellik.settings().store());
    if (mainWindowController_) settingsWriteNotice_->setQueue(mainWindowController_->windowNotifications());
}

// The start-up, in its fixed order: the vendor stand-ins first, then the settings model, the main
// window, the observers and the menus.
void AppDelegate::applicationDidFinishLaunching() {
    // With privacy on, the lock screen comes with the first window: the fingerprint service is
    // asked now so its answer is in by then (it is never waited for).
    if (model_.trellik.settings().privacyModeEnabled.get()) tovak::WQTouchID::startFollowingSupport();
    startVendorServices();
    connectToSettingsModel();
    if (!mainWindowController_) makeMainWindow();
    observePrivacyAndAboutRequests();
    privacyChanged();
    mainMenu().debugMenu->setHidden(true);
    enableTouchBarCustomization();
    setupNotificationObservers();
    updateFileMenu();
    setupApplicationMenu();
    platform::StartTimeline::mark("launch-finished");
}

void AppDelegate::startVendorServices() {
    auto& vendor = platform::VendorServices::shared();
    vendor.sendTrackingReport();
    vendor.setUpdaterDelegate(this);
    vendor.setAutomaticallyChecksForUpdates(true);
    debugLog("Initialized SUUpdater: Interval -> " + intervalText(vendor.updateCheckInterval()));
    vendor.setupIssuesController(true);
}

void AppDelegate::connectToSettingsModel() {
    Trellik& trellik = model_.trellik;
    trellik.setApplicationDelegate(weak_from_this());
    platform::VendorServices::shared().setUpdateCheckPresenter([weak = weak_from_this()](const std::string& text) {
        if (auto self = weak.lock()) self->host_.showInformation(text);
    });
}

void AppDelegate::makeMainWindow() {
    auto controller = host_.instantiateMainWindowController();
    if (!controller) {
        platform::systemLog("Error getting main window controller", platform::LogLevel::error);
        std::cerr << "Fatal error: Error getting main window controller" << std::endl;
        std::abort();
    }
    mainWindowController_ = controller;
    showMainWindowAfterLaunch();
}

void AppDelegate::observePrivacyAndAboutRequests() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<AppDelegate> weak = weak_from_this();
    observers_.push_back(model_.privacyLock.observePrivacyLockdown([weak] {
        if (auto self = weak.lock()) self->privacyChanged();
    }));
    observers_.push_back(center.addObserver(names::showAbout, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->showAbout();
    }));
}

void AppDelegate::enableTouchBarCustomization() {
    host_.setAutomaticCustomizeTouchBarMenuItemEnabled(true);
    debugLog(std::string("Automatic TouchBar Customization: ") +
             (host_.isAutomaticCustomizeTouchBarMenuItemEnabled() ? "true" : "false"));
}

void AppDelegate::showMainWindowAfterLaunch() {
    // Whether this start came from the login item is known once the launch-at-login manager
    // has heard from the bus (it asks without waiting); the window waits for that answer.
    // Weak: a delegate let go meanwhile (shutdown) must not be kept alive to show its window.
    tovak::WQLaunchAtLoginManager::shared().whenLaunchIsKnown([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->mainWindowController_) return;
        if (tovak::WQLaunchAtLoginManager::shared().automaticallyLaunched()) {
            self->keepMainWindowBack("Started at login");
            return;
        }
        if (self->model_.trellik.settings().startHidden.get()) {
            self->keepMainWindowBack("Started hidden");
            return;
        }
        if (self->model_.trellik.settings().showDockIcon.get()) {
            self->mainWindowController_->makeKeyAndOrderFront();
            platform::StartTimeline::mark("window-shown");
            return;
        }
        // Tray-only mode: the window comes one turn later, once the activation policy is applied.
        platform::MainQueue::after(0.1, [weak] {
            auto self = weak.lock();
            if (self && self->mainWindowController_ && self->mainWindowController_->hasWindow())
                self->mainWindowController_->makeKeyAndOrderFront();
        });
    });
}

void AppDelegate::keepMainWindowBack(std::string_view why) {
    // A start at login (or one the user asked to start hidden) keeps the window out of the user's way, but never out of reach: hidden
    // while the tray shows the program's item (its way back), else minimized, so the taskbar
    // shows the program. The tray's answer comes from the bus, so the window waits for it; a
    // tray that comes later still takes a window left minimized here (WQWindow).
    auto decide = [weak = weak_from_this(), why = std::string(why)] {
        auto self = weak.lock();
        if (!self || !self->mainWindowController_ || !self->mainWindowController_->hasWindow()) return;
        // Brought by the user meanwhile (a second start, the shortcut).
        if (self->mainWindowController_->isWindowVisible()) return;
        auto* tray = self->model_.trellik.statusItem();
        if (tray && tray->isShownInTray()) {
            platform::systemLog(why + ": the main window stays hidden");
            return;
        }
        platform::systemLog(why + " with no tray to show the program: the main window waits minimized");
        self->mainWindowController_->orderMinimized();
    };
    if (auto* tray = model_.trellik.statusItem()) {
        tray->whenTrayIsKnown(std::move(decide));
    } else {
        platform::MainQueue::async(std::move(decide));
    }
}

bool AppDelegate::applicationOpenUntitledFile() {
    // For the journal, not the terminal: nearly every start has this line.
    platform::systemLog("Open Untitled File!", platform::LogLevel::info);
    return true;
}

bool AppDelegate::applicationShouldHandleReopen(bool) {
    debugLog("Should handle reopen!");
    if (auto window = model_.trellik.windowDelegate()) window->handleDockButtonClick();
    return false;
}

void AppDelegate::handleURLEvent(const std::optional<std::string>& directObject, bool accountNamed) {
    if (!directObject) return;
    // Schemes are case-insensitive, and the desktop hands them over in lower case.
    if (platform::hasURLScheme(*directObject, tovak::WQApplicationInfo::bundleIdentifier() + ".share")) {
        model_.shareHandoff.processShare(*directObject);
        return;
    }
    if (!chatlink::looksLikeChatLink(*directObject)) {
        platform::systemLog("Ignored an address handed to the program: neither a share nor a chat link",
                            platform::LogLevel::info);
        return;
    }
    auto link = chatlink::parse(*directObject);
    if (!link) {
        platform::systemLog("Refused a chat link: " + link.error().message, platform::LogLevel::warning);
        host_.showAlert(platform::localized("CHAT_LINK_REFUSED", "The chat link was not opened"), link.error().message);
        return;
    }
    if (chatLinks_) chatLinks_->open(std::move(*link), accountNamed);
}

void AppDelegate::applicationWillTerminate() {
    if (mainWindowController_ && mainWindowController_->isWQWindowController())
        mainWindowController_->storeWindowState();
}

bool AppDelegate::updaterShouldCheckForBetaUpdates() { return tovak::WQDebugController::sharedInstance().beta(); }

// ---- Privacy ----

void AppDelegate::privacyChanged() {
    const bool locked = model_.privacyLock.privacyLockdown();
    menus_->enablePageCommands(!locked);
    // Settings must not be reachable around the lock screen: an open preferences window goes.
    if (locked) closePreferencesWindows();
}

// ---- Preferences and about ----

void AppDelegate::showPreferencesWindow() {
    // No path around the lock screen: menu, page request and shortcut all end here.
    if (model_.privacyLock.privacyLockdown()) return;
    const std::string title = platform::localized("PREFERENCES", "Preferences");
    if (isShowingPreferences_) {
        for (auto& controller : retainedWindowControllers_) {
            if (controller->hasWindow() && controller->windowTitle() == title) {
                controller->showWindow();
                break;
            }
        }
        return;
    }

    auto controller = host_.makePreferencesWindowController({"General", "Privacy", "Sounds and Appearance"}, title);
    // Only a real window counts as showing; otherwise the next request tries again.
    if (!controller || !controller->hasWindow()) return;
    std::erase(retainedWindowControllers_, controller);
    retainedWindowControllers_.push_back(controller);
    controller->useLightAppearance();
    controller->setLevel(mainWindowController_ && mainWindowController_->hasWindow()
                             ? mainWindowController_->windowLevel()
                             : normalWindowLevel);
    isShowingPreferences_ = true;

    std::weak_ptr<AppDelegate> weakSelf = weak_from_this();
    std::weak_ptr<PreferencesWindowHandle> weakController = controller;
    controller->setWillCloseHandler([weakSelf, weakController] {
        // The flag drops at once, so a request right after the close builds a new window; the
        // controller is let go on the next turn, outside the window's own signal handler.
        if (auto self = weakSelf.lock()) self->isShowingPreferences_ = false;
        platform::MainQueue::async([weakSelf, weakController] {
            auto self = weakSelf.lock();
            auto closed = weakController.lock();
            if (self && closed) std::erase(self->retainedWindowControllers_, closed);
        });
    });
    controller->showWindow();
}

void AppDelegate::closePreferencesWindows() {
    // A copy: closing runs the will-close handlers, which edit the list later.
    auto controllers = retainedWindowControllers_;
    for (auto& controller : controllers) controller->close();
    isShowingPreferences_ = false;
}

std::string AppDelegate::aboutVersionText() const {
    return "Version " + tovak::WQApplicationInfo::bundleVersionString() + " (" +
           tovak::WQApplicationInfo::bundleShortVersionString() + "." + model_.configuration->version() + ")";
}

void AppDelegate::showAbout() {
    aboutWindowController_ = host_.makeAboutWindowController();
    if (!aboutWindowController_) return;
    aboutWindowController_->setAppWebsiteURL(std::string(productWebsite));
    aboutWindowController_->setUseTextViewForAcknowledgments(true);
    aboutWindowController_->setAppVersion(aboutVersionText());
    aboutWindowController_->showWindow();
}

}  // namespace parlivo
