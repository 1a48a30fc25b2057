#include "runtime/thread_directory.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tavrik {
namespace {

struct ThreadState {
    bool own = false;
    std::uint64_t at = 0;  // serial of the directory entered; 0: none
};

thread_local ThreadState state;

}  // namespace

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

void entry_lookup_path(int fd, std::uint64_t serial, const std::string& name, bool by_descriptor, bool proc,
                       const std::string& directory, std::string& out) {
    if (!by_descriptor && ThreadDirectory::enter(fd, serial)) {
        out.assign(name);
    } else if (proc) {
        proc_lookup_path(fd, name, out);
    } else {
        out.assign(directory).append("/").append(name);
    }
}

void proc_lookup_path(int fd, const std::string& name, std::string& out) {
    char number[16];
    const auto end = std::to_chars(number, number + sizeof number, fd).ptr;
    out.assign("/proc/self/fd/").append(number, end).append("/").append(name);
}

}  // namespace tavrik
