#include "listing/word_runs.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "listing/read_ahead.h"
#include "runtime/attribute_word.h"

namespace tavrik {
namespace {

// Runs of neighbouring entries (word_runs.h).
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

}  // namespace

bool process_limit(int err) noexcept { return err == EMFILE || err == ENFILE || err == ENOMEM; }

thread_local bool met_limit = false;

ScratchPath::ScratchPath(std::string& path) noexcept { scratch = &path; }
ScratchPath::~ScratchPath() { scratch = nullptr; }

WordRuns::WordRuns(const WalkPlan& plan, const ReadRules& rules, const DirectoryReader& reader, WorkQueue& queue,
                   WorkerGrowth& growth, UnqueuedReads& unqueued, const WorkerPool& pool) noexcept
    : plan_(plan),
      rules_(rules),
      reader_(reader),
      queue_(queue),
      growth_(growth),
      unqueued_(unqueued),
      pool_(pool),
      spin_(usable_processors() > plan.workers ? kSpinWithSpareProcessor : kSpinOtherwise) {}

void WordRuns::share(const ReadJobPtr& job, std::vector<ReadJobPtr>* made) {
    ReadJob& j = *job;
    const std::size_t count = j.records.size();
    const bool slow_calls = slow_for(j);
    if (slow_calls) queue_early_children(j);
    j.run = slow() ? kSlowRun : slow_calls ? kUntimedRun : kRun;
    j.count.store(count, std::memory_order_relaxed);
    j.next_run.store(0, std::memory_order_relaxed);
    j.done.store(0, std::memory_order_relaxed);
    j.phase.store(ReadJob::kComputing, std::memory_order_release);
    j.phase.notify_all();  // a walk asleep on the read may help with the words now
    queue_.add_runs(job, (count + j.run - 1) / j.run);
    if (made == nullptr) return;
    while (!queue_.stopping() && compute_run(j, made)) {
    }
}

void WordRuns::compute_alone(ReadJob& j, std::vector<ReadJobPtr>* made) {
    std::string path;
    const std::size_t count = j.records.size();
    for (std::size_t first = 0; first < count; first += kRun)
        compute_words(j, first, std::min(first + kRun, count), path);
    j.failed.store(false, std::memory_order_relaxed);
    finish(j, made, made == nullptr);
}

void WordRuns::settle(ReadJob& j) {
    wait_until_settled(j);
    if (j.phase.load(std::memory_order_acquire) == ReadJob::kReady) return;
    // A worker's part failed: once more, alone.
    for (EntryRecord& record : j.records) drop_child(record);
    compute_alone(j, nullptr);
}

void WordRuns::wait_until_settled(ReadJob& job) {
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

void WordRuns::compute_words(ReadJob& job, std::size_t first, std::size_t end, std::string& path) {
    // Only calls on a file system that may be remote count (note_calls):
    // elsewhere the clock is not read at all.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = job.remote ? Clock::now() : Clock::time_point{};
    if (plan_.calls_per_entry() == 0) {
        // Most words of a walk that reads nothing per entry come from the
        // directory's own types, without a call.
        for (std::size_t i = first; i < end; ++i) {
            if (!DirectoryReader::word_by_type(job.records[i])) reader_.compute_word(job, i, slow_for(job), path);
        }
    } else {
        for (std::size_t i = first; i < end; ++i) reader_.compute_word(job, i, slow_for(job), path);
    }
    if (job.remote) growth_.note_calls(Clock::now() - started, (end - first) * plan_.calls_per_entry(), true);
}

bool WordRuns::run_met_limit(const ReadJob& job, std::size_t first, std::size_t end) noexcept {
    for (std::size_t i = first; i < end; ++i) {
        if (process_limit(job.records[i].error)) return true;
    }
    return false;
}

bool WordRuns::compute_run(ReadJob& job, std::vector<ReadJobPtr>* made) {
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

void WordRuns::queue_early_children(ReadJob& job) {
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

bool WordRuns::descends(const EntryRecord& record, unsigned depth) const noexcept {
    // Only a directory is walked below: most entries need no asking.
    if (record.error == 0) return (record.word & faDirectory) != 0 && rules_.descends(record, depth);
    if (record.entry.type != DT_DIR) return false;
    EntryRecord by_type;
    by_type.word = faDirectory;
    return rules_.descends(by_type, depth);
}

void WordRuns::finish(ReadJob& job, std::vector<ReadJobPtr>* made, bool alone) {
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

}  // namespace tavrik
