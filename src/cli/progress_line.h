// The progress line of a long "-o" run: entries visited and lines written,
// refreshed a few times a second on a terminal, cleared at the end.
#pragma once

#include <condition_variable>
#include <mutex>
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

    // Stops the refreshing and clears the line (before an error is printed).
    void stop();

private:
    void run();
    void draw();

    int fd_;
    const WalkCounters& counters_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool drawn_ = false;
    std::thread thread_;
};

}  // namespace tavrik::cli
