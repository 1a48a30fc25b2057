// Allocation failures on the walk's worker threads, made by this binary's
// own operator new: the process goes on, and the lines are those of a walk
// without workers, because every directory a worker gave up on is read
// again on the walking thread.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing/line_sink.h"
#include "listing/walk.h"
#include "support/memo_sink.h"
#include "support/temp_tree.h"

namespace {

std::atomic<unsigned> fail_every{0};    // 0: no failures
std::atomic<bool> fail_walking{false};  // the walking thread's allocations fail too
std::atomic<unsigned> allocations{0};
std::atomic<unsigned> failures{0};
thread_local bool on_walking_thread = false;

}  // namespace

void* operator new(std::size_t size) {
    const unsigned every = fail_every.load(std::memory_order_relaxed);
    if (every != 0 && (!on_walking_thread || fail_walking.load(std::memory_order_relaxed)) &&
        allocations.fetch_add(1, std::memory_order_relaxed) % every == 0) {
        failures.fetch_add(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tavrik {
namespace {

std::vector<std::string> walk_lines(const std::string& root, unsigned threads) {
    WalkOptions options;
    options.masks = masks_from_states(*parse_filter_states("-?-???"));  // every entry needs a stat
    options.threads = threads;
    MemoSink memo;
    walk_tree(root, options, memo);
    return memo.lines();
}

TEST(WorkerFailure, DirectoriesGivenUpOnAreReadAgainByTheWalk) {
    on_walking_thread = true;
    testing::TempTree tree;
    for (int d = 0; d < 40; ++d) {
        for (int f = 0; f < 50; ++f) tree.file("d" + std::to_string(d) + "/sub/f" + std::to_string(f));
    }
    for (int f = 0; f < 300; ++f) tree.file("wide/w" + std::to_string(f));
    const std::vector<std::string> expected = walk_lines(tree.root(), 1);
    ASSERT_EQ(expected.size(), 40u * 52 + 301);

    for (const unsigned every : {2u, 5u, 17u, 101u}) {
        SCOPED_TRACE(every);
        failures = 0;
        fail_every = every;
        const std::vector<std::string> lines = walk_lines(tree.root(), 5);
        fail_every = 0;
        EXPECT_EQ(lines, expected);
        EXPECT_GT(failures.load(), 0u);  // the workers did meet failures
    }
}

// Where the walking thread's own allocations fail too, the walk may end
// early, but only by throwing: every line it made before is a line of the
// whole walk, in its place, and none goes missing without a word.
TEST(WorkerFailure, AWalkThatRunsOutOfMemoryEndsByThrowing) {
    on_walking_thread = true;
    testing::TempTree tree;
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 20; ++f) tree.file("d" + std::to_string(d) + "/sub/f" + std::to_string(f));
    }
    const std::vector<std::string> expected = walk_lines(tree.root(), 1);
    for (const unsigned threads : {1u, 5u}) {
        for (const unsigned every : {3u, 7u, 31u, 97u, 401u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, every " + std::to_string(every));
            WalkOptions options;
            options.masks = masks_from_states(*parse_filter_states("-?-???"));
            options.threads = threads;
            MemoSink memo;
            bool thrown = false;
            fail_walking = true;
            fail_every = every;
            try {
                walk_tree(tree.root(), options, memo);
            } catch (const std::bad_alloc&) {
                thrown = true;
            }
            fail_every = 0;
            fail_walking = false;
            const std::vector<std::string> lines = memo.lines();
            ASSERT_LE(lines.size(), expected.size());
            EXPECT_TRUE(std::equal(lines.begin(), lines.end(), expected.begin()));
            if (!thrown) {
                EXPECT_EQ(lines.size(), expected.size());
            }
        }
    }
}

}  // namespace
}  // namespace tavrik
