/*
 * Measures how long the user has been idle and posts kWQIdleTimerNotification once a set number of
 * seconds is reached. An input monitor moves beginDate_ to the present time on each event. A
 * repeating timer calls tick, which works out the idle seconds from beginDate_. run sets the limit
 * and calls start. stop drops the monitor and the timer, and the destructor calls stop.
 */
#include "kit/WQIdleTimer.h"

#include <cmath>

#include "kit/DebugPrint.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/UserActivityMonitor.h"

namespace tovak {
namespace {

// For example, 5 prints as "Optional(5)" and a missing value prints as "nil".
std::string optionalText(const std::optional<int>& value) {
    return value ? "Optional(" + std::to_string(*value) + ")" : "nil";
}

}  // namespace

WQIdleTimer::Environment WQIdleTimer::defaultEnvironment() {
    Environment environment;
    environment.now = [] { return Clock::now(); };
    // The event type is dropped here; any matching event only counts as input.
    environment.addMonitor = [](std::uint64_t mask, std::function<void()> onInput) {
        return platform::UserActivityMonitor::addLocalMonitor(
            mask, [onInput = std::move(onInput)](platform::UserEventType) { onInput(); });
    };
    return environment;
}

WQIdleTimer::WQIdleTimer() : WQIdleTimer(defaultEnvironment()) {}

// The idle period is measured on a steady clock, so a change of the wall clock neither locks
// at once nor postpones the lock.
WQIdleTimer::WQIdleTimer(Environment environment)
    : environment_(std::move(environment)), beginDate_(environment_.now()) {}

// The timer and the monitor both capture this, so they must be ended before the object goes away.
WQIdleTimer::~WQIdleTimer() {
    stop();
}

void WQIdleTimer::run(int notifyAfterSeconds) {
    secondsNotify_ = notifyAfterSeconds;
    start();
}

void WQIdleTimer::start() {
    // The old timer is invalidated first, so a restart never leaves two timers ticking.
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    beginDate_ = environment_.now();
    // The old monitor is dropped before the new one is added, so each input event is counted only
    // once.
    eventMonitor_.reset();
    if (environment_.addMonitor) {
        // Only stores the time: this runs for every mouse movement and key stroke.
        eventMonitor_ = environment_.addMonitor(eventMask_, [this] { beginDate_ = environment_.now(); });
    }
    // The timer repeats every tickInterval seconds, 5 by default. So the notification can come up
    // to one interval after the limit is reached.
    timer_ = platform::Timer::scheduled(environment_.tickInterval, true, [this](platform::Timer&) { tick(); });
}

void WQIdleTimer::reset() {
    beginDate_ = environment_.now();
}

void WQIdleTimer::stop() {
    eventMonitor_.reset();
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    // beginDate_ is restarted here, so a later start or reset measures idle time from now.
    beginDate_ = environment_.now();
}

void WQIdleTimer::tick() {
    const std::chrono::duration<double> idle = environment_.now() - beginDate_;
    // The cap keeps the int conversion in range. For example, 12.7 idle seconds become 12.
    secondsPassed_ = int(std::trunc(std::min(idle.count(), 2.0e9)));
    debugPrint(kClassName, "Tick: Passed " + optionalText(secondsPassed()) + " Left: " + optionalText(secondsLeft()));
    // For example, with a limit of 30 and 5-second ticks, the first tick that measures 30 or more
    // idle seconds posts the notification.
    if (secondsNotify_ && secondsPassed_ >= *secondsNotify_) {
        debugPrint(kClassName, "WQIdleTimer: Sending Notification");
        // The timer stops before posting, so a handler that calls run() again starts a fresh
        // period and gets its own single notification.
        stop();
        platform::NotificationCenter::defaultCenter().post(kWQIdleTimerNotification, this);
    }
}

std::optional<int> WQIdleTimer::secondsPassed() const {
    // secondsPassed_ keeps its last value after stop, but it is hidden because no timer exists.
    if (!timer_) return std::nullopt;
    return secondsPassed_;
}

std::optional<int> WQIdleTimer::secondsLeft() const {
    if (!timer_ || !secondsNotify_) return std::nullopt;
    // For example, a limit of 30 with 10 seconds passed gives 20.
    return *secondsNotify_ - secondsPassed_;
}

bool WQIdleTimer::isRunning() const {
    return timer_ != nullptr;
}

}  // namespace tovak
