#pragma once

// What the benches that start whole programs share: a session bus of their own per round, the
// display held as a desktop holds it, the end of a host's processes, and the memory figures of a
// process.
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/ChildProcesses.h"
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

// The display the hosts run on, held open for the whole run, as a desktop session's own programs
// (its panel, its window manager) hold theirs. An X server with no client left resets, and what
// the first GTK program recorded on its root window goes with it: GDK's choice of GL visuals
// (GDK_VISUALS), recorded so that later programs need not load the GL driver to choose. A round's
// session bus ends with the round, and the accessibility bus it started was the server's last
// client: unheld, every round's first start chose again, loading the GL driver on its main thread
// in GTK's start, which no start on a desktop does.
class HeldDisplay {
public:
    HeldDisplay() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~HeldDisplay() { xcb_disconnect(connection_); }
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;
    bool ok() const { return xcb_connection_has_error(connection_) == 0; }

private:
    xcb_connection_t* connection_;
};

// Whether a process other than a zombie is left in the process group `group`.
inline bool groupHasProcesses(pid_t group) {
    for (const auto& process : testsupport::processStatuses())
        if (process.group == group && process.state != 'Z' && process.state != 'X') return true;
    return false;
}

// Waits until the host whose process group is `group` has gone whole (WebKit's web and network
// processes end after it), at most `seconds`, and then `pauseSeconds` more: a user starts a
// program again after it has ended, not while its last run's processes still unmap their memory
// beside the new one.
inline void waitForGroupEnd(pid_t group, double seconds = 10, double pauseSeconds = 1) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (groupHasProcesses(group) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::duration<double>(pauseSeconds));
}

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
