/*
 * Implements the tests' waits. Every deadline comes from deadlineAfter, which scales the requested
 * time by the process's test time scale and clamps it to the innermost CaseDeadline. That bound is
 * held in one atomic, so helper threads read the same value. CaseDeadline saves the value around
 * it when made and restores it when destroyed, so bounds must end in the reverse order of their
 * making. runLoopUntil spins the default GLib main context, and the drain and timer helpers post a
 * marker and wait for it through runLoopUntil.
 */
#include "tests/support/RunLoop.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/ProcessInfo.h"

namespace testsupport {

double timeScale() { return platform::ProcessInfo::testTimeScale(); }

namespace {

using Clock = std::chrono::steady_clock;

// The case's deadline (time since the clock's epoch), the largest value when none. Waits on the
// tests' helper threads read it too.
std::atomic<Clock::rep> caseDeadline{std::numeric_limits<Clock::rep>::max()};

// Example: with a time scale of 4, a 5 second wait ends 20 seconds from now.
Clock::time_point scaledFromNow(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * timeScale()));
}

}  // namespace

std::chrono::steady_clock::time_point deadlineAfter(double seconds) {
    // The case deadline is stored as a raw tick count, so it is turned back into a time point
    // before the smaller of the two wins; with no bound, the stored maximum never wins.
    return std::min(scaledFromNow(seconds), Clock::time_point(Clock::duration(caseDeadline.load())));
}

CaseDeadline::CaseDeadline(double seconds) : previous_(caseDeadline.load()) {
    // The minimum keeps a nested bound from reaching past the one around it: a 10 second bound
    // inside a 300 second one ends at 10, while a 400 second one inside it still ends at 300.
    caseDeadline.store(std::min(previous_, scaledFromNow(seconds).time_since_epoch().count()));
}

CaseDeadline::~CaseDeadline() { caseDeadline.store(previous_); }

// Storing the current time makes every later deadlineAfter return a moment already past, so each
// later wait gives up on its first check; the innermost bound's destructor still restores its
// saved value.
void CaseDeadline::endNow() { caseDeadline.store(Clock::now().time_since_epoch().count()); }

bool CaseDeadline::passed() { return Clock::now().time_since_epoch().count() >= caseDeadline.load(); }

bool runLoopUntil(const std::function<bool()>& condition, double timeoutSeconds) {
    const auto deadline = deadlineAfter(timeoutSeconds);
    bool timedOut = false;
    // A do-nothing timer every 50 ms wakes the blocking iteration below, so the condition and the
    // deadline are checked again even when no other source fires.
    const guint guard = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!condition()) {
        // The deadline is checked only after the condition, so a condition that already holds
        // returns true even once the case's bound has passed.
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(guard);
    return !timedOut;
}

bool drainMainQueue(double timeoutSeconds) {
    auto done = std::make_shared<bool>(false);
    platform::MainQueue::async([done] { *done = true; });
    return runLoopUntil([&] { return *done; }, timeoutSeconds);
}

bool drainIdleWork(double timeoutSeconds) {
    // The flag is on the heap and not in a shared_ptr because the idle source gets only a raw
    // pointer and no destroy function, so the flag must outlive a wait that times out.
    auto* done = new bool(false);
    g_idle_add_full(
        G_PRIORITY_LOW,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        done, nullptr);
    const bool ran = runLoopUntil([&] { return *done; }, timeoutSeconds);
    if (ran) delete done;  // otherwise the marker still holds it
    return ran;
}

bool runLoopPastTimer(double seconds, double timeoutSeconds) {
    auto done = std::make_shared<bool>(false);
    platform::MainQueue::after(seconds, [done] { *done = true; });
    // The overall timeout adds the timer's own length: a 2 second timer with the default 10 allows
    // 12 seconds before scaling.
    return runLoopUntil([&] { return *done; }, seconds + timeoutSeconds);
}

void runLoopFor(double seconds) {
    // Counted on GLib's monotonic clock and not scaled, because the wait is meant to last this
    // long; the extra second keeps runLoopUntil's own deadline from ending it first.
    const gint64 deadline = g_get_monotonic_time() + gint64(seconds * G_USEC_PER_SEC);
    runLoopUntil([&] { return g_get_monotonic_time() >= deadline; }, seconds + 1.0);
}

}  // namespace testsupport
