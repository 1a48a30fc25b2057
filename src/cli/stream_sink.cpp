#include "cli/stream_sink.h"

#include <algorithm>
#include <cerrno>

#include "runtime/error_codes.h"
#include "runtime/io_result.h"
#include "runtime/write_all.h"

namespace tavrik::cli {

void write_output(int fd, std::string_view bytes, const OutputStop& stop) {
    std::size_t written = 0;
    const int err = write_all_or_stop(fd, bytes, true, stop, written);
    if (err == 0) return;
    if (err == EPIPE) throw OutputClosed{};
    throw_in_out_error(error_code_from_errno(err));
}

StreamSink::StreamSink(int fd, char terminator, const OutputStop& stop)
    : fd_(fd), terminator_(terminator), buffer_(new char[kCapacity]) {
    if (stop.given() && stream_may_wait(fd)) stop_ = stop;
}

void StreamSink::put_line(const std::string& line) {
    if (size_ + line.size() + 1 > kCapacity) flush();
    if (line.size() >= kCapacity) {
        // Copying a line this large into the buffer would double its memory
        // and gain nothing: it goes out as it stands.
        write_output(fd_, line, stop_);
    } else {
        std::copy_n(line.data(), line.size(), buffer_.get() + size_);
        size_ += line.size();
    }
    buffer_[size_++] = terminator_;
}

void StreamSink::put_formatted(const LineFormat& format, std::string_view directory, std::string_view name,
                               std::string& scratch) {
    const std::size_t size = format.line_size(directory, name);
    // A line too large for the buffer, or a format that does not fit (its
    // error comes before anything is written), goes the way of put_line.
    if (size >= kCapacity || !format.fits()) {
        LineSink::put_formatted(format, directory, name, scratch);
        return;
    }
    if (size_ + size + 1 > kCapacity) flush();
    format.write_line(buffer_.get() + size_, directory, name);
    size_ += size;
    buffer_[size_++] = terminator_;
}

void StreamSink::flush() {
    if (size_ == 0) return;
    try {
        write_output(fd_, std::string_view(buffer_.get(), size_), stop_);
    } catch (...) {
        size_ = 0;  // what failed is not tried again
        throw;
    }
    size_ = 0;
}

}  // namespace tavrik::cli
