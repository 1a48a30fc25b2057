// Where the walk's listing lines go.
#pragma once

#include <string>
#include <vector>

namespace tavrik {

class TextFile;

// Receives each listing line in walk order; may throw to end the walk.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void put_line(const std::string& line) = 0;
};

// The memo sink: the lines as a list, for the window to append to its memo.
class MemoSink final : public LineSink {
public:
    void put_line(const std::string& line) override { lines_.push_back(line); }
    const std::vector<std::string>& lines() const noexcept { return lines_; }
    std::vector<std::string>& lines() noexcept { return lines_; }

private:
    std::vector<std::string> lines_;
};

// The file sink: the line, CR LF, then the I/O check (throws EInOutError).
class FileSink final : public LineSink {
public:
    explicit FileSink(TextFile& file) : file_(file) {}
    void put_line(const std::string& line) override;

private:
    TextFile& file_;
};

}  // namespace tavrik
