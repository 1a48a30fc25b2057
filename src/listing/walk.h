// The directory walk: depth-first pre-order, one line per matching entry.
//
// One level for directory D: the entries of D in the system's order; a name
// beginning with "." is passed over with its whole subtree (unless
// dot_names: then it is an entry like any other); every other entry
// is tested against the masks and, when it matches, formatted with (D, name)
// and handed to the sink; an entry with the Directory bit is then walked as
// D + "/" + name, whether it matched or not. The root itself is never listed.
//
// Links and repeats: every directory is listed under its real path wherever
// it can be. A link to a directory gets its line like any entry, and is
// entered only when its target is a directory the walk would not reach
// without links: its real path is neither the root's nor below it through
// names that the walk does not pass over. So a
// tree's own links never show its files twice, while a link out of the
// tree is walked. And each directory is entered at most once per walk: one
// met again (same device and inode: a second link out to the same place, a
// bind mount, a loop) still gets its line, but not its subtree.
//
// Failures are never taken for "nothing there": a directory that cannot be
// opened, or whose first read fails, contributes nothing; a read that fails
// part-way ends that directory there; an entry whose status or DOS
// attributes cannot be read (an error other than "no such value") is left
// out, as its match cannot be decided, though a directory so left out is
// still walked (the directory read says it is one). Each is told to
// on_read_failure. Limits of the process (descriptors, memory, threads)
// are the read-ahead's to respect: the lines are those of a walk on one
// thread, or the walk ends with std::bad_alloc.
//
// No limit of its own on depth or width: the walk keeps an explicit stack
// of listings, a few dozen bytes per level, and a directory's entries come
// a slice at a time.
//
// Exceptions (a format error at the first matching entry, the sink's I/O
// errors) leave the walk at once; every directory opened by it is closed and
// every thread it started has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "listing/directory_source.h"
#include "listing/listing_defaults.h"

namespace tavrik {

class EntryLineMaker;
class EntrySelection;
class LineSink;

// Counters that another thread may read while a walk runs (progress); the
// walking thread is their only writer.
struct WalkCounters {
    std::atomic<std::uint64_t> entries{0};      // entries visited (dot names passed over excluded)
    std::atomic<std::uint64_t> lines{0};        // lines handed to the sink
    std::atomic<std::uint64_t> directories{0};  // directories entered (the root included)
    std::atomic<std::uint64_t> unreadable{0};   // directories that could not be listed
};

// A directory or entry the walk could not read.
struct ReadFailure {
    enum class Kind : std::uint8_t {
        kDirectory,  // could not be listed at all (open or first read failed)
        kCutShort,   // a read failed part-way: the entries before it were walked
        kEntry,      // its status or DOS attributes could not be read: left out
    };
    Kind kind;
    std::string path;  // the directory, or the entry's directory + "/" + name
    int error;         // errno
};

struct WalkOptions {
    AttrMasks masks;
    std::string format = kDefaultFormat;
    // Threads in all: 0 picks from the masks and the processors, 1 means
    // none besides the walking thread (walk_plan.h).
    unsigned threads = 0;
    WalkCounters* counters = nullptr;
    // Links to directories are entered by the rule above; false: none is.
    bool follow_links = true;
    // A directory on another device than its parent gets its line and is
    // not entered.
    bool one_file_system = false;
    // Entries deeper than this are neither listed nor read (1: the root's
    // own entries only); 0: no limit (WalkRules).
    unsigned max_depth = 0;
    // Names beginning with "." (never "." and "..") are listed and walked;
    // their word has Hidden, as it always has for such a name.
    bool dot_names = false;
    // Told of each failure, on the walking thread, in walk order; the walk
    // then goes on. Not told of a directory passed over as already walked.
    // May throw, which ends the walk like a sink error.
    std::function<void(const ReadFailure& failure)> on_read_failure;
    // Read once per entry: when set, the walk ends by throwing WalkStopped
    // (the user stopped it); another thread may set it at any time.
    const std::atomic<bool>* stop = nullptr;
    // Makes the source the walk reads `root`'s directories from
    // (directory_source.h), which applies the walk's `rules` (made from
    // these options); unset: the local read-ahead (read_ahead.h). A share's
    // source reads its own meaning into `threads` (smb/share_source.h).
    std::function<std::unique_ptr<DirectorySource>(const std::string& root, const WalkRules& rules,
                                                   const WalkOptions& options)>
        source;
    // Makes each line in place of `format` (entry_line.h); none: the
    // format's two arguments, and nothing kept beside the records.
    EntryLineMaker* line_maker = nullptr;
    // Which entries are listed and which directories entered; none: all.
    const EntrySelection* selection = nullptr;
    // Each directory's entries in byte order of their names: all its slices
    // are taken before its first entry is visited.
    bool sort_by_name = false;
};

// Walks the tree below `root` into `sink`.
void walk_tree(const std::string& root, const WalkOptions& options, LineSink& sink);

}  // namespace tavrik
