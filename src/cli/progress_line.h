// The progress line of a long "-o" run: entries visited and lines written,
// refreshed a few times a second on a terminal, cleared at the end.
//
// While the line is shown, SIGINT and SIGTERM (unless ignored) are taken by
// the line's thread instead of ending the process at once: it clears the line
// and then ends the process with the same signal under its default action,
// so the caller sees the status of a process killed by that signal.
#pragma once

#include <signal.h>

#include <mutex>
#include <string_view>
#include <thread>

#include "listing/walk.h"

namespace tavrik::cli {

class ProgressLine {
public:
    // Shows nothing unless `fd` is a terminal. Call before any other thread
    // is started: threads started later inherit the blocked signals.
    ProgressLine(int fd, const WalkCounters& counters);
    // Stops and clears the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Writes a message (whole lines) to the line's descriptor, clearing the
    // line first; the next refresh draws it again below the message.
    void print(std::string_view message);

    // Stops the refreshing and clears the line (before an error is printed).
    // A signal that came meanwhile takes effect here.
    void stop();

private:
    bool start_signal_handling();
    void run();
    void draw();
    void clear();
    [[noreturn]] void end_by_signal(int signal_number);

    int fd_;
    const WalkCounters& counters_;
    std::mutex mutex_;  // the writes to fd_ and drawn_
    bool drawn_ = false;
    sigset_t caught_{};    // the signals the thread takes
    sigset_t old_mask_{};  // the constructing thread's mask before
    int signal_fd_ = -1;   // the caught signals, readable
    int stop_fd_ = -1;     // an eventfd: readable once stop() asks
    std::thread thread_;
};

}  // namespace tavrik::cli
