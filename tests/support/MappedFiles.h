#pragma once

#include <fstream>
#include <set>
#include <string>
#include <string_view>

namespace testsupport {

// The files this process has mapped, as the kernel lists them: what a library's loading, or its
// absence, leaves to see.
inline std::set<std::string> mappedFiles() {
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto path = line.find('/');
        if (path != std::string::npos) files.insert(line.substr(path));
    }
    return files;
}

// Whether one of them has `part` ("librsvg", "_dri.so") in its path.
inline bool mapsFileContaining(std::string_view part) {
    for (const auto& file : mappedFiles())
        if (file.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace testsupport
