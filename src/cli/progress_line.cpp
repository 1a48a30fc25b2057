#include "cli/progress_line.h"

#include <unistd.h>

#include <chrono>
#include <string>

namespace tavrik::cli {
namespace {

constexpr auto kRefresh = std::chrono::milliseconds(250);
// Carriage return, then "erase to the end of the line".
constexpr char kClear[] = "\r\033[K";

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;  // the progress line is a courtesy; never an error
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

ProgressLine::ProgressLine(int fd, const WalkCounters& counters) : fd_(fd), counters_(counters) {
    if (::isatty(fd_) == 1) thread_ = std::thread([this] { run(); });
}

ProgressLine::~ProgressLine() { stop(); }

void ProgressLine::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (drawn_) write_all(fd_, kClear);
}

void ProgressLine::run() {
    std::unique_lock lock(mutex_);
    // The first refresh waits a moment: a short run shows no line at all.
    while (!wake_.wait_for(lock, kRefresh, [this] { return stopping_; })) draw();
}

void ProgressLine::draw() {
    const auto entries = counters_.entries.load(std::memory_order_relaxed);
    const auto lines = counters_.lines.load(std::memory_order_relaxed);
    write_all(fd_, std::string(kClear) + "tavrik-list: " + std::to_string(entries) + " entries visited, " +
                       std::to_string(lines) + " lines written");
    drawn_ = true;
}

}  // namespace tavrik::cli
