// Running outside programs from tests: one-shot commands with their output,
// and servers started in their own session and stopped by their pid.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik::testing {

struct ProgramResult {
    int status = -1;  // exit status, 128 + signal, or -1 when it could not run
    std::string out;
    std::string err;
};

// The full path of `name` on PATH or in the system's sbin folders; "" when
// the machine has no such program.
std::string find_program(std::string_view name);

// Runs `argv` (argv[0] a path) with standard input from /dev/null, in `cwd`
// when given, and collects its output through files in `scratch_dir`. A
// program still running after `timeout` is killed.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& scratch_dir,
                          const std::string& cwd = "", std::chrono::seconds timeout = std::chrono::seconds(60));

// The lines of a program's output, each without its "\n" (a last line
// without one is left out, as a partial line).
std::vector<std::string> split_lines(const std::string& text);

// A TCP port on 127.0.0.1 that nobody listened on a moment ago.
int free_local_port();

// Whether something accepts connections on 127.0.0.1:`port`.
bool local_port_open(int port);

// A program started in a new session (so that signals it sends to its
// process group reach no one else) with its output in `log_path`. It is
// stopped by its pid when this object ends, and gets `death_signal` should
// the test process die first (SIGKILL for one that waits out SIGTERM, as
// unshare does for its child).
class Daemon {
public:
    Daemon(const std::vector<std::string>& argv, const std::string& log_path, int death_signal = SIGTERM);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    pid_t pid() const noexcept { return pid_; }
    // False once it has ended (then exit_status() tells how).
    bool running();
    int exit_status() const noexcept { return status_; }

    // Waits up to `timeout` for it to end by itself; true when it did.
    bool wait_for_exit(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL to it and its process group after a grace time.
    void stop();

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace tavrik::testing
