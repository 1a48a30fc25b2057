// Reading directories and their entries' attribute words ahead of the walk,
// on worker threads.
//
// The walk needs one listing after another, in pre-order. Once it has taken
// a directory's listing it queues that directory's subdirectories, in order,
// at the front of the queue, so the queue always starts with what the walk
// will want next. Workers read queued directories and compute their words
// (a large directory is split into runs that several threads share); when
// the walk comes to a directory nobody has started, it reads it itself, and
// while it waits for a listing in progress it helps with it. Only the walk's
// thread consumes listings, in its own order, so the lines, their order and
// the errors are those of a walk on one thread; the workers merely get the
// system calls out of its way.
//
// Memory: at most kEntryBudget read-ahead entries exist beyond the listings
// the walk holds on its path, so it is bounded by depth and width, not by the
// size of the tree.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/directory_stream.h"
#include "runtime/dos_source.h"

namespace tavrik {

class ReadAhead {
public:
    // One directory as the walk sees it: its entries (names beginning with
    // "." left out) in the system's order, with their attribute words.
    struct Listing {
        std::string directory;
        int error = 0;  // errno of a directory that could not be opened
        dev_t device = 0;
        ino_t inode = 0;
        DosSource dos_source = DosSource::kNone;  // decided once per device, when the words need it
        std::vector<DirectoryEntry> entries;
        std::vector<std::uint32_t> words;
    };

    class Job;
    using JobPtr = std::shared_ptr<Job>;

    // `workers` threads (0: none, everything is read on the walk's thread);
    // `wanted` are the bits the words must have exact.
    ReadAhead(unsigned workers, std::uint32_t wanted);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // A job for a directory the walk starts from (not queued).
    JobPtr start(std::string directory);

    // The job's listing, complete: read here if nobody has started it, else
    // waited for while helping.
    const Listing& take(const JobPtr& job);

    // Queues the job's subdirectories (the entries whose word has the
    // Directory bit) for reading ahead; next_child then hands them out in
    // order.
    void queue_children(Job& job);
    JobPtr next_child(Job& job);

    // The walk is done with the job's listing.
    void release(Job& job);

private:
    struct Work {
        JobPtr job;
        bool to_read = false;  // claimed from the queue: read it first
    };

    void run_worker();
    // Reads the entries; from then on any thread may compute runs of words.
    // `ahead`: read by a worker, so counted in the budget.
    void read(const JobPtr& job, bool ahead);
    bool compute_run(Job& job);  // one run of words; false when none was left
    static bool claim_queued(Job& job) noexcept;
    Work find_work_locked();

    const std::uint32_t wanted_;
    DosSourceCache dos_sources_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<JobPtr> queue_;              // not yet read, in the order the walk will want them
    std::vector<JobPtr> computing_;         // read, with runs of words left
    std::atomic<std::size_t> read_ahead_entries_{0};
    bool stopping_ = false;
    std::atomic<bool> stopping_flag_{false};  // read by workers between runs
    std::vector<std::thread> threads_;
};

// The number of worker threads for `requested` threads in all (0: chosen
// from the number of processors).
unsigned read_ahead_workers_for(unsigned requested) noexcept;

}  // namespace tavrik
