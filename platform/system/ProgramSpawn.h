#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/system/Expected.h"

namespace platform {

// The domain of spawnProgram's failures; the code is the errno of posix_spawn.
inline constexpr const char* ProgramSpawnErrorDomain = "platform.ProgramSpawn";

// Starts a program of ours as a child process, from any thread.
//
// Why not GLib's g_spawn: it leaves the pipes it makes for a child inheritable while the child
// starts (and hands the caller's ends back inheritable), and WebKit starts its web and network
// processes with every inheritable descriptor of the program. A pipe of a child started on a
// worker thread at that moment then stays open in WebKit's process for good, and whoever waits
// for its end (GLib waits for the child's exec report, a reader for end of file) waits until
// WebKit's process ends. Here every descriptor is close-on-exec and the child gets exactly its
// standard input and output: nothing for another child to inherit, nothing of ours in it.
//
// `path` is run as it is (no PATH search) with `arguments` after it, the program's environment,
// default signal handling and no blocked signals. Standard input, output and error come from
// `input`, `output` and `error` (descriptors of ours, duplicated into the child), /dev/null where
// they are -1.
Expected<pid_t> spawnProgram(const std::string& path, const std::vector<std::string>& arguments, int input = -1,
                             int output = -1, int error = -1);

// How a child ended.
struct ProgramExit {
    bool timedOut = false;  // it was killed at the time-out
    bool exited = false;    // it ended by itself with `status`
    int status = -1;
    int signal = 0;         // the signal that ended it, when it did not exit
    bool succeeded() const { return exited && status == 0; }
};

// Waits for the child `pid` to end, at most `timeout`; kills it (SIGKILL) when it has not
// ended by then. Either way the child is reaped.
ProgramExit waitForProgram(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace platform
