#include "listing/read_ahead.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "listing/read_job.h"
#include "listing/work_queue.h"
#include "runtime/attribute_word.h"
#include "runtime/file_system_kind.h"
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

// Directories the workers may hold open ahead of the walk (each open one
// saves its children and words a walk along the whole path), and the share
// of the process's descriptor limit they may take at most.
constexpr std::size_t kDescriptorBudget = 256;

// How long the walk spins on a listing in progress before it sleeps. A
// small directory is read in some ten microseconds, while a sleep and its
// wake-up cost far more; but where every processor has a worker, spinning
// takes a processor from the workers the walk is waiting for.
constexpr std::chrono::microseconds kSpinWithSpareProcessor{50};
constexpr std::chrono::microseconds kSpinOtherwise{2};

// A call slower than this waited for something (a round trip, a disk): on a
// local disk with its metadata cached, a directory read or an attribute
// read takes a few microseconds. Two such verdicts more than fast ones make
// the walk's calls slow.
constexpr std::chrono::microseconds kSlowCall{50};
constexpr int kSlowVotes = 2;

// Entries of one directory handed to the walk at a time: a slice ends at
// the first read of the system's after this many, so that one huge
// directory costs memory for a slice (some 300 KB of records and names),
// not for its width.
constexpr std::size_t kSliceEntries = 4096;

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

std::size_t descriptor_budget() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kDescriptorBudget;
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur) / 4, 8, kDescriptorBudget);
}

}  // namespace

class ReadAhead::Impl {
public:
    Impl(const WalkPlan& plan, const ReadRules& rules, const std::string& walk_path)
        : plan_(plan),
          rules_(rules),
          walk_path_(walk_path),
          queue_(descriptor_budget()),
          proc_(::access("/proc/self/fd", X_OK) == 0),
          spin_(usable_processors() > plan.workers ? kSpinWithSpareProcessor : kSpinOtherwise) {
        scratch = &walk_scratch_;
        for (unsigned i = 0; i < plan.workers; ++i) add_worker();
    }

    ~Impl() {
        scratch = nullptr;
        queue_.stop();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(threads_mutex_);
            stopping_ = true;
            threads.swap(threads_);
        }
        for (auto& thread : threads) thread.join();
    }

    void take(ReadJobPtr job, DirectoryListing& out);
    void next_slice(DirectoryListing& listing);
    void release(DirectoryListing& listing) noexcept;

private:
    bool workers() const noexcept { return worker_count_.load(std::memory_order_acquire) > 0; }
    // One more worker, unless stopping or at the limit. Any thread.
    void add_worker() noexcept;
    // How long a unit of `calls` calls took: slow units make the walk's
    // calls slow, and while they are, a worker more where work waits.
    // Only calls on a file system that may be remote count: on a local disk
    // a call that took long waited for a processor (a loaded machine), and
    // more workers would only queue for processors too.
    void note_calls(std::chrono::steady_clock::duration took, std::size_t calls, bool remote) noexcept;
    bool slow() const noexcept { return slow_.load(std::memory_order_relaxed); }
    // The walk's thread: queues the children that the walk read itself
    // before there were workers, up the job's ancestors.
    void queue_unqueued_above(ReadJob& job);
    void run_worker();
    void work_on(const WorkQueue::Work& work, std::vector<ReadJobPtr>& made);
    // The one read of a directory, by a worker (`made` collects the child
    // jobs it queues at its next visit) or by the walk (`made` null: queued
    // at once; `share`: workers may help with the words).
    void read(const ReadJobPtr& job, std::vector<ReadJobPtr>* made, bool share);
    // Opens the job's directory and reads its entries; false when there is
    // nothing more to do (unreadable, or not entered).
    bool read_entries(ReadJob& job);
    void share_runs(const ReadJobPtr& job, std::vector<ReadJobPtr>* made);
    bool compute_run(ReadJob& job, std::vector<ReadJobPtr>* made);  // false when no run was left
    void compute_words(ReadJob& job, std::size_t first, std::size_t end, std::string& path);
    void compute_word(ReadJob& job, std::size_t index, std::string& path) const;
    // Hands the job's slice in hand to the listing.
    void hand_over(ReadJob& job, DirectoryListing& out);
    void finish(ReadJob& job, std::vector<ReadJobPtr>* made);  // by the thread that completed the last run
    void queue_early_children(ReadJob& job);
    // Whether the walk goes below the record: by its word, or where that
    // could not be read, by its directory's type (a directory whose word
    // fails loses its own line, not its subtree).
    bool descends(const EntryRecord& record, unsigned depth) const noexcept;
    void wait_until_settled(ReadJob& job);
    // Serials name directories for the threads' own current directories,
    // which outlive one walk on the caller's threads: counted per process.
    static std::uint64_t next_serial() noexcept {
        static std::atomic<std::uint64_t> serial{1};
        return serial.fetch_add(1, std::memory_order_relaxed);
    }

    const WalkPlan plan_;
    const ReadRules& rules_;
    const std::string& walk_path_;
    std::string walk_scratch_;
    WorkQueue queue_;
    const bool proc_;  // /proc/self/fd names our descriptors (not so in a chroot without proc)
    const std::chrono::nanoseconds spin_;
    DosSourceCache dos_sources_;
    RemoteCache remote_;
    bool unqueued_ = false;  // the walk's thread only: some listing has unqueued_children
    std::atomic<int> slow_votes_{0};
    std::atomic<bool> slow_{false};
    std::atomic<unsigned> worker_count_{0};
    std::mutex threads_mutex_;  // guards what follows
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

void ReadAhead::Impl::add_worker() noexcept {
    std::lock_guard lock(threads_mutex_);
    const unsigned limit = plan_.adaptive ? kMaxAdaptiveWorkers : plan_.workers;
    if (stopping_ || threads_.size() >= limit) return;
    try {
        threads_.emplace_back([this] { run_worker(); });
        worker_count_.store(static_cast<unsigned>(threads_.size()), std::memory_order_release);
    } catch (const std::exception&) {
        // Fewer threads than asked for only makes the walk slower.
    }
}

void ReadAhead::Impl::note_calls(std::chrono::steady_clock::duration took, std::size_t calls, bool remote) noexcept {
    if (calls == 0 || !remote) return;
    if (took < kSlowCall * static_cast<int>(calls)) {
        // Fast calls outvote slow ones until those have clearly won (twice
        // the votes it takes): from then on the walk's calls stay slow.
        int votes = slow_votes_.load(std::memory_order_relaxed);
        if (votes > 0 && votes < 2 * kSlowVotes) slow_votes_.store(votes - 1, std::memory_order_relaxed);
        return;
    }
    if (slow_votes_.fetch_add(1, std::memory_order_relaxed) + 1 < kSlowVotes) return;
    slow_.store(true, std::memory_order_relaxed);
    if (plan_.adaptive && worker_count_.load(std::memory_order_relaxed) < kMaxAdaptiveWorkers) {
        try {
            if (!workers() || queue_.waiting_for_workers()) add_worker();
        } catch (const std::exception&) {
            // No more workers: the walk goes on with those it has.
        }
    }
}

void ReadAhead::Impl::queue_unqueued_above(ReadJob& job) {
    for (ReadJob* up = job.parent_job; up != nullptr; up = up->parent_job) {
        queue_.add_reads(up->unqueued_children);
        up->unqueued_children.clear();
    }
}

// ---- the walk's side

ReadAhead::ReadAhead(const WalkPlan& plan, const ReadRules& rules, const std::string& walk_path)
    : impl_(std::make_unique<Impl>(plan, rules, walk_path)) {}
ReadAhead::~ReadAhead() = default;

PendingDirectoryPtr ReadAhead::root(const std::string& path) { return std::make_shared<ReadJob>(path); }

void ReadAhead::take(PendingDirectoryPtr directory, DirectoryListing& out) {
    impl_->take(std::static_pointer_cast<ReadJob>(std::move(directory)), out);
}

void ReadAhead::next_slice(DirectoryListing& listing) { impl_->next_slice(listing); }

void ReadAhead::drop(DirectoryListing& listing) noexcept {
    if (listing.directory) job_of(listing.directory).scope->cancelled.store(true, std::memory_order_relaxed);
}

void ReadAhead::release(DirectoryListing& listing) noexcept { impl_->release(listing); }

void ReadAhead::Impl::release(DirectoryListing& listing) noexcept {
    if (listing.directory) {
        ReadJob& job = job_of(listing.directory);
        job.unqueued_children = {};
        job.handle.reset();
    }
    // Freed by a worker where there are any: they allocated most of it.
    if (!listing.records.empty() && workers()) queue_.retire(std::move(listing.records));
    listing.records = {};
    listing.directory.reset();
}

void ReadAhead::Impl::take(ReadJobPtr job, DirectoryListing& out) {
    ReadJob& j = *job;
    // Its parent is on the walk's path from now on: never cancelled.
    if (j.parent_job != nullptr) j.parent_job->scope->settled.store(true, std::memory_order_relaxed);
    // Workers came after the walk had read directories itself: what it read
    // is read ahead from now on.
    if (unqueued_ && workers()) {
        // Every listing alive is on the walk's path, above this job.
        queue_unqueued_above(j);
        unqueued_ = false;
    }
    if (j.claim(ReadJob::kPending)) {
        queue_.resume_starved();
        read(job, nullptr, true);
    } else {
        wait_until_settled(j);
        j.charge.settle();  // from now on on the walk's path, bounded by depth and width
        queue_.resume_starved();
        if (j.phase.load(std::memory_order_acquire) == ReadJob::kFailed) {
            // Its runs are spent: read again, the words computed alone.
            read(job, nullptr, false);
        }
    }
    out.directory = std::move(job);
    out.outcome = j.outcome;
    out.error = j.error;
    out.id = j.id;
    hand_over(j, out);
}

void ReadAhead::Impl::next_slice(DirectoryListing& listing) {
    ReadJob& j = job_of(listing.directory);
    if (!listing.records.empty() && workers()) queue_.retire(std::move(listing.records));
    listing.records = {};
    read(std::static_pointer_cast<ReadJob>(listing.directory), nullptr, true);
    hand_over(j, listing);
}

void ReadAhead::Impl::hand_over(ReadJob& j, DirectoryListing& out) {
    out.records = std::move(j.records);
    j.records = {};
    out.more = j.more;
    out.cut_short = j.more ? 0 : j.cut_short;
    j.slice_base += out.records.size();
    // The children have what they need of the directory; the walk's path
    // keeps it open only while children or slices are still to be read.
    if (!j.more) j.handle.reset();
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

// ---- shared by the walk and the workers

void ReadAhead::Impl::read(const ReadJobPtr& job, std::vector<ReadJobPtr>* made, bool share) {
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
    const bool entered = read_entries(j);
    note_calls(std::chrono::steady_clock::now() - started, 3, j.remote);  // open, its status, a read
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
        if (slow()) queue_early_children(j);
        j.run = slow() ? kSlowRun : kRun;
        j.count.store(count, std::memory_order_relaxed);
        j.next_run.store(0, std::memory_order_relaxed);
        j.done.store(0, std::memory_order_relaxed);
        j.phase.store(ReadJob::kComputing, std::memory_order_release);
        j.phase.notify_all();  // a walk asleep on the read may help with the words now
        share_runs(job, made);
        if (made != nullptr) return;
        wait_until_settled(j);
        if (j.phase.load(std::memory_order_acquire) == ReadJob::kReady) return;
        // Failed: once more, alone, below.
        for (EntryRecord& record : j.records) drop_child(record);
    }
    std::string path;
    for (std::size_t first = 0; first < count; first += kRun)
        compute_words(j, first, std::min(first + kRun, count), path);
    j.failed.store(false, std::memory_order_relaxed);
    finish(j, made);
}

void ReadAhead::Impl::compute_words(ReadJob& job, std::size_t first, std::size_t end, std::string& path) {
    // Only calls on a file system that may be remote count (note_calls):
    // elsewhere the clock is not read at all.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = job.remote ? Clock::now() : Clock::time_point{};
    for (std::size_t i = first; i < end; ++i) compute_word(job, i, path);
    if (job.remote) note_calls(Clock::now() - started, (end - first) * plan_.calls_per_entry(), true);
}

bool ReadAhead::Impl::read_entries(ReadJob& j) {
    DirectoryStream stream;
    const bool first_slice = !j.more;
    if (first_slice) {
        j.error = j.is_root() ? stream.open(j.name) : stream.open_at(j.parent_handle->fd, j.name.c_str());
        if (j.error != 0) {
            j.outcome = DirectoryListing::Outcome::kUnreadable;
            return false;
        }
        j.id = {static_cast<std::uint64_t>(stream.device()), static_cast<std::uint64_t>(stream.inode())};
        // Decided once per device; a directory on its parent's device is on
        // its file system, and takes the parent's answers without asking the
        // caches.
        const bool parents_device = !j.is_root() && stream.device() == j.parent_device;
        j.remote = parents_device ? j.parent_remote : remote_.of(stream.device(), stream.fd());
        const OpenedDirectory opened{stream.fd(), j.id, j.parent_device, j.is_root(), j.via_link};
        if (!rules_.enters(opened)) {
            j.outcome = DirectoryListing::Outcome::kNotEntered;
            return false;
        }
        if (plan_.dos_attributes_per_entry)
            j.dos_source = parents_device ? j.parent_dos_source : dos_sources_.source_of_fd(stream.device(), stream.fd());
    } else {
        stream.resume(j.handle->fd);
    }
    // The descriptor stays the handle's when there is one.
    struct Keep {
        DirectoryStream& stream;
        bool borrowed;
        ~Keep() {
            if (borrowed) stream.release();
        }
    } keep{stream, !first_slice};
    DirectoryEntry entry;
    bool any = false;
    j.more = false;
    while (stream.next(entry)) {
        if (entry.name == "." || entry.name == "..") continue;
        any = true;
        if (!entry.name.empty() && entry.name[0] == '.') continue;
        EntryRecord& record = j.records.emplace_back();
        record.entry = entry;
        if (j.records.size() >= kSliceEntries && stream.between_reads()) {
            j.more = true;
            break;
        }
    }
    if (stream.error() != 0) {
        if (!any && first_slice) {
            // A directory whose first read fails (before any entry but "."
            // and "..", which the system makes up) is one it refuses to list.
            j.records.clear();
            j.error = stream.error();
            j.outcome = DirectoryListing::Outcome::kUnreadable;
            return false;
        }
        j.cut_short = stream.error();
    }
    j.outcome = DirectoryListing::Outcome::kEntered;
    if (!first_slice) return !j.records.empty();
    if (j.records.empty()) return false;
    // The entries are looked up relative to the directory, and the
    // children opened from it (and the next slice read): its descriptor
    // stays open for them.
    const int fd = stream.release();
    try {
        j.handle = std::make_shared<DirectoryHandle>(fd, next_serial(), queue_.open_directories());
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw;
    }
    queue_.open_directories().fetch_add(1, std::memory_order_relaxed);
    return true;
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
    } catch (const std::bad_alloc&) {
        // Out of memory here: the walk reads the directory again alone.
        job.failed.store(true, std::memory_order_relaxed);
    }
    // The last run to finish sees every run's words.
    if (job.done.fetch_add(end - first, std::memory_order_acq_rel) + (end - first) == count) finish(job, made);
    return true;
}

// The one place where an entry's word is made.
void ReadAhead::Impl::compute_word(ReadJob& job, std::size_t index, std::string& path) const {
    EntryRecord& record = job.records[index];
    const DirectoryHandle& dir = *job.handle;
    // Where calls are slow, a lookup by descriptor saves the round trip of
    // a change of directory.
    if (plan_.dos_attributes_per_entry)
        entry_lookup_path(dir.fd, dir.serial, record.entry.name, proc_ && slow(), proc_, walk_path_, path);
    const EntryAttributes attributes = entry_attributes(dir.fd, record.entry.name.c_str(), path.c_str(),
                                                        record.entry.type, plan_.wanted, job.dos_source);
    record.word = attributes.word;
    record.error = attributes.error;
    record.link = attributes.link;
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

void ReadAhead::Impl::finish(ReadJob& job, std::vector<ReadJobPtr>* made) {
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
    } else {
        // Queued before the listing is published: from then on the walk may
        // take the records.
        if (made == nullptr) {
            if (workers()) {
                queue_.add_reads(children);
            } else if (plan_.adaptive) {
                job.unqueued_children.swap(children);  // should workers come
                unqueued_ = true;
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
    if (!ThreadDirectory::make_own() && !proc_) return;  // no way to an entry but a whole path: no worker
    std::string path;
    scratch = &path;
    std::vector<ReadJobPtr> made;  // child jobs this worker made, queued at its next visit
    WorkQueue::Garbage garbage;
    WorkQueue::Work work;
    while (queue_.next(made, garbage, work)) {
        garbage.clear();
        if (work.job) {
            work_on(work, made);
            work.job.reset();  // may be the last owner
        }
    }
    scratch = nullptr;
    DirectoryStream::free_spare_buffer();
    free_xattr_buffer();
}

void ReadAhead::Impl::work_on(const WorkQueue::Work& work, std::vector<ReadJobPtr>& made) {
    ReadJob& job = *work.job;
    if (!work.to_read) {
        while (!queue_.stopping() && compute_run(job, &made)) {
        }
        return;
    }
    // A subtree the walk has passed over is not read; nobody takes it then.
    if (job.scope->within_cancelled() || !job.claim(ReadJob::kPending)) return;
    try {
        read(work.job, &made, true);
    } catch (...) {
        // Thrown while reading (out of memory, a lock refused), before any
        // other thread could look at the job: the walk reads it again, where
        // the failure surfaces as it would without workers. Nothing may
        // leave a worker's thread.
        job.records.clear();
        job.handle.reset();
        job.settle(ReadJob::kFailed);
    }
}

}  // namespace tavrik
