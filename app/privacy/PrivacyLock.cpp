#include "app/privacy/PrivacyLock.h"

#include <charconv>
#include <string>

#include "kit/DebugPrint.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ProcessInfo.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "app/settings/Settings.h"

namespace parlivo {

namespace {

// The settings model's own lines, as they always were.
void log(std::string_view message) { tovak::debugPrint("PrivacyLock", message); }

}  // namespace

std::optional<int> PrivacyLock::developmentLockAfter() {
    // A packaged program has the setting's choices and nothing else.
    const std::string text = platform::ProcessInfo::developmentEnvironment("PARLIVO_PRIVACY_LOCK_AFTER");
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 1 || seconds > 3600)
        return std::nullopt;
    return seconds;
}

tovak::WQIdleTimer::Environment PrivacyLock::programEnvironment() {
    auto environment = tovak::WQIdleTimer::defaultEnvironment();
    // A few seconds are sampled every second, not every five.
    if (developmentLockAfter()) environment.tickInterval = 1.0;
    return environment;
}

PrivacyLock::PrivacyLock(const Settings& settings, tovak::WQIdleTimer::Environment environment,
                         std::optional<int> lockAfterSeconds)
    : settings_(settings),
      idleTimer_(std::make_unique<tovak::WQIdleTimer>(std::move(environment))),
      lockAfterSeconds_(lockAfterSeconds) {
    // With privacy on, every start is locked; the web view shows the lock screen as it loads.
    if (settings_.privacyModeEnabled.get()) settings_.privacyLockdown.set(true);
    locked_ = settings_.privacyLockdown.get();
    // The stored state, whoever wrote it: this program or another process through the file.
    lockdownObserver_ = settings_.privacyLockdown.observe([this] { storedStateChanged(); });
    idleObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        tovak::kWQIdleTimerNotification, [this](const platform::Notification&) { idleTimerFired(); });
    // The user records a video: as present as one who types.
    recordingObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        names::cameraRecording, [this](const platform::Notification&) { idleTimer_->reset(); });
    // A new idle time restarts the timer, privacy mode switches it on or off.
    settingsObserver_ = Settings::observe({&settings_.privacyModeEnabled, &settings_.privacyLockAfter}, [this] { update(); });
    update();
}

PrivacyLock::~PrivacyLock() = default;

void PrivacyLock::storedStateChanged() {
    const bool locked = settings_.privacyLockdown.get();
    if (locked == locked_) return;
    locked_ = locked;
    lockChanged_.emit();
}

void PrivacyLock::setPrivacyLockdown(bool value) {
    if (locked_ != value) {
        settings_.privacyLockdown.set(value);
        // A store that could not take the value still leaves the program in the state asked for.
        storedStateChanged();
        if (locked_ != value) {
            locked_ = value;
            lockChanged_.emit();
        }
        platform::NotificationCenter::defaultCenter().post(names::privacyChanged, this);
    }
    // Every unlock re-arms the timer (when privacy mode is on).
    if (!value) update();
}

void PrivacyLock::update() {
    const bool enabled = settings_.privacyModeEnabled.get();
    log(std::string("TOGGLE PRIVACY MODE: ") + (enabled ? "true" : "false"));
    if (!enabled) {
        idleTimer_->stop();
        return;
    }
    if (locked_) return;
    if (lockAfterSeconds_) {
        log("Privacy lock after " + std::to_string(*lockAfterSeconds_) + " s (PARLIVO_PRIVACY_LOCK_AFTER)");
        idleTimer_->run(*lockAfterSeconds_);
        return;
    }
    idleTimer_->run(static_cast<int>(rawValue(settings_.privacyLockAfter.get())));
}

bool PrivacyLock::canLockNow() const {
    return settings_.privacyModeEnabled.get() && settings_.passwordRecord(keys::privacyPassword).get().has_value() &&
           !locked_;
}

bool PrivacyLock::lockNow() {
    if (!canLockNow()) return false;
    log("Locked on the user's command");
    setPrivacyLockdown(true);
    return true;
}

platform::ObserverToken PrivacyLock::observeCanLockNow(std::function<void()> changed) const {
    const auto record = settings_.passwordRecord(keys::privacyPassword);
    auto settingsToken = Settings::observe({&settings_.privacyModeEnabled, &record}, changed);
    auto lockToken = observePrivacyLockdown(std::move(changed));
    return platform::ObserverToken([settingsToken = std::make_shared<platform::ObserverToken>(std::move(settingsToken)),
                                    lockToken = std::make_shared<platform::ObserverToken>(std::move(lockToken))] {
        *settingsToken = {};
        *lockToken = {};
    });
}

void PrivacyLock::idleTimerFired() {
    // A timer that was running when privacy mode went off must not lock the program.
    if (!settings_.privacyModeEnabled.get()) {
        idleTimer_->stop();
        return;
    }
    setPrivacyLockdown(true);
}

}  // namespace parlivo
