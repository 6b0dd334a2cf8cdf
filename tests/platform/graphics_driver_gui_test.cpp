// The graphics driver loaded ahead of WebKit: on the test's X display the driver's libraries are
// loaded and stay loaded once the loading's own EGL display has been closed (closing it alone
// would unload the driver again); where there is nothing to load for, nothing is loaded and the
// program waits for nothing. Each case in a process of its own, as the loading is once a process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/web/GraphicsDriver.h"
#include "tests/support/MappedFiles.h"

namespace {

using testsupport::mappedFiles;
using testsupport::mapsFileContaining;

[[noreturn]] void report(bool ok, const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, ok ? "as expected" : "wrong");
    std::exit(ok ? 0 : 1);
}

}  // namespace

TEST(GraphicsDriver, LoadsTheDisplaysDriverAndKeepsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display && *display) << "a display test";
    const auto loadsAndKeeps = [display] {
        const bool driverBefore = mapsFileContaining("_dri.so");
        platform::GraphicsDriver::beginLoading(display);
        platform::GraphicsDriver::beginLoading(display);  // once a process
        const bool loaded = platform::GraphicsDriver::finishLoading();
        // Mesa (the test display's GL) loads a DRI driver; nothing before the loading had.
        report(loaded && !driverBefore && mapsFileContaining("_dri.so") && platform::GraphicsDriver::finishLoading(),
               "driver");
    };
    EXPECT_EXIT(loadsAndKeeps(), testing::ExitedWithCode(0), "driver: as expected");
}

TEST(GraphicsDriver, LoadsNothingWhereThereIsNothingToLoadFor) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto loadsNothing = [](const char* displayName, const char* variable) {
        if (variable) setenv(variable, "1", 1);
        const auto before = mappedFiles();
        platform::GraphicsDriver::beginLoading(displayName);
        const bool loaded = platform::GraphicsDriver::finishLoading();
        report(!loaded && mappedFiles() == before, "nothing");
    };
    const auto notBegun = [] { report(!platform::GraphicsDriver::finishLoading(), "nothing"); };
    // No display named, a display where no server listens, and the user's asking WebKit to draw
    // without the GPU.
    EXPECT_EXIT(loadsNothing("", nullptr), testing::ExitedWithCode(0), "nothing: as expected");
    EXPECT_EXIT(loadsNothing(":4071", nullptr), testing::ExitedWithCode(0), "nothing: as expected");
    EXPECT_EXIT(loadsNothing(std::getenv("DISPLAY"), "WEBKIT_DISABLE_COMPOSITING_MODE"), testing::ExitedWithCode(0),
                "nothing: as expected");
    EXPECT_EXIT(notBegun(), testing::ExitedWithCode(0), "nothing: as expected");
}

// An X server that takes the connection and never answers holds the loading, not the program's
// end: the wait for it gives up.
TEST(GraphicsDriver, AServerThatNeverAnswersDoesNotHoldTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto givesUp = [] {
        // A display number whose TCP port (6000 + number) is free, listened on and never served.
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        int number = 0;
        for (int candidate = 150; candidate < 400 && number == 0; ++candidate) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(6000 + candidate));
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) number = candidate;
        }
        if (number == 0 || listen(listener, 1) != 0) report(false, "gave up");
        platform::GraphicsDriver::beginLoading("127.0.0.1:" + std::to_string(number));
        report(!platform::GraphicsDriver::finishLoading(0.5), "gave up");
    };
    EXPECT_EXIT(givesUp(), testing::ExitedWithCode(0), "not waiting for it any longer");
}
