/*
 * Keeps the count of wrong passwords and the time of the last one as a two-key dictionary in the
 * settings, and turns them into the wait before the next try. Every query and every change starts
 * from read, which checks the stored dictionary and, when it is damaged, writes the replacement
 * before handing it back, so the rest always works on a well-formed record. Each call asks the
 * injected clock afresh.
 */
#include "app/privacy/UnlockAttempts.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kit/DebugPrint.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "app/settings/Settings.h"

namespace parlivo {

namespace {

constexpr std::string_view kCountKey = "count";
constexpr std::string_view kLastKey = "last";

}  // namespace

UnlockAttempts::UnlockAttempts(const Settings& settings, Clock clock, Policy policy)
    : settings_(settings), clock_(std::move(clock)), policy_(policy) {
    // An empty std::function would throw when called, so the system clock takes its place.
    if (!clock_) clock_ = &std::chrono::system_clock::now;
}

std::chrono::seconds UnlockAttempts::waitAfter(int failures, const Policy& policy) {
    const int beyond = failures - policy.freeFailures;
    if (beyond <= 0) return std::chrono::seconds(0);
    std::chrono::seconds wait = policy.firstWait;
    // With the default policy (3 free, 5 s, 300 s), 4 failures wait 5 s, 5 wait 10 s and 6 wait 20
    // s; at 10 the doubling reaches 320 s, stops and is cut to 300 s. Stopping at the limit keeps
    // a count near maximumCount from overflowing the seconds.
    for (int step = 1; step < beyond && wait < policy.longestWait; ++step) wait *= 2;
    return std::min(wait, policy.longestWait);
}

UnlockAttempts::Record UnlockAttempts::read() const {
    const auto stored = settings_.privacyUnlockFailures.get();
    if (!stored) return {};
    const auto count = (*stored)[kCountKey].asInt();
    const auto last = (*stored)[kLastKey].asDate();
    // The record holds only as a dictionary whose count lies in 0..maximumCount and whose last
    // time is a finite date; anything else falls through to the repair.
    if (stored->isDictionary() && count && *count >= 0 && *count <= maximumCount && last &&
        std::isfinite(last->secondsSinceReferenceDate))
        return {static_cast<int>(*count), last->timePoint()};
    // Neither forgotten nor fatal: one more than the free tries, from now on, and said so.
    Record repaired{policy_.freeFailures + 1, clock_()};
    platform::systemLog("The record of wrong passwords was damaged: it counts as " + std::to_string(repaired.count) +
                            " wrong passwords from now on",
                        platform::LogLevel::warning);
    write(repaired);
    return repaired;
}

void UnlockAttempts::write(const Record& record) const {
    auto dictionary = platform::PropertyList::dictionary();
    dictionary.set(std::string(kCountKey), platform::PropertyList(record.count));
    dictionary.set(std::string(kLastKey), platform::PropertyList(platform::PropertyList::Date::fromTimePoint(record.last)));
    settings_.privacyUnlockFailures.set(dictionary);
}

int UnlockAttempts::failures() const { return read().count; }

std::chrono::seconds UnlockAttempts::waitRemaining() const {
    const Record record = read();
    const auto wait = waitAfter(record.count, policy_);
    if (wait.count() == 0) return wait;
    const auto left = record.last + wait - clock_();
    // The stored time comes back to within a microsecond (a date is a double of seconds): what is
    // left below a millisecond is over.
    if (left < std::chrono::milliseconds(1)) return std::chrono::seconds(0);
    // A last try in the future (the clock went back) waits the wait, never longer.
    const auto clamped = std::clamp<std::chrono::system_clock::duration>(left, {}, wait);
    // The result is rounded up, so 4.2 s left reads as 5 s and a caller that waits that long never
    // wakes too early.
    return std::chrono::ceil<std::chrono::seconds>(clamped);
}

void UnlockAttempts::recordFailure() {
    Record record = read();
    // The cap keeps the stored count within maximumCount, because read takes anything above it as
    // damage.
    record.count = std::min(record.count + 1, maximumCount);
    record.last = clock_();
    write(record);
    tovak::debugPrint(kClassName, "Wrong passwords: " + std::to_string(record.count));
}

void UnlockAttempts::recordSuccess() {
    // It writes only when a record exists, so an unlock after no failures leaves the settings
    // untouched.
    if (settings_.privacyUnlockFailures.get()) settings_.privacyUnlockFailures.set(std::nullopt);
}

}  // namespace parlivo
