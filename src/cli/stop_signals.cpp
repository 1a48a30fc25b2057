#include "cli/stop_signals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tavrik::cli {
namespace {

// Only lock-free atomics may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};
int g_wake_fd = -1;  // an eventfd, set before the handler is installed

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void on_stop_signal(int signal_number) {
    const int saved_errno = errno;
    int none = 0;
    g_signal.compare_exchange_strong(none, signal_number);
    g_stop.store(true);
    if (g_wake_fd >= 0) {
        const std::uint64_t one = 1;
        // write(2) is async-signal-safe; a full counter is awake already.
        [[maybe_unused]] const ssize_t written = ::write(g_wake_fd, &one, sizeof one);
    }
    errno = saved_errno;
}

}  // namespace

void catch_stop_signals() {
    g_wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    // Restarted: the walk's own calls go on, and it reads the flag itself.
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (const int signal_number : kStopSignals) ::sigaddset(&action.sa_mask, signal_number);
    for (const int signal_number : kStopSignals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(signal_number, &action, nullptr);
    }
}

std::atomic<bool>& stop_requested() noexcept { return g_stop; }

OutputStop output_stop() noexcept { return {&g_stop, g_wake_fd}; }

int caught_signal() noexcept { return g_signal.load(); }

void end_by_signal(int signal_number) {
    // An exit, not death by the signal: whoever waits sees 128 + the number
    // as a plain status, as a shell reports it, and nothing is printed.
    ::_exit(128 + signal_number);
}

}  // namespace tavrik::cli
