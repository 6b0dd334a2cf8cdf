#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// What /proc/PID/stat says of a process: its state ('Z' for one that has ended and waits to be
// reaped), its parent and its process group.
struct ProcessStatus {
    long pid = 0;
    char state = 0;
    long parent = 0;
    long group = 0;
};

// Every process of the machine, as /proc lists them now (one that ends meanwhile is left out).
inline std::vector<ProcessStatus> processStatuses() {
    namespace fs = std::filesystem;
    std::vector<ProcessStatus> statuses;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // "pid (name) state parent group ...": the name may hold anything, up to its last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        ProcessStatus status;
        status.pid = std::stol(name);
        if (rest >> status.state >> status.parent >> status.group) statuses.push_back(status);
    }
    return statuses;
}

}  // namespace testsupport
