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
#include <memory>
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
    // Starts `program`, with `argument` as its one argument if given;
    // throws std::system_error when it cannot be (no socket, no process: a
    // missing program shows as a closed socket).
    explicit HelperProcess(const std::string& program, const char* argument = nullptr);
    // A helper that another process of ours started (helper_spawner.h), on
    // our end `fd` of its socket: not our child, so neither killed nor
    // reaped here; it ends when its socket closes, or with its starter.
    explicit HelperProcess(int fd) noexcept;
    // Kills the process, if still running and ours, and reaps it.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Our end of the socket (non-blocking, close-on-exec).
    int fd() const noexcept { return fd_; }
    // -1 for one that is not our child.
    pid_t pid() const noexcept { return pid_; }

    // SIGKILL without waiting: a pool kills all its helpers first and then
    // reaps them, so that they end at once rather than one by one.
    void kill() noexcept;

    // How the process ended (waitpid's status), waiting for it up to
    // `grace`; none while it still runs then, or for one that is not our
    // child. Asked once its socket has closed: a process that closed it is
    // ending, and is reaped here.
    std::optional<int> ended(std::chrono::milliseconds grace) noexcept;

private:
    friend void end_helpers(std::vector<std::unique_ptr<HelperProcess>> helpers) noexcept;

    pid_t pid_ = -1;
    int fd_ = -1;
};

// Ends `helpers` at once: each of ours is killed, and all are reaped on a thread of
// their own, so that the caller does not wait while they end (a helper with
// the client library loaded takes a millisecond or more to go, dozens take
// tens on a few processors). A process that exits meanwhile leaves them to
// whoever inherits them. Where no thread can be started, they are reaped
// here.
void end_helpers(std::vector<std::unique_ptr<HelperProcess>> helpers) noexcept;

}  // namespace tavrik
