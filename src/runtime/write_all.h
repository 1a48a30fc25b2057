// Writing a whole block to a file descriptor: the one write loop that every
// output of the program goes through.
//
// write(2) may take less than it was given (pipes, terminals, a signal), so
// the rest is written again; EINTR is retried. A short write is thus neither
// success nor loss.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavrik {

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the write that
// failed (EIO when the system takes nothing more without saying why). On a
// failure an unknown part of the bytes may have been written.
int write_all(int fd, std::string_view bytes) noexcept;
// The same; `written` tells how many bytes were written, on failure too.
int write_all(int fd, std::string_view bytes, std::size_t& written) noexcept;

}  // namespace tavrik
