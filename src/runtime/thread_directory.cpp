#include "runtime/thread_directory.h"

#include <sched.h>
#include <unistd.h>

#include <charconv>

namespace tavrik {
namespace {

struct ThreadState {
    bool own = false;
    std::uint64_t at = 0;  // serial of the directory entered; 0: none
};

thread_local ThreadState state;

}  // namespace

// /proc/self/fd names an open directory by its descriptor, a jump to the
// directory itself rather than a walk along its path.
bool proc_names_descriptors() noexcept { return ::access("/proc/self/fd", X_OK) == 0; }

bool ThreadDirectory::make_own() noexcept {
    if (!state.own) state.own = ::unshare(CLONE_FS) == 0;
    return state.own;
}

bool ThreadDirectory::enter(int fd, std::uint64_t serial) noexcept {
    if (!state.own) return false;
    if (state.at == serial) return true;
    state.at = 0;
    if (::fchdir(fd) != 0) return false;
    state.at = serial;
    return true;
}

void entry_lookup_path(int fd, std::uint64_t serial, bool proc, const std::string& directory,
                       const std::string& name, std::string& out) {
    if (ThreadDirectory::enter(fd, serial)) {
        out.assign(name);
    } else if (proc) {
        char number[16];
        const auto end = std::to_chars(number, number + sizeof number, fd).ptr;
        out.assign("/proc/self/fd/").append(number, end).append("/").append(name);
    } else {
        out.assign(directory).append("/").append(name);
    }
}

}  // namespace tavrik
