// What a listing may say of an entry beyond its name and attribute word:
// its status (size, times, owner, mode) and a link's text. Read only when
// asked for (the lister's --fields), one status call per entry.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/attribute_word.h"

namespace tavrik {

struct Timestamp {
    std::int64_t seconds = 0;       // since 1970, UTC; negative before
    std::uint32_t nanoseconds = 0;  // 0 to 999,999,999, after `seconds`
};

struct EntryDetails {
    bool known = false;  // filled by its source; a source that cannot leaves it false
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint32_t mode = 0;  // type and permission bits, as st_mode
    Timestamp mtime, atime, ctime, btime;
    bool has_btime = false;  // the file system keeps a birth time
    std::string target;      // a link's text, when asked for
};

struct DetailsWanted {
    bool birth = false;   // the birth time too
    bool target = false;  // a link's text
};

// The details of entry `name` of the open directory `dir_fd`, after the link
// rule: a link is described by its target, or by itself where the target is
// not there. `link`: the entry is a symbolic link (its text is read when
// wanted). Returns 0 or the errno of a status that could not be read (the
// entry gone, an I/O error).
int read_entry_details(int dir_fd, const char* name, bool link, DetailsWanted wanted, EntryDetails& out);

}  // namespace tavrik
