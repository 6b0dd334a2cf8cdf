#pragma once

#include <string>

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

// A library opened on first use, by its file name ("libcurl.so.4"), with its symbols bound at
// once and kept to itself (RTLD_NOW | RTLD_LOCAL); never closed. It waits for loadings ahead to
// end first (a few seconds at most). Its functions are found one by one; the first that cannot
// be opened or found is told by problem().
class OpenedLibrary {
public:
    explicit OpenedLibrary(const char* fileName);
    OpenedLibrary(const OpenedLibrary&) = delete;
    OpenedLibrary& operator=(const OpenedLibrary&) = delete;

    // Sets `function` to the library's function `name`, or to null when it lacks it.
    template <class Function>
    void find(Function& function, const char* name) {
        function = reinterpret_cast<Function>(symbol(name));
    }
    // Empty while the library is open and every function asked for was found.
    const std::string& problem() const { return problem_; }

private:
    void* symbol(const char* name);

    std::string fileName_;
    void* handle_ = nullptr;
    std::string problem_;
};

}  // namespace platform
