#include "app/privacy/PrivacyGate.h"

#include <algorithm>

#include <gtkmm/window.h>

#include "kit/DebugPrint.h"
#include "platform/foundation/MainQueue.h"
#include "app/privacy/PrivacyLock.h"

namespace parlivo {

namespace {

constexpr std::string_view kClassName = "PrivacyGate";

}  // namespace

PrivacyGate::PrivacyGate() = default;

PrivacyGate::PrivacyGate(const PrivacyLock& lock) { follow(&lock); }

void PrivacyGate::follow(const PrivacyLock* lock) {
    if (lock == lock_) return;
    const bool wasLocked = isLocked();
    privacyObserver_ = {};
    lock_ = lock;
    if (lock_) privacyObserver_ = lock_->observePrivacyLockdown([this] { lockChanged(); });
    if (isLocked() != wasLocked) lockChanged();
}

bool PrivacyGate::isLocked() const { return lock_ && lock_->privacyLockdown(); }

void PrivacyGate::showWhenUnlocked(std::function<void()> show, std::function<void()> dismiss) {
    if (!isLocked() && waiting_.empty()) {
        if (show) show();
        return;
    }
    if (waiting_.size() >= maximumWaiting) {
        tovak::debugPrint(kClassName, "Too many requests wait for the lock's release; dismissed one");
        if (dismiss) dismiss();
        return;
    }
    waiting_.push_back({std::move(show), std::move(dismiss)});
    // Unlocked with requests still waiting (the release is on its way): they keep their order.
    if (!isLocked()) lockChanged();
}

platform::ObserverToken PrivacyGate::closeOnLock(std::string name, std::function<void()> close) {
    Shown shown;
    shown.name = std::move(name);
    shown.close = std::move(close);
    return add(std::move(shown));
}

platform::ObserverToken PrivacyGate::hideWhileLocked(std::string name, std::function<void(bool hidden)> setHidden) {
    Shown shown;
    shown.name = std::move(name);
    shown.setHidden = std::move(setHidden);
    return add(std::move(shown));
}

std::vector<std::string> PrivacyGate::onScreen() const {
    std::vector<std::string> names;
    for (const auto& shown : shown_) names.push_back(shown.name);
    return names;
}

platform::ObserverToken PrivacyGate::add(Shown shown) {
    const std::uint64_t id = nextId_++;
    shown.id = id;
    // Registered while locked: one to hide counts as hidden (its owner does not show it) and
    // comes with the release; one to close (it should not be on screen) goes on the main loop,
    // not inside its owner's own call, which is still setting it up.
    if (isLocked() && shown.setHidden && !shown.close) shown.hidden = true;
    const bool closeLater = isLocked() && shown.close;
    shown_.push_back(std::move(shown));
    if (closeLater) applyLockLater(id);
    return platform::ObserverToken([this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.lock()) return;
        std::erase_if(shown_, [id](const Shown& shown) { return shown.id == id; });
    });
}

PrivacyGate::Shown* PrivacyGate::find(std::uint64_t id) {
    auto found = std::find_if(shown_.begin(), shown_.end(), [id](const Shown& shown) { return shown.id == id; });
    return found == shown_.end() ? nullptr : &*found;
}

void PrivacyGate::applyLockLater(std::uint64_t id) {
    platform::MainQueue::async([this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock() && isLocked()) applyLock(id);
    });
}

void PrivacyGate::applyLock(std::uint64_t id) {
    Shown* shown = find(id);
    if (!shown) return;
    if (shown->close) {
        // Out of the list before it runs: its owner drops its token on the way.
        auto close = std::move(shown->close);
        const std::string name = shown->name;
        std::erase_if(shown_, [id](const Shown& s) { return s.id == id; });
        tovak::debugPrint(kClassName, "Closed for the lock: " + name);
        close();
    } else if (!shown->hidden && shown->setHidden) {
        shown->hidden = true;
        auto setHidden = shown->setHidden;
        tovak::debugPrint(kClassName, "Hidden behind the lock: " + shown->name);
        setHidden(true);
    }
}

void PrivacyGate::lockChanged() {
    if (isLocked()) {
        engage();
        return;
    }
    const bool hidden = std::any_of(shown_.begin(), shown_.end(), [](const Shown& shown) { return shown.hidden; });
    if ((waiting_.empty() && !hidden) || releaseScheduled_) return;
    // Later on the main loop: whatever handles the release itself (the cover going, the page
    // shown again) runs first.
    releaseScheduled_ = true;
    platform::MainQueue::async([alive = std::weak_ptr<bool>(alive_), this] {
        if (alive.lock()) releaseWaiting();
    });
}

void PrivacyGate::engage() {
    // Newest first: a question on top of a panel goes before the panel. Each one's own call may
    // end others (or itself): the list is looked up again for every entry.
    std::vector<std::uint64_t> ids;
    for (const auto& shown : shown_) ids.push_back(shown.id);
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) applyLock(*id);
}

void PrivacyGate::releaseWaiting() {
    releaseScheduled_ = false;
    if (isLocked()) return;
    // What stepped aside comes back first, oldest first: it was there before anything waited.
    std::vector<std::uint64_t> ids;
    for (const auto& shown : shown_)
        if (shown.hidden) ids.push_back(shown.id);
    for (auto id : ids) {
        Shown* shown = find(id);
        if (!shown || !shown->hidden || isLocked()) continue;
        shown->hidden = false;
        auto setHidden = shown->setHidden;
        tovak::debugPrint(kClassName, "Shown again: " + shown->name);
        if (setHidden) setHidden(false);
    }
    // One at a time: a request that shows something may engage the lock again (it should not,
    // but then the rest waits for the next release).
    while (!waiting_.empty() && !isLocked()) {
        Request next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.show) next.show();
    }
}

platform::ObserverToken showSteppingAsideForLock(PrivacyGate& gate, Gtk::Window& window, std::string name) {
    auto setHidden = [&window](bool hidden) {
        window.set_sensitive(!hidden);
        if (hidden) {
            window.hide();
        } else {
            window.present();
        }
    };
    auto token = gate.hideWhileLocked(std::move(name), setHidden);
    setHidden(gate.isLocked());
    return token;
}

}  // namespace parlivo
