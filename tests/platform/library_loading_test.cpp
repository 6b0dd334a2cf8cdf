// A library opened on first use waits for a loading ahead (the GL driver's) to end, instead of
// splitting the loader's lock with it; never longer than it is told to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/foundation/LibraryLoading.h"

using platform::LibraryLoading;

TEST(LibraryLoading, AWaiterGoesOnOnceEveryLoadingAheadHasEndedAndNeverWaitsPastItsTime) {
    EXPECT_TRUE(LibraryLoading::waitForLoadingAhead(0)) << "nothing loads yet";

    // Two loadings ahead; the waiter goes on only after the second has ended.
    LibraryLoading::begin();
    LibraryLoading::begin();
    EXPECT_FALSE(LibraryLoading::waitForLoadingAhead(0.02)) << "the time ran out while they load";
    std::atomic<int> ended{0};
    std::thread loader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ended = 1;
        LibraryLoading::end();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ended = 2;
        LibraryLoading::end();
    });
    EXPECT_TRUE(LibraryLoading::waitForLoadingAhead(30));
    EXPECT_EQ(ended.load(), 2);
    loader.join();

    // An end too many counts for nothing: the next loading is waited for all the same.
    LibraryLoading::end();
    LibraryLoading::begin();
    EXPECT_FALSE(LibraryLoading::waitForLoadingAhead(0));
    LibraryLoading::end();
    EXPECT_TRUE(LibraryLoading::waitForLoadingAhead(0));
}

TEST(OpenedLibrary, FindsFunctionsAndTellsWhatIsMissing) {
    using Strlen = size_t (*)(const char*);
    Strlen length = nullptr;
    {
        platform::OpenedLibrary c("libc.so.6");
        c.find(length, "strlen");
        ASSERT_NE(length, nullptr);
        EXPECT_EQ(length("four"), 4u);
        EXPECT_EQ(c.problem(), "");

        // The first missing function is the one told, and the one found after it is still found.
        Strlen missing = length;
        c.find(missing, "parlivo_no_such_function");
        c.find(length, "strlen");
        EXPECT_EQ(missing, nullptr);
        EXPECT_NE(length, nullptr);
        EXPECT_EQ(c.problem(), "libc.so.6 lacks parlivo_no_such_function, which this program uses");
    }

    platform::OpenedLibrary absent("libparlivo-no-such-library.so.1");
    Strlen none = length;
    absent.find(none, "strlen");
    EXPECT_EQ(none, nullptr);
    EXPECT_TRUE(absent.problem().starts_with("cannot open libparlivo-no-such-library.so.1: ")) << absent.problem();
}
