#include "runtime/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tavrik {

int write_all(int fd, std::string_view bytes) noexcept {
    std::size_t written = 0;
    return write_all(fd, bytes, written);
}

int write_all(int fd, std::string_view bytes, std::size_t& written) noexcept {
    written = 0;
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write(2) returns 0 for a non-empty request only when the device
        // takes nothing more; looping on it would never end.
        if (count == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(count));
        written += static_cast<std::size_t>(count);
    }
    return 0;
}

}  // namespace tavrik
