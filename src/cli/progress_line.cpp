#include "cli/progress_line.h"

#include <poll.h>
#include <sys/eventfd.h>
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

}  // namespace

ProgressLine::ProgressLine(int fd, const WalkCounters& counters) : fd_(fd), counters_(counters) {
    if (::isatty(fd_) != 1) return;
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stop_fd_ < 0) return;
    thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() { stop(); }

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
    ::close(stop_fd_);
    stop_fd_ = -1;
}

void ProgressLine::run() {
    // The first refresh waits a moment: a short run shows no line at all.
    for (;;) {
        pollfd watched[] = {{stop_fd_, POLLIN, 0}};
        const int ready = ::poll(watched, 1, kRefreshMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (watched[0].revents & POLLIN) != 0) return;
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

}  // namespace tavrik::cli
