#include "listing/read_ahead.h"

#include <algorithm>

#include "runtime/attribute_word.h"

namespace tavrik {
namespace {

// Workers take runs of neighbouring entries: neighbours tend to share the
// file system's metadata blocks, and threads reading the same block slow
// each other down far more than threads reading different ones.
constexpr std::size_t kRun = 16;

// How many entries may be read ahead of the walk at most.
constexpr std::size_t kEntryBudget = 100'000;

// Beyond this many workers the kernel's metadata calls stop getting faster.
constexpr unsigned kMaxWorkers = 7;

// Busy-waiting is right for the walk's thread: a listing in progress is a
// matter of microseconds, far less than sleeping and being woken.
void pause_briefly(unsigned& spins) {
    if (++spins < 1024) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

}  // namespace

class ReadAhead::Job {
public:
    enum Phase : std::uint8_t { kQueued, kReading, kComputing, kReady };

    explicit Job(std::string directory) { listing.directory = std::move(directory); }

    Listing listing;
    // The number of entries, fixed before the listing is published: workers
    // look at it while the walk may already be releasing the entries.
    std::atomic<std::size_t> count{0};
    std::atomic<std::uint8_t> phase{kQueued};
    std::atomic<std::size_t> next_run{0};  // the first entry of the next run to take
    std::atomic<std::size_t> done{0};      // words computed
    bool read_ahead = false;               // read by a worker, counted in the budget
    std::vector<JobPtr> children;          // the walk's thread only
    std::size_t next_child = 0;
};

unsigned read_ahead_workers_for(unsigned requested) noexcept {
    if (requested == 0) {
        const unsigned processors = std::thread::hardware_concurrency();
        requested = processors == 0 ? 1 : processors;
    }
    return std::min(requested - 1, kMaxWorkers);
}

ReadAhead::ReadAhead(unsigned workers, std::uint32_t wanted) : wanted_(wanted) {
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

ReadAhead::JobPtr ReadAhead::start(std::string directory) { return std::make_shared<Job>(std::move(directory)); }

bool ReadAhead::claim_queued(Job& job) noexcept {
    std::uint8_t expected = Job::kQueued;
    return job.phase.compare_exchange_strong(expected, Job::kReading, std::memory_order_acq_rel);
}

void ReadAhead::read(const JobPtr& job, bool ahead) {
    Listing& listing = job->listing;
    DirectoryStream stream;
    listing.error = stream.open(listing.directory);
    if (listing.error == 0) {
        listing.device = stream.device();
        listing.inode = stream.inode();
        if (wants_dos_attributes(wanted_))
            listing.dos_source = dos_sources_.source_of(listing.device, listing.directory);
        DirectoryEntry entry;
        while (stream.next(entry)) {
            if (!entry.name.empty() && entry.name[0] == '.') continue;
            listing.entries.push_back(entry);
        }
        // A failure in the middle ends the directory as if it had no more
        // entries; what was read stays.
        stream.close();
        listing.words.resize(listing.entries.size());
    }
    job->count.store(listing.entries.size(), std::memory_order_relaxed);
    if (ahead) {
        job->read_ahead = true;
        read_ahead_entries_.fetch_add(listing.entries.size(), std::memory_order_relaxed);
    }
    if (listing.entries.empty()) {
        job->phase.store(Job::kReady, std::memory_order_release);
        return;
    }
    job->phase.store(Job::kComputing, std::memory_order_release);
    if (threads_.empty()) return;
    {
        std::lock_guard lock(mutex_);
        computing_.push_back(job);
    }
    wake_.notify_all();
}

bool ReadAhead::compute_run(Job& job) {
    const std::size_t count = job.count.load(std::memory_order_relaxed);
    const std::size_t first = job.next_run.fetch_add(kRun, std::memory_order_relaxed);
    if (first >= count) return false;
    Listing& listing = job.listing;
    const std::size_t end = std::min(first + kRun, count);
    thread_local std::string path;
    for (std::size_t i = first; i < end; ++i) {
        const DirectoryEntry& entry = listing.entries[i];
        path.assign(listing.directory).append("/").append(entry.name);
        listing.words[i] = attribute_word(path, entry.name, entry.type, wanted_, listing.dos_source);
    }
    // The last run to finish publishes every run's words.
    if (job.done.fetch_add(end - first, std::memory_order_acq_rel) + (end - first) == count)
        job.phase.store(Job::kReady, std::memory_order_release);
    return true;
}

const ReadAhead::Listing& ReadAhead::take(const JobPtr& job) {
    if (claim_queued(*job)) read(job, false);
    unsigned spins = 0;
    for (;;) {
        const std::uint8_t phase = job->phase.load(std::memory_order_acquire);
        if (phase == Job::kReady) break;
        if (phase == Job::kComputing && compute_run(*job)) continue;
        pause_briefly(spins);
    }
    if (job->read_ahead) {
        // From now on the listing is on the walk's path, which is bounded by
        // the tree's depth and width; the budget is for what lies ahead.
        job->read_ahead = false;
        read_ahead_entries_.fetch_sub(job->listing.entries.size(), std::memory_order_relaxed);
        wake_.notify_all();
    }
    return job->listing;
}

void ReadAhead::queue_children(Job& job) {
    const Listing& listing = job.listing;
    for (std::size_t i = 0; i < listing.entries.size(); ++i) {
        if ((listing.words[i] & faDirectory) != 0)
            job.children.push_back(std::make_shared<Job>(listing.directory + "/" + listing.entries[i].name));
    }
    if (threads_.empty() || job.children.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // The walk has taken what stands at the front by now more often
        // than not; drop those before queueing more.
        while (!queue_.empty() && queue_.front()->phase.load(std::memory_order_relaxed) != Job::kQueued)
            queue_.pop_front();
        queue_.insert(queue_.begin(), job.children.begin(), job.children.end());
    }
    wake_.notify_all();
}

ReadAhead::JobPtr ReadAhead::next_child(Job& job) { return std::move(job.children[job.next_child++]); }

void ReadAhead::release(Job& job) {
    Listing& listing = job.listing;
    listing.entries = {};
    listing.words = {};
    job.children = {};
}

ReadAhead::Work ReadAhead::find_work_locked() {
    // Directories already read first: the walk is about to want them.
    while (!computing_.empty()) {
        const JobPtr& job = computing_.front();
        if (job->next_run.load(std::memory_order_relaxed) < job->count.load(std::memory_order_relaxed))
            return {job, false};
        computing_.erase(computing_.begin());
    }
    while (!queue_.empty() && read_ahead_entries_.load(std::memory_order_relaxed) < kEntryBudget) {
        JobPtr job = std::move(queue_.front());
        queue_.pop_front();
        if (claim_queued(*job)) return {std::move(job), true};
    }
    return {};
}

void ReadAhead::run_worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_) return;
        Work work = find_work_locked();
        if (!work.job) {
            wake_.wait(lock);
            continue;
        }
        lock.unlock();
        if (work.to_read) read(work.job, true);
        while (!stopping_flag_.load(std::memory_order_relaxed) && compute_run(*work.job)) {
        }
        lock.lock();
    }
}

}  // namespace tavrik
