// Starting a program of ours as a child: its exit comes back, a child past its time is killed,
// the child gets its standard input and output and no other descriptor of ours, and a program
// that is not there is an error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/system/ProgramSpawn.h"

using namespace std::chrono_literals;
using platform::spawnProgram;
using platform::waitForProgram;

namespace {

// Everything a child writes to the pipe, once it has ended.
std::string outputOf(const std::string& script) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return "no pipe";
    // An inheritable descriptor of ours besides: the child must not get it either.
    const int stray = ::open("/dev/null", O_RDONLY);
    const auto child = spawnProgram("/bin/sh", {"-c", script}, -1, pipe[1]);
    ::close(pipe[1]);
    ::close(stray);
    std::string output;
    if (child) {
        char buffer[256];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
        EXPECT_TRUE(waitForProgram(*child, 10s).succeeded());
    }
    ::close(pipe[0]);
    return output;
}

}  // namespace

TEST(ProgramSpawn, TheChildGetsItsStandardStreamsAndNothingElseOfOurs) {
    EXPECT_EQ(outputOf("printf out; printf err >&2; read line || printf ' eof'"), "out eof");
    // What the child has open: 0, 1 and 2, and the one ls opens to list them.
    EXPECT_EQ(outputOf("exec ls /proc/self/fd"), "0\n1\n2\n3\n");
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
    const auto missing = spawnProgram("/nonexistent/program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().domain, platform::ProgramSpawnErrorDomain);
    EXPECT_NE(missing.error().message.find("/nonexistent/program"), std::string::npos);
}
