// Giving up on an output that takes nothing more, once a stop is asked.
//
// A write to a pipe, a FIFO or a terminal waits while the reader takes
// nothing. Such a wait must not outlast a request to stop (a signal, in
// tavrik-list): the writer then waits on the output and on `wake_fd` together,
// and after the request writes only what the output takes at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace tavrik {

struct OutputStop {
    // Set when the stop is asked (a signal handler may set it).
    const std::atomic<bool>* requested = nullptr;
    // Becomes readable when `requested` is set; -1: none.
    int wake_fd = -1;

    bool given() const noexcept { return requested != nullptr; }
};

// Writes all of `bytes` to `fd` as write_all() does, but waits for room with
// poll(), so that the stop can end the wait. Returns 0, the errno of the
// write that failed, or EINTR when the stop came while the output took
// nothing. Only for a descriptor that may wait (not a regular file: those
// never wait on a reader, and the extra call would cost on every block).
// `written` tells how many bytes were written, on failure too.
int write_all_or_stop(int fd, std::string_view bytes, const OutputStop& stop, std::size_t& written) noexcept;

}  // namespace tavrik
