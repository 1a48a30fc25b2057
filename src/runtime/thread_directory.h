// Short lookups of a directory's entries by the calls that take a path and
// no descriptor (getxattr): from a current directory of the calling
// thread's own.
//
// The process's current directory is shared state (the window's directory
// list keeps it), so a thread first gives itself its own (unshare of
// CLONE_FS); only threads that the walk starts itself do that.
#pragma once

#include <cstdint>
#include <string>

namespace tavrik {

class ThreadDirectory {
public:
    // Gives the calling thread a current directory of its own; false where
    // the system refuses. Once per thread, before any enter().
    static bool make_own() noexcept;

    // Makes the open directory `fd` the calling thread's own current
    // directory, unless it is there already; `serial` names the directory
    // (descriptor numbers are reused). False when the thread has none of
    // its own or the change fails.
    static bool enter(int fd, std::uint64_t serial) noexcept;
};

// Sets `out` to a path naming the entry `name` of the open directory `fd`
// (`serial` as above) that answers as `directory` + "/" + `name` would:
// /proc/self/fd/FD/name when `by_descriptor`, else the name alone from the
// thread's own current directory, else the whole path. (The /proc form
// costs one lookup on the entry's file system, where a whole path costs one
// per component and a change of directory a permission check, each a round
// trip where the file system is remote; but on a local disk it costs more
// than either: proc makes up its entries on every lookup.)
void entry_lookup_path(int fd, std::uint64_t serial, const std::string& directory, const std::string& name,
                       bool by_descriptor, std::string& out);

// Sets `out` to /proc/self/fd/FD/name: for a whole path that the system
// refuses (longer than it takes, or through more links than it follows).
void proc_lookup_path(int fd, const std::string& name, std::string& out);
// Whether errno `err` of a lookup by whole path says only that the path is
// too long or has too many links for one call.
bool whole_path_refused(int err) noexcept;

}  // namespace tavrik
