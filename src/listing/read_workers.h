// The read-ahead's worker loop (private to the read-ahead): each worker
// takes the queue's next unit of work in the walk's pre-order, a directory
// to read or runs of words to compute (word_runs.h), until the queue stops;
// a worker whose call met a limit of the process leaves, and the walk does
// its part again itself.
#pragma once

#include <functional>
#include <vector>

#include "listing/descriptor_budget.h"
#include "listing/directory_reader.h"
#include "listing/read_job.h"
#include "listing/word_runs.h"
#include "listing/work_queue.h"
#include "listing/worker_pool.h"

namespace tavrik {

class ReadWorkers {
public:
    // The one read of a directory by a worker: `made` collects the child
    // jobs it queues at its next visit, `reserved` is its descriptor for the
    // open. A read that meets a limit of the process fails the job (the
    // walk reads it again) and sets met_limit (word_runs.h).
    using Read =
        std::function<void(const ReadJobPtr& job, std::vector<ReadJobPtr>& made, DescriptorReservation reserved)>;

    // `pool`: the workers that run run(); a worker leaving is counted there.
    ReadWorkers(WorkQueue& queue, WorkerPool& pool, DescriptorBudget& descriptors, const DirectoryReader& reader,
                WordRuns& words, Read read);

    // One worker's loop, on its own thread, until the queue stops or the
    // worker leaves.
    void run();

private:
    // False when the worker met a limit of the process and leaves.
    bool work_on(const WorkQueue::Work& work, std::vector<ReadJobPtr>& made);

    WorkQueue& queue_;
    WorkerPool& pool_;
    DescriptorBudget& descriptors_;
    const DirectoryReader& reader_;
    WordRuns& words_;
    const Read read_;
};

}  // namespace tavrik
