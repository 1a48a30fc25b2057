// Reading directories, and the attribute words of their entries, ahead of
// the walk on worker threads, as the walk's plan says (walk_plan.h). This
// unit holds a directory's job through its phases and hands the listings
// over; the words are shared out in runs in word_runs.h, the workers' loop
// is read_workers.h, and the walk's path of open directories is
// open_directories.h.
//
// The contract:
//   - The walk asks for the root with root(); every other directory is the
//     child job of an entry record, made by the read-ahead for each entry
//     that the walk's rules descend into (ReadRules::descends).
//   - take() hands the walk a directory's listing (directory_source.h): the
//     open failure, or the entries in the system's order (names beginning
//     with "." left out unless WalkRules::dot_names), a slice at a
//     time, each with its attribute word or the error that kept it from
//     being known, and its child job. The walk's
//     thread alone calls take(), in pre-order; a directory nobody has read
//     yet it reads itself, one being read it waits for (helping with the
//     words, word_runs.h). A worker reads a directory's first slice; the
//     walk reads the further slices of a large one itself, one ahead of
//     the slice it hands over, so that the workers compute the next
//     slice's words while the walk makes the lines of this one (one folder
//     of 1,000,000 files on 8 processors: 0.63 of the time it took when the
//     walk read each slice only once it needed it, 0.88 of bfs's; on 2
//     processors 0.93).
//   - Before a directory's entries are read, the walk's rules are asked
//     whether it is entered at all (ReadRules::enters); those answers
//     depend on the directory alone, so any thread may ask them. What
//     depends on the walk's order (a directory entered before) is the
//     walk's to decide when it takes the listing: drop() then tells the
//     read-ahead that the subtree is not wanted, and workers leave it.
//   - release() gives a listing's memory back to the workers, who allocated
//     most of it; the read-ahead's destructor stops and joins every worker
//     and closes every descriptor it holds.
//
// Lines, their order and the errors are those of a walk on one thread: the
// workers only take the system calls out of the walk's way.
//
// Calls in flight. Every directory read and every run of words on a file
// system that may be remote (FUSE, NFS, SMB and the like, by its type,
// decided once per device) is timed (a clock read of the vDSO, no system
// call). A call that takes longer than cached metadata ever needs (50 us)
// waited for a round trip to a server or a daemon. Two such verdicts more
// than fast ones mark the walk's calls slow; from then on, where the plan
// is adaptive, each slow verdict doubles the workers while work waits and
// none is idle, up to kMaxAdaptiveWorkers (64) (worker_growth.h): the calls
// in flight grow until the file system's latency is covered; on a local
// disk the workers stay as planned (a call that took long there waited for
// a processor, and more workers would only queue for them too).
// Where the calls are slow, or where the file system may be remote and its
// calls have not been timed yet (from its first directory on: the root's
// words would otherwise wait for a verdict that the root's own reads give;
// calls timed fast are a local disk's),
//   - a directory's words are shared in runs of 4 instead of 16 (of 1
//     until the calls have been timed: the first directories spread over
//     every thread, and the first verdict comes after one entry's calls)
//     (word_runs.h), and its subdirectories (by the directory's own type)
//     are read at once rather than after its last word;
//   - the walk's own thread and the workers look entries up through the
//     directory's descriptor (/proc/self/fd/N/name): one lookup on the slow
//     file system, where a whole path costs one per component and a change
//     of directory a permission check.
// Cheap masks start without workers; the first slow reads start them, and
// the directories the walk read itself until then are queued for them.
//
// Memory: at most an entry budget of entries, and a budget of open
// directories, are read ahead beyond the listings on the walk's path, and a
// listing holds one slice of its directory's entries (and, while more
// follow, the next one read ahead), so it is bounded by depth, not by the
// size of the tree or the width of a directory.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "listing/directory_source.h"
#include "listing/walk_plan.h"

namespace tavrik {

// A directory just opened, before its entries are read.
struct OpenedDirectory {
    int fd;
    DirectoryId id;
    dev_t parent_device;  // of the directory that holds it
    bool root;            // the walk's root (no parent)
    bool via_link;        // named by a symbolic link in its parent
};

// The walk's rules that do not depend on its order; called on any thread.
class ReadRules {
public:
    virtual ~ReadRules() = default;
    // Whether the entry (of a directory at `depth`, the root's being 0) is
    // a directory to walk below; never so for a word without faDirectory
    // (the read-ahead does not ask then).
    virtual bool descends(const EntryRecord& record, unsigned depth) const noexcept = 0;
    // Whether the opened directory's entries are read and walked.
    virtual bool enters(const OpenedDirectory& directory) const = 0;
};

class ReadAhead final : public DirectorySource {
public:
    class Impl;

    // `walk_path` is the walk's own path of the directory it takes: named
    // only where the system offers no other way to an entry (no /proc, and
    // no current directory of the thread's own).
    // `walk_rules`: what every source applies (directory_source.h).
    ReadAhead(const WalkPlan& plan, const ReadRules& rules, const WalkRules& walk_rules, const std::string& walk_path);
    ~ReadAhead() override;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    PendingDirectoryPtr root(const std::string& path) override;
    void take(PendingDirectoryPtr directory, DirectoryListing& out) override;
    void next_slice(DirectoryListing& listing) override;
    void drop(DirectoryListing& listing) noexcept override;
    void release(DirectoryListing& listing) noexcept override;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrik
