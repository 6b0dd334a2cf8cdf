#pragma once

namespace platform {

// How the process's memory allocator (glibc's malloc) keeps what it has been given.
class ProcessMemory {
public:
    // Call first thing in main(), before any thread starts. glibc gives each thread that
    // allocates an arena of its own (up to eight per core), and every arena keeps what was freed
    // in it for its own thread. The program's threads mostly wait (the network, the disk, the
    // microphone's readying), so they share two arenas: the main heap and one more, which glibc
    // hands to new threads in turn.
    static void limitAllocatorArenas();
    // Gives the pages the allocator holds free, in every arena, back to the system: for the
    // moment after a burst of work (the page's start) that freed much of what it allocated, not
    // for a loop: it walks all the free memory each time.
    static void releaseFreedMemory();
    // For work that allocates and frees as it goes, for as long as it comes (notifications, each
    // with its picture, its sound and the server's answer): what the allocator keeps of it is
    // given back a while after the first call, and again a while after the next call after that,
    // so a steady stream costs one walk of the free memory every `releaseInterval` seconds.
    // Main thread only.
    static void releaseFreedMemorySoon();
    static constexpr double releaseInterval = 30.0;
};

}  // namespace platform
