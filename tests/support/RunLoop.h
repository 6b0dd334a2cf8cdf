#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// How much longer than on an idle machine a wait in a test may take: PARLIVO_TEST_TIME_SCALE,
// which ctest sets for every test (from the machine, times 4 in the sanitizer build; see
// docs/testing.md), 1 when a test program runs by hand. The programs a test starts read the same
// variable for their own time-outs. A wait never passes sooner for it.
double timeScale();

// The one deadline of every wait: `seconds` as on an idle machine, scaled, and never past the
// case's deadline (below). Waits for another process's state (a window, a file, the accessibility
// tree) look again until it holds or this passes.
std::chrono::steady_clock::time_point deadlineAfter(double seconds);

// One bound for a whole test case: while it lives, no wait of the case (every deadlineAfter) lasts
// past `seconds` (as on an idle machine, scaled) from its making. A case whose waits come up empty
// one after another (a step that went wrong, and every later step waiting for what it should have
// brought) fails within that bound: once it has passed, each later wait gives up at once. Bounds
// nest, the innermost never past the one around it. It bounds failing cases only; a passing case
// ends each wait at its event.
//
// Every test program's main (tests/support/TestMain.cpp) gives each case one of kCaseSeconds and
// ends it at the case's first fatal failure (a failed ASSERT, also one inside a helper or a lambda,
// which returns from there only): nothing the case does after that waits. A fixture whose cases
// are known to be shorter sets a tighter one of its own.
class CaseDeadline {
public:
    static constexpr double kCaseSeconds = 300;  // a test program's own time-out (tests/CMakeLists.txt)

    explicit CaseDeadline(double seconds);
    ~CaseDeadline();  // the bound around it again
    CaseDeadline(const CaseDeadline&) = delete;
    CaseDeadline& operator=(const CaseDeadline&) = delete;

    // Ends every bound now: the case has failed.
    static void endNow();
    // Whether the innermost bound has passed.
    static bool passed();

private:
    std::chrono::steady_clock::rep previous_;
};

// Runs the default GLib main context until `condition` holds or `timeoutSeconds` pass.
// Returns whether the condition held.
bool runLoopUntil(const std::function<bool()>& condition, double timeoutSeconds = 5.0);

// To show that something did NOT happen, wait for a marker that must come after it, never for
// a stretch of time: under load a fixed wait passes without the event having had its chance.

// Runs the loop until a marker posted now to the main queue has run: everything already queued
// on the main loop (posted work, zero-delay timers) has had its turn before it.
bool drainMainQueue(double timeoutSeconds = 10.0);

// The same after idle work too (GTK's deferred work, such as a window's close, runs at idle
// priority): the marker runs at a lower priority than all of it.
bool drainIdleWork(double timeoutSeconds = 10.0);

// Runs the loop until a marker timer of `seconds` has fired: a timer due no later that was
// started before this call has fired before it (the main loop dispatches timers that are due in
// the order they were made).
bool runLoopPastTimer(double seconds, double timeoutSeconds = 10.0);

// Runs the default main context for `seconds`. Only for letting time pass on purpose (a clock
// under test); never to show that something did not happen.
void runLoopFor(double seconds);

}  // namespace testsupport
