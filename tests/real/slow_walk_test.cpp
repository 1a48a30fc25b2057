// The walk on a slow file system (faultfs waiting in every call, as a share
// does): the read-ahead keeps more calls in flight there, and that changes
// nothing a user sees. The lines, their order and the failures are those of
// the same tree without the wait, for the lister and for the Preview's walk;
// and a walk stopped in the middle leaves no thread and no descriptor.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "listing/line_sink.h"
#include "listing/listing_job.h"
#include "listing/walk.h"
#include "runtime/exceptions.h"
#include "support/fault_fs.h"
#include "support/memo_sink.h"
#include "support/preview_lines.h"
#include "support/process.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

// `text` with every `root` taken out, so that two mounts compare.
std::string without(std::string text, const std::string& root) {
    for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "@");
    return text;
}

std::size_t count_in(const char* directory) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++n;
    return n;
}

class SlowWalk : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = FaultFs::missing_part(); !missing.empty()) TAVRIK_REAL_PART_MISSING(missing);
        for (int d = 0; d < 8; ++d) {
            const std::string dir = "src/d" + std::to_string(d);
            for (int f = 0; f < 24; ++f) tree.file(dir + "/f" + std::to_string(f));
            for (int f = 0; f < 6; ++f) tree.file(dir + "/sub/g" + std::to_string(f));
        }
        tree.link("src/d0/to-d1", "../d1");
        if (!tree.set_dos_attrib("src/d2/f3", "0x4") || !tree.set_dos_attrib("src/d4/f0", "0x2"))
            GTEST_SKIP() << "no user xattrs on the temporary file system";
    }

    TempTree tree;
    // Failures on both mounts: a file's attributes, a folder read cut short.
    const std::vector<std::string> faults{"--fail", "getxattr:d3/f5:EIO", "--fail", "readdir:d5:EIO:10"};
};

TEST_F(SlowWalk, SameLinesAndMessagesAsWithoutTheWait) {
    FaultFs fast(tree.path("src"), faults);
    std::vector<std::string> slow_options = faults;
    slow_options.insert(slow_options.end(), {"--delay-us", "300"});
    FaultFs slow(tree.path("src"), slow_options);
    ASSERT_TRUE(fast.mounted()) << fast.log();
    ASSERT_TRUE(slow.mounted()) << slow.log();

    for (const char* states : {"??--??", "??????", "-?-???"}) {
        SCOPED_TRACE(states);
        const ProgramResult quick = run_program({TAVRIK_LIST_PATH, "-a", states, fast.root()}, tree.root());
        const ProgramResult waited = run_program({TAVRIK_LIST_PATH, "-a", states, slow.root()}, tree.root());
        EXPECT_EQ(quick.status, 1);
        EXPECT_EQ(waited.status, quick.status);
        EXPECT_EQ(without(waited.out, slow.root()), without(quick.out, fast.root()));
        EXPECT_EQ(without(waited.err, slow.root()), without(quick.err, fast.root()));
        EXPECT_NE(quick.err.find("/d5: "), std::string::npos) << quick.err;

        // The Preview's walk on the slow mount: the lister's lines, in order.
        WalkOptions options;
        options.masks = masks_from_states(*parse_filter_states(states));
        EXPECT_EQ(preview_lines(slow.root(), options), split_lines(waited.out));
    }
}

// Entering a directory costs the lookup of its name and nothing more: its
// identity (for "entered once" and -x) comes from the descriptor without a
// round trip to refresh its status, which on a share is one more wait per
// directory. The cheap masks read nothing per entry, so every status call
// faultfs sees (it counts lookups as getattr) is a directory's.
TEST_F(SlowWalk, EnteringADirectoryIsOneRoundTrip) {
    constexpr int kDirectories = 10;
    for (int d = 0; d < kDirectories; ++d)
        for (int f = 0; f < 3; ++f) tree.file("plain/d" + std::to_string(d) + "/f" + std::to_string(f));
    FaultFs slow(tree.path("plain"), {"--delay-us", "300"});
    ASSERT_TRUE(slow.mounted()) << slow.log();
    slow.take_counts();
    const ProgramResult listed = run_program({TAVRIK_LIST_PATH, "-a", "??????", slow.root()}, tree.root());
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(split_lines(listed.out).size(), static_cast<std::size_t>(kDirectories * 4));
    const auto counts = slow.take_counts();
    ASSERT_TRUE(counts.contains("getattr")) << slow.log();
    // A lookup per directory and a status of the root, with room for a few
    // made again (one run of the whole suite side by side made more than
    // that); a status of each directory after its open made it two per
    // directory.
    EXPECT_LT(counts.at("getattr"), static_cast<std::uint64_t>(2 * kDirectories));
}

// The threads of this process once those that have ended are gone: waits
// (up to two seconds) for no more than `expected`, or with 0 for a count
// that holds for 50 ms.
std::size_t settled_tasks(std::size_t expected) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t n = count_in("/proc/self/task");
    auto steady_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < give_up) {
        if (expected != 0 && n <= expected) return n;
        if (expected == 0 && std::chrono::steady_clock::now() - steady_since >= std::chrono::milliseconds(50)) return n;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const std::size_t now = count_in("/proc/self/task");
        if (now != n) steady_since = std::chrono::steady_clock::now();
        n = now;
    }
    return n;
}

// Escape in the window, or a sink that fails: the walk ends there, and by
// the time it has returned every worker has ended and every directory it
// opened is closed, also while calls were in flight on a slow file system.
TEST_F(SlowWalk, StoppingInTheMiddleLeavesNoThreadOrDescriptor) {
    for (int f = 0; f < 5000; ++f) tree.file("src/wide/w" + std::to_string(f));
    FaultFs slow(tree.path("src"), {"--delay-us", "300"});
    ASSERT_TRUE(slow.mounted()) << slow.log();
    WalkOptions options;
    {
        // A walk with workers first: a runtime that starts a thread of its
        // own at the first thread (ThreadSanitizer does) has it by now.
        options.threads = 4;
        MemoSink warm_up;
        walk_tree(tree.path("src/d0"), options, warm_up);
        options.threads = 0;
    }
    // A thread that has ended may stay listed a moment after its join.
    const std::size_t threads = settled_tasks(0);
    const std::size_t descriptors = count_in("/proc/self/fd");

    options.masks = masks_from_states(kStartupFilterStates);
    {
        // Escape in the middle of a Preview: stopped once lines come.
        auto job = ListingJob::preview(slow.root(), options, [] {});
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (job->lines_made() < 100 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        job->stop();
        job->wait();
        LineBlock lines;
        EXPECT_EQ(job->take(lines), ListingJob::Outcome::kStopped);
        EXPECT_GE(lines.size(), 100u);
    }
    EXPECT_EQ(settled_tasks(threads), threads);
    EXPECT_EQ(count_in("/proc/self/fd"), descriptors);

    struct FailingSink : LineSink {
        int lines = 0;
        void put_line(const std::string&) override {
            if (++lines == 300) throw EInOutError("I/O ｴﾗｰ (112)", 112);
        }
    } sink;
    for (const char* states : {"??--??", "??????"}) {
        options.masks = masks_from_states(*parse_filter_states(states));
        sink.lines = 0;
        EXPECT_THROW(walk_tree(slow.root(), options, sink), EInOutError);
        EXPECT_EQ(settled_tasks(threads), threads) << states;
        EXPECT_EQ(count_in("/proc/self/fd"), descriptors) << states;
    }
}

}  // namespace
}  // namespace tavrik::testing
