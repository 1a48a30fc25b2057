// The attribute words of a slice just read, shared out in runs among the
// workers and the walk's thread, and the directory settled by whoever
// computes its last run: its child jobs made and queued, the job published
// (private to the read-ahead; the policy is read_ahead.h's).
//
// Threads take runs of neighbouring entries: neighbours tend to share the
// file system's metadata blocks, and threads reading the same block slow
// each other down far more than threads reading different ones. Where calls
// are slow (worker_growth.h), or may be and have not been timed yet, runs
// are shorter and a directory's subdirectories are read before its last
// word is known.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "listing/directory_reader.h"
#include "listing/read_job.h"
#include "listing/walk_plan.h"
#include "listing/work_queue.h"
#include "listing/worker_growth.h"
#include "listing/worker_pool.h"

namespace tavrik {

class ReadRules;

// Errors that tell of a limit of the process, not of the entry or the
// directory: met by a worker, they send the job back to the walk.
bool process_limit(int err) noexcept;

// Set on a worker's thread when one of its calls met a limit of the
// process: the worker then leaves (read_workers.h). Plain: see
// directory_stream.cpp.
extern thread_local bool met_limit;

// The calling thread's string for lookup paths while it is set: the walk's
// thread and each worker keep one for as long as they compute words.
class ScratchPath {
public:
    explicit ScratchPath(std::string& path) noexcept;
    ~ScratchPath();
    ScratchPath(const ScratchPath&) = delete;
    ScratchPath& operator=(const ScratchPath&) = delete;
};

class WordRuns {
public:
    // `pool`: only its size is asked (whether there are workers).
    WordRuns(const WalkPlan& plan, const ReadRules& rules, const DirectoryReader& reader, WorkQueue& queue,
             WorkerGrowth& growth, UnqueuedReads& unqueued, const WorkerPool& pool) noexcept;

    // The words of `job`'s slice, read just now, shared in runs: by a worker
    // (`made` collects the child jobs it queues at its next visit), which
    // then computes runs until none is left, or by the walk (`made` null),
    // which leaves them queued and settles them with settle().
    void share(const ReadJobPtr& job, std::vector<ReadJobPtr>* made);
    // The words of `job`'s slice computed by the calling thread alone, and
    // the job settled (`made` as for share(); the walk's failure is thrown).
    void compute_alone(ReadJob& job, std::vector<ReadJobPtr>* made);
    // Computes the next run of `job`'s words; false when none was left.
    bool compute_run(ReadJob& job, std::vector<ReadJobPtr>* made);
    // The walk's thread: waits for the words of a slice (helping with
    // them), and computes them alone where the workers' part failed.
    void settle(ReadJob& job);
    // The walk's thread: waits until the job is ready or failed, helping
    // with its words; spins a little first, then sleeps.
    void wait_until_settled(ReadJob& job);

private:
    bool workers() const noexcept { return pool_.size() > 0; }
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
    void compute_words(ReadJob& job, std::size_t first, std::size_t end, std::string& path);
    static bool run_met_limit(const ReadJob& job, std::size_t first, std::size_t end) noexcept;
    // By the thread that completed the last run. `alone`: the walk's last
    // try, where a failure is the walk's (thrown) and not handed on.
    void finish(ReadJob& job, std::vector<ReadJobPtr>* made, bool alone = false);
    void queue_early_children(ReadJob& job);
    // Whether the walk goes below the record: by its word, or where that
    // could not be read, by its directory's type (a directory whose word
    // fails loses its own line, not its subtree).
    bool descends(const EntryRecord& record, unsigned depth) const noexcept;

    const WalkPlan& plan_;
    const ReadRules& rules_;
    const DirectoryReader& reader_;
    WorkQueue& queue_;
    WorkerGrowth& growth_;
    UnqueuedReads& unqueued_;
    const WorkerPool& pool_;
    const std::chrono::nanoseconds spin_;
};

}  // namespace tavrik
