#include "cli/progress_line.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "runtime/write_all.h"

namespace tavrik::cli {
namespace {

constexpr int kRefreshMs = 250;
// Carriage return, then "erase to the end of the line".
constexpr std::string_view kClear = "\r\033[K";

// The progress line is a courtesy: a failure to draw it is never an error.
void draw_text(int fd, std::string_view text) { static_cast<void>(write_all(fd, text)); }

bool is_ignored(int signal_number) {
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

ProgressLine::ProgressLine(int fd, const WalkCounters& counters) : fd_(fd), counters_(counters) {
    if (::isatty(fd_) != 1 || !start_signal_handling()) return;
    thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() { stop(); }

bool ProgressLine::start_signal_handling() {
    ::sigemptyset(&caught_);
    // A signal the caller ignores (a background job's SIGINT) stays ignored.
    for (const int signal_number : {SIGINT, SIGTERM}) {
        if (!is_ignored(signal_number)) ::sigaddset(&caught_, signal_number);
    }
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return false;
    if (::pthread_sigmask(SIG_BLOCK, &caught_, &old_mask_) == 0) {
        signal_fd_ = ::signalfd(-1, &caught_, SFD_CLOEXEC);
        if (signal_fd_ >= 0) return true;
        ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    ::close(stop_fd_);
    stop_fd_ = -1;
    return false;
}

void ProgressLine::print(std::string_view message) {
    std::lock_guard lock(mutex_);
    clear();
    draw_text(fd_, message);
}

void ProgressLine::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // One eventfd write of 8 bytes cannot fail (only an overflow would).
    [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
    {
        std::lock_guard lock(mutex_);
        clear();
    }
    ::close(signal_fd_);
    ::close(stop_fd_);
    signal_fd_ = stop_fd_ = -1;
    // A signal that came after the thread stopped is pending: it ends the
    // process now, the line already cleared.
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

void ProgressLine::run() {
    // The first refresh waits a moment: a short run shows no line at all.
    for (;;) {
        pollfd watched[] = {{signal_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        const int ready = ::poll(watched, 2, kRefreshMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (watched[1].revents & POLLIN) != 0) return;
        if ((watched[0].revents & POLLIN) != 0) {
            signalfd_siginfo info{};
            if (::read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                end_by_signal(static_cast<int>(info.ssi_signo));
            }
            continue;
        }
        std::lock_guard lock(mutex_);
        draw();
    }
}

void ProgressLine::draw() {
    const auto entries = counters_.entries.load(std::memory_order_relaxed);
    const auto lines = counters_.lines.load(std::memory_order_relaxed);
    draw_text(fd_, std::string(kClear) + "tavrik-list: " + std::to_string(entries) + " entries visited, " +
                       std::to_string(lines) + " lines written");
    drawn_ = true;
}

void ProgressLine::clear() {
    if (!drawn_) return;
    draw_text(fd_, kClear);
    drawn_ = false;
}

void ProgressLine::end_by_signal(int signal_number) {
    // Held to the end: no message may follow the cleared line.
    mutex_.lock();
    clear();
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);  // pending on this thread until it is unblocked
    sigset_t only{};
    ::sigemptyset(&only);
    ::sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // Not reached under the default action of SIGINT or SIGTERM.
    ::_exit(128 + signal_number);
}

}  // namespace tavrik::cli
