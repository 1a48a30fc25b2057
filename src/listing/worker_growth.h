// How the read-ahead's workers follow the file system (private to the
// read-ahead; the policy is read_ahead.h's "Calls in flight"): the timings
// of its units of calls in, workers added while the calls are slow and
// work waits; and the child jobs the walk made before there were any
// workers, queued for them once some come.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

#include "listing/call_pacer.h"
#include "listing/read_job.h"
#include "listing/work_queue.h"
#include "listing/worker_pool.h"

namespace tavrik {

class WorkerGrowth {
public:
    // `adaptive`: the walk's plan lets the workers grow (walk_plan.h).
    WorkerGrowth(WorkerPool& pool, WorkQueue& queue, bool adaptive) noexcept
        : pool_(pool), queue_(queue), adaptive_(adaptive) {}

    // How long a unit of `calls` calls took: slow units make the walk's
    // calls slow, and while they are, more workers where work waits. Only
    // calls on a file system that may be remote count: on a local disk a
    // call that took long waited for a processor (a loaded machine), and
    // more workers would only queue for processors too. Any thread.
    void note_calls(std::chrono::steady_clock::duration took, std::size_t calls, bool remote) noexcept;
    bool slow() const noexcept { return pacer_.slow(); }
    bool untimed() const noexcept { return pacer_.untimed(); }

private:
    WorkerPool& pool_;
    WorkQueue& queue_;
    const bool adaptive_;
    CallPacer pacer_;
    std::atomic<bool> growing_{false};  // a thread is adding workers
};

// The walk's thread only: child jobs it made while there were no workers,
// not queued. Those the walk has taken or let go of are pruned as the list
// grows.
class UnqueuedReads {
public:
    explicit UnqueuedReads(WorkQueue& queue) noexcept : queue_(queue) {}

    bool empty() const noexcept { return jobs_.empty(); }
    // Keeps `children`; where memory is short they are never read ahead
    // (the walk reads them itself).
    void keep(const std::vector<ReadJobPtr>& children);
    // Queues those still waiting for the workers, and forgets them all.
    void queue();

private:
    WorkQueue& queue_;
    std::vector<ReadJobPtr> jobs_;
    std::size_t pruned_ = 0;  // the list's size after the last pruning
};

}  // namespace tavrik
