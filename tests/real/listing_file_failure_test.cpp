// A listing file whose write fails while the walk is far ahead of it: faultfs
// serves the file's writes slowly, so that the writer's queue is full and the
// walk waits on it, then fails one write with ENOSPC and serves the writes
// after it again. Whatever came after the failure would therefore land in
// the file: it must hold the listing's first bytes and nothing else, and the
// message, the status and the window's last line must be those of the line
// whose writing failed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "listing/attr_filter.h"
#include "listing/line_block.h"
#include "listing/listing_job.h"
#include "runtime/exceptions.h"
#include "support/fault_fs.h"
#include "support/process.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

// Writes served before the one that fails: each carries up to 32 KiB.
constexpr int kWritesBeforeFailure = 3;
// Far more than the writer holds in its queue (256 KiB) and the writes
// before the failure together.
constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 600;

class ListingFileFailure : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = FaultFs::missing_part(); !missing.empty()) TAVRIK_REAL_PART_MISSING(missing);
        for (int d = 0; d < kFolders; ++d)
            for (int f = 0; f < kFilesPerFolder; ++f)
                tree.file("data/folder" + std::to_string(d) + "/file" + std::to_string(f) + ".txt");
        // The whole listing, as it is written where nothing fails.
        const ProgramResult whole =
            run_program({TAVRIK_LIST_PATH, "-o", tree.path("whole.txt"), tree.path("data")}, tree.root());
        ASSERT_EQ(whole.status, 0) << whole.err;
        expected = read_file(tree.path("whole.txt"));
        ASSERT_GT(expected.size(), std::size_t{512} << 10);
        tree.dir("out");
        fs.emplace(tree.path("out"),
                   std::vector<std::string>{"--delay-us", "20000", "--delay-ops", "write", "--fail",
                                            "write:list.txt:ENOSPC:" + std::to_string(kWritesBeforeFailure)});
        ASSERT_TRUE(fs->mounted()) << fs->log();
    }

    // The file as written: a start of the listing, in whole blocks, and
    // short of its end.
    std::string check_written() {
        const std::string written = read_file(tree.path("out/list.txt"));
        EXPECT_GT(written.size(), 0u);
        EXPECT_LT(written.size(), expected.size());
        EXPECT_EQ(written.size() % 128, 0u) << "the failed write took nothing, the ones before whole blocks";
        EXPECT_TRUE(expected.compare(0, written.size(), written) == 0) << "the file is not the listing's start";
        return written;
    }

    // The line holding byte `offset` of the listing, without its CR LF.
    std::string line_at(std::size_t offset) const {
        const std::size_t begin = expected.rfind("\r\n", offset == 0 ? 0 : offset - 1);
        const std::size_t start = begin == std::string::npos || offset == 0 ? 0 : begin + 2;
        return expected.substr(start, expected.find("\r\n", start) - start);
    }

    TempTree tree;
    std::string expected;
    std::optional<FaultFs> fs;
};

TEST_F(ListingFileFailure, ListerStopsAtTheFailedBlockAndNamesTheFile) {
    const std::string file = fs->path("list.txt");
    const ProgramResult r = run_program({TAVRIK_LIST_PATH, "-o", file, tree.path("data")}, tree.root());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavrik-list: " + file + ": I/O ｴﾗｰ (112)\n");
    EXPECT_EQ(r.out, "");
    check_written();
}

TEST_F(ListingFileFailure, SaveEndsWithTheLineWhoseBlockFailedAsTheLastLine) {
    WalkOptions options;  // as the window starts
    options.masks = masks_from_states(kStartupFilterStates);
    std::unique_ptr<ListingJob> job = ListingJob::save(fs->path("list.txt"), tree.path("data"), options, {});
    ASSERT_TRUE(job->wait_for(std::chrono::minutes(1)));
    LineBlock none;
    EXPECT_EQ(job->take(none), ListingJob::Outcome::kFailed);
    ASSERT_TRUE(job->error());
    try {
        std::rethrow_exception(job->error());
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.error_code(), 112);
    } catch (...) {
        ADD_FAILURE() << "not an I/O error";
    }
    // The failed block starts where the file ends; its last byte is in the
    // line whose writing failed.
    const std::string written = check_written();
    const std::size_t failed_byte = written.size() + 127;
    EXPECT_EQ(job->last_line(), line_at(failed_byte));
    // The walk had gone past that line when the failure came.
    std::uint64_t failed_index = 0;
    for (std::size_t at = 0; (at = expected.find("\r\n", at)) < failed_byte; at += 2) ++failed_index;
    EXPECT_GT(job->lines_made(), failed_index + 1000);
}

}  // namespace
}  // namespace tavrik::testing
