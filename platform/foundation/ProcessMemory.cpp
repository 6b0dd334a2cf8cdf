#include "platform/foundation/ProcessMemory.h"

#include <malloc.h>

#include "platform/foundation/MainQueue.h"

namespace platform {

void ProcessMemory::limitAllocatorArenas() {
    // The main heap and one arena more, which every thread shares in turn (ProcessMemory.h).
    mallopt(M_ARENA_MAX, 2);
}

void ProcessMemory::releaseFreedMemory() {
    malloc_trim(0);
}

void ProcessMemory::releaseFreedMemorySoon() {
    // Without it, a thread's arena that each notification's work passes through grows by what
    // it frees and keeps: a few MiB an hour at ten notifications a second.
    static bool pending = false;
    if (pending) return;
    pending = true;
    MainQueue::after(releaseInterval, [] {
        pending = false;
        releaseFreedMemory();
    });
}

}  // namespace platform
