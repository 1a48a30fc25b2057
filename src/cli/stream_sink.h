// The lister's sink for standard output: each line and a terminator, through
// a large buffer, bytes unchanged. A line too large for the buffer is written
// directly, so it is never held twice.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "listing/line_sink.h"
#include "runtime/output_stop.h"

namespace tavrik::cli {

// Thrown when the reader of the output has gone away (EPIPE).
struct OutputClosed {};

// Writes all of `bytes` to `fd`. Throws OutputClosed for a closed pipe and
// EInOutError for any other failure. With a stop given, a write that waits
// on a reader gives up once the stop is asked and the reader takes nothing.
void write_output(int fd, std::string_view bytes, const OutputStop& stop = {});

class StreamSink final : public LineSink {
public:
    StreamSink(int fd, char terminator, const OutputStop& stop = {});
    StreamSink(const StreamSink&) = delete;
    StreamSink& operator=(const StreamSink&) = delete;

    void put_line(const std::string& line) override;
    // Makes the line straight in the buffer, where it fits there.
    void put_formatted(const LineFormat& format, std::string_view directory, std::string_view name,
                       std::string& scratch) override;

    // Writes what is buffered. Throws OutputClosed for a closed pipe and
    // EInOutError for any other failure.
    void flush();

private:
    static constexpr std::size_t kCapacity = 64 * 1024;
    int fd_;
    char terminator_;
    OutputStop stop_;  // none for a regular file, which never waits
    // Lines gathered for one write: plain bytes, so that a line made in
    // place costs its pieces' copies and no string's bookkeeping.
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;
};

}  // namespace tavrik::cli
