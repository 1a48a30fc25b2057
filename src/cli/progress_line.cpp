#include "cli/progress_line.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "runtime/write_all.h"

namespace tavrik::cli {
namespace {

constexpr auto kRefresh = std::chrono::milliseconds(250);
// Carriage return, then "erase to the end of the line".
constexpr char kClear[] = "\r\033[K";

// The progress line is a courtesy: a failure to draw it is never an error.
void draw_text(int fd, std::string_view text) { static_cast<void>(write_all(fd, text)); }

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
    if (drawn_) draw_text(fd_, kClear);
}

void ProgressLine::run() {
    std::unique_lock lock(mutex_);
    // The first refresh waits a moment: a short run shows no line at all.
    while (!wake_.wait_for(lock, kRefresh, [this] { return stopping_; })) draw();
}

void ProgressLine::draw() {
    const auto entries = counters_.entries.load(std::memory_order_relaxed);
    const auto lines = counters_.lines.load(std::memory_order_relaxed);
    draw_text(fd_, std::string(kClear) + "tavrik-list: " + std::to_string(entries) + " entries visited, " +
                       std::to_string(lines) + " lines written");
    drawn_ = true;
}

}  // namespace tavrik::cli
