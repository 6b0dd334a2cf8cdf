#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace parlivo {

class Settings;

// How much wrong passwords cost: the free ones, the first wait, the longest.
struct UnlockPolicy {
    int freeFailures = 3;
    std::chrono::seconds firstWait{5};
    std::chrono::seconds longestWait{300};
};

// The wrong passwords typed into the lock screen, and the wait they cost. The first few are free;
// from then on each wrong one makes the next try wait, twice as long as the one before, up to a
// limit. A try during the wait is not checked at all (not even counted), so the right password
// is never refused once the wait is over. The count and the time of the last wrong password are
// kept in the settings ("privacyUnlockFailures"), so the wait holds across a restart; an unlock
// clears them.
//
// The settings file is not trusted. A record that does not read as one (another type, a count
// out of range, no time) counts as one more wrong password than is free, typed now: a damaged
// record neither undoes the count nor locks the user out. A time in the future (the clock went
// back) waits no longer than the wait it stands for. Main thread.
class UnlockAttempts {
public:
    static constexpr std::string_view kClassName = "UnlockAttempts";
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using Policy = UnlockPolicy;
    // Counts above this are taken as damage.
    static constexpr int maximumCount = 1000000;

    // Without a clock, the system's.
    explicit UnlockAttempts(const Settings& settings, Clock clock = {}, Policy policy = {});

    // The wait that `failures` wrong passwords cost: none for the free ones.
    static std::chrono::seconds waitAfter(int failures, const Policy& policy);

    // Wrong passwords counted now.
    int failures() const;
    // How long until a try is checked again, rounded up to whole seconds; zero when now.
    std::chrono::seconds waitRemaining() const;
    // A wrong password was typed now.
    void recordFailure();
    // The lock was opened: the count starts again.
    void recordSuccess();

private:
    struct Record {
        int count = 0;
        std::chrono::system_clock::time_point last;
    };
    // The stored record; a damaged one is replaced with what it counts as.
    Record read() const;
    void write(const Record& record) const;

    const Settings& settings_;
    Clock clock_;
    Policy policy_;
};

}  // namespace parlivo
