#include "cli/stream_sink.h"

#include <unistd.h>

#include <cerrno>

#include "runtime/error_codes.h"
#include "runtime/exceptions.h"

namespace tavrik::cli {

void StreamSink::put_line(const std::string& line) {
    if (buffer_.size() + line.size() + 1 > kCapacity) flush();
    buffer_ += line;
    buffer_ += terminator_;
}

void StreamSink::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            buffer_.clear();
            if (err == EPIPE) throw OutputClosed{};
            const int code = error_code_from_errno(err);
            throw EInOutError(in_out_error_message(code), code);
        }
        done += static_cast<std::size_t>(written);
    }
    buffer_.clear();
}

}  // namespace tavrik::cli
