#include "runtime/thread_directory.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tavrik {
namespace {

struct ThreadState {
    bool own = false;      // the thread's current directory is its own (unshared)
    bool usable = false;   // and enter() may change it
    std::uint64_t at = 0;  // serial of the directory entered; 0: none
};

thread_local ThreadState state;

}  // namespace

bool ThreadDirectory::make_own() noexcept {
    if (!state.own) state.own = ::unshare(CLONE_FS) == 0;
    state.usable = state.own;
    return state.own;
}

bool ThreadDirectory::enter(int fd, std::uint64_t serial) noexcept {
    if (!state.usable) return false;
    if (state.at == serial) return true;
    state.at = 0;
    if (::fchdir(fd) != 0) return false;
    state.at = serial;
    return true;
}

ThreadDirectory::Borrowed::Borrowed() noexcept {
    if (state.usable) return;  // the thread's own already (a worker's)
    saved_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (saved_ < 0) return;
    if (!state.own) state.own = ::unshare(CLONE_FS) == 0;
    if (!state.own) {
        ::close(saved_);
        saved_ = -1;
        return;
    }
    state.usable = true;
    state.at = 0;
}

ThreadDirectory::Borrowed::~Borrowed() {
    if (saved_ < 0) return;
    state.usable = false;
    state.at = 0;
    // Should it fail, the thread stays where it is, as a change of directory
    // by any thread would leave it. (A cast to void does not quiet the
    // fortified headers' unused-result warning; a test does.)
    if (::fchdir(saved_) != 0) {
    }
    ::close(saved_);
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
