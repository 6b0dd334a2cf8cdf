#include "app/settings/Trellik.h"

#include <algorithm>
#include <cmath>

#include "kit/WQLaunchAtLoginManager.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/settings/NotificationNames.h"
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
    // The launcher icon follows its key: the stored choice on a later turn, every change after.
    platform::MainQueue::async([this, alive] {
        if (alive.lock()) applyDockIcon();
    });
    dockIconObserver_ = settings_.showDockIcon.observe([this] { applyDockIcon(); });
    // The stealth mode's look is the state and the opacity: one signal for both.
    stealthAlphaObserver_ = settings_.privacyStealthModeAlpha.observe([this] { stealthModeChanged_.emit(); });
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
// Each stores and nothing else: the key's own signal tells every reader that follows the key (the
// page, the tray, the windows, the preference panes, the menus). Then the setter posts its
// notification, which no reader of ours observes.

void Trellik::setDoNotDisturbEnabled(bool value) {
    settings_.doNotDisturbEnabled.set(value);
    post(names::doNotDisturbModeChanged, this);
}

void Trellik::setDesktopNotificationsEnabled(bool value) { settings_.desktopNotificationsEnabled.set(value); }

// The tray item follows the key itself (TrellikStatusItem).
void Trellik::setShowMenuBarIcon(bool value) { settings_.showMenuBarIcon.set(value); }

void Trellik::setShowDockIcon(bool value) { settings_.showDockIcon.set(value); }

void Trellik::applyDockIcon() {
    const ActivationPolicy wanted = settings_.showDockIcon.get() ? ActivationPolicy::regular : ActivationPolicy::accessory;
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
    // A new opacity is shown at once: stealth mode goes on with it. The state is set first, so the
    // stored key's one signal (the stealth mode's, see the constructor) finds both: each reader is
    // told once. The notification goes out for the activation and for the opacity.
    privacyStealthModeActive_ = true;
    settings_.privacyStealthModeAlpha.set(clamped);
    post(names::stealthModeChanged, this);
    post(names::stealthModeChanged, this);
}

void Trellik::setPrivacyStealthModeActive(bool value) {
    privacyStealthModeActive_ = value;
    stealthModeChanged_.emit();
    post(names::stealthModeChanged, this);
}

void Trellik::setPrivacyStealthModeShowContentOnMouseOver(bool value) {
    settings_.privacyStealthModeShowContentOnMouseOver.set(value);
    post(names::stealthModeChanged, this);
}

void Trellik::setMonochromeMenuBar(bool value) { settings_.kMonochromeMenuBar.set(value); }

void Trellik::setVisualStyle(VisualStyle value) {
    settings_.kVisualStyle.set(value);
    post(names::visualizationStyleChanged, this);
}

void Trellik::setFontSize(int value) { settings_.kFontSize.set(value); }

void Trellik::setWindowMode(WindowMode value) {
    windowMode_ = value;
    windowModeChanged_.emit();
    post(names::windowModeChanged, nullptr);
}

// --- The setters by their settings ---

std::function<void(bool)> Trellik::writer(const ModelSetting<bool>& setting) {
    const std::pair<const ModelSetting<bool>*, void (Trellik::*)(bool)> setters[] = {
        {&settings_.doNotDisturbEnabled, &Trellik::setDoNotDisturbEnabled},
        {&settings_.desktopNotificationsEnabled, &Trellik::setDesktopNotificationsEnabled},
        {&settings_.showMenuBarIcon, &Trellik::setShowMenuBarIcon},
        {&settings_.showDockIcon, &Trellik::setShowDockIcon},
        {&settings_.privacyModeEnabled, &Trellik::setPrivacyModeEnabled},
        {&settings_.privacyDesktopNotificationsEnabled, &Trellik::setPrivacyDesktopNotificationsEnabled},
        {&settings_.privacyStealthModeShowContentOnMouseOver, &Trellik::setPrivacyStealthModeShowContentOnMouseOver},
        {&settings_.kMonochromeMenuBar, &Trellik::setMonochromeMenuBar},
    };
    for (const auto& [key, setter] : setters)
        if (key == &setting) return [this, setter = setter](bool value) { (this->*setter)(value); };
    return [](bool) {};
}

std::function<void(double)> Trellik::writer(const ModelSetting<double>& setting) {
    if (&setting == &settings_.privacyStealthModeAlpha) return [this](double value) { setPrivacyStealthModeAlpha(value); };
    return [](double) {};
}

std::function<void(std::int64_t)> Trellik::writer(const ModelSetting<std::int64_t>& setting) {
    // Whole sizes only: the page is told an integer.
    if (&setting == &settings_.kFontSize) return [this](std::int64_t value) { setFontSize(int(value)); };
    return [](std::int64_t) {};
}

std::function<void(VisualStyle)> Trellik::writer(const ModelSetting<VisualStyle>& setting) {
    if (&setting == &settings_.kVisualStyle) return [this](VisualStyle value) { setVisualStyle(value); };
    return [](VisualStyle) {};
}

std::function<void(PrivacyTimeInterval)> Trellik::writer(const ModelSetting<PrivacyTimeInterval>& setting) {
    if (&setting == &settings_.privacyLockAfter) return [this](PrivacyTimeInterval value) { setPrivacyLockAfter(value); };
    return [](PrivacyTimeInterval) {};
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
