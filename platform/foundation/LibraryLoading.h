#pragma once

namespace platform {

// Libraries loaded ahead of need on a thread of the start-up, and libraries opened on first use.
//
// glibc's loader holds one lock for the whole of a library's mapping, relocation and set-up (a
// new thread's start waits for it too): two threads that load libraries at the same time take
// turns, library by library, and both end later than either would alone. Seen at the start:
// libcurl opened for the configuration's download while the GL driver loaded on its own thread
// made both end 40 to 80 ms later, and the page with them.
//
// So a loading ahead (the GL driver's) is announced by the thread that starts it, before the
// loading thread runs, and a library opened on first use waits for such loadings to end before
// it loads, a few seconds at most; the program's end waits for them the same way
// (GraphicsDriver::finishLoading). Any thread.
class LibraryLoading {
public:
    // One more loading ahead is under way; `end` when it has ended (from any thread).
    static void begin();
    static void end();
    // Waits until no loading ahead is under way, at most `seconds`. Returns whether none is.
    static bool waitForLoadingAhead(double seconds);
};

}  // namespace platform
