#include "listing/read_ahead.h"

#include <dirent.h>
#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "runtime/attribute_word.h"

namespace tavrik {
namespace {

// Threads take runs of neighbouring entries: neighbours tend to share the
// file system's metadata blocks, and threads reading the same block slow
// each other down far more than threads reading different ones.
constexpr std::size_t kRun = 16;

// How many entries may be read ahead of the walk at most, and the level
// below which a worker that stopped for want of budget is woken again.
constexpr std::size_t kEntryBudget = 100'000;
constexpr std::size_t kBudgetResume = kEntryBudget / 4 * 3;

// Listings the walk is done with are freed by a worker, this many at a
// time: their memory was mostly allocated on the workers' threads, and
// freeing it on the walk's would make the walk queue for the workers'
// allocator locks.
constexpr std::size_t kRetireBatch = 64;

// Beyond this many workers the kernel's metadata calls stop getting faster.
constexpr unsigned kMaxWorkers = 8;

// How long the walk spins on a listing in progress before it sleeps. A
// small directory is read in some ten microseconds, while a sleep and its
// wake-up cost far more; but where every processor has a worker, spinning
// takes a processor from the workers the walk is waiting for.
constexpr std::chrono::microseconds kSpinWithSpareProcessor{50};
constexpr std::chrono::microseconds kSpinOtherwise{2};

void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

unsigned usable_processors() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors;
}

// True when `root` names its directory with no link, no "." or ".." and no
// doubled "/" on the way: the empty root is "/".
bool resolves_to_itself(const std::string& root) {
    const std::string path = root.empty() ? "/" : root;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const bool same = path == resolved;
    std::free(resolved);
    return same;
}

bool earlier_key(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) noexcept {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Orders the heaps so that the earliest key in pre-order is on top.
struct LaterFirst {
    template <class Ptr>
    bool operator()(const Ptr& a, const Ptr& b) const noexcept {
        return earlier_key(b->key, a->key);
    }
};

// A worker looks entries up from a current directory of its own, one path
// component per lookup instead of the whole path, which is most of the
// cost of a getxattr or stat deep down a tree. The process's current
// directory is shared state (the window's directory list keeps it), so the
// worker first gives itself its own (unshare of CLONE_FS); where that is
// refused it uses whole paths. (Which directories may be looked up so is
// the read-ahead's decision: see relative_lookups_.)
class OwnDirectory {
public:
    void make_own() noexcept { own_ = ::unshare(CLONE_FS) == 0; }

    // True when the thread's current directory is `directory` now.
    bool enter(const std::string& directory) noexcept {
        if (!own_) return false;
        if (inside_ && at_ == directory) return true;
        inside_ = false;
        if (::chdir(directory.empty() ? "/" : directory.c_str()) != 0) return false;
        try {
            at_ = directory;
        } catch (...) {
            return false;
        }
        inside_ = true;
        return true;
    }

private:
    bool own_ = false;
    bool inside_ = false;
    std::string at_;
};

thread_local OwnDirectory own_directory;

// A subtree the walk will not enter: every job points to its parent's
// scope, so cancelling one drops all below it.
struct Scope {
    explicit Scope(std::shared_ptr<Scope> up) : parent(std::move(up)) {}
    std::atomic<bool> cancelled{false};
    const std::shared_ptr<Scope> parent;

    bool within_cancelled() const noexcept {
        for (const Scope* s = this; s != nullptr; s = s->parent.get()) {
            if (s->cancelled.load(std::memory_order_relaxed)) return true;
        }
        return false;
    }
};

// Entries of a listing read ahead, counted in the budget until the walk
// takes the listing or the job goes.
struct Charge {
    Charge() = default;
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    ~Charge() { settle(); }

    std::size_t settle() noexcept {
        const std::size_t n = entries;
        if (budget != nullptr) budget->fetch_sub(n, std::memory_order_relaxed);
        budget = nullptr;
        entries = 0;
        return n;
    }

    std::atomic<std::size_t>* budget = nullptr;
    std::size_t entries = 0;
};

}  // namespace

class ReadAhead::Job {
public:
    enum Phase : int { kPending, kReading, kComputing, kReady, kHeld, kFailed };

    explicit Job(std::string directory) : scope(std::make_shared<Scope>(nullptr)), via_link(false) {
        listing.directory = std::move(directory);
    }

    // The job of entry `index` of `parent`, a directory.
    Job(const Job& parent, std::size_t index)
        : key(parent.key),
          scope(std::make_shared<Scope>(parent.scope)),
          via_link(parent.via_link || parent.listing.entries[index].type != DT_DIR) {
        key.push_back(static_cast<std::uint32_t>(index));
        const Listing& up = parent.listing;
        listing.directory.reserve(up.directory.size() + 1 + up.entries[index].name.size());
        listing.directory.append(up.directory).append("/").append(up.entries[index].name);
    }

    bool claim(int from) noexcept {
        return phase.compare_exchange_strong(from, kReading, std::memory_order_acquire);
    }

    void settle(int to) noexcept {
        phase.store(to, std::memory_order_release);
        phase.notify_all();
    }

    Listing listing;
    std::vector<std::uint32_t> key;  // entry indexes from the root: the position in pre-order
    const std::shared_ptr<Scope> scope;
    // A link (or an entry of unknown type) on the way from the root: a
    // lookup by the whole path may meet the system's limit of links where
    // one from the directory would not, so only whole paths are used.
    const bool via_link;
    std::atomic<int> phase{kPending};
    // The number of entries, fixed before computing starts: threads holding
    // the job look at it while the walk may be releasing the entries.
    std::atomic<std::size_t> count{0};
    std::atomic<std::size_t> next_run{0};  // the first entry of the next run to take
    std::atomic<std::size_t> done{0};      // words computed (or given up)
    std::atomic<bool> failed{false};       // some run threw
    Charge charge;                          // set by a worker's read, settled by the walk
};

unsigned read_ahead_workers_for(unsigned requested) noexcept {
    if (requested == 0) {
        // On one processor workers only take turns with the walk.
        const unsigned processors = usable_processors();
        return processors <= 1 ? 0 : std::min(processors, kMaxWorkers);
    }
    return std::min(requested - 1, kMaxWorkers);
}

ReadAhead::ReadAhead(std::string root, unsigned workers, std::uint32_t wanted)
    : root_(std::move(root)),
      wanted_(wanted),
      relative_lookups_(resolves_to_itself(root_)),
      spin_(usable_processors() > workers ? kSpinWithSpareProcessor : kSpinOtherwise) {
    threads_.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { run_worker(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for only makes the walk slower.
    }
}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        stopping_flag_.store(true, std::memory_order_relaxed);
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

ReadAhead::JobPtr ReadAhead::start() { return std::make_shared<Job>(root_); }

// ---- the walk's side

const ReadAhead::Listing& ReadAhead::take(const JobPtr& job) {
    Job& j = *job;
    Listing& listing = j.listing;
    bool share = true;
    if (!j.claim(Job::kPending)) {
        wait_until_settled(j);
        j.charge.settle();  // from now on on the walk's path, bounded by depth and width
        resume_starved();
        const int phase = j.phase.load(std::memory_order_acquire);
        if (phase == Job::kReady) {
            if (listing.error != 0) {
                listing.outcome = Outcome::kUnreadable;
            } else if (!entered_.insert(listing.id).second) {
                listing.outcome = Outcome::kAlreadyWalked;
                j.scope->cancelled.store(true, std::memory_order_relaxed);
            } else {
                listing.outcome = Outcome::kEnter;
            }
            return listing;
        }
        if (phase == Job::kHeld && entered_.contains(listing.id)) {
            listing.outcome = Outcome::kAlreadyWalked;
            j.scope->cancelled.store(true, std::memory_order_relaxed);
            return listing;
        }
        // Held but entered after all, or failed on a worker: read it here.
        // A failed job's runs are spent, so its words are computed alone.
        share = phase == Job::kHeld;
    }
    resume_starved();
    read_on_walk(job, share);
    return listing;
}

void ReadAhead::read_on_walk(const JobPtr& job, bool share) {
    Job& j = *job;
    Listing& listing = j.listing;
    listing.entries.clear();
    listing.words.clear();
    listing.subdirectories.clear();
    DirectoryStream stream;
    listing.error = stream.open(listing.directory);
    if (listing.error != 0) {
        listing.outcome = Outcome::kUnreadable;
        return;
    }
    listing.id = {stream.device(), stream.inode()};
    if (!entered_.insert(listing.id).second) {
        listing.outcome = Outcome::kAlreadyWalked;
        j.scope->cancelled.store(true, std::memory_order_relaxed);
        return;
    }
    listing.outcome = Outcome::kEnter;
    const bool workers = !threads_.empty();
    if (workers) first_at(j);  // so that workers hold back the directory's other paths
    read_entries(j, stream);
    stream.close();

    if (workers && share) {
        j.count.store(listing.entries.size(), std::memory_order_relaxed);
        j.phase.store(Job::kComputing, std::memory_order_release);
        if (listing.entries.empty()) {
            finish(j, nullptr);
        } else {
            publish_runs(job, nullptr);
        }
        wait_until_settled(j);
        if (j.phase.load(std::memory_order_acquire) == Job::kReady) return;
        listing.subdirectories.clear();  // failed: once more, alone, below
    }
    std::string path;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) compute_word(j, i, path);
    make_subdirectories(j);
    if (workers) queue(listing.subdirectories);
}

void ReadAhead::wait_until_settled(Job& job) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point spin_until{};
    for (;;) {
        const int phase = job.phase.load(std::memory_order_acquire);
        if (phase == Job::kReady || phase == Job::kHeld || phase == Job::kFailed) return;
        if (phase == Job::kComputing && compute_run(job, nullptr)) continue;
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

void ReadAhead::resume_starved() {
    if (starved_.load(std::memory_order_relaxed) &&
        read_ahead_entries_.load(std::memory_order_relaxed) < kBudgetResume) {
        std::unique_lock lock(mutex_);
        starved_.store(false, std::memory_order_relaxed);
        wake_locked(1, lock);  // that one wakes others as it finds work
    }
}

void ReadAhead::release(Job& job) {
    Listing& listing = job.listing;
    if (!threads_.empty()) {
        try {
            walk_retired_.push_back(
                {std::move(listing.entries), std::move(listing.words), std::move(listing.subdirectories)});
        } catch (...) {
        }
        if (walk_retired_.size() >= kRetireBatch) hand_over_retired();
    }
    listing.entries = {};
    listing.words = {};
    listing.subdirectories = {};
}

void ReadAhead::hand_over_retired() noexcept {
    // Never waits for the lock: the next release tries again. Should the
    // workers sleep on, the walk frees its listings itself.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (lock.owns_lock() && retired_.empty()) {
        retired_.swap(walk_retired_);
        return;
    }
    lock = {};
    if (walk_retired_.size() >= kRetireBatch * 16) walk_retired_.clear();
}

// ---- shared by the walk and the workers

void ReadAhead::read_entries(Job& job, DirectoryStream& stream) {
    Listing& listing = job.listing;
    if (wants_dos_attributes(wanted_)) listing.dos_source = dos_sources_.source_of(listing.id.device, listing.directory);
    DirectoryEntry entry;
    while (stream.next(entry)) {
        if (!entry.name.empty() && entry.name[0] == '.') continue;
        listing.entries.push_back(entry);
    }
    // A failure in the middle ends the directory as if it had no more
    // entries; what was read stays.
    listing.words.resize(listing.entries.size());
}

bool ReadAhead::first_at(const Job& job) {
    std::lock_guard lock(seen_mutex_);
    const auto [it, inserted] = first_seen_.try_emplace(job.listing.id, job.key);
    if (inserted) return true;
    if (!earlier_key(job.key, it->second)) return false;
    it->second = job.key;
    return true;
}

void ReadAhead::publish_runs(const JobPtr& job, std::vector<JobPtr>* later) {
    const std::size_t runs = (job->count.load(std::memory_order_relaxed) + kRun - 1) / kRun;
    if (runs > 1) {
        try {
            std::unique_lock lock(mutex_);
            to_compute_.push_back(job);
            std::push_heap(to_compute_.begin(), to_compute_.end(), LaterFirst{});
            wake_locked(runs - 1, lock);
        } catch (...) {
            // Not shared: this thread computes every run itself.
        }
    }
    while (!stopping_flag_.load(std::memory_order_relaxed) && compute_run(*job, later)) {
    }
}

bool ReadAhead::compute_run(Job& job, std::vector<JobPtr>* later) {
    const std::size_t count = job.count.load(std::memory_order_relaxed);
    const std::size_t first = job.next_run.fetch_add(kRun, std::memory_order_relaxed);
    if (first >= count) return false;
    const std::size_t end = std::min(first + kRun, count);
    try {
        thread_local std::string path;
        for (std::size_t i = first; i < end; ++i) compute_word(job, i, path);
    } catch (...) {
        job.failed.store(true, std::memory_order_relaxed);
    }
    // The last run to finish sees every run's words.
    if (job.done.fetch_add(end - first, std::memory_order_acq_rel) + (end - first) == count) finish(job, later);
    return true;
}

// The one place where an entry's word is made.
void ReadAhead::compute_word(Job& job, std::size_t index, std::string& path) const {
    Listing& listing = job.listing;
    const DirectoryEntry& entry = listing.entries[index];
    if (relative_lookups_ && !job.via_link && listing.directory.size() < PATH_MAX &&
        own_directory.enter(listing.directory)) {
        path.assign(entry.name);
    } else {
        path.assign(listing.directory).append("/").append(entry.name);
    }
    listing.words[index] = attribute_word(path, entry.name, entry.type, wanted_, listing.dos_source);
}

void ReadAhead::finish(Job& job, std::vector<JobPtr>* later) {
    bool failed = job.failed.load(std::memory_order_relaxed);
    if (!failed) {
        try {
            make_subdirectories(job);
        } catch (...) {
            failed = true;
        }
    }
    if (!failed) {
        // Taken before the listing is published: from then on the walk may
        // release the child jobs. Not queued, the walk reads them itself.
        const std::vector<JobPtr>& children = job.listing.subdirectories;
        if (later == nullptr) {
            queue(children);
        } else {
            try {
                later->insert(later->end(), children.begin(), children.end());
            } catch (...) {
            }
        }
    }
    job.settle(failed ? Job::kFailed : Job::kReady);
}

void ReadAhead::make_subdirectories(Job& job) const {
    Listing& listing = job.listing;
    listing.subdirectories.clear();
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        if ((listing.words[i] & faDirectory) != 0) listing.subdirectories.push_back(std::make_shared<Job>(job, i));
    }
}

void ReadAhead::queue(const std::vector<JobPtr>& jobs) {
    if (jobs.empty() || threads_.empty()) return;
    std::unique_lock lock(mutex_);
    wake_locked(queue_locked(jobs), lock);
}

std::size_t ReadAhead::queue_locked(const std::vector<JobPtr>& jobs) noexcept {
    try {
        to_read_.reserve(to_read_.size() + jobs.size());
    } catch (...) {
        return 0;  // not queued: the walk reads them itself when it comes to them
    }
    for (const JobPtr& job : jobs) {
        to_read_.push_back(job);
        std::push_heap(to_read_.begin(), to_read_.end(), LaterFirst{});
    }
    // Nobody is woken for reads the budget does not allow yet.
    return read_ahead_entries_.load(std::memory_order_relaxed) < kEntryBudget ? jobs.size() : 0;
}

// ---- the workers' side

void ReadAhead::wake_locked(std::size_t units, std::unique_lock<std::mutex>& lock) {
    const std::size_t n = std::min(units, idle_);
    idle_ -= n;
    signals_ += n;
    lock.unlock();
    for (std::size_t i = 0; i < n; ++i) wake_.notify_one();
}

ReadAhead::Work ReadAhead::find_work_locked() {
    const auto pop = [](std::vector<JobPtr>& heap) {
        std::pop_heap(heap.begin(), heap.end(), LaterFirst{});
        JobPtr job = std::move(heap.back());
        heap.pop_back();
        return job;
    };
    while (!to_compute_.empty()) {
        const Job& top = *to_compute_.front();
        if (top.next_run.load(std::memory_order_relaxed) < top.count.load(std::memory_order_relaxed)) break;
        pop(to_compute_);
    }
    while (!to_read_.empty() && to_read_.front()->phase.load(std::memory_order_relaxed) != Job::kPending)
        pop(to_read_);
    const bool can_read =
        !to_read_.empty() && read_ahead_entries_.load(std::memory_order_relaxed) < kEntryBudget;
    if (!to_compute_.empty() && (!can_read || earlier_key(to_compute_.front()->key, to_read_.front()->key)))
        return {to_compute_.front(), false};
    if (can_read) return {pop(to_read_), true};
    if (!to_read_.empty()) starved_.store(true, std::memory_order_relaxed);
    return {};
}

void ReadAhead::run_worker() {
    // A relative path names a place from the process's current directory,
    // which a worker leaves once it has one of its own.
    if (relative_lookups_) own_directory.make_own();
    std::vector<JobPtr> later;  // child jobs this worker made, queued at its next visit
    std::vector<Retired> garbage;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        // One visit to the queue: what this worker made goes in, the
        // earliest work comes out.
        std::size_t units = queue_locked(later);
        later.clear();
        garbage.swap(retired_);
        Work work = find_work_locked();
        if (!work.job && garbage.empty()) {
            // Counted as idle until a wake-up is sent for it; whichever
            // worker takes that wake-up leaves, the others stay counted.
            ++idle_;
            while (!stopping_ && signals_ == 0) wake_.wait(lock);
            if (signals_ > 0) --signals_;
            continue;
        }
        if (work.job && units > 0) --units;  // this worker takes one itself
        wake_locked(units, lock);
        garbage.clear();
        if (work.job) {
            work_on(work, later);
            work.job.reset();  // may be the last owner: dropped outside the lock
        }
        lock.lock();
    }
}

void ReadAhead::work_on(const Work& work, std::vector<JobPtr>& later) {
    Job& job = *work.job;
    if (!work.to_read) {
        while (!stopping_flag_.load(std::memory_order_relaxed) && compute_run(job, &later)) {
        }
        return;
    }
    // A subtree the walk has passed over is not read; nobody takes it then.
    if (job.scope->within_cancelled() || !job.claim(Job::kPending)) return;
    try {
        read_ahead(work.job, later);
    } catch (...) {
        // Thrown while reading, before any other thread could look at the
        // job: the walk reads it again.
        job.settle(Job::kFailed);
    }
}

void ReadAhead::read_ahead(const JobPtr& job, std::vector<JobPtr>& later) {
    Job& j = *job;
    Listing& listing = j.listing;
    DirectoryStream stream;
    listing.error = stream.open(listing.directory);
    if (listing.error != 0) {
        j.settle(Job::kReady);
        return;
    }
    listing.id = {stream.device(), stream.inode()};
    if (!first_at(j)) {
        // Another path to the same directory comes earlier in pre-order.
        j.settle(Job::kHeld);
        return;
    }
    read_entries(j, stream);
    stream.close();
    const std::size_t count = listing.entries.size();
    read_ahead_entries_.fetch_add(count, std::memory_order_relaxed);
    j.charge.budget = &read_ahead_entries_;
    j.charge.entries = count;
    j.count.store(count, std::memory_order_relaxed);
    j.phase.store(Job::kComputing, std::memory_order_release);
    j.phase.notify_all();  // a walk asleep on the read may help with the words now
    if (count == 0) {
        finish(j, &later);
    } else {
        publish_runs(job, &later);
    }
}

}  // namespace tavrik
