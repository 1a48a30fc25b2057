// The read-ahead's threads and descriptors: the share the workers may hold,
// the pool's count as workers start and leave, and a walk under a small
// descriptor limit, which must make the lines of a walk on one thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <string>
#include <vector>

#include "listing/descriptor_budget.h"
#include "listing/line_sink.h"
#include "listing/walk.h"
#include "listing/worker_pool.h"
#include "support/memo_sink.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

struct ShareCase {
    std::size_t spare;
    std::size_t worker_most;
};

class DescriptorShare : public ::testing::TestWithParam<ShareCase> {};

// The walk keeps half of what is spare, and at least four; the workers
// never get more than their cap.
TEST_P(DescriptorShare, LeavesTheWalkItsReserve) {
    EXPECT_EQ(DescriptorBudget(GetParam().spare).worker_most(), GetParam().worker_most);
}

INSTANTIATE_TEST_SUITE_P(Spare, DescriptorShare,
                         ::testing::Values(ShareCase{0, 0}, ShareCase{5, 0}, ShareCase{8, 0}, ShareCase{9, 5},
                                           ShareCase{16, 8}, ShareCase{40, 20}, ShareCase{4000, 256}));

TEST(DescriptorBudget, WorkersWithinTheirShareTheWalkAlways) {
    DescriptorBudget budget(12);  // workers: 6
    std::vector<DescriptorReservation> workers;
    for (int i = 0; i < 6; ++i) {
        workers.push_back(DescriptorReservation::for_worker(budget));
        ASSERT_TRUE(workers.back().held());
    }
    EXPECT_FALSE(DescriptorReservation::for_worker(budget).held());
    EXPECT_EQ(budget.in_use(), 6u);  // a refused reservation leaves nothing behind
    {
        const DescriptorReservation walk[] = {DescriptorReservation::for_walk(budget),
                                              DescriptorReservation::for_walk(budget)};
        EXPECT_EQ(budget.in_use(), 8u);
        workers.pop_back();
    }
    EXPECT_EQ(budget.in_use(), 5u);  // each reservation gives its count back as it goes
    DescriptorReservation moved = DescriptorReservation::for_worker(budget);
    EXPECT_TRUE(moved.held());
    DescriptorReservation taken = std::move(moved);
    EXPECT_FALSE(moved.held());
    EXPECT_EQ(budget.in_use(), 6u);  // counted once, by whichever holds it
    EXPECT_FALSE(DescriptorReservation::for_worker(budget).held());
}

TEST(WorkerPool, StartsUpToItsMostAndNoneAfterAWorkerLeft) {
    std::atomic<bool> go{false};
    std::atomic<int> ran{0};
    {
        WorkerPool pool(3, [&] {
            ran.fetch_add(1);
            go.wait(false);
        });
        EXPECT_TRUE(pool.add());
        EXPECT_TRUE(pool.add());
        EXPECT_EQ(pool.size(), 2u);
        pool.leave_for_want();  // as a worker meeting a limit does
        EXPECT_EQ(pool.size(), 1u);
        EXPECT_TRUE(pool.shrunk());
        EXPECT_FALSE(pool.add());  // no worker is added after one left for want
        go = true;
        go.notify_all();
    }  // joined here
    EXPECT_EQ(ran.load(), 2);

    WorkerPool capped(1, [] {});
    EXPECT_TRUE(capped.add());
    EXPECT_FALSE(capped.add());
    capped.stop();
}

// Sets the process's descriptor limit for the test, and back.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = soft;
        set_ = ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool set() const noexcept { return set_; }

private:
    rlimit saved_{};
    bool set_ = false;
};

int open_descriptors() {
    int open = 0;
    for (int fd = 0; fd < 4096; ++fd) open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return open;
}

TEST(WorkerPool, AWalkUnderFewDescriptorsMakesTheLinesOfOneThread) {
    testing::TempTree tree;
    for (int d = 0; d < 12; ++d) {
        for (int s = 0; s < 6; ++s) {
            for (int f = 0; f < 8; ++f)
                tree.file("d" + std::to_string(d) + "/s" + std::to_string(s) + "/f" + std::to_string(f));
        }
    }
    const auto walk = [&](unsigned threads) {
        WalkOptions options;
        options.masks = masks_from_states(*parse_filter_states("-?-???"));  // a status per entry
        options.threads = threads;
        std::vector<ReadFailure> told;
        options.on_read_failure = [&](const ReadFailure& failure) { told.push_back(failure); };
        MemoSink memo;
        walk_tree(tree.root(), options, memo);
        EXPECT_TRUE(told.empty()) << told.front().path << ": " << told.front().error;
        return memo.lines();
    };
    const std::vector<std::string> expected = walk(1);
    ASSERT_EQ(expected.size(), 12u * 6 * 9 + 12);
    // Spare: what the walk on one thread needs (root, folder, subfolder)
    // and a few for the workers.
    for (const int spare : {3, 6, 10}) {
        SCOPED_TRACE(spare);
        const DescriptorLimit limit(static_cast<rlim_t>(open_descriptors() + spare));
        ASSERT_TRUE(limit.set());
        EXPECT_EQ(walk(8), expected);
        EXPECT_EQ(walk(64), expected);
    }
}

}  // namespace
}  // namespace tavrik
