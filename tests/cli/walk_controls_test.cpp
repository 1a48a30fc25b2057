// tavrik-list's walk controls and the links rule, against GNU find where
// find can say the same: links out of the tree (find -L), -P (find -P),
// -d N (find -maxdepth N), -x (find -xdev, on a mount of its own), a bind
// mount (entered once), and several PATHs one after another.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fault_fs.h"
#include "support/process.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

// A mount made by the test and undone when it ends, whatever the outcome.
class Mount {
public:
    Mount(const char* source, const std::string& target, const char* type, unsigned long flags)
        : target_(target), made_(::mount(source, target.c_str(), type, flags, nullptr) == 0) {}
    ~Mount() {
        if (made_) ::umount2(target_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool made() const noexcept { return made_; }

private:
    std::string target_;
    bool made_;
};

class WalkControls : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"t/a/f1", "t/a/deep/f2", "t/b/f3", "t/.hidden/f4", "ext/x/e1", "ext/y/e2"})
            tree.file(name);
        root = tree.path("t");
    }

    ProgramResult lister(std::vector<std::string> args) {
        args.insert(args.begin(), TAVRIK_LIST_PATH);
        return run_program(args, tree.root());
    }

    // find with `before` (its options) and `after` (tests), dot names pruned.
    std::vector<std::string> find(const std::vector<std::string>& before, const std::string& path,
                                  const std::vector<std::string>& after = {}) {
        std::vector<std::string> args{"/usr/bin/find"};
        args.insert(args.end(), before.begin(), before.end());
        args.insert(args.end(), {path, "-mindepth", "1"});
        args.insert(args.end(), after.begin(), after.end());
        args.insert(args.end(), {"-name", ".*", "-prune", "-o", "-print"});
        const ProgramResult run = run_program(args, tree.root());
        EXPECT_EQ(run.status, 0) << run.err;
        return split_lines(run.out);
    }

    void SetUpFind() {
        if (::access("/usr/bin/find", X_OK) != 0) TAVRIK_REAL_PART_MISSING("no /usr/bin/find");
    }

    TempTree tree;
    std::string root;
};

// Links out of the tree, each to a place of its own, are walked as find -L
// walks them; with -P none is entered, as find -P.
TEST_F(WalkControls, LinksOutAreWalkedAsFindFollowsThem) {
    SetUpFind();
    tree.link("t/to-x", tree.path("ext/x"));
    tree.link("t/a/to-y", "../../ext/y");
    const ProgramResult follow = lister({root});
    EXPECT_EQ(follow.status, 0) << follow.err;
    EXPECT_EQ(split_lines(follow.out), find({"-L"}, root));
    const ProgramResult no_follow = lister({"-P", root});
    EXPECT_EQ(no_follow.status, 0) << no_follow.err;
    EXPECT_EQ(split_lines(no_follow.out), find({"-P"}, root));
    EXPECT_EQ(lister({"--no-follow", root}).out, no_follow.out);
}

// Links inside the tree, many links to one place out of it, and a link out
// that leads back in: every directory once, under its real path where the
// tree has it.
TEST_F(WalkControls, LinksInsideAndRepeatsAreNotEnteredAgain) {
    tree.link("t/a/up", "..");
    tree.link("t/b/to-a", "../a");
    tree.link("t/root", ".");
    for (const char* name : {"t/x1", "t/x2", "t/b/x3"}) tree.link(name, tree.path("ext/x"));
    tree.link("ext/x/back", tree.path("t/b"));
    tree.link("t/to-hidden", ".hidden");  // reached only through a dot name: walked
    const ProgramResult run = lister({"-a", "??????", root});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = split_lines(run.out);
    // The one of x1, x2, b/x3 met first in the walk holds x's entries.
    std::string first_x;
    for (const std::string& line : lines) {
        if (line == root + "/x1" || line == root + "/x2" || line == root + "/b/x3") {
            first_x = line;
            break;
        }
    }
    ASSERT_FALSE(first_x.empty()) << run.out;
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected{
        root + "/a",      root + "/a/f1", root + "/a/deep",    root + "/a/deep/f2",    root + "/a/up",
        root + "/b",      root + "/b/f3", root + "/b/to-a",    root + "/b/x3",         root + "/root",
        root + "/x1",     root + "/x2",   root + "/to-hidden", root + "/to-hidden/f4", first_x + "/e1",
        first_x + "/back"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(WalkControls, MaxDepthListsAsFindMaxDepth) {
    SetUpFind();
    for (const char* depth : {"1", "2", "3"}) {
        const ProgramResult run = lister({"-d", depth, root});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(split_lines(run.out), find({}, root, {"-maxdepth", depth})) << depth;
        EXPECT_EQ(lister({"--max-depth", depth, root}).out, run.out);
        EXPECT_EQ(lister({"--max-depth=" + std::string(depth), root}).out, run.out);
    }
}

// Deeper entries are not even read: a folder below the limit that cannot
// be opened is not named.
TEST_F(WalkControls, MaxDepthReadsNothingDeeper) {
    if (const std::string missing = FaultFs::missing_part(); !missing.empty()) TAVRIK_REAL_PART_MISSING(missing);
    FaultFs fs(root, {"--fail", "opendir:a/deep:EIO"});
    ASSERT_TRUE(fs.mounted()) << fs.log();
    const ProgramResult shallow = lister({"-d", "2", fs.root()});
    EXPECT_EQ(shallow.status, 0) << shallow.err;
    EXPECT_EQ(shallow.err, "");
    const ProgramResult deeper = lister({"-d", "3", fs.root()});
    EXPECT_EQ(deeper.status, 1);
    EXPECT_EQ(deeper.err, "tavrik-list: " + fs.path("a/deep") + ": I/O ｴﾗｰ (1117)\n");
}

// -j N sets the threads by hand; the lines are the same for every N (up to
// 64: more is a usage error).
TEST_F(WalkControls, ThreadsByHandChangeNoLine) {
    for (int f = 0; f < 300; ++f) tree.file("t/wide/f" + std::to_string(f));
    tree.chmod("t/wide/f7", 0444);
    for (const char* states : {"??--??", "??????", "-?-???"}) {
        const ProgramResult chosen = lister({"-a", states, root});
        EXPECT_EQ(chosen.status, 0) << chosen.err;
        for (const char* threads : {"1", "2", "9", "64"}) {
            EXPECT_EQ(lister({"-a", states, "-j", threads, root}).out, chosen.out) << states << " -j " << threads;
        }
        EXPECT_EQ(lister({"-a", states, "--threads=3", root}).out, chosen.out) << states;
    }
}

TEST_F(WalkControls, SeveralPathsOneAfterAnother) {
    const ProgramResult both = lister({root + "/a", tree.path("ext"), root + "/missing", root + "/b"});
    const std::string expected = lister({root + "/a"}).out + lister({tree.path("ext")}).out + lister({root + "/b"}).out;
    EXPECT_EQ(both.out, expected);
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(both.err, "tavrik-list: " + root + "/missing: ﾌｧｲﾙが見つかりません.\n");
}

// A bind mount shows a directory a second time, without a link: entered
// once, at the path met first; find walks both.
TEST_F(WalkControls, BindMountIsEnteredOnce) {
    SetUpFind();
    if (::geteuid() != 0) TAVRIK_REAL_PART_MISSING("a bind mount needs root");
    tree.dir("t/c");
    const Mount bind(tree.path("t/a").c_str(), tree.path("t/c"), nullptr, MS_BIND);
    ASSERT_TRUE(bind.made());
    const std::vector<std::string> found = find({}, root);
    const auto first = std::find_if(found.begin(), found.end(), [&](const std::string& line) {
        return line == root + "/a" || line == root + "/c";
    });
    ASSERT_NE(first, found.end());
    const std::string second = *first == root + "/a" ? root + "/c" : root + "/a";
    std::vector<std::string> expected;
    for (const std::string& line : found) {
        if (line.rfind(second + "/", 0) != 0) expected.push_back(line);
    }
    ASSERT_LT(expected.size(), found.size());
    const ProgramResult run = lister({root});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(split_lines(run.out), expected);
}

// -x: a directory on another file system gets its line and is not entered,
// as find -xdev.
TEST_F(WalkControls, OneFileSystemStopsAtAMount) {
    SetUpFind();
    if (::geteuid() != 0) TAVRIK_REAL_PART_MISSING("a tmpfs mount needs root");
    tree.dir("t/m");
    const Mount tmpfs("tmpfs", tree.path("t/m"), "tmpfs", 0);
    ASSERT_TRUE(tmpfs.made());
    tree.file("t/m/inside");
    const ProgramResult across = lister({root});
    EXPECT_NE(across.out.find(root + "/m/inside\n"), std::string::npos);
    const ProgramResult run = lister({"-x", root});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(split_lines(run.out), find({}, root, {"-xdev"}));
    EXPECT_EQ(lister({"--one-file-system", root}).out, run.out);
}

}  // namespace
}  // namespace tavrik::testing
