// Reading directories and their entries' attribute words ahead of the walk,
// on worker threads.
//
// Every directory of the tree is a Job, made by the thread that completed its
// parent's words (the root's by start()). Workers take pending work in the
// walk's pre-order (a job's key is the path of entry indexes from the root,
// compared lexicographically) and so discover the tree on their own, as far
// ahead as the entry budget allows. The walk's thread is the only consumer:
// it takes one listing after another, in pre-order, reading a directory
// itself when nobody has started it and helping with the words of one in
// progress. So lines, their order and errors are those of a walk on one
// thread; the workers only get the system calls out of its way.
//
// A job's phases, and who may touch what:
//   pending    made and queued; nobody has touched its listing. Whoever wins
//              the claim (a worker, or the walk that needs it now) reads it.
//   reading    the claiming thread alone opens the directory, takes its
//              identity and reads its entries.
//   computing  the entries are fixed; any thread claims runs of entries
//              (next_run) and computes their words, each word by one thread.
//              The thread that completes the last run makes the child jobs
//              and queues them.
//   ready      entries, words and child jobs are complete (an unreadable
//              directory has only its error); from here on only the walk
//              touches the listing.
//   held       a worker found the directory's identity already read at an
//              earlier position, so the walk will almost surely not enter
//              it: only the identity is known. Should the walk enter it after
//              all, it reads the directory then.
//   failed     a worker's part threw (out of memory, anything): the walk
//              reads the directory again on its own thread, where an error
//              surfaces as it would without workers.
// The walk decides in pre-order whether a directory is entered: not when its
// identity (device and inode) was entered before in this walk. The subtree
// of a directory it does not enter is cancelled, so workers drop it. What
// the walk releases, a worker frees (its memory came from the workers).
//
// Memory: at most kEntryBudget entries are read ahead beyond the listings on
// the walk's path, so it is bounded by depth and width, not by the size of
// the tree; identities are kept per directory, nothing per file.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/directory_stream.h"
#include "runtime/dos_source.h"

namespace tavrik {

struct DirectoryId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const DirectoryId&) const = default;
};

struct DirectoryIdHash {
    std::size_t operator()(const DirectoryId& id) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.inode) * 0x9E3779B97F4A7C15ULL ^
                                          static_cast<std::uint64_t>(id.device));
    }
};

class ReadAhead {
public:
    class Job;
    using JobPtr = std::shared_ptr<Job>;

    // What the walk does with a directory it has taken.
    enum class Outcome : std::uint8_t {
        kEnter,         // walk its entries
        kUnreadable,    // could not be listed: `error` tells why
        kAlreadyWalked  // entered before in this walk: its subtree is not walked again
    };

    // One directory as the walk sees it: its entries (names beginning with
    // "." left out) in the system's order, their attribute words, and one
    // child job for each entry whose word has the Directory bit, in the
    // entries' order.
    struct Listing {
        std::string directory;
        Outcome outcome = Outcome::kEnter;
        int error = 0;  // errno of a directory that could not be opened
        DirectoryId id;
        DosSource dos_source = DosSource::kNone;  // decided once per device, when the words need it
        std::vector<DirectoryEntry> entries;
        std::vector<std::uint32_t> words;
        std::vector<JobPtr> subdirectories;
    };

    // For a walk from `root`, with `workers` threads (0: none, everything is
    // read on the walk's thread); `wanted` are the bits the words must have
    // exact.
    ReadAhead(std::string root, unsigned workers, std::uint32_t wanted);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The job of the root (not queued).
    JobPtr start();

    // The walk's thread only, in pre-order: the job's listing, complete,
    // with its outcome decided.
    const Listing& take(const JobPtr& job);

    // The walk is done with the job's listing (and its child jobs).
    void release(Job& job);

private:
    struct Work {
        JobPtr job;
        bool to_read = false;  // else: runs of words to compute
    };

    // What the walk released, for a worker to free.
    struct Retired {
        std::vector<DirectoryEntry> entries;
        std::vector<std::uint32_t> words;
        std::vector<JobPtr> subdirectories;
    };

    // `later` collects the child jobs a worker makes; it queues them at its
    // next visit to the queue, the walk (nullptr) at once.
    void run_worker();
    void work_on(const Work& work, std::vector<JobPtr>& later);
    // A worker's read: entries, then the words shared in runs.
    void read_ahead(const JobPtr& job, std::vector<JobPtr>& later);
    // The walk's read of a job it has claimed; `share`: workers may help
    // with the words.
    void read_on_walk(const JobPtr& job, bool share);
    // The entries of the open directory, and where their DOS attributes live.
    void read_entries(Job& job, DirectoryStream& stream);
    // Registers the identity at the job's key; false when an earlier key
    // holds it already.
    bool first_at(const Job& job);
    void publish_runs(const JobPtr& job, std::vector<JobPtr>* later);
    bool compute_run(Job& job, std::vector<JobPtr>* later);  // one run of words; false when none was left
    void compute_word(Job& job, std::size_t index, std::string& path) const;
    void finish(Job& job, std::vector<JobPtr>* later);  // by the thread that completed the last run
    void make_subdirectories(Job& job) const;
    void queue(const std::vector<JobPtr>& jobs);
    std::size_t queue_locked(const std::vector<JobPtr>& jobs) noexcept;  // the wake-ups due
    void hand_over_retired() noexcept;
    void wait_until_settled(Job& job);
    void resume_starved();  // wakes a worker stopped for want of budget once there is some again
    Work find_work_locked();
    void wake_locked(std::size_t units, std::unique_lock<std::mutex>& lock);

    std::string root_;
    const std::uint32_t wanted_;
    // Workers may look entries up from a current directory of their own:
    // the root names itself without links, ".", ".." or doubled "/", so a
    // directory reached through no link below it gives the same answers to
    // a lookup of the name from the directory as to one of the whole path
    // (a relative path would name another place from the worker's own).
    const bool relative_lookups_;
    const std::chrono::nanoseconds spin_;  // on a listing in progress, before sleeping
    DosSourceCache dos_sources_;
    std::atomic<std::size_t> read_ahead_entries_{0};

    std::mutex mutex_;  // guards what follows, up to threads_
    std::condition_variable wake_;
    std::vector<JobPtr> to_read_;     // heap, earliest key on top; claimed jobs dropped when met
    std::vector<JobPtr> to_compute_;  // heap of jobs with runs left
    std::vector<Retired> retired_;    // handed over by the walk
    std::size_t idle_ = 0;            // workers waiting and not yet signalled
    std::size_t signals_ = 0;         // wake-ups sent and not yet taken
    bool stopping_ = false;
    std::atomic<bool> stopping_flag_{false};    // read by workers between runs
    std::atomic<bool> starved_{false};          // a worker sleeps for want of budget
    std::vector<std::thread> threads_;

    std::mutex seen_mutex_;
    std::unordered_map<DirectoryId, std::vector<std::uint32_t>, DirectoryIdHash> first_seen_;  // earliest key read

    std::unordered_set<DirectoryId, DirectoryIdHash> entered_;  // the walk's thread only
    std::vector<Retired> walk_retired_;                          // the walk's thread only
};

// The number of worker threads for `requested` threads in all (0: chosen
// from the processors this process may run on).
unsigned read_ahead_workers_for(unsigned requested) noexcept;

}  // namespace tavrik
