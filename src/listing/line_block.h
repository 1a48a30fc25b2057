// Listing lines on their way from the walk to the window: one block of
// bytes, each line followed by "\n", and where each line ends. A walk of
// millions of lines allocates per block, not per line, and the memo takes a
// run of lines as the one piece of text it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrik {

class LineBlock {
public:
    std::size_t size() const noexcept { return ends_.size(); }
    bool empty() const noexcept { return ends_.empty(); }
    // Keeps the memory, for the next lines.
    void clear() noexcept {
        bytes_.clear();
        ends_.clear();
    }
    void swap(LineBlock& other) noexcept {
        bytes_.swap(other.bytes_);
        ends_.swap(other.ends_);
    }

    void push_back(std::string_view line) {
        bytes_.append(line);
        bytes_ += '\n';
        ends_.push_back(bytes_.size());
    }

    // Line `i` without its "\n". A line may hold "\n" itself (a name can):
    // the ends, not the bytes, say where lines end.
    std::string_view line(std::size_t i) const noexcept {
        const std::size_t start = i == 0 ? 0 : ends_[i - 1];
        return {bytes_.data() + start, ends_[i] - 1 - start};
    }
    // Lines [first, last), each followed by "\n".
    std::string_view text(std::size_t first, std::size_t last) const noexcept {
        if (first >= last) return {};
        const std::size_t start = first == 0 ? 0 : ends_[first - 1];
        return {bytes_.data() + start, ends_[last - 1] - start};
    }

private:
    std::string bytes_;
    std::vector<std::size_t> ends_;  // just after each line's "\n"
};

}  // namespace tavrik
