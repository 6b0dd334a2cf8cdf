#include "platform/foundation/ProcessMemory.h"

#include <malloc.h>

namespace platform {

void ProcessMemory::limitAllocatorArenas() {
    // The main heap and one arena for every other thread. Small allocations seldom meet in an
    // arena: each thread keeps a cache of its own in front of it.
    mallopt(M_ARENA_MAX, 2);
}

void ProcessMemory::releaseFreedMemory() {
    malloc_trim(0);
}

}  // namespace platform
