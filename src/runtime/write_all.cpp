#include "runtime/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tavrik {

int write_all(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write(2) returns 0 for a non-empty request only when the device
        // takes nothing more; looping on it would never end.
        if (written == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace tavrik
