// The read-ahead's unit of work: one directory of the tree (private to
// read_ahead.cpp and work_queue.cpp).
//
// A job's phases, and who may touch what:
//   pending    made and queued; nobody has touched it. Whoever wins the
//              claim (a worker, or the walk that needs it now) reads it.
//   reading    the claiming thread alone opens the directory, asks the
//              rules, and reads its entries.
//   computing  the entries are fixed; any thread claims runs of entries
//              (next_run) and computes their words, each word by one thread.
//              The thread that completes the last run makes the child jobs
//              and queues them.
//   ready      the slice is complete; from here on only the walk touches it.
//              A further slice of the same directory is a job of its own
//              (next_slice), the walk's to read.
//   failed     a worker's part threw (out of memory, anything) or met a
//              limit of the process (EMFILE, ENFILE, ENOMEM): the walk
//              reads the directory again on its own thread, where an error
//              surfaces as it would without workers.
#pragma once

#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "listing/directory_source.h"
#include "listing/open_directories.h"
#include "listing/read_ahead.h"
#include "runtime/dos_source.h"

namespace tavrik {

// A job's place in the tree: its entry's position among its parent's
// entries, below its parent's place; and whether the walk passed over its
// subtree. Every job points to its parent's scope, so cancelling one drops
// all below it. A few dozen bytes per level: the walk's order is told by
// comparing places (earlier_in_walk), not by a copy of the path.
//
// Once the walk holds a directory's last slice, the listing keeps only its
// place (for drop()), not the job.
struct ReadScope final : PendingDirectory {
    ReadScope(std::shared_ptr<ReadScope> up, std::uint64_t position) noexcept
        : parent(std::move(up)), ordinal(position), depth(parent ? parent->depth + 1 : 0) {}
    ~ReadScope() override;
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

    std::atomic<bool> cancelled{false};
    // On the walk's path (it walks below it): never cancelled from then on,
    // so a look up the chain stops here.
    std::atomic<bool> settled{false};
    std::shared_ptr<ReadScope> parent;  // set once; let go of only by the destructor
    const std::uint64_t ordinal;
    const unsigned depth;

    bool within_cancelled() const noexcept {
        for (const ReadScope* s = this; s != nullptr; s = s->parent.get()) {
            if (s->cancelled.load(std::memory_order_relaxed)) return true;
            if (s->settled.load(std::memory_order_relaxed)) return false;
        }
        return false;
    }
};

// Whether `a` comes before `b` in the walk's pre-order. Exact where the two
// meet within a few dozen levels; beyond that the deeper one goes first (it
// lies nearer the walk's frontier), which only orders the read-ahead's work.
bool earlier_in_walk(const ReadScope& a, const ReadScope& b) noexcept;

// Entries of a listing read ahead, counted in the budget until the walk
// takes the listing or the job goes.
struct BudgetCharge {
    BudgetCharge() = default;
    BudgetCharge(const BudgetCharge&) = delete;
    BudgetCharge& operator=(const BudgetCharge&) = delete;
    ~BudgetCharge() { settle(); }

    void settle() noexcept {
        if (budget != nullptr) budget->fetch_sub(entries, std::memory_order_relaxed);
        budget = nullptr;
        entries = 0;
    }

    std::atomic<std::size_t>* budget = nullptr;
    std::size_t entries = 0;
};

struct ReadJob;
using ReadJobPtr = std::shared_ptr<ReadJob>;

struct ReadJob final : PendingDirectory {
    enum Phase : int { kPending, kReading, kComputing, kReady, kFailed };

    // The root, opened by its path.
    explicit ReadJob(std::string path) : name(std::move(path)), scope(std::make_shared<ReadScope>(nullptr, 0)) {}

    // The directory of entry `index` of `parent`'s slice in hand.
    ReadJob(ReadJob& parent, std::size_t index)
        : name(parent.records[index].entry.name),
          scope(std::make_shared<ReadScope>(parent.scope, parent.slice_base + index)),
          parent_handle(parent.handle),
          parent_device(parent.id.device),
          parent_remote(parent.remote),
          parent_inode_in_dot(parent.inode_in_dot),
          parent_dos_source(parent.dos_source),
          via_link(parent.records[index].link),
          identity_in_dot(parent.inode_in_dot && parent.records[index].entry.type == DT_DIR) {}

    // The next slice of `previous`'s directory, read on from its handle.
    enum NextSlice { kNextSlice };
    ReadJob(ReadJob& previous, NextSlice)
        : name(previous.name),
          scope(previous.scope),
          parent_device(previous.parent_device),
          parent_remote(previous.parent_remote),
          parent_inode_in_dot(previous.parent_inode_in_dot),
          parent_dos_source(previous.parent_dos_source),
          via_link(previous.via_link),
          identity_in_dot(previous.identity_in_dot),
          outcome(previous.outcome),
          id(previous.id),
          dos_source(previous.dos_source),
          remote(previous.remote),
          inode_in_dot(previous.inode_in_dot),
          handle(previous.handle),
          more(previous.more),
          slice_base(previous.slice_base) {}

    // Takes apart, one after another, the jobs below that nothing else
    // holds: a chain read ahead may be as deep as the tree.
    ~ReadJob() override;

    bool claim(int from) noexcept { return phase.compare_exchange_strong(from, kReading, std::memory_order_acquire); }

    void settle(int to) noexcept {
        phase.store(to, std::memory_order_release);
        phase.notify_all();
    }

    bool is_root() const noexcept { return scope->parent == nullptr; }
    unsigned depth() const noexcept { return scope->depth; }

    // Made with the job.
    const std::string name;  // the entry's name in its parent; the root's path
    const std::shared_ptr<ReadScope> scope;
    std::shared_ptr<DirectoryHandle> parent_handle;  // held until the job is ready
    const dev_t parent_device = 0;
    const bool parent_remote = false;
    const bool parent_inode_in_dot = false;
    const DosSource parent_dos_source = DosSource::kNone;
    const bool via_link = false;
    // Its parent lists it as a directory (no link) on a file system whose
    // "." tells a directory's inode: opened by open_below_on_device().
    const bool identity_in_dot = false;

    // The listing, written by the reading thread (the records' words by
    // whoever computes their runs).
    DirectoryListing::Outcome outcome = DirectoryListing::Outcome::kUnreadable;
    int error = 0;
    int cut_short = 0;
    DirectoryId id;
    DosSource dos_source = DosSource::kNone;
    bool remote = false;                      // its file system may be remote (file_system_kind.h)
    bool inode_in_dot = false;                // its file system lists a directory's inode in "."
    std::shared_ptr<DirectoryHandle> handle;  // the directory itself, while its words, children or slices need it
    std::vector<EntryRecord> records;         // the slice in hand
    std::vector<EntryDetails> details;        // in step with records, when the plan asks for them
    bool more = false;                        // entries are left to read after this slice
    std::uint64_t slice_base = 0;             // entries of the directory before this slice

    std::atomic<int> phase{kPending};
    // The number of entries, fixed before computing starts: threads holding
    // the job look at it while the walk may be taking the records.
    std::atomic<std::size_t> count{0};
    std::size_t run = 16;                  // entries per run, fixed before computing starts
    std::atomic<std::size_t> next_run{0};  // the first entry of the next run to take
    std::atomic<std::size_t> done{0};      // words computed (or given up)
    std::atomic<bool> failed{false};       // some run threw
    BudgetCharge charge;                   // set by a worker's read, settled by the walk
    // The walk's thread: the directory's next slice, read while the walk
    // takes this one, its words shared out to the workers meanwhile.
    std::shared_ptr<ReadJob> ahead;

    ReadJobPtr next_dead;  // links the jobs the destructor takes apart
};

inline ReadJob& job_of(const PendingDirectoryPtr& directory) noexcept { return static_cast<ReadJob&>(*directory); }

// The place of a listing's directory, whether the listing holds its job or
// (after the last slice) its place alone.
inline ReadScope& scope_of(PendingDirectory& directory) noexcept {
    if (auto* const job = dynamic_cast<ReadJob*>(&directory)) return *job->scope;
    return static_cast<ReadScope&>(directory);
}

}  // namespace tavrik
