// Starting a child program: every way a child of ours starts (spawnProgram for the HEIF decoder,
// Subprocess's launch and run for ffmpeg and ffprobe, Workspace::launchApplication for
// LaunchHelper) gives the child its standard streams and nothing else of ours, default signals
// and no blocked ones, and leaves no zombie; Subprocess reads the output as it comes, with the
// main loop free meanwhile. Its exit comes back, a child past its time is killed, and a program
// that is not there is an error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/MainQueue.h"
#include "platform/system/ProgramSpawn.h"
#include "platform/system/Subprocess.h"
#include "platform/system/Workspace.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/RunLoop.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::spawnProgram;
using platform::Subprocess;
using platform::waitForProgram;

namespace {

// Everything a child writes to the pipe, once it has ended.
std::string outputOf(const std::string& script) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
    const auto child = spawnProgram("/bin/sh", {"-c", script}, {.output = pipe[1]});
    ::close(pipe[1]);
    std::string output;
    if (child) {
        char buffer[256];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
        EXPECT_TRUE(waitForProgram(*child, 10s).succeeded());
    }
    ::close(pipe[0]);
    return output;
}

// The children of this process that have ended and wait to be reaped.
std::vector<long> zombiesOfOurs() {
    std::vector<long> zombies;
    for (const auto& process : testsupport::processStatuses())
        if (process.state == 'Z' && process.parent == long(::getpid())) zombies.push_back(process.pid);
    return zombies;
}

// What the child says of itself: the descriptors it has open (ls's own listing is the fourth),
// then its blocked and ignored signals.
const std::string kReport = "ls /proc/self/fd; grep -E '^Sig(Blk|Ign)' /proc/self/status";
const std::string kCleanReport = "0\n1\n2\n3\nSigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n";

// A parent as untidy as the program can be when it starts a child: descriptors without
// close-on-exec (a file and both ends of a pipe, as GLib's spawn leaves them), a signal ignored
// and one blocked on the starting thread (and the threads it makes).
class UntidyParent : public ::testing::Test {
protected:
    void SetUp() override {
        stray_ = ::open("/dev/null", O_RDONLY);
        ASSERT_GE(stray_, 0);
        ASSERT_EQ(::pipe(pipe_), 0);
        ignored_ = std::signal(SIGUSR1, SIG_IGN);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &mask_), 0);
    }
    void TearDown() override {
        pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
        std::signal(SIGUSR1, ignored_);
        for (int fd : {stray_, pipe_[0], pipe_[1]}) ::close(fd);
    }

private:
    int stray_ = -1;
    int pipe_[2] = {-1, -1};
    sighandler_t ignored_ = SIG_DFL;
    sigset_t mask_{};
};

}  // namespace

TEST_F(UntidyParent, EveryWayOfStartingGivesTheChildNothingOfOursAndLeavesNoZombie) {
    const fs::path launchedReport = fs::path(::testing::TempDir()) / "launched-report";
    fs::remove(launchedReport);
    struct Way {
        const char* caller;
        std::function<std::string()> report;  // the child's report, once the child has ended
    } ways[] = {
        {"spawnProgram (the HEIF decoder)", [] { return outputOf(kReport); }},
        {"Subprocess::launch (ffmpeg)",
         [] {
             std::string lines;
             bool exited = false;
             pid_t pid = 0;
             auto child = Subprocess::launch(
                 {"sh", "-c", kReport}, [&](std::string_view line) { lines.append(line).append("\n"); },
                 [&](Subprocess& process) {
                     exited = true;
                     pid = process.processId();
                 });
             EXPECT_TRUE(child);
             EXPECT_TRUE(testsupport::runLoopUntil([&] { return exited; }));
             // Reaped by the time its end is told: no longer a child of ours.
             EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
             return lines;
         }},
        {"Subprocess::run (ffprobe, on a worker thread)",
         [] {
             Subprocess::Result result;
             std::thread worker([&] { result = Subprocess::run({"sh", "-c", kReport}, 30); });
             worker.join();
             EXPECT_TRUE(result.succeeded()) << result.error;
             return result.standardOutput;
         }},
        {"Workspace::launchApplication (LaunchHelper)",
         [&] {
             const auto launched = platform::Workspace::launchApplication(
                 "/bin/sh",
                 {"-c", "exec > \"$0.tmp\"; " + kReport + "; mv \"$0.tmp\" \"$0\"", launchedReport.string()});
             EXPECT_TRUE(launched) << launched.error().message;
             EXPECT_TRUE(testsupport::runLoopUntil([&] { return fs::exists(launchedReport); }));
             std::ifstream in(launchedReport);
             return std::string(std::istreambuf_iterator<char>(in), {});
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.caller);
        EXPECT_EQ(way.report(), kCleanReport);
        EXPECT_EQ(zombiesOfOurs(), std::vector<long>{});
    }
}

// Each line is handed over while the child still runs, and the main loop serves everything else
// meanwhile: the child waits on a pipe that only another main-loop task fills.
TEST(ProgramSpawn, SubprocessOutputComesAsItIsWrittenWithTheMainLoopFree) {
    const fs::path fifo = fs::path(::testing::TempDir()) / "subprocess-go";
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open both ways: the child's open for reading does not wait, its read waits for a line.
    const int go = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(go, 0);
    std::vector<std::string> lines;
    bool exited = false;
    auto child = Subprocess::launch(
        {"sh", "-c", "echo ready; read word < \"$0\"; echo \"got $word\"", fifo.string()},
        [&](std::string_view line) {
            lines.emplace_back(line);
            if (line == "ready")
                platform::MainQueue::async([go] { EXPECT_EQ(::write(go, "go\n", 3), 3); });
        },
        [&](Subprocess&) { exited = true; });
    ASSERT_TRUE(child);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return exited; }));
    EXPECT_EQ(lines, (std::vector<std::string>{"ready", "got go"}));
    EXPECT_TRUE((*child)->succeeded());
    ::close(go);
    fs::remove(fifo);
}

TEST(ProgramSpawn, TheChildGetsTheStreamsItIsGiven) {
    EXPECT_EQ(outputOf("printf out; printf err >&2; read line || printf ' eof'"), "out eof");
}

TEST(ProgramSpawn, TheExitComesBackAndAChildPastItsTimeIsKilled) {
    auto ended = spawnProgram("/bin/sh", {"-c", "exit 3"});
    ASSERT_TRUE(ended);
    const auto exit = waitForProgram(*ended, 10s);
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.status, 3);
    EXPECT_FALSE(exit.timedOut);
    EXPECT_FALSE(exit.succeeded());

    auto stuck = spawnProgram("/bin/sleep", {"60"});
    ASSERT_TRUE(stuck);
    const auto killed = waitForProgram(*stuck, 50ms);
    EXPECT_TRUE(killed.timedOut);
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, SIGKILL);
}

TEST(ProgramSpawn, AProgramThatIsNotThereIsAnError) {
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "a child");
        const auto missing = spawnProgram("/nonexistent/program", {}, {.detached = detached});
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().domain, platform::ProgramSpawnErrorDomain);
        EXPECT_EQ(missing.error().code, ENOENT);
        EXPECT_NE(missing.error().message.find("/nonexistent/program"), std::string::npos);
    }
    EXPECT_FALSE(spawnProgram("no-such-program-on-path", {}, {.searchPath = true}));
    EXPECT_EQ(zombiesOfOurs(), std::vector<long>{});
}
