#include "app/settings/Trellik.h"

#include <algorithm>
#include <cmath>

#include "kit/WQLaunchAtLoginManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/settings/NotificationNames.h"
#include "app/settings/PrivacyLock.h"
#include "app/settings/Settings.h"

namespace parlivo {

namespace {

// The tray item is made on a later turn of the main loop, not inside the model's construction,
// while the application that shows it is still starting: the shortest delay there is (the main
// loop rounds it to a zero-length timeout), not a wait for anything in particular.
constexpr double kStatusItemDelaySeconds = 1e-7;

}  // namespace

Trellik& Trellik::shared() {
    // Never destroyed: windows and services may still call it while the process exits. The shell
    // hands it its status item, shortcut and parts at start-up.
    static Trellik* instance = new Trellik();
    return *instance;
}

Trellik::Trellik() : Trellik(Settings::standard()) {}

Trellik::Trellik(Settings& settings) : settings_(settings) {
    // Launch at login: the manager learns its helper (which also counts this launch); on the
    // very first launch an older "launchAtLogin" choice is carried over through the manager's
    // setter, so the stored state matches a login item that really exists.
    auto& launchManager = tovak::WQLaunchAtLoginManager::shared();
    launchManager.setLaunchAtLoginHelperBundleId(std::string(launchHelperBundleIdentifier));
    if (launchManager.firstLaunch()) {
        if (settings_.launchAtLogin.get())
            launchManager.setLaunchAtLogin(true);
        else
            settings_.tovakLaunchAtLoginManager.set(false);
    }

    registerDefaultPreferences();

    std::weak_ptr<bool> alive = alive_;
    if (settings_.showMenuBarIcon.get()) {
        platform::MainQueue::after(kStatusItemDelaySeconds, [this, alive] {
            if (alive.lock()) createStatusItem();
        });
    }
    platform::MainQueue::async([this, alive] {
        if (alive.lock()) setShowDockIcon(settings_.showDockIcon.get());
    });

    // With privacy on, every start is locked; the web view shows the lock screen as it loads.
    // Nothing is posted: nobody has seen the program unlocked.
    if (settings_.privacyModeEnabled.get()) settings_.privacyLockdown.set(true);
}

Trellik::~Trellik() {
    *alive_ = false;
    alive_.reset();
}

void Trellik::setShortCut(std::unique_ptr<GlobalShortcut> shortcut) {
    shortCut_ = std::move(shortcut);
    if (shortCut_)
        shortCut_->setAction([this] {
            if (auto window = windowDelegate()) window->handleShortcut();
        });
}

void Trellik::post(std::string_view name, const void* object) const {
    platform::NotificationCenter::defaultCenter().post(name, object);
}

// --- Setters ---
// Each stores first; the key's own signal then tells whoever follows the key (the preference
// panes, the menus, the tray), before the delegates and the notification.

void Trellik::setDoNotDisturbEnabled(bool value) {
    settings_.doNotDisturbEnabled.set(value);
    if (auto web = webViewDelegate()) web->updateDoNotDisturb();
    post(names::doNotDisturbModeChanged, this);
}

void Trellik::setDesktopNotificationsEnabled(bool value) { settings_.desktopNotificationsEnabled.set(value); }

void Trellik::setShowMenuBarIcon(bool value) {
    settings_.showMenuBarIcon.set(value);
    if (!statusItem_) return;
    if (value) {
        statusItem_->createStatusItem();
        statusItem_->update();
    } else {
        statusItem_->removeStatusItem();
    }
}

void Trellik::setShowDockIcon(bool value) {
    settings_.showDockIcon.set(value);
    const ActivationPolicy wanted = value ? ActivationPolicy::regular : ActivationPolicy::accessory;
    const ActivationPolicy current = ApplicationActivation::policy();
    if (current == wanted) return;
    auto window = windowDelegate();
    if (window) window->willChangeActivationPolicy(current, wanted);
    ApplicationActivation::setPolicy(wanted);
    if (window) window->didChangeActivationPolicy(ApplicationActivation::policy(), wanted);
}

// The idle lock follows privacy mode and the idle time through their signals (PrivacyLock).
void Trellik::setPrivacyModeEnabled(bool value) { settings_.privacyModeEnabled.set(value); }

void Trellik::setPrivacyLockAfter(PrivacyTimeInterval value) { settings_.privacyLockAfter.set(value); }

void Trellik::setPrivacyDesktopNotificationsEnabled(bool value) {
    settings_.privacyDesktopNotificationsEnabled.set(value);
}

void Trellik::setPrivacyStealthModeAlpha(double value) {
    // NaN would make the window's opacity undefined; fully opaque is the safe reading.
    const double clamped = std::isnan(value) ? 1.0 : std::clamp(value, 0.0, 1.0);
    settings_.privacyStealthModeAlpha.set(clamped);
    if (auto window = windowDelegate()) window->applyStealthMode();
    if (auto web = webViewDelegate()) web->updateStealthMode();
    setPrivacyStealthModeActive(true);
    post(names::stealthModeChanged, this);
}

void Trellik::setPrivacyStealthModeActive(bool value) {
    privacyStealthModeActive_ = value;
    if (auto window = windowDelegate()) window->applyStealthMode();
    if (auto web = webViewDelegate()) web->updateStealthMode();
    stealthModeChanged_.emit();
    post(names::stealthModeChanged, this);
}

void Trellik::setPrivacyStealthModeShowContentOnMouseOver(bool value) {
    settings_.privacyStealthModeShowContentOnMouseOver.set(value);
    if (auto web = webViewDelegate()) web->updateStealthMode();
    post(names::stealthModeChanged, this);
}

void Trellik::setMonochromeMenuBar(bool value) {
    settings_.kMonochromeMenuBar.set(value);
    if (statusItem_) statusItem_->update();
}

void Trellik::setVisualStyle(VisualStyle value) {
    settings_.kVisualStyle.set(value);
    if (auto web = webViewDelegate()) web->applyAppearance();
    post(names::visualizationStyleChanged, this);
}

void Trellik::setFontSize(int value) {
    settings_.kFontSize.set(value);
    if (auto web = webViewDelegate()) web->applyAppearance();
}

void Trellik::setWindowMode(WindowMode value) {
    windowMode_ = value;
    if (auto window = windowDelegate()) window->applyWindowMode();
    windowModeChanged_.emit();
    post(names::windowModeChanged, nullptr);
}

void Trellik::setWebViewDelegate(const std::shared_ptr<TrellikWebViewDelegate>& delegate) {
    const bool another = webViewDelegate_.lock() != delegate;
    webViewDelegate_ = delegate;
    if (another) setPageReady(false);
}

void Trellik::setPageReady(bool value) {
    if (pageReady_ == value) return;
    pageReady_ = value;
    pageReadyChanged_.emit();
}

// --- Privacy lock ---

void Trellik::setPrivacyLockdown(bool value) {
    if (settings_.privacyLockdown.get() != value) {
        settings_.privacyLockdown.set(value);
        post(names::privacyChanged, this);
    }
    // Every unlock re-arms the timer (when privacy mode is on).
    if (!value && parts_.privacyLock) parts_.privacyLock->update();
}

bool Trellik::privacyLockdown() const { return settings_.privacyLockdown.get(); }

// --- Forwarders ---

void Trellik::handleLogOut() {
    if (auto web = webViewDelegate()) web->handleLogOut();
}

void Trellik::reloadWebApp() {
    if (auto web = webViewDelegate()) web->reloadWebApp();
}

void Trellik::stopAudioRecording(bool send) {
    if (auto web = webViewDelegate()) web->stopAudioRecording(send);
}

void Trellik::sendMenuCommand(NativeAction action) {
    if (auto web = webViewDelegate()) web->sendMenuCommand(action);
}

// --- Typed readers ---

VisualStyle Trellik::currentVisualStyle() const { return settings_.kVisualStyle.get(); }

bool Trellik::showSenderImage() const { return settings_.desktopNotificationsShowSenderImage.get(); }

bool Trellik::privacyShowSenderImage() const { return settings_.privacyDesktopNotificationsShowSenderImage.get(); }

ReturnKeyAction Trellik::currentReturnKeyAction() const { return settings_.returnKeyAction.get(); }

PrivacyTimeInterval Trellik::currentLockAfter() const { return settings_.privacyLockAfter.get(); }

// --- Start-up pieces ---

void Trellik::registerDefaultPreferences() { settings_.registerDefaultPreferences(); }

void Trellik::createStatusItem() {
    if (!statusItem_) return;
    statusItem_->createStatusItem();
    statusItem_->update();
}

}  // namespace parlivo
