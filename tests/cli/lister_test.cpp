// tavrik-list end to end: the real program, its output, messages and exit
// status.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace {

using tavrik::testing::read_file;
using tavrik::testing::TempTree;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs tavrik-list with `args` in `cwd`. Standard output goes to `stdout_path`
// when given (e.g. /dev/full), otherwise to a file that is read back.
RunResult run_lister(const TempTree& scratch, const std::vector<std::string>& args, const std::string& cwd,
               const std::optional<std::string>& stdout_path = std::nullopt, int stdout_fd = -1) {
    const std::string out_path = stdout_path.value_or(scratch.path(".out"));
    const std::string err_path = scratch.path(".err");
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = stdout_fd >= 0 ? stdout_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(120);
        std::vector<char*> argv{const_cast<char*>(TAVRIK_LIST_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TAVRIK_LIST_PATH, argv.data());
        ::_exit(121);
    }
    RunResult result;
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!stdout_path && stdout_fd < 0) result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

std::vector<std::string> split(const std::string& text, char terminator) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find(terminator, begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    EXPECT_EQ(begin, text.size()) << "output does not end with its terminator";
    std::sort(lines.begin(), lines.end());
    return lines;
}

class Lister : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("data/a.txt", "x");
        tree.file("data/sub/b.txt", "y");
        data = tree.path("data");
    }
    TempTree tree;  // output files live in its root, the listed tree below "data"
    std::string data;
};

TEST_F(Lister, ListsToStandardOutput) {
    const RunResult r = run_lister(tree, {data}, "/");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(split(r.out, '\n'), (std::vector<std::string>{data + "/a.txt", data + "/sub", data + "/sub/b.txt"}));
}

TEST_F(Lister, NulTerminatedAndFormatted) {
    const RunResult r = run_lister(tree, {"-0", "-f", "[%1:s]", data}, "/");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(split(r.out, '\0'), (std::vector<std::string>{"[a.txt]", "[b.txt]", "[sub]"}));
}

TEST_F(Lister, DefaultPathIsTheCurrentDirectoryAndTrailingSeparatorIsCut) {
    const RunResult here = run_lister(tree, {"-a", "?????+"}, data);
    EXPECT_EQ(split(here.out, '\n'), (std::vector<std::string>{data + "/a.txt", data + "/sub/b.txt"}));
    const RunResult slash = run_lister(tree, {"-a", "?????+", data + "/"}, "/");
    EXPECT_EQ(slash.out, here.out);
}

TEST_F(Lister, WritesTheListingFileWithCrLf) {
    const RunResult r = run_lister(tree, {"-o", tree.path("list.txt"), "-a", "????+?", data}, "/");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");  // no progress line when standard error is no terminal
    EXPECT_EQ(read_file(tree.path("list.txt")), data + "/sub\r\n");
}

TEST_F(Lister, PrintsTheMasks) {
    EXPECT_EQ(run_lister(tree, {"--masks"}, "/").out, "OR:33\nEX:C\n");
    EXPECT_EQ(run_lister(tree, {"-a", "+?+?+?", "--masks"}, "/").out, "OR:2A\nEX:0\n");
}

TEST_F(Lister, HelpAndVersion) {
    const RunResult help = run_lister(tree, {"--help"}, "/");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tavrik-list"), std::string::npos);
    const RunResult version = run_lister(tree, {"--version"}, "/");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("tavrik-list ", 0), 0u);
}

TEST_F(Lister, HelpVersionAndMasksThatCannotBeWrittenAreErrors) {
    for (const char* action : {"--help", "--version", "--masks"}) {
        const RunResult r = run_lister(tree, {action}, "/", "/dev/full");
        EXPECT_EQ(r.status, 1) << action;
        EXPECT_EQ(r.err, "tavrik-list: I/O ｴﾗｰ (112)\n") << action;
    }
}

TEST_F(Lister, UsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"-a", "??--?"}, {"-a", "??--?x"}, {"-x"}, {"-f"}, {"one", "two"}, {"--bogus"}};
    for (const auto& args : cases) {
        const RunResult r = run_lister(tree, args, "/");
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err.find("usage: tavrik-list"), std::string::npos) << args[0];
        EXPECT_EQ(r.out, "");
    }
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder
    std::string message;
};

TEST_F(Lister, ErrorsArePrintedWithThePeriodRule) {
    tree.file("readonly.txt", "old");
    tree.chmod("readonly.txt", 0444);
    const std::vector<ErrorCase> cases = {
        {"format", {"-f", "%d"}, "tavrik-list: 書式文字列 '%d' は正しくないか引数の型と一致しません.\n"},
        {"missing argument", {"-f", "%s/%s/%2:s"}, "tavrik-list: 書式文字列 '%2:s' の引数が見つかりません.\n"},
        {"full disk", {"-o", "/dev/full"}, "tavrik-list: I/O ｴﾗｰ (112)\n"},
        {"missing folder", {"-o", "@/no/such/dir/list.txt"}, "tavrik-list: 不正なﾌｧｲﾙ名です.\n"},
        {"read-only", {"-o", "@/readonly.txt"}, "tavrik-list: ﾌｧｲﾙへのｱｸｾｽが拒否されました.\n"},
    };
    for (const ErrorCase& c : cases) {
        std::vector<std::string> args;
        for (std::string a : c.args) {
            if (a[0] == '@') a = tree.root() + a.substr(1);
            args.push_back(a);
        }
        args.push_back(data);
        const RunResult r = run_lister(tree, args, "/");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.message) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
    EXPECT_EQ(read_file(tree.path("readonly.txt")), "old");
    EXPECT_FALSE(std::ifstream(tree.path("no/such/dir/list.txt")).good());
}

TEST_F(Lister, FormatErrorLeavesAnEmptyListingFile) {
    tree.file("list.txt", "old content");
    const RunResult r = run_lister(tree, {"-f", "%d", "-o", tree.path("list.txt"), data}, "/");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(tree.path("list.txt")), "");
}

TEST_F(Lister, FullStandardOutputIsAnError) {
    const RunResult r = run_lister(tree, {data}, "/", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavrik-list: I/O ｴﾗｰ (112)\n");
}

TEST_F(Lister, ClosedPipeEndsQuietly) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    ::close(channel[0]);  // nobody will read
    const RunResult r = run_lister(tree, {data}, "/", std::nullopt, channel[1]);
    ::close(channel[1]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// GNU find lists the same tree in the same order (directories under 10,000
// entries are read in the system's order by both).
TEST(ListerAgainstFind, SameLinesInTheSameOrder) {
    if (::access("/usr/bin/find", X_OK) != 0) GTEST_SKIP() << "no find";
    TempTree tree;
    for (int a = 0; a < 4; ++a) {
        for (int b = 0; b < 5; ++b) {
            for (int c = 0; c < 12; ++c) {
                tree.file("t/d" + std::to_string(a) + "/e" + std::to_string(b) + "/f" + std::to_string(c) + ".txt");
            }
        }
        tree.file("t/d" + std::to_string(a) + "/.git/HEAD");
    }
    tree.link("t/d0/to-d1", "../d1");
    tree.link("t/dangling", "nowhere");
    tree.file("t/name with spaces");
    const std::string root = tree.path("t");

    const RunResult ours = run_lister(tree, {root}, "/");
    ASSERT_EQ(ours.status, 0);
    const std::string find_out = tree.path(".find");
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(find_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || ::dup2(out, 1) < 0) ::_exit(120);
        ::execl("/usr/bin/find", "find", "-L", root.c_str(), "-mindepth", "1", "-name", ".*", "-prune", "-o",
                "-print", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ours.out, read_file(find_out));
}

}  // namespace
