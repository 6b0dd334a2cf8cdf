/*
 * Writes timestamped start-up markers to standard error, but only when PARLIVO_START_TIMELINE is
 * exactly "1". The flag is read once and cached. begin sets the monotonic origin that each mark
 * subtracts, so a mark before begin measures from the clock's zero.
 */
#include "platform/foundation/StartTimeline.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

double milliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool readEnabled() {
    const char* value = std::getenv("PARLIVO_START_TIMELINE");
    return value && std::strcmp(value, "1") == 0;
}

// Atomic because marks may run on any thread while begin writes it.
std::atomic<double> origin{0};

}  // namespace

bool StartTimeline::enabled() {
    static const bool on = readEnabled();
    return on;
}

void StartTimeline::begin() {
    if (!enabled()) return;
    origin = milliseconds(CLOCK_MONOTONIC);
    mark("main");
}

void StartTimeline::mark(std::string_view step) {
    if (!enabled()) return;
    const double wall = milliseconds(CLOCK_REALTIME);
    const double sinceMain = milliseconds(CLOCK_MONOTONIC) - origin.load();
    // One write per line, so lines of two threads never mix.
    const std::string line = "parlivo-start " + std::string(step) + " " + std::to_string(wall) + " " +
                             std::to_string(sinceMain) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
