#include "listing/read_ahead.h"

#include <chrono>
#include <new>
#include <optional>
#include <string>

#include "listing/directory_reader.h"
#include "listing/open_directories.h"
#include "listing/read_job.h"
#include "listing/read_workers.h"
#include "listing/word_runs.h"
#include "listing/work_queue.h"
#include "listing/worker_growth.h"
#include "listing/worker_pool.h"
#include "runtime/thread_directory.h"
#include "runtime/xattr_value.h"

namespace tavrik {
namespace {

// Jobs the walk has taken all of, handed to the workers to free this many at
// a time (a few dozen kilobytes held back).
constexpr std::size_t kRetiredJobsBatch = 64;

// Descriptors the workers may hold, at least, for the walk's thread to keep
// one of the directory it goes back to (ThreadDirectory::Borrowed).
constexpr std::size_t kWalkDirectorySpare = 64;

}  // namespace

class ReadAhead::Impl {
public:
    Impl(const WalkPlan& plan, const ReadRules& rules, const WalkRules& walk_rules, const std::string& walk_path)
        : plan_(plan),
          rules_(rules),
          walk_path_(walk_path),
          descriptors_(DescriptorBudget::spare_in_this_process()),
          open_(descriptors_),
          queue_(descriptors_, walk_rules.entries_ahead),
          reader_(plan, rules, walk_rules, walk_path),
          unqueued_(queue_),
          growth_(pool_, queue_, plan.adaptive),
          words_(plan_, rules, reader_, queue_, growth_, unqueued_, pool_),
          workers_(queue_, pool_, descriptors_, reader_, words_,
                   [this](const ReadJobPtr& job, std::vector<ReadJobPtr>& made, DescriptorReservation reserved) {
                       read(job, &made, true, std::move(reserved));
                   }),
          pool_(plan.adaptive ? kMaxAdaptiveWorkers : plan.workers, [this] { workers_.run(); }) {
        // The walk's thread looks entries up from a current directory of
        // its own where a descriptor is easily spared for the one it goes
        // back to (a name from there costs a third of one through /proc).
        if (plan.dos_attributes_per_entry && descriptors_.worker_most() >= kWalkDirectorySpare) {
            walk_directory_.emplace();
            if (walk_directory_->held()) walk_directory_descriptor_ = DescriptorReservation::for_walk(descriptors_);
        }
        for (unsigned i = 0; i < plan.workers; ++i) add_worker();
    }

    ~Impl() {
        walk_scratch_in_use_.reset();
        walk_directory_descriptor_.reset();
        walk_directory_.reset();
        // The walk's thread may be one that ends with the walk (the window's
        // listing job): its buffers go with the walk.
        DirectoryStream::free_spare_buffer();
        free_xattr_buffer();
        queue_.stop();
        pool_.stop();
        // pool_ goes first of the members, joining every worker.
    }

    void take(ReadJobPtr job, DirectoryListing& out);
    void next_slice(DirectoryListing& listing);
    void release(DirectoryListing& listing) noexcept;

private:
    bool workers() const noexcept { return pool_.size() > 0; }
    // One more worker, unless stopping or at the limit. Any thread.
    void add_worker() noexcept { pool_.add(); }
    void note_calls(std::chrono::steady_clock::duration took, std::size_t calls, bool remote) noexcept {
        growth_.note_calls(took, calls, remote);
    }
    // The one read of a directory, by a worker (`made` collects the child
    // jobs it queues at its next visit) or by the walk (`made` null: queued
    // at once; `share`: workers compute the words, the walk then settles
    // them with WordRuns::settle). A worker's read that meets a limit of the
    // process fails the job (the walk reads it again) and sets met_limit.
    // `reserved`: a worker's descriptor for the open.
    void read(const ReadJobPtr& job, std::vector<ReadJobPtr>* made, bool share, DescriptorReservation reserved = {});
    // The walk's thread: where workers exist, reads the slice after `job`'s
    // now, so that they compute its words while the walk takes `job`'s.
    void read_next_ahead(ReadJob& job);
    // Hands the job's slice in hand to the listing.
    void hand_over(ReadJob& job, DirectoryListing& out);
    // A job the walk has taken all of: freed by a worker where there are
    // any, as its listing's records are (a worker allocated most of it).
    void retire_job(ReadJobPtr job) noexcept;
    // The walk's own first read of a directory, through the cache of its
    // path's open directories (open_directories.h).
    bool read_on_walk(ReadJob& job);

    const WalkPlan plan_;
    const ReadRules& rules_;
    const std::string& walk_path_;
    std::string walk_scratch_;
    std::optional<ScratchPath> walk_scratch_in_use_{std::in_place,
                                                    walk_scratch_};  // the walk's thread's, while the walk runs
    DescriptorBudget descriptors_;
    OpenDirectories open_;                                     // the walk's path
    std::optional<ThreadDirectory::Borrowed> walk_directory_;  // the walk's thread's, while the walk runs
    DescriptorReservation walk_directory_descriptor_;          // what it holds
    WorkQueue queue_;
    DirectoryReader reader_;
    UnqueuedReads unqueued_;                 // should workers come
    std::vector<EntryRecord> retired_jobs_;  // the walk's thread only: jobs taken, held as children
    WorkerGrowth growth_;
    WordRuns words_;
    ReadWorkers workers_;
    WorkerPool pool_;  // last: its destructor joins the workers, which use all above
};

// ---- the walk's side

ReadAhead::ReadAhead(const WalkPlan& plan, const ReadRules& rules, const WalkRules& walk_rules,
                     const std::string& walk_path)
    : impl_(std::make_unique<Impl>(plan, rules, walk_rules, walk_path)) {}
ReadAhead::~ReadAhead() = default;

PendingDirectoryPtr ReadAhead::root(const std::string& path) { return std::make_shared<ReadJob>(path); }

void ReadAhead::take(PendingDirectoryPtr directory, DirectoryListing& out) {
    impl_->take(std::static_pointer_cast<ReadJob>(std::move(directory)), out);
}

void ReadAhead::next_slice(DirectoryListing& listing) { impl_->next_slice(listing); }

void ReadAhead::drop(DirectoryListing& listing) noexcept {
    if (listing.directory) scope_of(*listing.directory).cancelled.store(true, std::memory_order_relaxed);
}

void ReadAhead::release(DirectoryListing& listing) noexcept { impl_->release(listing); }

void ReadAhead::Impl::release(DirectoryListing& listing) noexcept {
    if (listing.directory) {
        if (auto* const job = dynamic_cast<ReadJob*>(listing.directory.get())) job->handle.reset();
    }
    // Freed by a worker where there are any: they allocated most of it.
    if (!listing.records.empty() && workers()) queue_.retire(std::move(listing.records));
    listing.records = {};
    listing.details = {};
    listing.directory.reset();
}

void ReadAhead::Impl::take(ReadJobPtr job, DirectoryListing& out) {
    ReadJob& j = *job;
    // Its parent is on the walk's path from now on: never cancelled.
    if (!j.is_root()) j.scope->parent->settled.store(true, std::memory_order_relaxed);
    // Workers came after the walk had read directories itself: what it read
    // is read ahead from now on.
    if (!unqueued_.empty() && workers()) unqueued_.queue();
    if (j.claim(ReadJob::kPending)) {
        queue_.resume_starved();
        read(job, nullptr, true);
        read_next_ahead(j);
        words_.settle(j);
    } else {
        words_.wait_until_settled(j);
        j.charge.settle();  // from now on on the walk's path, bounded by depth and width
        queue_.resume_starved();
        if (j.phase.load(std::memory_order_acquire) == ReadJob::kFailed) {
            // Its runs are spent: read again from its first entry, the words
            // computed alone.
            j.more = false;
            read(job, nullptr, false);
        }
        read_next_ahead(j);
    }
    // The walk's path ends here now.
    open_.enter(j.depth(), j.name, j.id);
    out.outcome = j.outcome;
    out.error = j.error;
    out.id = j.id;
    out.directory = job;
    hand_over(j, out);
    if (!j.more) retire_job(std::move(job));
}

void ReadAhead::Impl::next_slice(DirectoryListing& listing) {
    // A job of its own for each slice: a worker may still hold the last
    // one's runs (spent), which must not meet a new slice's.
    ReadJob& previous = job_of(listing.directory);
    ReadJobPtr slice = std::move(previous.ahead);
    const bool read_already = slice != nullptr;
    if (!read_already) {
        slice = std::make_shared<ReadJob>(previous, ReadJob::kNextSlice);
        slice->claim(ReadJob::kPending);
    }
    if (!listing.records.empty() && workers()) queue_.retire(std::move(listing.records));
    listing.records = {};
    listing.directory = slice;
    if (!read_already) read(slice, nullptr, true);
    read_next_ahead(*slice);
    words_.settle(*slice);
    hand_over(*slice, listing);
    if (!slice->more) retire_job(slice);
}

void ReadAhead::Impl::retire_job(ReadJobPtr job) noexcept {
    if (!workers()) return;  // freed here
    try {
        EntryRecord& holder = retired_jobs_.emplace_back();
        holder.child = std::move(job);
    } catch (const std::bad_alloc&) {
        return;  // freed here
    }
    if (retired_jobs_.size() >= kRetiredJobsBatch) {
        queue_.retire(std::move(retired_jobs_));
        retired_jobs_ = {};
    }
}

void ReadAhead::Impl::hand_over(ReadJob& j, DirectoryListing& out) {
    out.records = std::move(j.records);
    j.records = {};
    out.details = std::move(j.details);
    j.details = {};
    out.more = j.more;
    out.cut_short = j.more ? 0 : j.cut_short;
    j.slice_base += out.records.size();
    if (j.more) return;
    // The children have what they need of the directory (its descriptor is
    // theirs until they are read); the listing keeps the directory's place
    // alone, a few dozen bytes where a chain is as deep as the tree. Its
    // descriptor may be given back from now on.
    open_.hold(j.depth(), j.handle);
    j.handle.reset();
    out.directory = j.scope;
}

bool ReadAhead::Impl::read_on_walk(ReadJob& j) {
    bool entered = false;
    const int error =
        open_.open_below(j.depth(), j.is_root() ? nullptr : j.parent_handle.get(), [&](DescriptorReservation reserved) {
            entered = reader_.read_slice(j, std::move(reserved));
            return j.outcome == DirectoryListing::Outcome::kUnreadable ? j.error : 0;
        });
    if (error == 0) return entered;
    j.outcome = DirectoryListing::Outcome::kUnreadable;
    j.error = error;
    return false;
}

// ---- shared by the walk and the workers

void ReadAhead::Impl::read(const ReadJobPtr& job, std::vector<ReadJobPtr>* made, bool share,
                           DescriptorReservation reserved) {
    ReadJob& j = *job;
    j.records.clear();
    // A further slice reads on from the directory kept open; the first
    // opens it (once more where a worker's read failed).
    if (!j.more) {
        j.handle.reset();
        j.slice_base = 0;
    }
    j.cut_short = 0;
    j.failed.store(false, std::memory_order_relaxed);
    const auto started = std::chrono::steady_clock::now();
    // A worker reserved its descriptor before it claimed the job.
    const bool entered = made == nullptr && !j.more ? read_on_walk(j) : reader_.read_slice(j, std::move(reserved));
    // Open, its status, a read; only where calls may be remote
    // (worker_growth.h), so that elsewhere the clock is read once.
    if (j.remote) note_calls(std::chrono::steady_clock::now() - started, 3, true);
    if (made != nullptr && j.outcome == DirectoryListing::Outcome::kUnreadable &&
        j.error == DirectoryReader::kParentGivenBack) {
        // The walk reads it itself, and opens the parent again for it.
        j.settle(ReadJob::kFailed);
        return;
    }
    if (made != nullptr && (process_limit(j.outcome == DirectoryListing::Outcome::kUnreadable ? j.error : 0) ||
                            process_limit(j.cut_short))) {
        // Not the directory's failure: the walk reads it again itself.
        met_limit = true;
        j.records.clear();
        j.handle.reset();
        j.settle(ReadJob::kFailed);
        return;
    }
    if (!entered) {
        if (!j.more) j.handle.reset();
        j.parent_handle.reset();
        j.settle(ReadJob::kReady);
        return;
    }
    const std::size_t count = j.records.size();
    if (made != nullptr) {
        // Read ahead: counted in the budget until the walk takes it.
        queue_.entries_ahead().fetch_add(count, std::memory_order_relaxed);
        j.charge.budget = &queue_.entries_ahead();
        j.charge.entries = count;
    }
    if (workers() && share && count > 0) {
        words_.share(job, made);
        return;
    }
    words_.compute_alone(j, made);
}

void ReadAhead::Impl::read_next_ahead(ReadJob& j) {
    if (!j.more || j.ahead || !workers()) return;
    ReadJobPtr next = std::make_shared<ReadJob>(j, ReadJob::kNextSlice);
    next->slice_base = j.slice_base + j.records.size();
    next->claim(ReadJob::kPending);
    read(next, nullptr, true);
    j.ahead = std::move(next);
}

}  // namespace tavrik
