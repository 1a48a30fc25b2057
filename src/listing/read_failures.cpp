/*
 * Turns the read failures of a walk into text: record() throws for the root or stores a line, and
 * count() and summary() read the same counter and lines under one mutex.
 */
#include "listing/read_failures.h"

#include "listing/error_text.h"
#include "runtime/error_codes.h"
#include "runtime/exceptions.h"
#include "runtime/platform_text.h"

namespace tavrik {

std::string read_failure_text(std::string_view path, int err) {
    std::string text(path.empty() ? std::string_view("/") : path);
    text.append(": ");
    text.append(error_box_text(in_out_error_message(chdir_error_code_from_errno(err))));
    return text;
}

void ReadFailureLog::record(const ReadFailure& failure) {
    // Only the root's own listing has the root's path: a folder below it
    // has at least "/" and a name more.
    if (failure.kind == ReadFailure::Kind::kDirectory && failure.path == root_)
        throw Exception(read_failure_text(failure.path, failure.error));
    std::lock_guard lock(mutex_);
    ++count_;
    // From the sixth failure on only count_ grows, so 8 failures give a summary with the number 8
    // and five lines beneath it.
    if (first_.size() < kShown) first_.push_back(read_failure_text(failure.path, failure.error));
}

std::uint64_t ReadFailureLog::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::string ReadFailureLog::summary() const {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return {};
    std::string text = platform_text("Folders or entries that could not be read: %d", std::to_string(count_));
    for (const std::string& line : first_) text.append("\n").append(line);
    return text;
}

}  // namespace tavrik
