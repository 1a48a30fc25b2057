// The lister's sink for standard output: each line and a terminator, through
// a large buffer, bytes unchanged. A line too large for the buffer is written
// directly, so it is never held twice.
#pragma once

#include <string>
#include <string_view>

#include "listing/line_sink.h"

namespace tavrik::cli {

// Thrown when the reader of the output has gone away (EPIPE).
struct OutputClosed {};

// Writes all of `bytes` to `fd`. Throws OutputClosed for a closed pipe and
// EInOutError for any other failure.
void write_output(int fd, std::string_view bytes);

class StreamSink final : public LineSink {
public:
    StreamSink(int fd, char terminator) : fd_(fd), terminator_(terminator) { buffer_.reserve(kCapacity); }
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    void put_line(const std::string& line) override;

    // Writes what is buffered. Throws OutputClosed for a closed pipe and
    // EInOutError for any other failure.
    void flush();

private:
    static constexpr std::size_t kCapacity = 64 * 1024;
    int fd_;
    char terminator_;
    std::string buffer_;
};

}  // namespace tavrik::cli
