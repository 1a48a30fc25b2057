#include "runtime/output_stop.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace tavrik {

int write_all_or_stop(int fd, std::string_view bytes, const OutputStop& stop, std::size_t& written) noexcept {
    written = 0;
    while (!bytes.empty()) {
        const bool stopping = stop.requested->load(std::memory_order_relaxed);
        pollfd watched[] = {{fd, POLLOUT, 0}, {stop.wake_fd, POLLIN, 0}};
        // After the stop, nothing is waited for: the output takes the bytes
        // now or not at all.
        const int ready = ::poll(watched, stop.wake_fd >= 0 ? 2 : 1, stopping ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if ((watched[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) == 0) {
            if (stopping) return EINTR;
            continue;  // woken by the stop: look again without waiting
        }
        // Room was reported: a pipe then takes PIPE_BUF bytes without waiting,
        // so no more are given in one call. An error shows in the write.
        const ssize_t count = ::write(fd, bytes.data(), std::min<std::size_t>(bytes.size(), PIPE_BUF));
        if (count < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        if (count == 0) return EIO;  // as write_all: nothing more is taken
        bytes.remove_prefix(static_cast<std::size_t>(count));
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

}  // namespace tavrik
