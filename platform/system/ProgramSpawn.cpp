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

std::optional<int> reap(pid_t pid) {
    int status = 0;
    pid_t waited;
    do waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != pid) return std::nullopt;
    return status;
}

Failure failed(const std::string& path, int error) {
    return failure(ProgramSpawnErrorDomain, error, path + ": " + std::strerror(error));
}

// Everything the start needs, made before it: between a fork and the start nothing is allocated.
struct Start {
    FileActions actions;
    Attributes attributes;
    std::vector<std::string> texts;
    std::vector<char*> argv;
    bool searchPath = false;

    Start(const std::string& path, const std::vector<std::string>& arguments, const SpawnOptions& options)
        : searchPath(options.searchPath) {
        standardStream(actions, options.input, STDIN_FILENO, O_RDONLY);
        standardStream(actions, options.output, STDOUT_FILENO, O_WRONLY);
        standardStream(actions, options.error, STDERR_FILENO, O_WRONLY);
        // Nothing else of ours, inheritable or not (what the program itself inherited included).
        posix_spawn_file_actions_addclosefrom_np(&actions.actions, STDERR_FILENO + 1);

        // Default dispositions and no blocked signals, whatever this thread has. Every signal,
        // glibc's own two among them: sigfillset leaves those out, and posix_spawn then hands
        // them to the program ignored (a disposition exec keeps), which a program that uses them
        // as real-time signals never learns.
        sigset_t none, all;
        sigemptyset(&none);
        std::memset(&all, 0xff, sizeof all);
        posix_spawnattr_setsigmask(&attributes.attributes, &none);
        posix_spawnattr_setsigdefault(&attributes.attributes, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (options.detached) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes.attributes, flags);

        texts.reserve(arguments.size() + 1);
        texts.push_back(path);
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
    }

    // 0, or the errno of a start that failed.
    int run(pid_t& pid) {
        return (searchPath ? posix_spawnp : posix_spawn)(&pid, argv[0], &actions.actions, &attributes.attributes,
                                                         argv.data(), environ);
    }
};

// What the go-between reports: the program's process id, or why it did not start.
struct Report {
    int error = 0;
    pid_t pid = 0;
};

// Starts the program from a child of ours that ends as soon as it has: the program then belongs
// to the init process (or the session's subreaper), never to us. The go-between does nothing but
// the start and its report: glibc's posix_spawn takes no lock and allocates nothing, so it is
// safe in the copy of a threaded process that fork makes, and with every signal blocked no
// handler of ours runs in it. That copy holds our descriptors for the moment it lives; the
// program itself gets none of them.
Expected<pid_t> startDetached(Start& start) {
    const std::string path = start.texts.front();
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return failed(path, errno);
    sigset_t all, mask;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &mask);
    const pid_t goBetween = ::fork();
    const int error = errno;
    if (goBetween != 0) pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    if (goBetween < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return failed(path, error);
    }
    if (goBetween == 0) {
        Report outcome;
        outcome.error = start.run(outcome.pid);
        // A few bytes into an empty pipe: written whole or not at all.
        [[maybe_unused]] const ssize_t written = ::write(report[1], &outcome, sizeof outcome);
        ::_exit(0);
    }
    ::close(report[1]);
    Report outcome;
    ssize_t got;
    do got = ::read(report[0], &outcome, sizeof outcome);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    reap(goBetween);
    if (got != ssize_t(sizeof outcome)) return failed(path, ECHILD);  // it ended before its report
    if (outcome.error != 0) return failed(path, outcome.error);
    return outcome.pid;
}

}  // namespace

Expected<pid_t> spawnProgram(const std::string& path, const std::vector<std::string>& arguments,
                             const SpawnOptions& options) {
    Start start(path, arguments, options);
    if (options.detached) return startDetached(start);
    pid_t pid = 0;
    if (const int error = start.run(pid); error != 0) return failed(path, error);
    return pid;
}

ProgramExit programExit(int waitStatus, bool timedOut) {
    ProgramExit result;
    result.timedOut = timedOut;
    if (WIFEXITED(waitStatus)) {
        result.exited = true;
        result.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result.signal = WTERMSIG(waitStatus);
    }
    return result;
}

Expected<pid_t> runInProcessCopy(const std::function<int()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work());
    if (pid < 0) return failed("a copy of this process", errno);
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
    if (const auto status = reap(pid)) return programExit(*status, !ended);
    ProgramExit lost;  // not our child (any more): nothing is known of its end
    lost.timedOut = !ended;
    return lost;
}

}  // namespace platform
