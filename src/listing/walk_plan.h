// The plan of a walk: which system calls each entry costs, and how many
// worker threads read ahead of the walk. Made once per walk from the masks
// and the threads asked for; the read-ahead follows it.
//
// Calls per entry. The directory itself tells each entry's name and type,
// which decides Directory and Archive for everything but links (and file
// systems that report no types). On top of that an entry costs
//   - a status (fstatat) when ReadOnly is decided (the write bits), and for
//     links and entries of unknown type (directory or not, always needed);
//   - one extended-attribute read (its DOS attributes) when ReadOnly,
//     Hidden, System or Archive is decided (wants_dos_attributes).
// The default masks (??--??) decide System and Volume: one attribute read.
// Cheap masks (every bit but Directory grayed) cost nothing per entry.
//
// Workers. With calls per entry, workers take those calls (and the
// directory reads) out of the walk's way; to start with, one per processor
// this process may run on (none on one processor, where they would only take
// turns with the walk), at most kMaxWorkers. Without calls per entry the
// walk's own thread reading each directory is fastest on a local disk, so
// none to start with.
//
// Calls in flight follow the file system. On a local disk a call costs a
// few microseconds of processor time, and more workers than processors only
// queue for them. Where every call is a round trip (a share, FUSE) a call
// waits far longer than it computes, and the walk's speed is the number of
// calls in flight. So with `adaptive` the read-ahead measures its calls on
// file systems that may be remote (read_ahead.h) and, while they are slow
// and work waits for a worker, adds workers up to kMaxAdaptiveWorkers, also
// for cheap masks (then directories are read ahead although no entry costs
// a call).
//
// Threads asked for by hand (`threads` > 0) are taken as they are:
// threads - 1 workers (at most kMaxAdaptiveWorkers), whatever the masks and
// the file system.
#pragma once

#include <cstdint>

#include "listing/attr_filter.h"
#include "listing/entry_fields.h"
#include "runtime/entry_details.h"

namespace tavrik {

struct WalkPlan {
    std::uint32_t wanted = 0;               // bits the words must have exact (Directory always)
    bool status_per_entry = false;          // fstatat for every entry
    bool dos_attributes_per_entry = false;  // one getxattr for every entry
    unsigned workers = 0;                   // threads besides the walk's own, to start with
    bool adaptive = false;                  // more workers while calls are slow (see above)
    // EntryDetails for every entry (a statx; a readlinkat for links when
    // their text is wanted), only when the lister's fields ask for them.
    bool details_per_entry = false;
    DetailsWanted details;
    // Each slice's entries in byte order of their names (--sort=name), so
    // that directories are read ahead in the order the walk takes them.
    bool sort_by_name = false;

    // System calls each entry costs on top of its directory's read.
    unsigned calls_per_entry() const noexcept {
        return (status_per_entry ? 1u : 0u) + (dos_attributes_per_entry ? 1u : 0u) + (details_per_entry ? 1u : 0u);
    }
};

// Beyond this many workers the kernel's metadata calls on a local disk stop
// getting faster.
inline constexpr unsigned kMaxWorkers = 8;
// Workers at most on a slow file system, and by hand: a worker waits
// through each of its calls, so this bounds the calls in flight (and the
// threads a walk may start).
inline constexpr unsigned kMaxAdaptiveWorkers = 64;

// The plan for `masks`, with `threads` threads in all (0: chosen as above),
// and what the fields of the lines need read per entry (none by default).
WalkPlan plan_walk(const AttrMasks& masks, unsigned threads, const FieldNeeds& needs = {}) noexcept;

// The processors this process may run on (at least 1).
unsigned usable_processors() noexcept;

}  // namespace tavrik
