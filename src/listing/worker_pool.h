// The read-ahead's threads (private to the read-ahead); the descriptors
// they may hold are counted in descriptor_budget.h.
//
// Threads: each worker is started with a stack of its own size (a worker's
// calls are shallow; the default of the stack limit, often 8 MB each, is
// address space that a limit on it, ulimit -v, would soon refuse). A thread
// that cannot start only means fewer workers. A worker that meets a limit
// of the process (no descriptor, no memory) leaves, and from then on no
// worker is added: the walk does with those left, or alone.
#pragma once

#include <pthread.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace tavrik {

class WorkerPool {
public:
    // At most `most` workers, each running `body` until it returns.
    WorkerPool(unsigned most, std::function<void()> body);
    // Joins every worker: `body` must return by then (its queue stopped).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Starts one more worker; false at the limit, after stop(), after a
    // worker left for want, or where the system refuses a thread. Any thread.
    bool add() noexcept;
    // A worker leaving for want of a resource: one fewer, none added again.
    void leave_for_want() noexcept;
    // No worker is added from now on.
    void stop() noexcept;
    // Workers running (and not left).
    unsigned size() const noexcept { return size_.load(std::memory_order_acquire); }
    bool shrunk() const noexcept { return shrunk_.load(std::memory_order_relaxed); }

private:
    static void* run(void* pool) noexcept;

    const unsigned most_;
    const std::function<void()> body_;
    std::atomic<unsigned> size_{0};
    std::atomic<bool> shrunk_{false};
    std::mutex mutex_;  // guards what follows
    std::vector<pthread_t> threads_;
    bool stopping_ = false;
};

}  // namespace tavrik
