// Renames while the walk runs: a folder moved back and forth between two
// parents below the root, as fast as the system renames. Every lookup is
// made from the open directory that holds the entry, so a folder the walk
// has opened keeps all its entries wherever it moves, and the untouched part
// of the tree is always whole; only the moving folder itself may be missed
// (gone from where its parent was read), and then it is named.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "listing/line_sink.h"
#include "listing/walk.h"
#include "support/memo_sink.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

constexpr int kInnerFiles = 50;
constexpr int kRunsPerThreadCount = 100;

TEST(RenameDuringWalk, NothingOpenedIsLost) {
    testing::TempTree tree;
    for (int i = 0; i < kInnerFiles; ++i) tree.file("A/m/inner/f" + std::to_string(i));
    tree.dir("B");
    for (int i = 0; i < 20; ++i) tree.file("C/keep/k" + std::to_string(i));
    const std::string a = tree.path("A/m");
    const std::string b = tree.path("B/m");

    std::atomic<bool> done{false};
    std::thread mover([&] {
        bool in_a = true;
        while (!done.load(std::memory_order_relaxed)) {
            if (std::rename(in_a ? a.c_str() : b.c_str(), in_a ? b.c_str() : a.c_str()) == 0) in_a = !in_a;
        }
    });

    WalkOptions options;
    options.masks = masks_from_states(*parse_filter_states("??--??"));
    int failures = 0;  // of anything but the moving folder
    int partial = 0;
    int untouched_incomplete = 0;
    for (const unsigned threads : {1u, 0u}) {
        options.threads = threads;
        for (int run = 0; run < kRunsPerThreadCount; ++run) {
            std::vector<ReadFailure> told;
            options.on_read_failure = [&](const ReadFailure& failure) { told.push_back(failure); };
            MemoSink memo;
            walk_tree(tree.root(), options, memo);
            // The moving folder itself may be gone from where it was read
            // by the time it is looked up; nothing else may fail.
            for (const ReadFailure& failure : told) failures += failure.path == a || failure.path == b ? 0 : 1;
            // The files of each "inner" listed, by where it was met.
            std::map<std::string, int> inner;
            int kept = 0;
            for (const std::string& line : memo.lines()) {
                const std::size_t at = line.find("/m/inner/");
                if (at != std::string::npos) ++inner[line.substr(0, at)];
                if (line.rfind(tree.path("C/keep/"), 0) == 0) ++kept;
            }
            for (const auto& [where, files] : inner) partial += files == kInnerFiles ? 0 : 1;
            untouched_incomplete += kept == 20 ? 0 : 1;
        }
    }
    done = true;
    mover.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(untouched_incomplete, 0);
}

}  // namespace
}  // namespace tavrik
