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
    // its own (or has lent it back) or the change fails.
    static bool enter(int fd, std::uint64_t serial) noexcept;

    // For a thread the walk does not own (the walk's own thread may be any
    // thread of the process): while this lives, the thread has a current
    // directory of its own for the walk's lookups; at its end the thread
    // is back in the directory it was in, so that relative paths it names
    // later resolve as before. It holds a descriptor of that directory
    // meanwhile; without one (or where the system refuses) nothing changes.
    class Borrowed {
    public:
        Borrowed() noexcept;
        ~Borrowed();
        Borrowed(const Borrowed&) = delete;
        Borrowed& operator=(const Borrowed&) = delete;
        bool held() const noexcept { return saved_ >= 0; }

    private:
        int saved_ = -1;  // the directory to go back to
    };
};

// Sets `out` to a path naming the entry `name` of the open directory `fd`
// (`serial` as above), looked up from that open directory and not again
// from the root, so that a rename above it changes nothing: the name alone
// from the thread's own current directory, unless `by_descriptor`, else
// /proc/self/fd/FD/name where `proc` says it names descriptors. (The /proc
// form costs one lookup on the entry's file system, where a change of
// directory costs a permission check too, each a round trip where the file
// system is remote; but on a local disk it costs more than a name from the
// current directory: proc makes up its entries on every lookup.) Where
// neither way is open, `directory` + "/" + `name`.
void entry_lookup_path(int fd, std::uint64_t serial, const std::string& name, bool by_descriptor, bool proc,
                       const std::string& directory, std::string& out);

// Sets `out` to /proc/self/fd/FD/name.
void proc_lookup_path(int fd, const std::string& name, std::string& out);

}  // namespace tavrik
