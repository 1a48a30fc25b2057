// tavrik-list where the environment is hostile or starved: a chain of
// folders deeper than any call stack, few descriptors, little address
// space. Each run is compared with -j 1 at the default limits: the same
// bytes, status 0, nothing on standard error; where memory runs out, "out of
// memory" and status 1, never an abort or a signal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

constexpr int kChainDepth = 100'000;
// Deeper than a walk may hold descriptors for, one per level, under the
// default limit of 1,024.
constexpr int kBranchingDepth = 3'000;
// The empty folders beside each "d" of a branching chain, named after
// their level (a directory's order follows a hash of the names): in most
// levels one of them comes after "d", so the walk still has one to open.
const char* const kSiblings[] = {"e", "f", "g"};

void siblings(int fd, int level, bool make) {
    for (const char* sibling : kSiblings) {
        const std::string name = sibling + std::to_string(level);
        if (make) {
            ::mkdirat(fd, name.c_str(), 0755);
        } else {
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        }
    }
}

// A chain of folders "d/d/d/..." below `root`, made and removed one level
// at a time through descriptors (its paths are far beyond PATH_MAX); with
// `branching`, each "d" has the empty kSiblings beside it.
class DeepChain {
public:
    DeepChain(const std::string& root, int depth, bool branching = false)
        : root_(root), depth_(depth), branching_(branching) {
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < depth && fd >= 0; ++i) {
            if (branching) siblings(fd, i, true);
            const int made = ::mkdirat(fd, "d", 0755);
            const int next = made == 0 ? ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ::close(fd);
            fd = next;
            made_ += next >= 0 ? 1 : 0;
        }
        if (fd >= 0) ::close(fd);
    }
    ~DeepChain() {
        // Down to the deepest, then up through "..", removing as it goes.
        int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int depth = 0;
        while (fd >= 0) {
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (next < 0) break;
            ::close(fd);
            fd = next;
            ++depth;
        }
        for (; fd >= 0 && depth > 0; --depth) {
            if (branching_) siblings(fd, depth, false);
            const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd >= 0) ::unlinkat(fd, "d", AT_REMOVEDIR);
        }
        if (fd >= 0 && branching_) siblings(fd, 0, false);
        if (fd >= 0) ::close(fd);
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    bool complete() const noexcept { return made_ == depth_; }

private:
    const std::string root_;
    const int depth_;
    const bool branching_;
    int made_ = 0;
};

// kBranchingChain: a chain with folders beside it at every level, deeper
// than the descriptors allow one per level.
enum class Shape { kChain, kBranchingChain, kTree };

struct HostileCase {
    const char* name;
    Shape shape;
    std::vector<std::string> limits;  // prlimit's options
    const char* threads;              // -j, or nullptr for the default
    bool address_space = false;       // the limit is on address space
};

const HostileCase kCases[] = {
    {"ChainOfAHundredThousandFolders", Shape::kChain, {}, nullptr},
    {"BranchingChainSixteenDescriptorsOneThread", Shape::kBranchingChain, {"--nofile=16"}, "1"},
// The undefined-behaviour checks probe memory through a pipe of their own,
// two descriptors per probe on any thread, that no budget of the walk's can
// count: with workers at the end of a small limit they find none, report a
// false invalid vptr, and the walk's own open meets the descriptors they
// hold. The undefined-behaviour build leaves the cases with workers under a
// descriptor limit to the plain build and the thread sanitizer's.
#if !defined(__SANITIZE_ADDRESS__)
    {"BranchingChainSixteenDescriptorsFourThreads", Shape::kBranchingChain, {"--nofile=16"}, "4"},
    {"EightDescriptorsFourThreads", Shape::kTree, {"--nofile=8"}, "4"},
    {"EightDescriptorsSixtyFourThreads", Shape::kTree, {"--nofile=8"}, "64"},
    {"TwelveDescriptorsSixtyFourThreads", Shape::kTree, {"--nofile=12"}, "64"},
    {"TwentyDescriptorsFourThreads", Shape::kTree, {"--nofile=20"}, "4"},
    {"TwentyDescriptorsSixtyFourThreads", Shape::kTree, {"--nofile=20"}, "64"},
#endif
// The sanitizers reserve terabytes of address space for their shadow, so a
// limit on it cannot hold a sanitized program: those builds leave the
// address-space cases to the plain one.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    {"HundredMegabytesOfAddressSpace", Shape::kTree, {"--as=100000000"}, "64", true},
    {"HundredMegabytesOfAddressSpaceChain", Shape::kChain, {"--as=100000000"}, "64", true},
#endif
};

class HostileEnvironment : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        const HostileCase& c = GetParam();
        if (c.shape == Shape::kChain) {
            dirs_.dir("chain");
            chain_ = std::make_unique<DeepChain>(dirs_.path("chain"), kChainDepth);
            return;
        }
        if (c.shape == Shape::kBranchingChain) {
            dirs_.dir("chain");
            chain_ = std::make_unique<DeepChain>(dirs_.path("chain"), kBranchingDepth, true);
            return;
        }
        // 22,200 entries: 200 folders of 10 folders of 10 files.
        for (int d = 0; d < 200; ++d) {
            for (int s = 0; s < 10; ++s) {
                const std::string folder = "tree/d" + std::to_string(d) + "/s" + std::to_string(s);
                for (int f = 0; f < 10; ++f) dirs_.file(folder + "/f" + std::to_string(f));
            }
        }
    }

    // tavrik-list on the case's shape, under `limits` (none: as it is).
    ProgramResult list(const HostileCase& c, const std::vector<std::string>& limits, const char* threads) {
        std::vector<std::string> argv;
        if (!limits.empty()) {
            argv.push_back(find_program("prlimit"));
            argv.insert(argv.end(), limits.begin(), limits.end());
        }
        argv.push_back(TAVRIK_LIST_PATH);
        if (threads != nullptr) argv.insert(argv.end(), {"-j", threads});
        // The chain's lines by name alone: whole paths would be gigabytes.
        if (c.shape != Shape::kTree) argv.insert(argv.end(), {"-f", "%1:s"});
        argv.push_back(dirs_.path(c.shape != Shape::kTree ? "chain" : "tree"));
        return run_program(argv, dirs_.root(), "", std::chrono::seconds(240));
    }

    TempTree dirs_;                     // the shape, and the runs' output files
    std::unique_ptr<DeepChain> chain_;  // removed before dirs_
};

TEST_P(HostileEnvironment, ListsAsOneThreadDoes) {
    const HostileCase& c = GetParam();
    if (!c.limits.empty() && find_program("prlimit").empty()) GTEST_SKIP() << "no prlimit (util-linux)";
    if (chain_) {
        ASSERT_TRUE(chain_->complete());
    }
    const ProgramResult expected = list(c, {}, "1");
    ASSERT_EQ(expected.status, 0) << expected.err;
    ASSERT_EQ(expected.err, "");
    if (c.shape == Shape::kChain) {
        ASSERT_EQ(split_lines(expected.out).size(), static_cast<std::size_t>(kChainDepth));
    }
    if (c.shape == Shape::kBranchingChain) {
        ASSERT_EQ(split_lines(expected.out).size(), kBranchingDepth * (1 + std::size(kSiblings)));
    }

    const ProgramResult run = list(c, c.limits, c.threads);
    if (c.address_space && run.status == 1) {
        // Out of memory: said so, and every line made is a line of the walk.
        EXPECT_EQ(run.err, "tavrik-list: out of memory.\n");
        EXPECT_EQ(expected.out.compare(0, run.out.size(), run.out), 0);
        return;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == expected.out) << split_lines(run.out).size() << " lines of "
                                         << split_lines(expected.out).size();
}

INSTANTIATE_TEST_SUITE_P(Limits, HostileEnvironment, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tavrik::testing
