// A helper process of ours: a program installed beside the programs,
// started with a socket to it and ended with the walk that needs it.
//
// Started by fork and exec: between them the child makes only
// async-signal-safe calls, so it is sound from a process with threads (the
// window walks on a thread of its own). The child
//   - gets SIGKILL when the thread that started it ends (PR_SET_PDEATHSIG:
//     its parent's death, a crash or SIGKILL included, ends it at once);
//   - has its end of the socket as descriptor 3, /dev/null as 0, 1 and 2
//     (its output is never mixed into ours), no other descriptor of ours,
//     and no signal blocked;
//   - gets nothing secret through its command line or its environment:
//     what it must know comes over the socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavrik {

// Where the helper program `name` is looked for, in this order: the
// installed libexec folder relative to our own (bin/../libexec/tavrik), the
// build tree's, and the installed folder's absolute path.
std::vector<std::string> helper_program_places(const std::string& name);

// The first of those that is an executable file, or none.
std::optional<std::string> helper_program_path(const std::string& name);

class HelperProcess {
public:
    // Starts `program`; throws std::system_error when it cannot be (no
    // socket, no process: a missing program shows as a closed socket).
    explicit HelperProcess(const std::string& program);
    // Kills the process, if still running, and reaps it.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Our end of the socket (non-blocking, close-on-exec).
    int fd() const noexcept { return fd_; }
    pid_t pid() const noexcept { return pid_; }

    // SIGKILL without waiting: a pool kills all its helpers first and then
    // reaps them, so that they end at once rather than one by one.
    void kill() noexcept;

    // How the process ended (waitpid's status), waiting for it up to
    // `grace`; none while it still runs then. Asked once its socket has
    // closed: a process that closed it is ending, and is reaped here.
    std::optional<int> ended(std::chrono::milliseconds grace) noexcept;

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool reaped_ = false;
};

}  // namespace tavrik
