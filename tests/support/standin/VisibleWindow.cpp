/*
 * Polls xdotool for a visible window that matches the caller's search arguments, spinning the
 * tests' run loop between tries, and returns the first window id printed, or an empty string once
 * the time runs out.
 */
#include "tests/support/standin/VisibleWindow.h"

#include <chrono>
#include <cstdio>

#include "tests/support/RunLoop.h"

namespace testsupport {

namespace {

std::string firstLine(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    // Keeps only the first line, so a search that matches several windows gives the first id;
    // trailing spaces are then trimmed.
    output = output.substr(0, output.find('\n'));
    while (!output.empty() && output.back() == ' ') output.pop_back();
    return output;
}

}  // namespace

std::string waitForVisibleWindow(const std::string& searchArguments, double timeoutSeconds) {
    const std::string command = "xdotool search --onlyvisible " + searchArguments + " 2>/dev/null";
    std::string window;
    auto nextTry = std::chrono::steady_clock::time_point{};
    runLoopUntil(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            // The zero start time makes the first try run at once; later tries are spaced 100 ms
            // apart while the run loop keeps turning.
            if (now < nextTry) return false;
            nextTry = now + std::chrono::milliseconds(100);
            window = firstLine(command);
            return !window.empty();
        },
        timeoutSeconds);
    return window;
}

}  // namespace testsupport
