#include "platform/system/ProgramSpawn.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

extern char** environ;

namespace platform {

namespace {

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct Attributes {
    posix_spawnattr_t attributes;
    Attributes() { posix_spawnattr_init(&attributes); }
    ~Attributes() { posix_spawnattr_destroy(&attributes); }
};

void standardStream(FileActions& actions, int from, int to, int mode) {
    if (from >= 0)
        posix_spawn_file_actions_adddup2(&actions.actions, from, to);
    else
        posix_spawn_file_actions_addopen(&actions.actions, to, "/dev/null", mode, 0);
}

ProgramExit exitOf(int status, bool timedOut) {
    ProgramExit result;
    result.timedOut = timedOut;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::optional<int> reap(pid_t pid) {
    int status = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != pid) return std::nullopt;
    return status;
}

}  // namespace

Expected<pid_t> spawnProgram(const std::string& path, const std::vector<std::string>& arguments, int input,
                             int output, int error) {
    FileActions actions;
    standardStream(actions, input, STDIN_FILENO, O_RDONLY);
    standardStream(actions, output, STDOUT_FILENO, O_WRONLY);
    standardStream(actions, error, STDERR_FILENO, O_WRONLY);
    // Nothing else of ours, inheritable or not (what the program itself inherited included).
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);

    // Default dispositions and no blocked signals, whatever this thread has.
    Attributes attributes;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int error =
            posix_spawn(&pid, path.c_str(), &actions.actions, &attributes.attributes, argv.data(), environ);
        error != 0)
        return failure(ProgramSpawnErrorDomain, error, path + ": " + std::strerror(error));
    return pid;
}

ProgramExit waitForProgram(pid_t pid, std::chrono::milliseconds timeout) {
    // glibc 2.36's <sys/pidfd.h> declares pidfd_open without C linkage: the system call itself.
    const int process = int(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = process < 0;  // without a pidfd (an old kernel) the wait below is unbounded
    if (!ended) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd watch{process, POLLIN, 0};
            const int ready = ::poll(&watch, 1, int(std::min<long long>(left.count(), 60'000)));
            if (ready > 0) {
                ended = true;
                break;
            }
            if (ready < 0 && errno != EINTR) break;
        }
        ::close(process);
    }
    if (!ended) ::kill(pid, SIGKILL);
    if (const auto status = reap(pid)) return exitOf(*status, !ended);
    ProgramExit lost;  // not our child (any more): nothing is known of its end
    lost.timedOut = !ended;
    return lost;
}

}  // namespace platform
