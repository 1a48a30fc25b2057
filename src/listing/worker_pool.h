// The read-ahead's threads, and the descriptors they may hold (private to
// the read-ahead).
//
// Threads: each worker is started with a stack of its own size (a worker's
// calls are shallow; the default of the stack limit, often 8 MB each, is
// address space that a limit on it, ulimit -v, would soon refuse). A thread
// that cannot start only means fewer workers. A worker that meets a limit
// of the process (no descriptor, no memory) leaves, and from then on no
// worker is added: the walk does with those left, or alone.
//
// Descriptors: the read-ahead reserves one before each open, the walk's
// thread and the workers alike, and gives it back when the directory is
// closed. Workers may hold at most their share of what the process had
// spare when the walk began, so that the rest stays the walk's own: its
// path holds a descriptor per level while it can, and where the process
// runs out, gives back those it needs last and opens them again later
// (read_ahead.cpp), so that a few descriptors take it to any depth.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace tavrik {

class DescriptorBudget {
public:
    // Directories the workers may hold open at most (each open one saves its
    // children and words a lookup along the whole path).
    static constexpr std::size_t kMostForWorkers = 256;
    // Descriptors kept for the walk's own path whatever the workers hold, at
    // least; and otherwise half of what was spare.
    static constexpr std::size_t kWalkReserve = 4;
    // Descriptors the walk leaves free for calls that open some for a
    // moment: an entry's attributes, and the runtime's own (a pipe, say).
    static constexpr std::size_t kWalkHeadroom = 4;

    // `spare`: descriptors the process may still open.
    explicit DescriptorBudget(std::size_t spare) noexcept;
    // From the process's limit (RLIMIT_NOFILE) and the descriptors open now.
    static std::size_t spare_in_this_process() noexcept;

    // A worker's reservation before an open: false when its share is used.
    bool reserve_for_worker() noexcept;
    // The walk's: always granted, counted.
    void reserve_for_walk() noexcept { in_use_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept { in_use_.fetch_sub(1, std::memory_order_relaxed); }

    std::size_t in_use() const noexcept { return in_use_.load(std::memory_order_relaxed); }
    std::size_t worker_most() const noexcept { return worker_most_; }
    // Whether another open would leave less than the headroom free.
    bool at_end() const noexcept { return in_use() + kWalkHeadroom >= spare_; }

private:
    const std::size_t spare_;
    const std::size_t worker_most_;
    std::atomic<std::size_t> in_use_{0};
};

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
