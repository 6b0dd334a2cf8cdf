#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "kit/WQIdleTimer.h"
#include "platform/foundation/ObserverToken.h"
#include "app/settings/ChangeSignal.h"

namespace parlivo {

class Settings;

// The privacy lock, and the one owner of "is the program locked?". Its state is stored under
// "privacyLockdown" (so a locked program starts locked, and a change another process makes to the
// file reaches it), but nobody else reads or writes that key: whoever needs the state is handed
// this object at start-up and asks privacyLockdown(), follows observePrivacyLockdown(), and locks
// or releases through setPrivacyLockdown().
//
// The idle lock: the idle timer runs, with the idle time the user chose ("privacyLockAfter"),
// only while privacy mode is on and the program is not locked, and when the user has been idle
// that long the lock engages. update() is the one place that arms the timer; it follows privacy
// mode and the idle time by their change signals, and every release calls it. An idle notification while privacy mode is off is ignored, so the program never locks
// itself with privacy mode off. A video the camera records counts as the user's input
// (names::cameraRecording): the lock would close the camera and the recording with it. The shell
// makes it beside the settings model. Main thread only.
class PrivacyLock {
public:
    // The program's idle timer. A development build takes a shorter idle time from
    // PARLIVO_PRIVACY_LOCK_AFTER (whole seconds, 1 to 3600), for the end-to-end tests, sampled
    // every second.
    static tovak::WQIdleTimer::Environment programEnvironment();
    static std::optional<int> developmentLockAfter();

    // `lockAfterSeconds` stands in for the setting when given. With privacy mode on the program
    // starts locked (nothing is posted: nobody has seen it unlocked). Brings the timer in line
    // with the settings at once.
    explicit PrivacyLock(const Settings& settings,
                tovak::WQIdleTimer::Environment environment = programEnvironment(),
                std::optional<int> lockAfterSeconds = developmentLockAfter());
    ~PrivacyLock();
    PrivacyLock(const PrivacyLock&) = delete;
    PrivacyLock& operator=(const PrivacyLock&) = delete;

    // Whether the program is locked: the lock screen is up ("privacyLockdown").
    bool privacyLockdown() const { return locked_; }
    // Engages (true) or releases (false) the lock. Posts "kPrivacyChanged" only when the state
    // changes; every release restarts the idle timer.
    void setPrivacyLockdown(bool value);
    // Runs `changed` after every change of privacyLockdown(), whoever made it, in the order the
    // observers came.
    [[nodiscard]] platform::ObserverToken observePrivacyLockdown(std::function<void()> changed) const {
        return lockChanged_.observe(std::move(changed));
    }

    tovak::WQIdleTimer& idleTimer() const { return *idleTimer_; }
    // Brings the idle timer in line with "privacyModeEnabled" and "privacyLockdown": stopped with
    // privacy mode off, left alone while locked, else run afresh with the idle time.
    void update();
    // The idle timer's notification: engage the lock (only while privacy mode is on).
    void idleTimerFired();

    // Whether the user can lock the program now (the menu's, the tray's and the shortcut's
    // "Lock"): privacy mode is on, a password is stored, and it is not locked already.
    bool canLockNow() const;
    // Locks at once when it can; whether it did.
    bool lockNow();
    // Runs `changed` whenever canLockNow() may answer differently.
    [[nodiscard]] platform::ObserverToken observeCanLockNow(std::function<void()> changed) const;

private:
    void storedStateChanged();

    const Settings& settings_;
    bool locked_ = false;
    ChangeSignal lockChanged_;
    std::unique_ptr<tovak::WQIdleTimer> idleTimer_;
    std::optional<int> lockAfterSeconds_;
    platform::ObserverToken idleObserver_;
    platform::ObserverToken recordingObserver_;
    platform::ObserverToken settingsObserver_;
    platform::ObserverToken lockdownObserver_;
};

}  // namespace parlivo
