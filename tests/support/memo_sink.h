// A sink that keeps the walk's lines as a list, in walk order, for a test
// to compare.
#pragma once

#include <string>
#include <vector>

#include "listing/line_sink.h"

namespace tavrik {

class MemoSink final : public LineSink {
public:
    void put_line(const std::string& line) override { lines_.push_back(line); }
    const std::vector<std::string>& lines() const noexcept { return lines_; }
    std::vector<std::string>& lines() noexcept { return lines_; }

private:
    std::vector<std::string> lines_;
};

}  // namespace tavrik
