/*
 * Collects system-log lines for tests by installing one plain function as the platform's log sink.
 * The filter and the lines it gathers live in file-level variables under one mutex, so only one
 * collector is active at a time. A new collector replaces the previous one's filter and clears its
 * lines.
 */
#include "tests/support/SystemLogLines.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

namespace testsupport {
namespace {

// The sink is a plain function, so what it collects lives here, for the one collector at a time.
std::mutex mutex;
std::string wantedPrefix;
std::optional<platform::LogLevel> wantedLevel;
std::vector<std::string> collected;

void collect(std::string_view line, platform::LogLevel level) {
    std::lock_guard lock(mutex);
    // With no wanted level every level passes, and an empty prefix matches every line.
    if (wantedLevel && level != *wantedLevel) return;
    if (line.starts_with(wantedPrefix)) collected.emplace_back(line);
}

void start(std::string_view prefix, std::optional<platform::LogLevel> level) {
    {
        std::lock_guard lock(mutex);
        wantedPrefix = prefix;
        wantedLevel = level;
        collected.clear();
    }
    // Installed after the state is reset; from here on, lines logged on any thread may arrive.
    platform::setSystemLogSink(collect);
}

}  // namespace

SystemLogLines::SystemLogLines(std::string_view prefix) { start(prefix, std::nullopt); }

SystemLogLines::SystemLogLines(std::string_view prefix, platform::LogLevel level) { start(prefix, level); }

// Removing the sink leaves the collected lines in place; the next collector's start clears them.
SystemLogLines::~SystemLogLines() { platform::setSystemLogSink(nullptr); }

std::vector<std::string> SystemLogLines::lines() const {
    std::lock_guard lock(mutex);
    return collected;
}

std::vector<std::string> SystemLogLines::take() {
    std::lock_guard lock(mutex);
    // Swaps in an empty vector under the lock, so a line logged concurrently lands either in the
    // returned lines or in the ones after, never in both.
    return std::exchange(collected, {});
}

void SystemLogLines::clear() {
    std::lock_guard lock(mutex);
    collected.clear();
}

bool SystemLogLines::any(std::string_view start) const {
    std::lock_guard lock(mutex);
    return std::ranges::any_of(collected, [&](const std::string& line) { return line.starts_with(start); });
}

}  // namespace testsupport
