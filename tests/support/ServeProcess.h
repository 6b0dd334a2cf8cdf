/*
 * Starts the configuration server as a child process with its standard output on a pipe, reads the
 * port number it prints first, and keeps the child's pid until stop, which the destructor also
 * calls. A failed pipe or spawn leaves pid_ at -1 and port_ at 0, so stop returns -1 and host()
 * names port 0.
 */
#pragma once
// Runs `parlivo-config serve` as the tests' configuration server: the built program, over real
// TLS on loopback, on a free port that it prints.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunLoop.h"

extern char** environ;

class ServeProcess {
public:
    explicit ServeProcess(std::vector<std::string> arguments) {
        // Port 0 lets the server pick a free port and print it; the caller's arguments follow
        // these.
        std::vector<std::string> argv{PARLIVO_BIN_DIR "/parlivo-config", "serve", "--port", "0"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The child closes the read end it inherits, so only the write end, now its standard
        // output, stays open there.
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's copy of the write end is closed so the read below sees end of file if the
        // server exits before printing.
        close(out[1]);
        if (pid_ > 0) {
            FILE* stream = fdopen(out[0], "r");
            // fscanf blocks until the first number arrives or the pipe closes; anything unreadable
            // leaves port 0. Closing the stream also closes out[0].
            if (stream && std::fscanf(stream, "%d", &port_) != 1) port_ = 0;
            if (stream) std::fclose(stream);
        } else {
            close(out[0]);
        }
    }

    ~ServeProcess() { stop(); }

    // SIGTERM, then the exit status (-1 when it did not exit normally, or not within a bound: the
    // server is then killed).
    int stop() {
        if (pid_ <= 0) return exitStatus_;
        kill(pid_, SIGTERM);
        int status = 0;
        bool exited = false;
        // Polls every 10 ms for at most 30 seconds, scaled and bounded by the case deadline.
        for (const auto deadline = testsupport::deadlineAfter(30); !exited;) {
            exited = waitpid(pid_, &status, WNOHANG) == pid_;
            if (exited || std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!exited) {
            kill(pid_, SIGKILL);
            // After SIGKILL this wait blocks until the child is reaped.
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        // A normal exit gives its code; a signal or the forced kill gives -1. Because pid_ is
        // reset, a second stop returns the stored status without signalling again.
        exitStatus_ = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitStatus_;
    }

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int exitStatus_ = -1;
};
