// Read failures on a real file system that fails chosen calls (faultfs):
// never taken for "nothing there". tavrik-list names each folder or entry
// and ends with status 1, with every other line as a walk without the
// fault makes it; the window's engine (the Preview's walk) makes the same
// lines and says nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "listing/line_sink.h"
#include "listing/walk.h"
#include "support/fault_fs.h"
#include "support/memo_sink.h"
#include "support/preview_lines.h"
#include "support/process.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

constexpr int kBigEntries = 40;
constexpr int kReadBeforeFailure = 15;

// Lines below `root` with the root cut off ("/name", "/dir/name").
std::vector<std::string> relative(const std::vector<std::string>& lines, const std::string& root) {
    std::vector<std::string> out;
    for (const std::string& line : lines)
        out.push_back(line.rfind(root, 0) == 0 ? line.substr(root.size()) : "?" + line);
    return out;
}

struct FailureCase {
    const char* name;
    std::vector<std::string> faults;  // faultfs options
    const char* states;
    // What the failure takes away from the listing without it: these lines
    // (relative; "*" all), and the entries of `cut` after the first
    // kReadBeforeFailure. (A System file has no line under the default
    // masks: its failure takes nothing away, it is only told.)
    std::vector<std::string> gone;
    const char* cut;
    // The folder or entry named (relative; "" the root) and its message.
    std::string named;
    std::string message;
    ReadFailure::Kind kind;
};

const char* const kIoError = "I/O ｴﾗｰ (1117)";

const FailureCase kCases[] = {
    {"RootsFirstReadFails",
     {"--fail", "readdir:.:EIO:0"},
     "??--??",
     {"*"},
     nullptr,
     "",
     kIoError,
     ReadFailure::Kind::kDirectory},
    {"ReadFailsPartWay",
     {"--fail", "readdir:big:EIO:15"},
     "??--??",
     {},
     "/big",
     "/big",
     kIoError,
     ReadFailure::Kind::kCutShort},
    {"AttributesOfASystemFileFail",
     {"--fail", "getxattr:sys.txt:EIO"},
     "??--??",
     {"/sys.txt"},
     nullptr,
     "/sys.txt",
     kIoError,
     ReadFailure::Kind::kEntry},
    // A folder's own line goes; its subtree is still walked.
    {"AttributesOfAFolderFail",
     {"--fail", "getxattr:sub:EIO"},
     "??--??",
     {"/sub"},
     nullptr,
     "/sub",
     kIoError,
     ReadFailure::Kind::kEntry},
    {"StatusOfAReadOnlyFileIsStale",
     {"--fail", "getattr:ro.txt:ESTALE"},
     "-?--??",
     {"/ro.txt"},
     nullptr,
     "/ro.txt",
     "I/O ｴﾗｰ (31)",
     ReadFailure::Kind::kEntry},
};

class ReadFailures : public ::testing::TestWithParam<FailureCase> {
protected:
    void SetUp() override {
        if (const std::string missing = FaultFs::missing_part(); !missing.empty()) TAVRIK_REAL_PART_MISSING(missing);
        for (int i = 0; i < kBigEntries; ++i) tree.file("src/big/e" + std::to_string(i));
        tree.file("src/plain.txt");
        tree.file("src/sys.txt");
        tree.file("src/ro.txt");
        tree.file("src/sub/deeper/f.txt");
        tree.chmod("src/ro.txt", 0444);
        if (!tree.set_dos_attrib("src/sys.txt", "0x4")) GTEST_SKIP() << "no user xattrs on the temporary file system";
    }

    // The lister's lines, relative to the mount, in walk order.
    ProgramResult list(const FaultFs& fs, const char* states) {
        return run_program({TAVRIK_LIST_PATH, "-a", states, fs.root()}, tree.root());
    }

    // The window's engine: the Preview's walk, which has no reporter.
    std::vector<std::string> preview(const FaultFs& fs, const char* states) {
        WalkOptions options;
        options.masks = masks_from_states(*parse_filter_states(states));
        return relative(preview_lines(fs.root(), options), fs.root());
    }

    TempTree tree;
};

TEST_P(ReadFailures, AreNamedAndTheRestIsListed) {
    const FailureCase& c = GetParam();
    std::vector<std::string> clean_lines;
    {
        FaultFs clean(tree.path("src"));
        ASSERT_TRUE(clean.mounted()) << clean.log();
        const ProgramResult run = list(clean, c.states);
        ASSERT_EQ(run.status, 0) << run.err;
        clean_lines = relative(split_lines(run.out), clean.root());
    }
    std::vector<std::string> expected;
    int kept_of_cut = 0;
    for (const std::string& line : clean_lines) {
        if (std::find(c.gone.begin(), c.gone.end(), "*") != c.gone.end()) break;
        if (std::find(c.gone.begin(), c.gone.end(), line) != c.gone.end()) continue;
        if (c.cut != nullptr && line.rfind(std::string(c.cut) + "/", 0) == 0 && kept_of_cut++ >= kReadBeforeFailure)
            continue;
        expected.push_back(line);
    }

    FaultFs fs(tree.path("src"), c.faults);
    ASSERT_TRUE(fs.mounted()) << fs.log();
    const ProgramResult run = list(fs, c.states);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tavrik-list: " + fs.root() + c.named + ": " + c.message + "\n");
    EXPECT_EQ(relative(split_lines(run.out), fs.root()), expected);

    // The engine tells the same failure, of its kind, once.
    std::vector<ReadFailure> told;
    WalkOptions options;
    options.masks = masks_from_states(*parse_filter_states(c.states));
    options.on_read_failure = [&](const ReadFailure& failure) { told.push_back(failure); };
    MemoSink memo;
    walk_tree(fs.root(), options, memo);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, c.kind);
    EXPECT_EQ(told[0].path, fs.root() + c.named);
    EXPECT_EQ(relative(memo.lines(), fs.root()), expected);

    // The Preview's walk: the same lines, silently (nothing thrown).
    EXPECT_EQ(preview(fs, c.states), expected);
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadFailures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// Under cheap masks no attribute is read: a file whose DOS attributes
// cannot be read is listed as any other, and nothing is told.
TEST(ReadFailuresCheap, NoAttributeReadNoFailure) {
    if (const std::string missing = FaultFs::missing_part(); !missing.empty()) TAVRIK_REAL_PART_MISSING(missing);
    TempTree tree;
    tree.file("src/sys.txt");
    tree.file("src/plain.txt");
    FaultFs fs(tree.path("src"), {"--fail", "getxattr:sys.txt:EIO"});
    ASSERT_TRUE(fs.mounted()) << fs.log();
    const ProgramResult run = run_program({TAVRIK_LIST_PATH, "-a", "??????", fs.root()}, tree.root());
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = split_lines(run.out);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{fs.path("plain.txt"), fs.path("sys.txt")}));
}

}  // namespace
}  // namespace tavrik::testing
