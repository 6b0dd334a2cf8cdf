#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Log.h"

namespace testsupport {

// The program's system-log lines, collected for a test through platform::setSystemLogSink, from
// any thread. While one lives it is the sink; it takes the sink away again when it goes.
class SystemLogLines {
public:
    // Lines that start with `prefix` (every line when empty), of every level or of `level` only.
    explicit SystemLogLines(std::string_view prefix = {});
    SystemLogLines(std::string_view prefix, platform::LogLevel level);
    ~SystemLogLines();
    SystemLogLines(const SystemLogLines&) = delete;
    SystemLogLines& operator=(const SystemLogLines&) = delete;

    std::vector<std::string> lines() const;
    // The lines so far, which are forgotten.
    std::vector<std::string> take();
    void clear();
    // Whether a line starts with `start`.
    bool any(std::string_view start) const;
};

}  // namespace testsupport
