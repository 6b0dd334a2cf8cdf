#pragma once

// What the fuzz targets that read and write files share: silence for the warnings every damaged
// input logs, and an empty scratch folder for each input.
#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// Every damaged input logs a warning; thousands of them would bury the run's result.
inline void silenceLogs() {
    static const bool quiet = [] {
        g_log_set_writer_func([](GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; },
                              nullptr, nullptr);
        return true;
    }();
    (void)quiet;
}

// The target's own folder (`name`-<pid>), emptied for each input and removed at exit. Every input
// is a file that is read, maybe moved aside, and written back with fsync. On a disk the syncs set
// the pace (a few hundred inputs a second); in memory (/dev/shm) they cost nothing, so the folder
// is there when it can be. Call it from one target only: the folder is made once per process.
inline const std::filesystem::path& emptiedScratchFolder(const char* name) {
    namespace fs = std::filesystem;
    static const fs::path& folder = *[name] {
        const char* tmp = std::getenv("TMPDIR");
        std::error_code error;
        const fs::path memory = "/dev/shm";
        const fs::path base = fs::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0
                                  ? memory
                                  : fs::path(tmp && *tmp ? tmp : "/tmp");
        auto* path = new fs::path(base / (std::string(name) + "-" + std::to_string(getpid())));
        fs::create_directories(*path);
        std::atexit([] { std::error_code ignored; fs::remove_all(folder, ignored); });
        return path;
    }();
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
    return folder;
}

}  // namespace fuzzsupport
