#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ObserverToken.h"

namespace Gtk {
class Window;
}

namespace parlivo {

class PrivacyLock;

// While the privacy lock is on, nothing of the page may be on screen or within reach: its
// alerts, its HTML panel, a save panel with its file name, a question on its behalf. The gate
// keeps both halves of that promise.
//
// What would show such a thing asks the gate first (showWhenUnlocked): unlocked, it goes ahead
// at once; locked, it waits here, in order, and goes ahead once the lock is released (after
// everything that handles the release itself, so the cover is gone by then). A request that
// cannot wait (too many wait already) is dismissed instead.
//
// What is on screen already when the lock engages is known to the gate for as long as it is
// shown (closeOnLock, hideWhileLocked): the gate ends it, as the user's Cancel would, or hides it
// and brings it back after the release. Every window of the program that shows the page's
// content or acts on the page registers here, so one place decides what the lock does to it.
//
// The gate does not keep a lock state of its own: it follows the privacy lock it is made with
// (or told to follow), which owns that state; following none, nothing is locked.
//
// The start makes the program's one beside the lock (SettingsModelParts) and hands it to
// everything that shows the page's content or acts for it. Main thread only.
class PrivacyGate {
public:
    // Requests beyond this many are dismissed at once: a page must not pile up work behind the lock.
    static constexpr std::size_t maximumWaiting = 32;

    // Following no lock: nothing is locked until follow() names one.
    PrivacyGate();
    // Following `lock`, which outlives the gate.
    explicit PrivacyGate(const PrivacyLock& lock);
    PrivacyGate(const PrivacyGate&) = delete;
    PrivacyGate& operator=(const PrivacyGate&) = delete;

    // The privacy lock whose state the gate follows from now on (none: unlocked).
    void follow(const PrivacyLock* lock);
    const PrivacyLock* following() const { return lock_; }

    // Whether the lock the gate follows is engaged (PrivacyLock::privacyLockdown).
    bool isLocked() const;

    // Runs `show` now when unlocked. While locked it waits and runs once the lock is released;
    // `dismiss` (if any) runs at once instead when maximumWaiting requests wait already. Each
    // request ends in exactly one of the two.
    void showWhenUnlocked(std::function<void()> show, std::function<void()> dismiss = {});

    // How many requests wait for the lock's release.
    std::size_t waitingCount() const { return waiting_.size(); }

    // Something on screen that the lock ends: when the lock engages, `close` runs once and must
    // end it as the user's Cancel (or refusal) does: nothing is saved, sent or granted, and the
    // page hears what it hears from a user who cancelled. Known to the gate while the token
    // lives; its owner lets go of the token when the window ends by itself. Registered while
    // locked, it is closed right after (on the main loop). `name` is for the debug log.
    [[nodiscard]] platform::ObserverToken closeOnLock(std::string name, std::function<void()> close);
    // Something on screen that steps aside while locked: `setHidden(true)` when the lock engages,
    // `setHidden(false)` after its release, before the requests that waited for it. Untouched
    // otherwise: it keeps its state and is answered later, by the user. Registered while locked,
    // it counts as hidden already: its owner does not show it, the release does.
    [[nodiscard]] platform::ObserverToken hideWhileLocked(std::string name, std::function<void(bool hidden)> setHidden);
    // The names of what is registered now, oldest first (tests, the debug log).
    std::vector<std::string> onScreen() const;

private:
    struct Request {
        std::function<void()> show;
        std::function<void()> dismiss;
    };
    struct Shown {
        std::uint64_t id = 0;
        std::string name;
        std::function<void()> close;            // closed on lock
        std::function<void(bool)> setHidden;    // else hidden while locked
        bool hidden = false;
    };
    void lockChanged();
    void engage();
    void releaseWaiting();
    platform::ObserverToken add(Shown shown);
    void applyLockLater(std::uint64_t id);
    void applyLock(std::uint64_t id);
    Shown* find(std::uint64_t id);

    std::deque<Request> waiting_;
    std::vector<Shown> shown_;
    std::uint64_t nextId_ = 1;
    bool releaseScheduled_ = false;
    const PrivacyLock* lock_ = nullptr;
    platform::ObserverToken privacyObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Shows `window`, which steps aside for the privacy lock while it is up: registered with `gate`
// under `name` (PrivacyGate::hideWhileLocked) for as long as the token lives, so
// that the lock hides it and the release presents it again. Hidden, it is also insensitive,
// since a hidden window's buttons can still be pressed through the accessibility bus by whoever
// found them before the lock. Shown while locked, it stays hidden this way until the release.
[[nodiscard]] platform::ObserverToken showSteppingAsideForLock(PrivacyGate& gate, Gtk::Window& window, std::string name);

}  // namespace parlivo
