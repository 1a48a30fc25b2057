// Giving up on an output that takes nothing more, once a stop is asked.
//
// A write to a pipe, a FIFO or a terminal waits while the reader takes
// nothing. Such a wait must not outlast a request to stop (a signal, in
// tavrik-list): the writer then waits on the output and on `wake_fd`
// together, and after the request writes only what the output takes at once
// (write_all_or_stop, write_all.h).
#pragma once

#include <atomic>

namespace tavrik {

struct OutputStop {
    // Set when the stop is asked (a signal handler may set it).
    const std::atomic<bool>* requested = nullptr;
    // Becomes readable when `requested` is set; -1: none.
    int wake_fd = -1;

    bool given() const noexcept { return requested != nullptr; }
};

}  // namespace tavrik
