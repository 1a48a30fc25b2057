// The read-ahead's queue: pending reads and runs of words, taken by the
// workers in the walk's pre-order, the budgets that bound how far ahead they
// go, their wake-ups, and the listings handed back to them to free (private
// to the read-ahead).
//
// Wake-ups: a worker with nothing to do sleeps, counted as idle; whoever
// adds work sends one wake-up per unit of work, up to the idle count. A
// worker woken takes one unit and wakes others for the rest as it finds
// them, so a walk that runs ahead of the workers makes no calls at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "listing/descriptor_budget.h"
#include "listing/read_job.h"

namespace tavrik {

class WorkQueue {
public:
    struct Work {
        ReadJobPtr job;
        bool to_read = false;  // else: runs of words to compute
    };
    using Garbage = std::vector<std::vector<EntryRecord>>;

    // At most `entries_ahead` entries read ahead of the walk.
    WorkQueue(const DescriptorBudget& descriptors, std::size_t entries_ahead) noexcept
        : descriptors_(descriptors), entry_budget_(entries_ahead) {}

    // Entries read ahead and not yet taken by the walk.
    std::atomic<std::size_t>& entries_ahead() noexcept { return entries_ahead_; }

    // Queues jobs to read and wakes workers for them (as the budgets allow).
    void add_reads(const std::vector<ReadJobPtr>& jobs);
    // Shares `runs` runs of `job`'s words: wakes a worker for each but one.
    void add_runs(const ReadJobPtr& job, std::size_t runs);

    // A worker's visit: queues the jobs it `made` (left empty), takes the
    // listings to free into `garbage`, and waits for work. False once
    // stopping.
    bool next(std::vector<ReadJobPtr>& made, Garbage& garbage, Work& work);

    // A worker leaving: queues the jobs it made (left empty).
    void hand_back(std::vector<ReadJobPtr>& made) noexcept;

    // The walk's thread: records it is done with, for a worker to free.
    void retire(std::vector<EntryRecord>&& records) noexcept;

    // The walk's thread, when it takes a listing: wakes a worker stopped for
    // want of budget once there is some again.
    void resume_starved();

    // Whether work waits and no worker is idle: one more would take it.
    bool waiting_for_workers();

    void stop() noexcept;
    bool stopping() const noexcept { return stopping_flag_.load(std::memory_order_relaxed); }

private:
    bool budget_left() const noexcept;
    bool budget_resumed() const noexcept;
    std::size_t queue_locked(const std::vector<ReadJobPtr>& jobs) noexcept;  // the wake-ups due
    Work find_work_locked();
    void wake_locked(std::size_t units, std::unique_lock<std::mutex>& lock);
    void hand_over_retired() noexcept;

    const DescriptorBudget& descriptors_;
    const std::size_t entry_budget_;
    std::atomic<std::size_t> entries_ahead_{0};
    std::atomic<bool> stopping_flag_{false};  // read by workers between runs
    std::atomic<bool> starved_{false};        // a worker sleeps for want of budget

    std::mutex mutex_;  // guards what follows
    std::condition_variable wake_;
    std::vector<ReadJobPtr> to_read_;     // heap, earliest in the walk on top; claimed jobs dropped when met
    std::vector<ReadJobPtr> to_compute_;  // heap of jobs with runs left
    Garbage retired_;                     // handed over by the walk
    std::size_t idle_ = 0;                // workers waiting and not yet signalled
    std::size_t signals_ = 0;             // wake-ups sent and not yet taken
    bool stopping_ = false;

    Garbage walk_retired_;                  // the walk's thread only
    std::size_t walk_retired_entries_ = 0;  // entries in walk_retired_
};

}  // namespace tavrik
