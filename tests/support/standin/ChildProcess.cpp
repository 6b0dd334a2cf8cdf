/*
 * Starts a program in a process group of its own with its three standard streams on pipes, then
 * runs two threads per child: one blocks in waitpid and records the exit status, the other polls
 * the output pipes and a wake pipe and splits what it reads into lines. Both threads share mutex_
 * and changed_, and every wait method sleeps on that one condition variable until its condition
 * over lines_, exited_, drained_ or outputEnded_ holds. When the child ends, the waiter writes a
 * drain byte, the reader empties the pipes and sets drained_, and only then does waitForExit
 * return true. The destructor stops the child, sends a stop byte and joins both threads before
 * closing the descriptors.
 */
#include "tests/support/standin/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "tests/support/RunLoop.h"

extern char** environ;

namespace testsupport {

namespace {
// What a byte on the wake pipe asks of the reader.
constexpr char kStopReading = 0;
constexpr char kDrain = 1;
}  // namespace

ChildProcess::ChildProcess(Options options) : options_(std::move(options)) {
    if (options_.argv.empty()) {
        startError_ = "no program";
        return;
    }
    // Everything the child needs is made before fork: it may only call async-signal-safe
    // functions afterwards.
    std::map<std::string, std::string> environment;
    // Entries without '=' are skipped; because the map assigns by name, the options set next
    // replace inherited values, e.g. inherited HOME=/a with option HOME=/b gives the child
    // HOME=/b.
    for (char** entry = environ; *entry; ++entry) {
        const char* eq = std::strchr(*entry, '=');
        if (eq) environment[std::string(*entry, size_t(eq - *entry))] = eq + 1;
    }
    for (const auto& [name, value] : options_.environment) environment[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    // envp and argv point into envText and options_.argv, which stay alive until the constructor
    // returns, so the child can use them up to execve.
    for (auto& text : envText) envp.push_back(text.data());
    envp.push_back(nullptr);
    for (auto& arg : options_.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The failure pipe is close-on-exec: a successful execve closes its write end and the parent's
    // read gets end of file, while a failed chdir or execve writes errno into it first.
    int in[2], out[2], err[2], failure[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
        pipe2(failure, O_CLOEXEC) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        startError_ = std::strerror(errno);
        return;
    }
    // Taken before fork so the child can tell whether the parent died before PR_SET_PDEATHSIG took
    // effect; the death signal would then never come, so it exits instead.
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        startError_ = std::strerror(errno);
        return;
    }
    if (pid == 0) {
        // Makes the child the leader of a new group whose id is its pid, which is what kill(-pid_,
        // ...) in stop relies on.
        setpgid(0, 0);
        // Ends with the test process, even when that is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        // dup2's copies are not close-on-exec, so the standard streams survive execve while the
        // original pipe ends close.
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        if (!options_.workingDirectory.empty() && chdir(options_.workingDirectory.c_str()) != 0) {
            const int code = errno;
            [[maybe_unused]] auto n = write(failure[1], &code, sizeof code);
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        const int code = errno;
        [[maybe_unused]] auto n = write(failure[1], &code, sizeof code);
        _exit(127);
    }
    setpgid(pid, pid);  // also here, so a signal to the group right after fork finds it
    // The parent drops the child's ends so its reads see end of file once the child and everything
    // holding those ends have closed them.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    close(failure[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
    int code = 0;
    ssize_t n;
    // Blocks until execve succeeds (0 bytes read) or the child reports errno (a full int read),
    // retrying on EINTR.
    while ((n = read(failure[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    close(failure[0]);
    // pid_ and both threads are set up even when the start failed, so the waiter still reaps the
    // child's exit 127.
    pid_ = pid;
    waiter_ = std::thread([this] { awaitExit(); });
    reader_ = std::thread([this] { readOutput(); });
    if (n == sizeof code) {
        startError_ = "cannot start " + options_.argv[0] + ": " + std::strerror(code);
        waitForExit(10);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        stop(5);
        // Sent after stop so the reader ends even when a grandchild still holds the pipes open.
        const char byte = kStopReading;
        [[maybe_unused]] auto n = write(wake_[1], &byte, 1);
        if (waiter_.joinable()) waiter_.join();
        if (reader_.joinable()) reader_.join();
    }
    for (int fd : {input_, output_, error_, wake_[0], wake_[1]})
        if (fd >= 0) close(fd);
}

void ChildProcess::awaitExit() {
    int status = 0;
    pid_t result;
    while ((result = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(mutex_);
    exited_ = true;
    // A normal exit gives its code; otherwise 128 plus the signal, e.g. SIGKILL (9) gives 137; a
    // failed waitpid gives -1.
    status_ = result < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Whatever it wrote is in the pipes now: the reader takes all of it before a wait returns.
    const char byte = kDrain;
    [[maybe_unused]] auto n = write(wake_[1], &byte, 1);
    changed_.notify_all();
}

void ChildProcess::readOutput() {
    std::string pending[2];
    // onLine runs before the mutex is taken, so a callback can call lines() or output() without
    // deadlocking on mutex_.
    auto deliver = [&](std::string line, bool error) {
        if (options_.onLine) options_.onLine(line, error);
        std::lock_guard lock(mutex_);
        if (!error) standardOutput_.push_back(line);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    };
    char buffer[65536];
    pollfd fds[3] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Counts the output pipes not yet at end of file; index 2 of fds is the wake pipe.
    int open = 2;
    // Reads what is there now from each pipe that has something; whether anything was.
    auto readReady = [&] {
        bool any = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            any = true;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // End of file or a read error: the pipe is dropped from polling.
            if (n <= 0) {
                fds[i].fd = -1;  // poll skips it from now on
                --open;
                continue;
            }
            pending[i].append(buffer, size_t(n));
            size_t start = 0, end;
            // With pending "ab\ncd", "ab" is delivered and "cd" stays for the next read.
            while ((end = pending[i].find('\n', start)) != std::string::npos) {
                deliver(pending[i].substr(start, end - start), i == 1);
                start = end + 1;
            }
            pending[i].erase(0, start);
        }
        return any;
    };
    auto drained = [&] {
        std::lock_guard lock(mutex_);
        drained_ = true;
        changed_.notify_all();
    };
    while (open > 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[2].revents) {
            char byte = kStopReading;
            if (read(wake_[0], &byte, 1) != 1 || byte == kStopReading) break;
            // The child has ended: everything it wrote is in the pipes. Read until they hold
            // nothing more (a grandchild may keep them open, so no end of file is waited for).
            for (;;) {
                // readReady decides by revents, so they are cleared before each zero-timeout poll;
                // the loop ends once neither pipe has data.
                fds[0].revents = fds[1].revents = 0;
                if (poll(fds, 2, 0) <= 0 || !readReady()) break;
            }
            // Its last line, ended or not, is complete.
            for (int i = 0; i < 2; ++i)
                if (!pending[i].empty()) deliver(std::exchange(pending[i], std::string()), i == 1);
            // The loop keeps polling afterwards, since a grandchild may still write.
            drained();
            continue;
        }
        readReady();
    }
    for (int i = 0; i < 2; ++i)
        if (!pending[i].empty()) deliver(std::move(pending[i]), i == 1);
    drained();
    std::lock_guard lock(mutex_);
    // Also set when a stop byte or a poll error ended the loop, not only at end of file.
    outputEnded_ = true;
    changed_.notify_all();
}

bool ChildProcess::writeLine(std::string_view line) {
    if (input_ < 0) return false;
    std::string text(line);
    text += '\n';
    size_t done = 0;
    // Repeats partial writes until the whole line and its newline are written; any failure returns
    // false.
    while (done < text.size()) {
        const ssize_t n = write(input_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void ChildProcess::closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

long ChildProcess::waitForLineAfter(size_t from, std::string_view text, double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    long found = -1;
    // Kept across predicate calls, so each wakeup scans only lines added since the last one; e.g.
    // from 3 with five lines checks indexes 3 and 4.
    size_t checked = from;
    changed_.wait_until(lock, deadlineAfter(timeoutSeconds), [&] {
        for (; checked < lines_.size(); ++checked)
            if (lines_[checked].find(text) != std::string::npos) {
                found = long(checked);
                return true;
            }
        return false;
    });
    return found;
}

bool ChildProcess::waitForLine(std::string_view text, double timeoutSeconds) {
    return waitForLineAfter(0, text, timeoutSeconds) >= 0;
}

std::vector<std::string> ChildProcess::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> ChildProcess::standardOutput() const {
    std::lock_guard lock(mutex_);
    return standardOutput_;
}

bool ChildProcess::waitForOutputEnd(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadlineAfter(timeoutSeconds), [&] { return outputEnded_; });
}

// Standard output and error lines come interleaved in the order they were read, each followed by a
// newline.
std::string ChildProcess::output() const {
    std::string text;
    for (const auto& line : lines()) text += line + "\n";
    return text;
}

bool ChildProcess::waitForExit(double timeoutSeconds) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadlineAfter(timeoutSeconds), [&] { return exited_ && drained_; });
}

bool ChildProcess::running() const {
    std::lock_guard lock(mutex_);
    return pid_ > 0 && !exited_;
}

// -1 when no child was ever forked.
int ChildProcess::stop(double graceSeconds) {
    if (pid_ <= 0) return -1;
    if (running()) {
        kill(pid_, SIGTERM);
        // If it has not ended within the grace time the whole group is killed, then up to 30 more
        // seconds are waited.
        if (!waitForExit(graceSeconds)) kill(-pid_, SIGKILL);
        waitForExit(30);
    }
    // Helpers it started (WebKit's web and network processes) go with it.
    kill(-pid_, SIGKILL);
    std::lock_guard lock(mutex_);
    // Still -1 when the child has not been reaped yet.
    return status_;
}

}  // namespace testsupport
