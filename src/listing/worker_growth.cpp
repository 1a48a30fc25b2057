#include "listing/worker_growth.h"

#include <algorithm>
#include <exception>
#include <new>

#include "listing/directory_reader.h"

namespace tavrik {
namespace {

// Whether nobody has read the unqueued job and some listing still holds it.
bool still_waiting(const ReadJobPtr& job) noexcept {
    return job.use_count() > 1 && job->phase.load(std::memory_order_relaxed) == ReadJob::kPending;
}

}  // namespace

void WorkerGrowth::note_calls(std::chrono::steady_clock::duration took, std::size_t calls, bool remote) noexcept {
    if (!remote) return;
    if (pacer_.note(took, calls) != CallPacer::Verdict::kSlow || !adaptive_) return;
    // While work waits for a worker, each slow verdict doubles the workers
    // (the first makes one): the calls in flight reach what the file
    // system's latency needs in a few verdicts rather than one per worker.
    // One thread grows the pool at a time.
    if (growing_.exchange(true, std::memory_order_acquire)) return;
    try {
        if (pool_.size() == 0 || queue_.waiting_for_workers()) {
            const unsigned more = std::max(1u, pool_.size());
            for (unsigned i = 0; i < more && pool_.add(); ++i) {
            }
        }
    } catch (const std::exception&) {
        // No more workers: the walk goes on with those it has.
    }
    growing_.store(false, std::memory_order_release);
}

void UnqueuedReads::keep(const std::vector<ReadJobPtr>& children) {
    try {
        jobs_.insert(jobs_.end(), children.begin(), children.end());
    } catch (const std::bad_alloc&) {
        return;
    }
    if (jobs_.size() >= 2 * pruned_ + DirectoryReader::kSliceEntries) {
        std::erase_if(jobs_, [](const ReadJobPtr& job) { return !still_waiting(job); });
        pruned_ = jobs_.size();
    }
}

void UnqueuedReads::queue() {
    std::erase_if(jobs_, [](const ReadJobPtr& job) { return !still_waiting(job); });
    queue_.add_reads(jobs_);
    jobs_ = {};
    pruned_ = 0;
}

}  // namespace tavrik
