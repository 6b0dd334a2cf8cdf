#include "platform/foundation/WorkQueue.h"

#include <pthread.h>

#include <algorithm>

namespace platform {

WorkQueue::WorkQueue(std::string label, unsigned threads, std::string threadName)
    : label_(std::move(label)), threadName_(threadName.empty() ? label_ : std::move(threadName)) {
    // Linux keeps 15 bytes of a thread's name and refuses a longer one.
    if (threadName_.size() > 15) threadName_.resize(15);
    threads = std::max(1u, threads);
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { runWorker(); });
    // A thread the process leaves while it is still being set up is torn down half made (the
    // sanitizers' runtime reports its start-up buffers as leaked); the global queue is never
    // joined, so its threads must be up before anyone can post to it and exit.
    std::unique_lock lock(mutex_);
    started_.wait(lock, [&] { return running_ == threads; });
}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

WorkQueue& WorkQueue::global() {
    // Never destroyed: work posted during exit must not touch a joined pool.
    static WorkQueue* queue = new WorkQueue("global", std::clamp(std::thread::hardware_concurrency(), 2u, 4u),
                                         "global-queue");
    return *queue;
}

void WorkQueue::async(std::function<void()> work) {
    if (!work) return;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    wake_.notify_one();
}

bool WorkQueue::isCurrent() const {
    const auto me = std::this_thread::get_id();
    return std::any_of(threads_.begin(), threads_.end(), [&](const std::thread& t) { return t.get_id() == me; });
}

void WorkQueue::runWorker() {
    pthread_setname_np(pthread_self(), threadName_.c_str());
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    started_.notify_all();
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) return;  // stopping, and everything posted has run
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        work();
    }
}

}  // namespace platform
