#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace testsupport {

// How many of this process's children run the executable `name` ("WebKitWebProcess",
// "WebKitNetworkProcess"): every thread lists the children it started.
inline int childProcessCount(std::string_view name) {
    namespace fs = std::filesystem;
    int count = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
        std::ifstream children(task.path() / "children");
        int pid = 0;
        while (children >> pid) {
            std::error_code gone;
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone).filename() == name) ++count;
        }
    }
    return count;
}

}  // namespace testsupport
