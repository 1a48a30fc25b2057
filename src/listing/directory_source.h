// What the walk pulls its directories from: a source that reads them (on a
// local disk the read-ahead, read_ahead.h), so that the walk itself knows
// nothing of how a directory is opened, read or looked up.
//
// What a source must guarantee:
//   - Threads. Every call below is made by the walk's thread alone. A
//     source may read ahead on threads (or processes) of its own; what it
//     hands over through these calls is complete and is the walk's from
//     then on.
//   - Order. root() first, then take() for the root and, in pre-order, for
//     each entry's child that the walk walks; the walk takes a child only
//     while its parent's listing is alive (taken and not yet released), so
//     a source may look the child up relative to the open parent.
//   - Rules. The walk decides its rules once (WalkRules, below) and hands
//     them to the source it walks, which reads nothing they leave out:
//     no name beginning with "." unless dot_names, no directory below the
//     depth limit, and no more than the entry budget ahead of the walk.
//   - Slices. take() gives the directory's outcome and its first slice of
//     entries; while `more` is set, next_slice() replaces `records` with the
//     next one. Entries come in the directory's own order; a slice may be
//     empty only where it is the last. A read that fails part-way sets
//     `cut_short` on the last slice.
//   - Children. Each record whose entry the walk is to walk below carries
//     `child`; a record without one is not descended into. The walk moves
//     the child out of the record when it takes it.
//   - Identity. `id` names a directory for "each directory is entered at
//     most once": two listings with the same id are the same directory. A
//     local source gives device and inode; a source without them gives
//     another identity that stays the same wherever the directory is met
//     (a share's number and the hash of the path below it, say).
//   - Details. When the walk asks for them (the lister's --fields: size,
//     times, owner), a source that can fill them gives `details` in step
//     with `records`, one for each, `known` set; a source that cannot
//     leaves `details` empty, and the walk then offers the fields that need
//     none alone (the caller refuses the others before the walk starts).
//     Without the request nothing is read or kept beside the records. A
//     share's source, say, may fill them from the folder listing it already
//     reads (sizes, times), and leave `known` false for what it lacks.
//   - Release. drop() says the walk will not walk below a listing (it was
//     entered before), so none of its subtree need be read; release() ends
//     a listing (after its last slice, or when the walk leaves early by an
//     exception) and gives its memory back. The source's destructor ends
//     every thread or process it started and closes all it holds.
//   - Stopping. A source that waits (for a server, say) watches the stop
//     flag meanwhile and throws WalkStopped when it is set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/directory_stream.h"
#include "runtime/entry_details.h"

namespace tavrik {

struct DirectoryId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const DirectoryId&) const = default;
};

// Ends a walk whose stop flag was set; what was made before stays made.
struct WalkStopped {};

// The rules that the walk decides once, from its options, and every source
// applies as it reads.
struct WalkRules {
    // Entries read ahead of the walk at most, beyond the listings it holds:
    // some 100 bytes each with its name, so about 10 MB.
    static constexpr std::size_t kEntriesAhead = 100'000;

    // Entries deeper than this are neither listed nor read (1: the root's
    // own entries only); 0: no limit.
    unsigned max_depth = 0;
    // Names beginning with "." are read like any other; otherwise they are
    // left out of every listing.
    bool dot_names = false;
    std::size_t entries_ahead = kEntriesAhead;
    // Set (by another thread, at any time) when the user stops the walk.
    const std::atomic<bool>* stop = nullptr;

    // Whether the entries of a directory at `depth` (the root's being 0)
    // have their own entries listed: those are at depth + 2.
    bool lists_below(unsigned depth) const noexcept { return max_depth == 0 || depth + 2 <= max_depth; }
    // Whether the entry `name` is left out of its listing.
    bool leaves_out(std::string_view name) const noexcept { return !dot_names && !name.empty() && name[0] == '.'; }
    // Throws WalkStopped once the stop flag is set.
    void check_stop() const {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw WalkStopped{};
    }
};

// A directory the walk may take: the root, or the one below an entry. What
// it holds is the source's own.
class PendingDirectory {
public:
    virtual ~PendingDirectory() = default;
};
using PendingDirectoryPtr = std::shared_ptr<PendingDirectory>;

// One entry of a listing.
struct EntryRecord {
    // (No unique address: the fields below may use its tail padding, which
    // keeps a record at 64 bytes; read-ahead memory is records.)
    [[no_unique_address]] DirectoryEntry entry;
    std::uint32_t word = 0;     // exact in the bits the walk's masks decide
    int error = 0;              // errno when the word could not be read: the entry gets no line
    bool link = false;          // a symbolic link (its word describes the target)
    PendingDirectoryPtr child;  // the directory to walk below it, or none
};
static_assert(sizeof(EntryRecord) <= 64);

// A directory as the walk sees it, one slice of entries at a time.
struct DirectoryListing {
    enum class Outcome : std::uint8_t {
        kEntered,     // its entries are read
        kUnreadable,  // could not be opened, or its first read failed: `error` tells why
        kNotEntered,  // the walk's rules leave it out
    };

    PendingDirectoryPtr directory;  // the one taken; the source's to keep while the listing lives
    Outcome outcome = Outcome::kUnreadable;
    int error = 0;
    DirectoryId id;
    std::vector<EntryRecord> records;   // the slice in hand
    std::vector<EntryDetails> details;  // in step with records when asked for (see Details); else empty
    bool more = false;                  // another slice follows
    int cut_short = 0;                  // errno of a read that failed part-way (on the last slice)
};

class DirectorySource {
public:
    virtual ~DirectorySource() = default;

    // The directory `path` (as the user gave it) to take first.
    virtual PendingDirectoryPtr root(const std::string& path) = 0;
    // The directory's outcome and first slice into `out` (which was
    // released or is new).
    virtual void take(PendingDirectoryPtr directory, DirectoryListing& out) = 0;
    // Replaces the records with the next slice; only while `more`.
    virtual void next_slice(DirectoryListing& listing) = 0;
    // The walk will not walk below `listing`: its subtree is not wanted.
    virtual void drop(DirectoryListing& listing) noexcept = 0;
    // Ends `listing`, leaving it empty.
    virtual void release(DirectoryListing& listing) noexcept = 0;
};

}  // namespace tavrik
