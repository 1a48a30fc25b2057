// Writing bytes to a file descriptor: the one unit through which every
// output of the program reaches write(2) (the one-byte wake-ups of a
// self-pipe aside, which are no output).
//
// write(2) may take less than it was given (pipes, terminals, sockets, a
// signal), so the rest is written again; EINTR is retried. A short write is
// thus neither success nor loss. Three forms:
//   - write_all: blocks until every byte is written or a write fails;
//   - write_all_or_stop: the same, but a wait for the reader ends when a
//     stop is asked (output_stop.h);
//   - write_ready: for a non-blocking descriptor, writes what it takes now.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/output_stop.h"

namespace tavrik {

// Writes all of `bytes` to `fd`. Returns 0, or the errno of the write that
// failed (EIO when the system takes nothing more without saying why). On a
// failure an unknown part of the bytes may have been written.
int write_all(int fd, std::string_view bytes) noexcept;
// The same; `written` tells how many bytes were written, on failure too.
int write_all(int fd, std::string_view bytes, std::size_t& written) noexcept;

// Whether a write to `fd` may wait for a reader: false for a regular file,
// which never does, and for which write_all_or_stop is plain write_all
// (no poll before each block).
bool may_wait_for_reader(int fd) noexcept;
// The same, and false too for the kernel's memory devices (/dev/null,
// /dev/zero, /dev/full...), whose writes never wait either: for a stream
// that writes through write_all_or_stop alone.
bool stream_may_wait(int fd) noexcept;

// Writes all of `bytes` to `fd` as write_all() does; where `fd` may wait
// (`may_wait`, from may_wait_for_reader) and a stop is given, it waits for
// room with poll(), so that the stop can end the wait. Returns 0, the errno
// of the write that failed, or EINTR when the stop came while the output
// took nothing. `written` tells how many bytes were written, on failure too.
int write_all_or_stop(int fd, std::string_view bytes, bool may_wait, const OutputStop& stop,
                      std::size_t& written) noexcept;

// Writes to a non-blocking `fd` what it takes without waiting, from the
// start of `bytes`, and adds the count to `written`. Returns 0 when the
// descriptor took all or is full for now (the caller waits for POLLOUT and
// comes again with the rest), else the errno of the failed write (EIO for a
// write that took nothing).
int write_ready(int fd, std::string_view bytes, std::size_t& written) noexcept;

}  // namespace tavrik
