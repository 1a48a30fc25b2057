// Allocation failures on the walk's worker threads, made by this binary's
// own operator new: the process goes on, and the lines are those of a walk
// without workers, because every directory a worker gave up on is read
// again on the walking thread.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listing/line_sink.h"
#include "listing/walk.h"
#include "support/temp_tree.h"

namespace {

std::atomic<unsigned> fail_every{0};  // 0: no failures
std::atomic<unsigned> allocations{0};
std::atomic<unsigned> failures{0};
thread_local bool on_walking_thread = false;

}  // namespace

void* operator new(std::size_t size) {
    const unsigned every = fail_every.load(std::memory_order_relaxed);
    if (every != 0 && !on_walking_thread && allocations.fetch_add(1, std::memory_order_relaxed) % every == 0) {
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

}  // namespace
}  // namespace tavrik
