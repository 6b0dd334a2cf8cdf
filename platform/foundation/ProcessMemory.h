#pragma once

namespace platform {

// How the process's memory allocator (glibc's malloc) keeps what it has been given.
class ProcessMemory {
public:
    // Call first thing in main(), before any thread starts. glibc gives each thread that
    // allocates an arena of its own (up to eight per core), and every arena keeps what was freed
    // in it for its own thread. The program's threads mostly wait (the network, the disk, the
    // microphone's readying), so they share one arena beside the main thread's heap.
    static void limitAllocatorArenas();
    // Gives the pages the allocator holds free, in every arena, back to the system: for the
    // moment after a burst of work (the page's start) that freed much of what it allocated, not
    // for a loop: it walks all the free memory each time.
    static void releaseFreedMemory();
};

}  // namespace platform
