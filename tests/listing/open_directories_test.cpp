// The cache of the walk's open directories: it holds no more than the
// descriptor budget leaves, closes the one needed last (the shallowest
// unpinned) first, retries an open that ran out of descriptors after
// closing one, and reopens a closed directory only if it is still the one
// walked.
#include "listing/open_directories.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace tavrik {
namespace {

DirectoryId id_of(int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The walk's part: each directory of a chain opened through the cache, below
// the one before, and held once open (as the walk holds a last slice).
class Chain {
public:
    Chain(OpenDirectories& cache, const std::string& root) : cache_(cache), root_(root) {}

    // Opens the next level `name` (the root's path first); an errno.
    int descend(const std::string& name) {
        const std::size_t depth = handles_.size();
        DirectoryHandle* const parent = depth == 0 ? nullptr : handles_.back().get();
        std::shared_ptr<DirectoryHandle> handle;
        const int error = cache_.open_below(depth, parent, [&](DescriptorReservation reserved) {
            const int fd = parent == nullptr ? ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                             : ::openat(parent->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return errno;
            handle = std::make_shared<DirectoryHandle>(fd, depth + 1, std::move(reserved));
            return 0;
        });
        if (error != 0) return error;
        cache_.enter(depth, name, id_of(handle->fd));
        cache_.hold(depth, handle);
        handles_.push_back(std::move(handle));
        return 0;
    }

    std::vector<bool> open_levels() const {
        std::vector<bool> open;
        for (const auto& handle : handles_) open.push_back(handle->fd >= 0);
        return open;
    }
    DirectoryHandle& at(std::size_t depth) { return *handles_.at(depth); }

private:
    OpenDirectories& cache_;
    const std::string root_;
    std::vector<std::shared_ptr<DirectoryHandle>> handles_;
};

// Room for three open directories beyond the headroom the walk keeps free.
constexpr std::size_t kCapacity = 3;

TEST(OpenDirectories, HoldsNoMoreThanTheBudgetLeavesClosingTheShallowestFirst) {
    testing::TempTree tree;
    tree.dir("a/b/c/d/e");
    DescriptorBudget budget(kCapacity + DescriptorBudget::kWalkHeadroom);
    OpenDirectories cache(budget);
    Chain chain(cache, tree.root());
    ASSERT_EQ(chain.descend(tree.root()), 0);
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        ASSERT_EQ(chain.descend(name), 0) << name;
        EXPECT_LE(budget.in_use(), kCapacity);
    }
    // The walk goes back up deepest first: those it needs next stay open.
    EXPECT_EQ(chain.open_levels(), (std::vector<bool>{false, false, false, true, true, true}));
}

TEST(OpenDirectories, APinnedDirectoryIsPassedOverWhenOneIsClosed) {
    testing::TempTree tree;
    tree.dir("a/b");
    DescriptorBudget budget(100);
    OpenDirectories cache(budget);
    Chain chain(cache, tree.root());
    for (const std::string& name : {tree.root(), std::string("a"), std::string("b")}) ASSERT_EQ(chain.descend(name), 0);
    {
        const PinnedHandle pinned(&chain.at(0));  // a worker opening a child from the root
        ASSERT_TRUE(cache.close_one());
        EXPECT_EQ(chain.open_levels(), (std::vector<bool>{true, false, true}));
    }
    ASSERT_TRUE(cache.close_one());
    ASSERT_TRUE(cache.close_one());
    EXPECT_FALSE(cache.close_one());  // none left
    EXPECT_EQ(budget.in_use(), 0u);
}

struct RetryCase {
    const char* name;
    bool path_closed;  // the path's directories were closed before the open
    int error;         // of the first try
    int expected;      // of the open in the end
    int expected_tries;
    std::vector<bool> open_after;  // the path's directories left open
};

class OpenRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(OpenRetry, RunningOutOfDescriptorsClosesOneAndTriesAgain) {
    const RetryCase& c = GetParam();
    testing::TempTree tree;
    tree.dir("a");
    DescriptorBudget budget(100);
    OpenDirectories cache(budget);
    Chain chain(cache, tree.root());
    for (const std::string& name : {tree.root(), std::string("a")}) ASSERT_EQ(chain.descend(name), 0);
    if (c.path_closed) {
        while (cache.close_one()) {
        }
    }
    int tries = 0;
    const int error = cache.open_below(2, &chain.at(1), [&](DescriptorReservation reserved) {
        EXPECT_TRUE(reserved.held());
        EXPECT_GE(chain.at(1).fd, 0) << "the parent open for its child";
        return ++tries == 1 ? c.error : 0;
    });
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(tries, c.expected_tries);
    EXPECT_EQ(chain.open_levels(), c.open_after);
    std::size_t open = 0;
    for (const bool o : c.open_after) open += o ? 1 : 0;
    EXPECT_EQ(budget.in_use(), open) << "the tries' reservations given back";
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenRetry,
                         ::testing::Values(RetryCase{"Emfile", false, EMFILE, 0, 2, {false, true}},
                                           RetryCase{"Enfile", false, ENFILE, 0, 2, {false, true}},
                                           // The parent is opened again first, from the root's path.
                                           RetryCase{"EmfileWithThePathClosed", true, EMFILE, 0, 2, {false, true}},
                                           RetryCase{
                                               "OtherErrorsAreNotRetried", false, EACCES, EACCES, 1, {true, true}}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(OpenDirectories, AnOpenThatAlwaysRunsOutEndsWhenNoneIsLeftToClose) {
    testing::TempTree tree;
    DescriptorBudget budget(100);
    OpenDirectories cache(budget);
    int tries = 0;
    EXPECT_EQ(cache.open_below(0, nullptr, [&](DescriptorReservation) { return ++tries, EMFILE; }), EMFILE);
    EXPECT_EQ(tries, 1);
}

TEST(OpenDirectories, AReopenFindsTheDirectoryWalkedOrNone) {
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "renamed, a new one under its name" : "in place");
        testing::TempTree tree;
        tree.dir("a/b");
        DescriptorBudget budget(100);
        OpenDirectories cache(budget);
        Chain chain(cache, tree.root());
        for (const std::string& name : {tree.root(), std::string("a")}) ASSERT_EQ(chain.descend(name), 0);
        while (cache.close_one()) {
        }
        if (renamed) {
            ASSERT_EQ(std::rename(tree.path("a").c_str(), tree.path("old").c_str()), 0);
            tree.dir("a/b");
        }
        EXPECT_EQ(cache.reopen(1, chain.at(1)), renamed ? ENOENT : 0);
        // Its child, opened from it, meets the same verdict.
        EXPECT_EQ(chain.descend("b"), renamed ? ENOENT : 0);
        if (!renamed) {
            EXPECT_EQ(chain.open_levels(), (std::vector<bool>{true, true, true}));
        }
    }
}

}  // namespace
}  // namespace tavrik
