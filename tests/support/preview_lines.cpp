/*
 * Polls a preview job until it reports an outcome other than running, copying out each chunk of
 * lines as it comes.
 */
#include "support/preview_lines.h"

#include <gtest/gtest.h>

#include <chrono>

#include "listing/listing_job.h"

namespace tavrik::testing {

std::vector<std::string> preview_lines(const std::string& root, const WalkOptions& options) {
    auto job = ListingJob::preview(root, options, [] {});
    std::vector<std::string> lines;
    LineBlock chunk;
    for (;;) {
        const ListingJob::Outcome outcome = job->take(chunk);
        // Copy before looking at the outcome: the final take() can bring lines too, and the next
        // one reuses chunk.
        for (std::size_t i = 0; i < chunk.size(); ++i) lines.emplace_back(chunk.line(i));
        if (outcome != ListingJob::Outcome::kRunning) {
            EXPECT_EQ(outcome, ListingJob::Outcome::kDone);
            break;
        }
        job->wait_for(std::chrono::milliseconds(5));
    }
    job->wait();
    return lines;
}

}  // namespace tavrik::testing
