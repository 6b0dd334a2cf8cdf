#pragma once

// What the benches that start whole programs share: a session bus of their own per round, and the
// memory figures of a process.
#include <sys/types.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "tests/support/standin/ChildProcess.h"

namespace bench {

// A session bus of one round's host (the tests' bus configuration: no service of the machine).
struct SessionBus {
    std::unique_ptr<testsupport::ChildProcess> daemon;
    std::string address;

    SessionBus() {
        daemon = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            {"/usr/bin/dbus-daemon", "--config-file=" PARLIVO_SOURCE_DIR "/tests/dbus/session.conf", "--nofork",
             "--print-address=1"},
            {},
            {},
            {}});
        if (!daemon->waitForLine("unix:", 20)) return;
        for (const auto& line : daemon->standardOutput())
            if (line.starts_with("unix:")) address = line;
    }
    ~SessionBus() {
        if (daemon) daemon->stop(5);
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
};

// Kilobytes of the "Pss:" and "Anonymous:" fields of one process's smaps_rollup (none when it is gone).
inline std::map<std::string, double> rollup(pid_t pid) {
    std::map<std::string, double> fields;
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string key; file >> key;) {
        if (key == "Pss:" || key == "Anonymous:") file >> fields[key];
        file.ignore(1 << 16, '\n');
    }
    return fields;
}

}  // namespace bench
