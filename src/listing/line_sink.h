// Where the walk's listing lines go.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/format.h"

namespace tavrik {

class TextFile;

// Receives each listing line in walk order; may throw to end the walk.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void put_line(const std::string& line) = 0;
    // The line `format` makes of (directory, name), as put_line would take
    // it; `scratch` is the caller's, for a sink that does not make the line
    // in place in a buffer of its own.
    virtual void put_formatted(const LineFormat& format, std::string_view directory, std::string_view name,
                               std::string& scratch) {
        format.format_into(scratch, directory, name);
        put_line(scratch);
    }
};

// The file sink: the line, CR LF, then the I/O check (throws EInOutError).
//
// When the file's blocks are written beside the walk, the line whose block
// failed may lie some way behind the line in hand. With `name_failed_line`
// the sink keeps the lines that have not all reached the system yet (no more
// than the file's writer holds), so that failed_line() can name it.
class FileSink final : public LineSink {
public:
    explicit FileSink(TextFile& file, bool name_failed_line = false) : file_(file), keep_(name_failed_line) {}
    void put_line(const std::string& line) override;

    // After a failure of the file: the line whose writing failed, when lines
    // are kept.
    std::optional<std::string> failed_line() const;

private:
    TextFile& file_;
    const bool keep_;
    std::deque<std::string> unwritten_;  // the lines from number first_ on
    std::uint64_t first_ = 0;
};

}  // namespace tavrik
