// Reading directories, and the attribute words of their entries, ahead of
// the walk on worker threads, as the walk's plan says (walk_plan.h).
//
// The contract:
//   - The walk asks for the root with root(); every other directory is the
//     child job of an entry record, made by the read-ahead for each entry
//     that the walk's rules descend into (ReadRules::descends).
//   - take() hands the walk a directory's listing, complete: the open
//     failure, or the entries in the system's order (names beginning with
//     "." left out unless ReadRules::reads_dot_names), each with its
//     attribute word or the error that kept it from being known, and its
//     child job. The walk's thread alone calls
//     take(), in pre-order; a directory nobody has read yet it reads
//     itself, one being read it waits for (helping with the words).
//   - Before a directory's entries are read, the walk's rules are asked
//     whether it is entered at all (ReadRules::enters); those answers
//     depend on the directory alone, so any thread may ask them. What
//     depends on the walk's order (a directory entered before) is the
//     walk's to decide when it takes the listing: drop() then tells the
//     read-ahead that the subtree is not wanted, and workers leave it.
//   - A listing releases itself (its memory goes back to the workers, who
//     allocated most of it) when it goes out of scope, also when a sink
//     throws; the read-ahead's destructor stops and joins every worker and
//     closes every descriptor it holds.
//
// Lines, their order and the errors are those of a walk on one thread: the
// workers only take the system calls out of the walk's way.
//
// Calls in flight. Every directory read and every run of words on a file
// system that may be remote (FUSE, NFS, SMB and the like, by its type,
// decided once per device) is timed (a clock read of the vDSO, no system
// call). A call that takes longer than cached metadata ever needs (50 us)
// waited for a round trip to a server or a daemon. Two such verdicts more
// than fast ones mark the walk's calls slow; from then on
//   - where the plan is adaptive, each slow verdict adds a worker while work
//     waits and none is idle, up to kMaxAdaptiveWorkers (64): the calls in
//     flight grow until the file system's latency is covered; on a local
//     disk the workers stay as planned (a call that took long there waited
//     for a processor, and more workers would only queue for them too);
//   - a directory's words are shared in runs of 4 instead of 16, and its
//     subdirectories (by the directory's own type) are read at once rather
//     than after its last word;
//   - the walk's own thread and the workers look entries up through the
//     directory's descriptor (/proc/self/fd/N/name): one lookup on the slow
//     file system, where a whole path costs one per component and a change
//     of directory a permission check.
// Cheap masks start without workers; the first slow reads start them, and
// the directories the walk read itself until then are queued for them.
//
// Memory: at most an entry budget of entries, and a budget of open
// directories, are read ahead beyond the listings on the walk's path, so it
// is bounded by depth and width, not by the size of the tree.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "listing/walk_plan.h"
#include "runtime/directory_stream.h"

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

struct ReadJob;
using ReadJobPtr = std::shared_ptr<ReadJob>;

// One entry of a listing.
struct EntryRecord {
    // (No unique address: the fields below may use its tail padding, which
    // keeps a record at 64 bytes; read-ahead memory is records.)
    [[no_unique_address]] DirectoryEntry entry;
    std::uint32_t word = 0;  // exact in the plan's wanted bits
    int error = 0;           // errno when the word could not be read: the entry is left out
    bool link = false;       // a symbolic link (its word describes the target)
    ReadJobPtr child;        // the directory to walk below it, or none
};
static_assert(sizeof(EntryRecord) <= 64);

// A directory just opened, before its entries are read.
struct OpenedDirectory {
    const std::string& path;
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
    // a directory to walk below.
    virtual bool descends(const EntryRecord& record, unsigned depth) const noexcept = 0;
    // Whether the opened directory's entries are read and walked.
    virtual bool enters(const OpenedDirectory& directory) const = 0;
    // Whether names beginning with "." are read like any other; when not,
    // they are left out of every listing.
    virtual bool reads_dot_names() const noexcept = 0;
};

class ReadAhead {
public:
    enum class Outcome : std::uint8_t {
        kEntered,     // its entries were read
        kUnreadable,  // could not be opened, or its first read failed: error() tells why
        kNotEntered,  // the rules leave it out
    };

    class Impl;

    // A directory as the walk sees it; move-only, releases itself.
    class Listing {
    public:
        Listing(Listing&& other) noexcept;
        Listing& operator=(Listing&&) = delete;
        ~Listing();

        const std::string& directory() const noexcept { return directory_; }
        Outcome outcome() const noexcept { return outcome_; }
        int error() const noexcept { return error_; }
        // errno of a read that failed part-way: the records end there.
        int cut_short() const noexcept { return cut_short_; }
        DirectoryId id() const noexcept { return id_; }
        const std::vector<EntryRecord>& records() const noexcept { return records_; }

    private:
        friend class ReadAhead;
        Listing() = default;

        Impl* owner_ = nullptr;
        ReadJobPtr job_;
        std::string directory_;
        Outcome outcome_ = Outcome::kUnreadable;
        int error_ = 0;
        int cut_short_ = 0;
        DirectoryId id_;
        std::vector<EntryRecord> records_;
    };

    ReadAhead(const WalkPlan& plan, const ReadRules& rules);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The job of the root `path`, to take first.
    ReadJobPtr root(const std::string& path);

    // The walk's thread only, in pre-order: the job's listing, complete.
    Listing take(const ReadJobPtr& job);

    // The walk does not walk below `listing`: its subtree is not read.
    void drop(const Listing& listing) noexcept;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavrik
