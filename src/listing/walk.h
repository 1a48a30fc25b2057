// The directory walk: depth-first pre-order, one line per matching entry.
//
// One level for directory D: the entries of D in the system's order; a name
// beginning with "." is passed over with its whole subtree; every other entry
// is tested against the masks and, when it matches, formatted with (D, name)
// and handed to the sink; an entry with the Directory bit is then walked as
// D + "/" + name, whether it matched or not. The root itself is never listed.
// A directory that cannot be read contributes nothing. Each directory is
// entered at most once per walk: one met again (same device and inode),
// through a link, a bind mount or a loop back to an ancestor, still gets its
// line, but its subtree is not walked again.
//
// Exceptions (a format error at the first matching entry, the sink's I/O
// errors) leave the walk at once; every directory opened by it is closed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "listing/listing_defaults.h"

namespace tavrik {

class LineSink;
class TextFile;

// Counters that another thread may read while a walk runs (progress); the
// walking thread is their only writer.
struct WalkCounters {
    std::atomic<std::uint64_t> entries{0};  // entries visited (dot names excluded)
    std::atomic<std::uint64_t> lines{0};    // lines handed to the sink
};

struct WalkOptions {
    AttrMasks masks;
    std::string format = kDefaultFormat;
    // Threads that read metadata ahead of the walk: 0 picks from the number
    // of processors, 1 means none besides the walking thread.
    unsigned threads = 0;
    WalkCounters* counters = nullptr;
    // Told of each directory that could not be listed (the root included),
    // with its errno, on the walking thread, in walk order; the walk then
    // goes on. Not told of a directory passed over as already walked. May
    // throw, which ends the walk like a sink error.
    std::function<void(const std::string& directory, int error)> on_unreadable;
    // Read once per entry: when set, the walk ends by throwing WalkStopped
    // (the user stopped it); another thread may set it at any time.
    const std::atomic<bool>* stop = nullptr;
};

// Ends a walk whose stop flag was set; what was made before stays made.
struct WalkStopped {};

// Walks the tree below `root` into `sink`. Each line is stored in `last_line`
// the moment it is made; after the walk it holds the last line made, or its
// earlier value when nothing matched.
void walk_tree(const std::string& root, const WalkOptions& options, LineSink& sink,
               std::string& last_line);

}  // namespace tavrik
