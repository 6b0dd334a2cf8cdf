#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/Expected.h"

namespace platform {

// The domain of spawnProgram's failures; the code is the errno of the start.
inline constexpr const char* ProgramSpawnErrorDomain = "platform.ProgramSpawn";

// What a child gets besides its arguments.
struct SpawnOptions {
    // Descriptors of ours that become its standard input, output and error (duplicated into the
    // child); /dev/null where they are -1. A descriptor of 0, 1 or 2 is taken only for itself
    // (our standard output as its standard output), since they are set in that order.
    int input = -1;
    int output = -1;
    int error = -1;
    // A `path` without a slash is looked up on PATH, as a shell does.
    bool searchPath = false;
    // It gets a session (and so a process group) of its own and is not our child: it is started
    // through a child of ours that ends at once, so it outlives us, is never our zombie and is
    // not ours to wait for.
    bool detached = false;
};

// Starts a program, ours or the system's, as a child process, from any thread. Every child
// program of ours starts here (Subprocess, Workspace::launchApplication and the HEIF decoder
// are built on it); nothing else in the program spawns.
//
// Why not GLib's spawn functions: they leave the pipes they make for a child inheritable while
// the child starts (and hand the caller's ends back inheritable), and WebKit starts its web and
// network processes with every inheritable descriptor of the program. A pipe of a child started on a
// worker thread at that moment then stays open in WebKit's process for good, and whoever waits
// for its end (GLib waits for the child's exec report, a reader for end of file) waits until
// WebKit's process ends. Here the caller's descriptors are close-on-exec and the child gets
// exactly its standard input, output and error: nothing else of ours, inheritable or not.
//
// `path` is run with `arguments` after it, the program's environment, default handling of every
// signal and no blocked signals, whatever the calling thread has. A failure (a program that is
// not there or cannot run) comes back at once. The child is the caller's to reap: with
// waitForProgram on a worker thread, or on a main loop as Subprocess does; a detached one needs
// nothing. The process id is the program's (for a detached one too).
Expected<pid_t> spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                             const SpawnOptions& options = {});

// Runs `work` in a copy of this process (a fork without an exec) that ends with the status `work`
// returns, at once (_exit: no exit handlers, no buffers written twice). For work whose side
// effects must stay out of this process (a library that starts a helper with inheritable pipes)
// and that needs nothing but what this process holds. Call it while the process has no thread of
// its own yet: the copy has the calling thread alone, and a lock another thread held stays held
// in it. The copy's id, for the caller to reap (waitForProgram), or the error when none could be
// made.
Expected<pid_t> runInProcessCopy(const std::function<int()>& work);

// How a child ended.
struct ProgramExit {
    bool timedOut = false;  // it was killed at the time-out
    bool exited = false;    // it ended by itself with `status`
    int status = -1;
    int signal = 0;         // the signal that ended it, when it did not exit
    bool succeeded() const { return exited && status == 0; }
};

// The exit of a child from its wait status (waitpid's).
ProgramExit programExit(int waitStatus, bool timedOut = false);

// Waits for the child `pid` to end, at most `timeout`; kills it (SIGKILL) when it has not
// ended by then. Either way the child is reaped. Blocks: never on the main thread.
ProgramExit waitForProgram(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace platform
