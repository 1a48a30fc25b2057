#include "listing/read_workers.h"

#include <string>
#include <utility>

#include "runtime/directory_stream.h"
#include "runtime/thread_directory.h"
#include "runtime/xattr_value.h"

namespace tavrik {

ReadWorkers::ReadWorkers(WorkQueue& queue, WorkerPool& pool, DescriptorBudget& descriptors,
                         const DirectoryReader& reader, WordRuns& words, Read read)
    : queue_(queue), pool_(pool), descriptors_(descriptors), reader_(reader), words_(words), read_(std::move(read)) {}

void ReadWorkers::run() {
    // Entries are looked up from the directory as the worker's own current
    // directory, one path component instead of the whole path.
    if (!ThreadDirectory::make_own() && !reader_.proc()) return;  // no way to an entry but a whole path: no worker
    std::string path;
    {
        const ScratchPath scratch(path);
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
    }
    DirectoryStream::free_spare_buffer();
    free_xattr_buffer();
}

bool ReadWorkers::work_on(const WorkQueue::Work& work, std::vector<ReadJobPtr>& made) {
    ReadJob& job = *work.job;
    met_limit = false;
    if (!work.to_read) {
        while (!queue_.stopping() && !met_limit && words_.compute_run(job, &made)) {
        }
        return !met_limit;
    }
    // A subtree the walk has passed over is not read; nobody takes it then.
    // Without a descriptor to spare the walk reads it itself.
    if (job.scope->within_cancelled()) return true;
    DescriptorReservation reserved = DescriptorReservation::for_worker(descriptors_);
    if (!reserved.held() || !job.claim(ReadJob::kPending)) return true;
    try {
        read_(work.job, made, std::move(reserved));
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
