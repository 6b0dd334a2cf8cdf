/*
 * Counts loadings ahead in one never-destroyed state under a mutex, and lets library opening wait
 * on a condition variable until that count drops to zero. OpenedLibrary waits once, opens the
 * library, then keeps the first open or lookup failure as its problem text.
 */
#include "platform/foundation/LibraryLoading.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {
namespace {

struct State {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

State& state() {
    static auto* instance = new State();  // never destroyed: a loading thread may outlive main
    return *instance;
}

}  // namespace

void LibraryLoading::begin() {
    std::lock_guard lock(state().mutex);
    ++state().running;
}

void LibraryLoading::end() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The guard keeps an unmatched end from making the count negative, since a negative count
    // would make every later wait run out its time.
    if (s.running > 0 && --s.running == 0) s.ended.notify_all();
}

bool LibraryLoading::waitForLoadingAhead(double seconds) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    // The predicate is checked before waiting and after each wakeup, so a count already at zero
    // returns true at once; false means the time ran out first.
    return s.ended.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return s.running == 0; });
}

OpenedLibrary::OpenedLibrary(const char* fileName) : fileName_(fileName) {
    // The GL driver may still be loading on the start-up's thread: its turn first.
    LibraryLoading::waitForLoadingAhead(3.0);
    handle_ = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        problem_ = "cannot open " + fileName_ + ": " + (why ? why : "?");
    }
}

void* OpenedLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    void* found = dlsym(handle_, name);
    // Only the first failure is kept, so an earlier open or lookup message is never overwritten.
    if (!found && problem_.empty()) problem_ = fileName_ + " lacks " + name + ", which this program uses";
    return found;
}

}  // namespace platform
