// Short lookups of a directory's entries by the calls that take a path and
// no descriptor (getxattr): from a current directory of the calling
// thread's own, or through the descriptor's name under /proc/self/fd.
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

// Whether /proc/self/fd names this process's descriptors (proc mounted, in
// this root); asked once per walk.
bool proc_names_descriptors() noexcept;

// Sets `out` to a path naming the entry `name` of the open directory `fd`
// (`serial` as above) with the fewest lookups that answer as `directory` +
// "/" + `name` would: the name alone from the thread's own current
// directory, else /proc/self/fd/FD/name where `proc` (see above), else the
// whole path.
void entry_lookup_path(int fd, std::uint64_t serial, bool proc, const std::string& directory,
                       const std::string& name, std::string& out);

}  // namespace tavrik
