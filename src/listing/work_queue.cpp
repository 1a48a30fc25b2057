#include "listing/work_queue.h"

#include <algorithm>
#include <exception>
#include <new>

namespace tavrik {
namespace {

// The level of a budget (entries read ahead, open directories) below which
// a worker that stopped for want of it is woken again: a quarter of the
// budget taken back first, so that a worker is not woken for every listing
// the walk takes.
constexpr std::size_t resumed_below(std::size_t budget) noexcept { return budget / 4 * 3; }

// Listings the walk is done with are freed by a worker, this many at a
// time, or at once when they hold this many entries together: their memory
// was mostly allocated on the workers' threads, and freeing it on the
// walk's would make the walk queue for the workers' allocator locks; while
// the workers are busy, the walk keeps some 16 batches before freeing
// them itself (memory over a lock).
constexpr std::size_t kRetireBatch = 64;
constexpr std::size_t kRetireBatchEntries = 4096;
constexpr std::size_t kRetireKept = kRetireBatch * 16;

bool earlier(const ReadJobPtr& a, const ReadJobPtr& b) noexcept { return earlier_in_walk(*a->scope, *b->scope); }

// Orders the heaps so that the earliest job in pre-order is on top.
struct LaterFirst {
    bool operator()(const ReadJobPtr& a, const ReadJobPtr& b) const noexcept { return earlier(b, a); }
};

ReadJobPtr pop(std::vector<ReadJobPtr>& heap) {
    std::pop_heap(heap.begin(), heap.end(), LaterFirst{});
    ReadJobPtr job = std::move(heap.back());
    heap.pop_back();
    return job;
}

}  // namespace

bool WorkQueue::budget_left() const noexcept {
    return entries_ahead_.load(std::memory_order_relaxed) < entry_budget_ &&
           descriptors_.in_use() < descriptors_.worker_most();
}

bool WorkQueue::budget_resumed() const noexcept {
    return entries_ahead_.load(std::memory_order_relaxed) < resumed_below(entry_budget_) &&
           descriptors_.in_use() < resumed_below(descriptors_.worker_most());
}

void WorkQueue::add_reads(const std::vector<ReadJobPtr>& jobs) {
    if (jobs.empty()) return;
    std::unique_lock lock(mutex_);
    wake_locked(queue_locked(jobs), lock);
}

void WorkQueue::add_runs(const ReadJobPtr& job, std::size_t runs) {
    if (runs <= 1) return;
    try {
        std::unique_lock lock(mutex_);
        to_compute_.push_back(job);
        std::push_heap(to_compute_.begin(), to_compute_.end(), LaterFirst{});
        wake_locked(runs - 1, lock);
    } catch (const std::exception&) {  // out of memory, a lock refused
        // Not shared: the caller computes every run itself.
    }
}

std::size_t WorkQueue::queue_locked(const std::vector<ReadJobPtr>& jobs) noexcept {
    try {
        to_read_.reserve(to_read_.size() + jobs.size());
    } catch (const std::exception&) {  // out of memory
        return 0;                      // not queued: the walk reads them itself when it comes to them
    }
    for (const ReadJobPtr& job : jobs) {
        to_read_.push_back(job);
        std::push_heap(to_read_.begin(), to_read_.end(), LaterFirst{});
    }
    // Nobody is woken for reads the budget does not allow yet.
    return budget_left() ? jobs.size() : 0;
}

void WorkQueue::wake_locked(std::size_t units, std::unique_lock<std::mutex>& lock) {
    const std::size_t n = std::min(units, idle_);
    idle_ -= n;
    signals_ += n;
    lock.unlock();
    for (std::size_t i = 0; i < n; ++i) wake_.notify_one();
}

WorkQueue::Work WorkQueue::find_work_locked() {
    while (!to_compute_.empty()) {
        const ReadJob& top = *to_compute_.front();
        if (top.next_run.load(std::memory_order_relaxed) < top.count.load(std::memory_order_relaxed)) break;
        pop(to_compute_);
    }
    while (!to_read_.empty() && (to_read_.front()->phase.load(std::memory_order_relaxed) != ReadJob::kPending ||
                                 to_read_.front()->scope->within_cancelled()))
        pop(to_read_);
    const bool can_read = !to_read_.empty() && budget_left();
    if (!to_compute_.empty() && (!can_read || earlier(to_compute_.front(), to_read_.front())))
        return {to_compute_.front(), false};
    if (can_read) return {pop(to_read_), true};
    if (!to_read_.empty()) starved_.store(true, std::memory_order_relaxed);
    return {};
}

bool WorkQueue::next(std::vector<ReadJobPtr>& made, Garbage& garbage, Work& work) {
    work = {};
    std::unique_lock lock(mutex_);
    // One visit to the queue: what this worker made goes in, the earliest
    // work comes out.
    std::size_t units = queue_locked(made);
    made.clear();
    for (;;) {
        if (stopping_) return false;
        garbage.swap(retired_);
        work = find_work_locked();
        if (work.job || !garbage.empty()) break;
        // Counted as idle until a wake-up is sent for it; whichever worker
        // takes that wake-up leaves, the others stay counted.
        ++idle_;
        while (!stopping_ && signals_ == 0) wake_.wait(lock);
        if (signals_ > 0) --signals_;
    }
    if (work.job && units > 0) --units;  // this worker takes one itself
    wake_locked(units, lock);
    return true;
}

void WorkQueue::hand_back(std::vector<ReadJobPtr>& made) noexcept {
    try {
        add_reads(made);
    } catch (const std::exception&) {
        // Not queued: the walk reads them itself when it comes to them.
    }
    made.clear();
}

void WorkQueue::retire(std::vector<EntryRecord>&& records) noexcept {
    const std::size_t entries = records.size();
    try {
        walk_retired_.push_back(std::move(records));
    } catch (const std::bad_alloc&) {
        return;  // freed by the caller
    }
    walk_retired_entries_ += entries;
    if (walk_retired_.size() >= kRetireBatch || walk_retired_entries_ >= kRetireBatchEntries) hand_over_retired();
}

void WorkQueue::hand_over_retired() noexcept {
    // Never waits for the lock: the next release tries again. Should the
    // workers sleep on, the walk frees its listings itself.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && retired_.empty()) {
        retired_.swap(walk_retired_);
        walk_retired_entries_ = 0;
        return;
    }
    lock = {};
    if (walk_retired_.size() >= kRetireKept || walk_retired_entries_ >= kRetireBatchEntries * 16) {
        walk_retired_.clear();
        walk_retired_entries_ = 0;
    }
}

void WorkQueue::resume_starved() {
    if (starved_.load(std::memory_order_relaxed) && budget_resumed()) {
        std::unique_lock lock(mutex_);
        starved_.store(false, std::memory_order_relaxed);
        wake_locked(1, lock);  // that one wakes others as it finds work
    }
}

bool WorkQueue::waiting_for_workers() {
    std::lock_guard lock(mutex_);
    return idle_ == 0 && budget_left() && (!to_read_.empty() || !to_compute_.empty());
}

void WorkQueue::stop() noexcept {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopping_flag_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
}

}  // namespace tavrik
