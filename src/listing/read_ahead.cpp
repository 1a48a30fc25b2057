#include "listing/read_ahead.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <string>

#include "listing/directory_reader.h"
#include "listing/open_directories.h"
#include "listing/read_job.h"
#include "listing/work_queue.h"
#include "listing/worker_growth.h"
#include "listing/worker_pool.h"
#include "runtime/attribute_word.h"
#include "runtime/thread_directory.h"
#include "runtime/xattr_value.h"

namespace tavrik {
namespace {

// Threads take runs of neighbouring entries: neighbours tend to share the
// file system's metadata blocks, and threads reading the same block slow
// each other down far more than threads reading different ones.
constexpr std::size_t kRun = 16;
// Where calls are slow, a run of 16 is 16 round trips one after the other:
// shorter runs share a directory's words among more workers.
constexpr std::size_t kSlowRun = 4;
// On a file system that may be remote, before its calls have been timed:
// runs of one entry. The first directories then spread over every thread,
// and each run is a timed unit of its own, so the verdict that adds workers
// comes after one entry's calls rather than four's. Runs of one cost more
// hand-outs than they save on a large tree, once the workers have grown
// (runs of one throughout: 4% slower on 20,220 entries at 200 us per
// call, 3-4% faster on 3,380).
constexpr std::size_t kUntimedRun = 1;

// How long the walk spins on a listing in progress before it sleeps. A
// small directory is read in some ten microseconds, while a sleep and its
// wake-up cost far more; but where every processor has a worker, spinning
// takes a processor from the workers the walk is waiting for.
constexpr std::chrono::microseconds kSpinWithSpareProcessor{50};
constexpr std::chrono::microseconds kSpinOtherwise{2};

// Jobs the walk has taken all of, handed to the workers to free this many at
// a time (a few dozen kilobytes held back).
constexpr std::size_t kRetiredJobsBatch = 64;

// Descriptors the workers may hold, at least, for the walk's thread to keep
// one of the directory it goes back to (ThreadDirectory::Borrowed).
constexpr std::size_t kWalkDirectorySpare = 64;

// The calling thread's string for lookup paths, where it keeps one (a
// plain pointer: see directory_stream.cpp).
thread_local std::string* scratch = nullptr;

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The walk will not go below `record`: its child job, if any, goes, and
// workers leave its subtree.
void drop_child(EntryRecord& record) noexcept {
    if (record.child) job_of(record.child).scope->cancelled.store(true, std::memory_order_relaxed);
    record.child.reset();
}

// Errors that tell of a limit of the process, not of the entry or the
// directory: met by a worker, they send the job back to the walk.
bool process_limit(int err) noexcept { return err == EMFILE || err == ENFILE || err == ENOMEM; }

// Set on a worker's thread when one of its calls met a limit of the
// process: the worker then leaves (plain: see directory_stream.cpp).
thread_local bool met_limit = false;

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
          spin_(usable_processors() > plan.workers ? kSpinWithSpareProcessor : kSpinOtherwise),
          unqueued_(queue_),
          growth_(pool_, queue_, plan.adaptive),
          pool_(plan.adaptive ? kMaxAdaptiveWorkers : plan.workers, [this] { run_worker(); }) {
        scratch = &walk_scratch_;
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
        scratch = nullptr;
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
    bool slow() const noexcept { return growth_.slow(); }
    // Whether the job's calls are to be treated as slow: they were timed
    // so, or its file system may be remote and they have not been timed
    // yet. A walk's first directories are read before any verdict (that
    // takes two timed units), and handled as on a local disk they put the
    // first level's words on one thread in runs of 16, one call after
    // another, with every subdirectory waiting for the last of them. Calls
    // timed fast (a local FUSE disk, a network file system with its
    // metadata cached) are handled as a local disk's.
    bool slow_for(const ReadJob& j) const noexcept { return slow() || (j.remote && growth_.untimed()); }
    void run_worker();
    // False when the worker met a limit of the process and leaves.
    bool work_on(const WorkQueue::Work& work, std::vector<ReadJobPtr>& made);
    // The one read of a directory, by a worker (`made` collects the child
    // jobs it queues at its next visit) or by the walk (`made` null: queued
    // at once; `share`: workers compute the words, the walk then settles
    // them with settle_words). A worker's read that meets a limit of the
    // process fails the job (the walk reads it again) and sets met_limit.
    // `reserved`: a worker's descriptor for the open.
    void read(const ReadJobPtr& job, std::vector<ReadJobPtr>* made, bool share, DescriptorReservation reserved = {});
    // The walk's thread: waits for the words of a slice it read (helping
    // with them), and computes them alone where the workers' part failed.
    void settle_words(ReadJob& job);
    // The walk's thread: where workers exist, reads the slice after `job`'s
    // now, so that they compute its words while the walk takes `job`'s.
    void read_next_ahead(ReadJob& job);
    void share_runs(const ReadJobPtr& job, std::vector<ReadJobPtr>* made);
    bool compute_run(ReadJob& job, std::vector<ReadJobPtr>* made);  // false when no run was left
    void compute_words(ReadJob& job, std::size_t first, std::size_t end, std::string& path);
    static bool run_met_limit(const ReadJob& job, std::size_t first, std::size_t end) noexcept;
    // Hands the job's slice in hand to the listing.
    void hand_over(ReadJob& job, DirectoryListing& out);
    // A job the walk has taken all of: freed by a worker where there are
    // any, as its listing's records are (a worker allocated most of it).
    void retire_job(ReadJobPtr job) noexcept;
    // By the thread that completed the last run. `alone`: the walk's last
    // try, where a failure is the walk's (thrown) and not handed on.
    void finish(ReadJob& job, std::vector<ReadJobPtr>* made, bool alone = false);
    void queue_early_children(ReadJob& job);
    // Whether the walk goes below the record: by its word, or where that
    // could not be read, by its directory's type (a directory whose word
    // fails loses its own line, not its subtree).
    bool descends(const EntryRecord& record, unsigned depth) const noexcept;
    void wait_until_settled(ReadJob& job);
    // The walk's own first read of a directory, through the cache of its
    // path's open directories (open_directories.h).
    bool read_on_walk(ReadJob& job);

    const WalkPlan plan_;
    const ReadRules& rules_;
    const std::string& walk_path_;
    std::string walk_scratch_;
    DescriptorBudget descriptors_;
    OpenDirectories open_;                                     // the walk's path
    std::optional<ThreadDirectory::Borrowed> walk_directory_;  // the walk's thread's, while the walk runs
    DescriptorReservation walk_directory_descriptor_;          // what it holds
    WorkQueue queue_;
    DirectoryReader reader_;
    const std::chrono::nanoseconds spin_;
    UnqueuedReads unqueued_;                 // should workers come
    std::vector<EntryRecord> retired_jobs_;  // the walk's thread only: jobs taken, held as children
    WorkerGrowth growth_;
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
        settle_words(j);
    } else {
        wait_until_settled(j);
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
    settle_words(*slice);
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

void ReadAhead::Impl::wait_until_settled(ReadJob& job) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point spin_until{};
    for (;;) {
        const int phase = job.phase.load(std::memory_order_acquire);
        if (phase == ReadJob::kReady || phase == ReadJob::kFailed) return;
        if (phase == ReadJob::kComputing && compute_run(job, nullptr)) continue;
        if (spin_until == Clock::time_point{}) spin_until = Clock::now() + spin_;
        if (Clock::now() < spin_until) {
            for (int i = 0; i < 16; ++i) cpu_relax();
            continue;
        }
        // A slow file system must not cost the walk's thread a processor.
        job.phase.wait(phase, std::memory_order_acquire);
        spin_until = Clock::time_point{};
    }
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
    note_calls(std::chrono::steady_clock::now() - started, 3, j.remote);  // open, its status, a read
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
        const bool slow_calls = slow_for(j);
        if (slow_calls) queue_early_children(j);
        j.run = slow() ? kSlowRun : slow_calls ? kUntimedRun : kRun;
        j.count.store(count, std::memory_order_relaxed);
        j.next_run.store(0, std::memory_order_relaxed);
        j.done.store(0, std::memory_order_relaxed);
        j.phase.store(ReadJob::kComputing, std::memory_order_release);
        j.phase.notify_all();  // a walk asleep on the read may help with the words now
        if (made != nullptr) {
            share_runs(job, made);
        } else {
            queue_.add_runs(job, (count + j.run - 1) / j.run);
        }
        return;
    }
    std::string path;
    for (std::size_t first = 0; first < count; first += kRun)
        compute_words(j, first, std::min(first + kRun, count), path);
    j.failed.store(false, std::memory_order_relaxed);
    finish(j, made, made == nullptr);
}

void ReadAhead::Impl::settle_words(ReadJob& j) {
    wait_until_settled(j);
    if (j.phase.load(std::memory_order_acquire) == ReadJob::kReady) return;
    // A worker's part failed: once more, alone.
    for (EntryRecord& record : j.records) drop_child(record);
    std::string path;
    const std::size_t count = j.records.size();
    for (std::size_t first = 0; first < count; first += kRun)
        compute_words(j, first, std::min(first + kRun, count), path);
    j.failed.store(false, std::memory_order_relaxed);
    finish(j, nullptr, true);
}

void ReadAhead::Impl::read_next_ahead(ReadJob& j) {
    if (!j.more || j.ahead || !workers()) return;
    ReadJobPtr next = std::make_shared<ReadJob>(j, ReadJob::kNextSlice);
    next->slice_base = j.slice_base + j.records.size();
    next->claim(ReadJob::kPending);
    read(next, nullptr, true);
    j.ahead = std::move(next);
}

void ReadAhead::Impl::compute_words(ReadJob& job, std::size_t first, std::size_t end, std::string& path) {
    // Only calls on a file system that may be remote count (note_calls):
    // elsewhere the clock is not read at all.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = job.remote ? Clock::now() : Clock::time_point{};
    for (std::size_t i = first; i < end; ++i) reader_.compute_word(job, i, slow_for(job), path);
    if (job.remote) note_calls(Clock::now() - started, (end - first) * plan_.calls_per_entry(), true);
}

bool ReadAhead::Impl::run_met_limit(const ReadJob& job, std::size_t first, std::size_t end) noexcept {
    for (std::size_t i = first; i < end; ++i) {
        if (process_limit(job.records[i].error)) return true;
    }
    return false;
}

void ReadAhead::Impl::share_runs(const ReadJobPtr& job, std::vector<ReadJobPtr>* made) {
    const std::size_t run = job->run;
    queue_.add_runs(job, (job->count.load(std::memory_order_relaxed) + run - 1) / run);
    while (!queue_.stopping() && compute_run(*job, made)) {
    }
}

bool ReadAhead::Impl::compute_run(ReadJob& job, std::vector<ReadJobPtr>* made) {
    const std::size_t count = job.count.load(std::memory_order_relaxed);
    const std::size_t run = job.run;
    const std::size_t first = job.next_run.fetch_add(run, std::memory_order_relaxed);
    if (first >= count) return false;
    const std::size_t end = std::min(first + run, count);
    try {
        std::string spare;
        compute_words(job, first, end, scratch != nullptr ? *scratch : spare);
        // A worker's call that met a limit of the process tells nothing of
        // the entry: the walk computes the words again alone.
        if (made != nullptr && run_met_limit(job, first, end)) {
            met_limit = true;
            job.failed.store(true, std::memory_order_relaxed);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory here: the walk computes the words again alone.
        job.failed.store(true, std::memory_order_relaxed);
    }
    // The last run to finish sees every run's words.
    if (job.done.fetch_add(end - first, std::memory_order_acq_rel) + (end - first) == count) finish(job, made);
    return true;
}

void ReadAhead::Impl::queue_early_children(ReadJob& job) {
    // A directory's own type says "directory" for most subdirectories before
    // any word is known: where calls are slow, their reads start now rather
    // than after the last word (finish() checks them against the words).
    std::vector<ReadJobPtr> early;
    try {
        for (std::size_t i = 0; i < job.records.size(); ++i) {
            EntryRecord& record = job.records[i];
            if (record.entry.type != DT_DIR) continue;
            EntryRecord provisional;
            provisional.word = faDirectory;
            if (!rules_.descends(provisional, job.depth())) return;  // the depth limit: none descends
            ReadJobPtr child = std::make_shared<ReadJob>(job, i);
            record.child = child;
            early.push_back(std::move(child));
        }
    } catch (const std::bad_alloc&) {
        // The rest are made by finish().
    }
    queue_.add_reads(early);
}

bool ReadAhead::Impl::descends(const EntryRecord& record, unsigned depth) const noexcept {
    if (record.error == 0) return rules_.descends(record, depth);
    if (record.entry.type != DT_DIR) return false;
    EntryRecord by_type;
    by_type.word = faDirectory;
    return rules_.descends(by_type, depth);
}

void ReadAhead::Impl::finish(ReadJob& job, std::vector<ReadJobPtr>* made, bool alone) {
    bool failed = job.failed.load(std::memory_order_relaxed);
    std::vector<ReadJobPtr> children;
    if (!failed) {
        try {
            for (std::size_t i = 0; i < job.records.size(); ++i) {
                EntryRecord& record = job.records[i];
                const bool descends = this->descends(record, job.depth());
                if (record.child) {
                    // Made early, by the directory's type: the word decides.
                    if (!descends) drop_child(record);
                    continue;
                }
                if (!descends) continue;
                ReadJobPtr child = std::make_shared<ReadJob>(job, i);
                record.child = child;
                children.push_back(std::move(child));
            }
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    }
    if (failed) {
        for (EntryRecord& record : job.records) drop_child(record);
        if (alone) {
            // The walk's own last try: a listing without its children would
            // lose their subtrees without a word.
            job.settle(ReadJob::kFailed);
            throw std::bad_alloc();
        }
    } else {
        // Queued before the listing is published: from then on the walk may
        // take the records.
        if (made == nullptr) {
            if (workers()) {
                queue_.add_reads(children);
            } else if (plan_.adaptive) {
                unqueued_.keep(children);  // should workers come
            }
        } else {
            try {
                made->insert(made->end(), children.begin(), children.end());
            } catch (const std::bad_alloc&) {
                // Not queued: the walk reads them itself when it comes to them.
            }
        }
        children.clear();
        // No child, and no further slice, needs the directory open: it is
        // closed now.
        if (!job.more && std::none_of(job.records.begin(), job.records.end(),
                                      [](const EntryRecord& r) { return r.child != nullptr; }))
            job.handle.reset();
        job.parent_handle.reset();
    }
    job.settle(failed ? ReadJob::kFailed : ReadJob::kReady);
}

// ---- the workers' side

void ReadAhead::Impl::run_worker() {
    // Entries are looked up from the directory as the worker's own current
    // directory, one path component instead of the whole path.
    if (!ThreadDirectory::make_own() && !reader_.proc()) return;  // no way to an entry but a whole path: no worker
    std::string path;
    scratch = &path;
    std::vector<ReadJobPtr> made;  // child jobs this worker made, queued at its next visit
    WorkQueue::Garbage garbage;
    WorkQueue::Work work;
    while (queue_.next(made, garbage, work)) {
        garbage.clear();
        if (work.job) {
            const bool stays = work_on(work, made);
            work.job.reset();  // may be the last owner
            if (!stays) {
                // A limit of the process: one worker fewer, and what it
                // made is still queued.
                pool_.leave_for_want();
                queue_.hand_back(made);
                break;
            }
        }
    }
    scratch = nullptr;
    DirectoryStream::free_spare_buffer();
    free_xattr_buffer();
}

bool ReadAhead::Impl::work_on(const WorkQueue::Work& work, std::vector<ReadJobPtr>& made) {
    ReadJob& job = *work.job;
    met_limit = false;
    if (!work.to_read) {
        while (!queue_.stopping() && !met_limit && compute_run(job, &made)) {
        }
        return !met_limit;
    }
    // A subtree the walk has passed over is not read; nobody takes it then.
    // Without a descriptor to spare the walk reads it itself.
    if (job.scope->within_cancelled()) return true;
    DescriptorReservation reserved = DescriptorReservation::for_worker(descriptors_);
    if (!reserved.held() || !job.claim(ReadJob::kPending)) return true;
    try {
        read(work.job, &made, true, std::move(reserved));
    } catch (...) {
        // Thrown while reading (out of memory, a lock refused), before any
        // other thread could look at the job: the walk reads it again, where
        // the failure surfaces as it would without workers. Nothing may
        // leave a worker's thread.
        job.records.clear();
        job.handle.reset();
        job.settle(ReadJob::kFailed);
        met_limit = true;
    }
    return !met_limit;
}

}  // namespace tavrik
