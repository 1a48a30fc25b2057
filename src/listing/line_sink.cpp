/*
 * Passes each line on to the text file and, when asked, queues a copy, so that a failed line's
 * number can be turned back into its text.
 */
#include "listing/line_sink.h"

#include "runtime/io_result.h"
#include "runtime/text_file.h"

namespace tavrik {

void FileSink::put_line(const std::string& line) {
    if (keep_) {
        for (const std::uint64_t written = file_.lines_written(); first_ < written && !unwritten_.empty(); ++first_)
            unwritten_.pop_front();
        // Queued before the write, so a line that fails at once can still be found.
        unwritten_.push_back(line);
    }
    file_.write(line);
    file_.write_line_end();
    io_check();  // one check for the text and its line end
}

std::optional<std::string> FileSink::failed_line() const {
    const std::optional<std::uint64_t> failed = file_.failed_line();
    if (!keep_ || !failed || *failed < first_) return std::nullopt;
    const std::uint64_t index = *failed - first_;
    if (index >= unwritten_.size()) return std::nullopt;
    return unwritten_[static_cast<std::size_t>(index)];
}

}  // namespace tavrik
