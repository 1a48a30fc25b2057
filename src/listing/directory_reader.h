// The read-ahead's system calls for one directory (private to the
// read-ahead): opening it, reading a slice of its entries, and each entry's
// attribute word. No threads: whoever holds the job calls these.
//
// Every lookup is made from the open directory that holds the entry: a
// directory is opened from its parent's descriptor (the root alone by its
// path), its entries' status from its own, and their DOS attributes (read
// by calls that take a path and no descriptor) through the thread's own
// current directory or /proc/self/fd/N/name; a whole path only where the
// system offers neither (no /proc, and a thread without a current
// directory of its own), and then the walk's own path of the directory.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

#include "listing/descriptor_budget.h"
#include "listing/read_ahead.h"
#include "listing/read_job.h"
#include "listing/walk_plan.h"
#include "runtime/attribute_word.h"
#include "runtime/dos_source.h"
#include "runtime/file_system_kind.h"

namespace tavrik {

class DirectoryReader {
public:
    // Entries handed over at a time: a slice ends at the first read of the
    // system's after this many, so that one huge directory costs memory for
    // a slice (some 300 KB of records and names), not for its width.
    static constexpr std::size_t kSliceEntries = 4096;
    // The error of a first slice whose parent's descriptor the walk gave
    // back (open_directories.h): only a worker's read meets it, the walk's opens
    // the parent again first. No open from a descriptor held gives it.
    static constexpr int kParentGivenBack = EBADF;

    // `walk_path`: see read_ahead.h.
    DirectoryReader(const WalkPlan& plan, const ReadRules& rules, const WalkRules& walk_rules,
                    const std::string& walk_path);

    // The job's next slice into its records: for the first, the directory
    // is opened (its descriptor's reservation `reserved` kept by the job's
    // handle, or given back), its identity and file system noted and the
    // rules asked; a further one reads on from the handle. Sets outcome,
    // error, cut_short and more. False when there is nothing more to do
    // (unreadable, not entered, or no entry in the slice).
    bool read_slice(ReadJob& job, DescriptorReservation reserved = {});

    // The word of entry `index` of the job's slice, into its record. `slow`:
    // the walk's calls are slow, and lookups go through /proc where they
    // can. `path` is the caller's scratch.
    void compute_word(ReadJob& job, std::size_t index, bool slow, std::string& path) const;
    // Where the plan makes no call per entry: sets the record's word from
    // the directory's type and its name where they tell it (word_of_type);
    // false where a call is needed all the same (a link, DT_UNKNOWN).
    static bool word_by_type(EntryRecord& record) noexcept {
        const std::uint32_t word = word_of_type(record.entry.type, record.entry.name);
        if (word == 0) return false;
        record.word = word;
        record.error = 0;
        record.link = false;
        return true;
    }

    // /proc/self/fd names our descriptors (not so in a chroot without proc).
    bool proc() const noexcept { return proc_; }

private:
    const WalkPlan plan_;
    const ReadRules& rules_;
    const WalkRules walk_rules_;
    const std::string& walk_path_;
    const bool proc_;
    DosSourceCache dos_sources_;
};

}  // namespace tavrik
