#include "runtime/write_all.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace tavrik {
namespace {

// One write(2) of what is left: the count written, or -1 with errno (EINTR
// already retried). A count of 0 for a non-empty request means the device
// takes nothing more; looping on it would never end, so it is EIO.
ssize_t write_once(int fd, std::string_view bytes) noexcept {
    for (;;) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count == 0) {
            errno = EIO;
            return -1;
        }
        return count;
    }
}

// Waits until `fd` has room or the stop is asked; after the stop nothing is
// waited for. Returns 0 when there is room (or an error to show in the
// write), EINTR when the stop came and the output has none, else errno.
int wait_for_room(int fd, const OutputStop& stop) noexcept {
    for (;;) {
        const bool stopping = stop.requested->load(std::memory_order_relaxed);
        pollfd watched[] = {{fd, POLLOUT, 0}, {stop.wake_fd, POLLIN, 0}};
        const int ready = ::poll(watched, stop.wake_fd >= 0 ? 2 : 1, stopping ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if ((watched[0].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0) return 0;
        if (stopping) return EINTR;
        // Woken by the stop: look again without waiting.
    }
}

}  // namespace

int write_all(int fd, std::string_view bytes) noexcept {
    std::size_t written = 0;
    return write_all(fd, bytes, written);
}

int write_all(int fd, std::string_view bytes, std::size_t& written) noexcept {
    written = 0;
    while (!bytes.empty()) {
        const ssize_t count = write_once(fd, bytes);
        if (count < 0) return errno;
        bytes.remove_prefix(static_cast<std::size_t>(count));
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

bool may_wait_for_reader(int fd) noexcept {
    struct stat info {};
    return !(::fstat(fd, &info) == 0 && S_ISREG(info.st_mode));
}

bool stream_may_wait(int fd) noexcept {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return true;
    // Major 1 is the kernel's memory devices (null, zero, full, random...):
    // a write there returns at once. Polling before each block of a listing
    // sent to /dev/null cost a call per 4 KiB.
    constexpr unsigned kMemoryDevices = 1;
    if (S_ISCHR(info.st_mode) && ::major(info.st_rdev) == kMemoryDevices) return false;
    return !S_ISREG(info.st_mode);
}

int write_all_or_stop(int fd, std::string_view bytes, bool may_wait, const OutputStop& stop,
                      std::size_t& written) noexcept {
    if (!may_wait || !stop.given()) return write_all(fd, bytes, written);
    written = 0;
    while (!bytes.empty()) {
        if (const int err = wait_for_room(fd, stop); err != 0) return err;
        // Room was reported: a pipe then takes PIPE_BUF bytes without
        // waiting, so no more are given in one call. An error shows here.
        const ssize_t count = write_once(fd, bytes.substr(0, std::min<std::size_t>(bytes.size(), PIPE_BUF)));
        if (count < 0) {
            if (errno == EAGAIN) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

int write_ready(int fd, std::string_view bytes, std::size_t& written) noexcept {
    while (!bytes.empty()) {
        const ssize_t count = write_once(fd, bytes);
        if (count < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : errno;
        bytes.remove_prefix(static_cast<std::size_t>(count));
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

}  // namespace tavrik
