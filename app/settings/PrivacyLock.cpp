#include "app/settings/PrivacyLock.h"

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

PrivacyLock::PrivacyLock(const Settings& settings, std::function<void()> engage,
                         tovak::WQIdleTimer::Environment environment, std::optional<int> lockAfterSeconds)
    : settings_(settings),
      engage_(std::move(engage)),
      idleTimer_(std::make_unique<tovak::WQIdleTimer>(std::move(environment))),
      lockAfterSeconds_(lockAfterSeconds) {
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

void PrivacyLock::update() {
    const bool enabled = settings_.privacyModeEnabled.get();
    log(std::string("TOGGLE PRIVACY MODE: ") + (enabled ? "true" : "false"));
    if (!enabled) {
        idleTimer_->stop();
        return;
    }
    if (settings_.privacyLockdown.get()) return;
    if (lockAfterSeconds_) {
        log("Privacy lock after " + std::to_string(*lockAfterSeconds_) + " s (PARLIVO_PRIVACY_LOCK_AFTER)");
        idleTimer_->run(*lockAfterSeconds_);
        return;
    }
    idleTimer_->run(static_cast<int>(rawValue(settings_.privacyLockAfter.get())));
}

bool PrivacyLock::canLockNow() const {
    return settings_.privacyModeEnabled.get() && settings_.passwordRecord(keys::privacyPassword).get().has_value() &&
           !settings_.privacyLockdown.get();
}

bool PrivacyLock::lockNow() {
    if (!canLockNow()) return false;
    log("Locked on the user's command");
    if (engage_) engage_();
    return true;
}

platform::ObserverToken PrivacyLock::observeCanLockNow(std::function<void()> changed) const {
    const auto record = settings_.passwordRecord(keys::privacyPassword);
    return Settings::observe({&settings_.privacyModeEnabled, &settings_.privacyLockdown, &record}, std::move(changed));
}

void PrivacyLock::idleTimerFired() {
    // A timer that was running when privacy mode went off must not lock the program.
    if (!settings_.privacyModeEnabled.get()) {
        idleTimer_->stop();
        return;
    }
    if (engage_) engage_();
}

}  // namespace parlivo
