// What a command tells of the folders and entries its walk could not read:
// a root that cannot be listed ends the command as an error, and the
// failures below it are summed up once the listing is complete.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "listing/walk.h"

namespace tavrik {

// One failure as the lister names it on standard error: the path (the
// empty path, which stands for "/", as "/"), ": ", and the message of its
// code as for a refused change of directory (errno `err`), in the locale's
// language, with the period rule.
std::string read_failure_text(std::string_view path, int err);

// The failures of one walk from `root`, for WalkOptions::on_read_failure.
// record() runs on the walking thread, the rest on any other; the log keeps
// their count and the first kShown of them, whatever the number.
class ReadFailureLog {
public:
    static constexpr std::size_t kShown = 5;  // as many lines as a box shows at a glance

    explicit ReadFailureLog(std::string root) : root_(std::move(root)) {}

    // A root that cannot be listed at all throws Exception with its
    // read_failure_text(), which ends the walk as an error; any other
    // failure is kept and the walk goes on.
    void record(const ReadFailure& failure);

    std::uint64_t count() const;

    // The error box's text for the failures kept: their count, then the
    // first kShown, one a line. Empty when there were none.
    std::string summary() const;

private:
    const std::string root_;
    mutable std::mutex mutex_;
    std::uint64_t count_ = 0;
    std::vector<std::string> first_;
};

}  // namespace tavrik
