// The progress line of a long "-o" run: entries visited and lines written,
// refreshed a few times a second on a terminal, cleared at the end (a stop
// signal ends the walk, and the line is cleared before the program exits:
// cli/stop_signals.h).
#pragma once

#include <mutex>
#include <string_view>
#include <thread>

#include "listing/walk.h"

namespace tavrik::cli {

class ProgressLine {
public:
    // Shows nothing unless `fd` is a terminal.
    ProgressLine(int fd, const WalkCounters& counters);
    // Stops and clears the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Writes a message (whole lines) to the line's descriptor, clearing the
    // line first; the next refresh draws it again below the message.
    void print(std::string_view message);

    // Stops the refreshing and clears the line (before an error is printed).
    void stop();

private:
    void run();
    void draw();
    void clear();

    int fd_;
    const WalkCounters& counters_;
    std::mutex mutex_;  // the writes to fd_ and drawn_
    bool drawn_ = false;
    int stop_fd_ = -1;  // an eventfd: readable once stop() asks
    std::thread thread_;
};

}  // namespace tavrik::cli
