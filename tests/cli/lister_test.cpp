// tavrik-list end to end: the real program, its output, messages and exit
// status.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dos_values.h"
#include "support/pty.h"
#include "support/temp_tree.h"
#include "support/test_locale.h"

namespace {

using tavrik::testing::read_file;
using tavrik::testing::TempTree;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Who runs the program: root reads every directory, so a test of refused
// access runs it as an ordinary user.
enum class As { Self, OrdinaryUser };

// Runs tavrik-list with `args` in `cwd` (empty: in this process's current
// directory). Standard output goes to `stdout_path`
// when given (e.g. /dev/full), otherwise to a file that is read back.
RunResult run_lister(const TempTree& scratch, const std::vector<std::string>& args, const std::string& cwd,
                     const std::optional<std::string>& stdout_path = std::nullopt, int stdout_fd = -1,
                     As as = As::Self) {
    const std::string out_path = stdout_path.value_or(scratch.path(".out"));
    const std::string err_path = scratch.path(".err");
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = stdout_fd >= 0 ? stdout_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            (!cwd.empty() && ::chdir(cwd.c_str()) != 0))
            ::_exit(120);
        if (as == As::OrdinaryUser && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(122);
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

// Only "." and ".." are the system's own entries: other names of dots are
// listed, and their folders walked, as any other (one-byte and two-byte
// names, and names that begin like "." or "..").
TEST_F(Lister, NamesOfDotsOtherThanDotAndDotDotAreEntries) {
    for (const char* name : {"dots/.a", "dots/.x.", "dots/..b/in", "dots/.../in", "dots/.. /in"}) tree.file(name);
    const std::string dots = tree.path("dots");
    const RunResult r = run_lister(tree, {"--dot-names", dots}, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    for (const char* line : {"/.a", "/.x.", "/..b", "/..b/in", "/...", "/.../in", "/.. ", "/.. /in"})
        expected.push_back(dots + line);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(split(r.out, '\n'), expected);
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

// "-o -": the listing file's bytes on standard output, failures as for
// standard output; a file named "-" is reached as "./-".
TEST_F(Lister, ListingFileToStandardOutput) {
    const RunResult file = run_lister(tree, {"-o", tree.path("list.txt"), data}, "/");
    ASSERT_EQ(file.status, 0);
    const RunResult out = run_lister(tree, {"-o", "-", data}, "/");
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.out, read_file(tree.path("list.txt")));
    EXPECT_NE(out.out.find("\r\n"), std::string::npos);

    const RunResult named = run_lister(tree, {"-o", "./-", data}, tree.root());
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "");
    EXPECT_EQ(read_file(tree.path("-")), out.out);

    const RunResult full = run_lister(tree, {"-o", "-", data}, "/", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "tavrik-list: I/O ｴﾗｰ (112)\n");
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    ::close(channel[0]);
    const RunResult closed = run_lister(tree, {"-o", "-", data}, "/", std::nullopt, channel[1]);
    ::close(channel[1]);
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.err, "");
}

// Names and lines are bytes whatever the locale: widths and precisions count
// bytes, a cut may split a character, bytes that are not UTF-8 pass through.
TEST_F(Lister, LinesAreTheSameBytesUnderEveryLocale) {
    TempTree odd;
    odd.file("あいう");
    odd.file("x\xff\xfey");
    const std::vector<std::string> args = {"-a", "?????+", "-f", "[%1:-8.4s]", odd.root()};
    for (const char* locale : {"C", tavrik::testing::kEnglishLocale, tavrik::testing::kJapaneseLocale}) {
        ::setenv("LC_ALL", locale, 1);
        const RunResult r = run_lister(tree, args, "/");
        EXPECT_EQ(r.status, 0) << locale;
        EXPECT_EQ(split(r.out, '\n'), (std::vector<std::string>{"[x\xff\xfey    ]", "[\xe3\x81\x82\xe3    ]"}))
            << locale;
    }
    ::setenv("LC_ALL", tavrik::testing::kJapaneseLocale, 1);
}

TEST_F(Lister, PrintsTheMasks) {
    EXPECT_EQ(run_lister(tree, {"--masks"}, "/").out, "OR:33\nEX:C\n");
    EXPECT_EQ(run_lister(tree, {"-a", "+?+?+?", "--masks"}, "/").out, "OR:2A\nEX:0\n");
}

TEST_F(Lister, HelpAndVersion) {
    const RunResult help = run_lister(tree, {"--help"}, "/");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: tavrik-list"), std::string::npos);
    EXPECT_NE(help.out.find("(default \"%s/%s\":"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("(default '??--??')"), std::string::npos) << help.out;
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

constexpr const char* kPasswordRefused =
    "a password is never taken on the command line (anyone can read it there): give -U USER to be asked for it, or "
    "-A FILE";

// One line saying what is wrong, one pointing to the help.
TEST_F(Lister, UsageErrors) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-a", "??--?"}, "-a: STATES must be six of '-', '+' and '?' (or '.'), not '??--?'"},
        {{"-a", "??--?x"}, "-a: STATES must be six of '-', '+' and '?' (or '.'), not '??--?x'"},
        {{"-f"}, "option -f needs a value"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"-q"}, "unknown option -q"},
        {{"-d", "0"}, "-d: N must be a whole number from 1, not '0'"},
        {{"-d", "x"}, "-d: N must be a whole number from 1, not 'x'"},
        {{"-d", "-1"}, "-d: N must be a whole number from 1, not '-1'"},
        {{"--max-depth=1x"}, "--max-depth: N must be a whole number from 1, not '1x'"},
        {{"--max-depth"}, "option --max-depth needs a value"},
        {{"-d"}, "option -d needs a value"},
        {{"-j", "0"}, "-j: N must be a whole number from 1, not '0'"},
        {{"-j", "two"}, "-j: N must be a whole number from 1, not 'two'"},
        {{"--threads"}, "option --threads needs a value"},
        {{"--threads=-3"}, "--threads: N must be a whole number from 1, not '-3'"},
        {{"-A"}, "option -A needs a value"},
        {{"--user"}, "option --user needs a value"},
        // smbclient's USER%PASSWORD: a command line is readable by anyone.
        {{"-U", "bob%secret"}, std::string("-U: ") + kPasswordRefused},
        {{"--user=CORP\\bob%secret"}, std::string("--user: ") + kPasswordRefused}};
    for (const auto& [args, error] : cases) {
        const RunResult r = run_lister(tree, args, "/");
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err, "tavrik-list: " + error + "\nTry 'tavrik-list --help'.\n") << args[0];
        EXPECT_EQ(r.out, "");
    }
}

// Command lines as a shell script writes them, each with its whole result.
// The tree holds dot-names (one with a Samba record that says "not hidden")
// and a link to one of them.
struct CommandLine {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the listed folder, in lines and messages too
    int status;
    std::vector<std::string> lines;  // sorted
    char terminator;
    std::string err;
};

TEST_F(Lister, CommandLines) {
    tree.file("data/.hid/c.txt");
    tree.file("data/.dot.txt");
    tree.link("data/to-hid", ".hid");
    if (tavrik::testing::user_xattrs_supported()) {
        ASSERT_TRUE(tree.set_dos_attrib("data/.dot.txt", tavrik::testing::samba_record(3, 1, 0x20)));
    }
    const std::vector<std::string> all = {"@/a.txt", "@/sub", "@/sub/b.txt", "@/to-hid", "@/to-hid/c.txt"};
    const std::vector<std::string> top = {"@/a.txt", "@/sub", "@/to-hid"};
    const std::vector<std::string> with_dot_names = {"@/.dot.txt", "@/.hid",      "@/.hid/c.txt", "@/a.txt",
                                                     "@/sub",      "@/sub/b.txt", "@/to-hid"};
    const std::string usage = "\nTry 'tavrik-list --help'.\n";
    const std::string empty_path = "tavrik-list: '': 不正なﾌｧｲﾙ名です.\n";
    const std::vector<CommandLine> cases = {
        // The link leads to a folder the walk passes over: it is entered.
        {"default", {"@"}, 0, all, '\n', ""},
        // Now the folder is walked itself, and the link only gets its line.
        {"dot-names", {"--dot-names", "@"}, 0, with_dot_names, '\n', ""},
        // Hidden goes by the entry's own name, whatever its record says.
        {"dot-names are hidden", {"--dot-names", "-a", "?+????", "@"}, 0, {"@/.dot.txt", "@/.hid"}, '\n', ""},
        {"the others are not",
         {"--dot-names", "-a?-????", "@"},
         0,
         {"@/.hid/c.txt", "@/a.txt", "@/sub", "@/sub/b.txt", "@/to-hid"},
         '\n',
         ""},
        {"flags and a value in one word", {"-0Pd1", "@"}, 0, top, '\0', ""},
        {"flags, the value next", {"-0Pd", "1", "@"}, 0, top, '\0', ""},
        {"-xP", {"-xP", "@"}, 0, {"@/a.txt", "@/sub", "@/sub/b.txt", "@/to-hid"}, '\n', ""},
        {"-0x", {"-0x", "@"}, 0, all, '\0', ""},
        {"-d3", {"-d1", "@"}, 0, top, '\n', ""},
        {"-d 3", {"-d", "1", "@"}, 0, top, '\n', ""},
        {"--max-depth=N", {"--max-depth=1", "@"}, 0, top, '\n', ""},
        {"--max-depth N", {"--max-depth", "1", "@"}, 0, top, '\n', ""},
        {"-j8", {"-j8", "@"}, 0, all, '\n', ""},
        {"-j 64", {"-j", "64", "@"}, 0, all, '\n', ""},
        {"--threads=64", {"--threads=64", "@"}, 0, all, '\n', ""},
        {"a format in the word", {"-0f%1:s", "-d1", "@"}, 0, {"a.txt", "sub", "to-hid"}, '\0', ""},
        {"a value that begins with -",
         {"-a", "-----+", "@"},
         0,
         {"@/a.txt", "@/sub/b.txt", "@/to-hid/c.txt"},
         '\n',
         ""},
        {"empty PATH", {""}, 1, {}, '\n', empty_path},
        {"empty PATH after another", {"@", ""}, 1, {}, '\n', empty_path},
        {"-j 65", {"-j", "65", "@"}, 2, {}, '\n', "tavrik-list: -j: N must be at most 64, not '65'" + usage},
        {"-j999999999",
         {"-j999999999", "@"},
         2,
         {},
         '\n',
         "tavrik-list: -j: N must be at most 64, not '999999999'" + usage},
        {"--threads=100",
         {"--threads=100", "@"},
         2,
         {},
         '\n',
         "tavrik-list: --threads: N must be at most 64, not '100'" + usage},
        {"unknown in a word", {"-0Pq", "@"}, 2, {}, '\n', "tavrik-list: unknown option -q" + usage},
        {"value missing at the end of a word", {"-0Pd"}, 2, {}, '\n', "tavrik-list: option -d needs a value" + usage},
        {"a flag given a value",
         {"--no-follow=1", "@"},
         2,
         {},
         '\n',
         "tavrik-list: option --no-follow takes no value" + usage},
        {"a bad value in a word",
         {"-Pd1x", "@"},
         2,
         {},
         '\n',
         "tavrik-list: -d: N must be a whole number from 1, not '1x'" + usage},
        // Long options cut short, as getopt_long takes them.
        {"a prefix", {"--dot", "--max=1", "@"}, 0, {"@/.dot.txt", "@/.hid", "@/a.txt", "@/sub", "@/to-hid"}, '\n', ""},
        {"an ambiguous prefix",
         {"--no", "@"},
         2,
         {},
         '\n',
         "tavrik-list: option --no is ambiguous: --no-follow, --no-pass" + usage},
        {"a prefix's value named in full",
         {"--thr=65", "@"},
         2,
         {},
         '\n',
         "tavrik-list: --threads: N must be at most 64, not '65'" + usage},
        // "." is "either" too, and no shell wildcard.
        {"dots for either", {"-a", "...-.+", "@"}, 0, {"@/a.txt", "@/sub/b.txt", "@/to-hid/c.txt"}, '\n', ""},
        // Options that exclude each other.
        {"-0 with -o",
         {"-0", "-o", "@/../out", "@"},
         2,
         {},
         '\n',
         "tavrik-list: -0 and -o cannot be used together" + usage},
        {"-U with -N", {"-U", "u", "-N", "@"}, 2, {}, '\n', "tavrik-list: -U and -N cannot be used together" + usage},
        {"-A with -N", {"-A", "f", "-N", "@"}, 2, {}, '\n', "tavrik-list: -A and -N cannot be used together" + usage},
        {"-U with -A",
         {"-U", "u", "-A", "f", "@"},
         2,
         {},
         '\n',
         "tavrik-list: -U and -A cannot be used together" + usage},
    };
    const auto in_data = [&](std::string text) {
        if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, data);
        return text;
    };
    for (const CommandLine& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(in_data(a));
        std::vector<std::string> lines;
        for (const std::string& line : c.lines) lines.push_back(in_data(line));
        const RunResult r = run_lister(tree, args, "/");
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, in_data(c.err)) << c.name;
        EXPECT_EQ(split(r.out, c.terminator), lines) << c.name;
    }
}

// The root is not the empty PATH: "/" lists it.
TEST_F(Lister, TheRootIsListed) {
    const RunResult r = run_lister(tree, {"-d1", "-a????+?", "/"}, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = split(r.out, '\n');
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "/usr") != lines.end()) << r.out;
}

struct ErrorCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the scratch folder, in the messages too
    std::string japanese;           // under ja_JP.UTF-8, as the tests run
    std::string english;            // under C.UTF-8
};

// Every rule of a message in both languages: the period after a text that
// ends in a character above ".", none after the numbered one's ")", the
// excerpt of the directive, the listing file named.
TEST_F(Lister, ErrorsArePrintedWithThePeriodRule) {
    tree.file("readonly.txt", "old");
    tree.chmod("readonly.txt", 0444);
    const std::vector<ErrorCase> cases = {
        {"format",
         {"-f", "%d"},
         "tavrik-list: 書式文字列 '%d' は正しくないか引数の型と一致しません.\n",
         "tavrik-list: Format string '%d' is invalid or does not match the argument type.\n"},
        {"missing argument",
         {"-f", "%s/%s/%2:s"},
         "tavrik-list: 書式文字列 '%2:s' の引数が見つかりません.\n",
         "tavrik-list: Format string '%2:s' has no matching argument.\n"},
        {"full disk",
         {"-o", "/dev/full"},
         "tavrik-list: /dev/full: I/O ｴﾗｰ (112)\n",
         "tavrik-list: /dev/full: I/O error (112)\n"},
        {"missing folder",
         {"-o", "@/no/such/dir/list.txt"},
         "tavrik-list: @/no/such/dir/list.txt: 不正なﾌｧｲﾙ名です.\n",
         "tavrik-list: @/no/such/dir/list.txt: Path not found.\n"},
        {"empty PATH", {""}, "tavrik-list: '': 不正なﾌｧｲﾙ名です.\n", "tavrik-list: '': Path not found.\n"},
        {"read-only",
         {"-o", "@/readonly.txt"},
         "tavrik-list: @/readonly.txt: ﾌｧｲﾙへのｱｸｾｽが拒否されました.\n",
         "tavrik-list: @/readonly.txt: Access denied.\n"},
    };
    const auto in_tree = [&](std::string text) {
        if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, tree.root());
        return text;
    };
    for (const ErrorCase& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(in_tree(a));
        args.push_back(data);
        for (const bool english : {false, true}) {
            if (english) ::setenv("LC_ALL", tavrik::testing::kEnglishLocale, 1);
            const RunResult r = run_lister(tree, args, "/");
            if (english) ::setenv("LC_ALL", tavrik::testing::kJapaneseLocale, 1);
            EXPECT_EQ(r.status, 1) << c.name;
            EXPECT_EQ(r.err, in_tree(english ? c.english : c.japanese)) << c.name;
            EXPECT_EQ(r.out, "") << c.name;
        }
    }
    EXPECT_EQ(read_file(tree.path("readonly.txt")), "old");
    EXPECT_FALSE(std::ifstream(tree.path("no/such/dir/list.txt")).good());
}

// A root that cannot be listed is an error; its message is that of a refused
// change of directory.
TEST_F(Lister, RootThatCannotBeListedIsAnError) {
    tree.file("plain.txt");
    tree.file("locked/secret");
    tree.chmod("locked", 0);
    tree.chmod("", 0755);
    const struct {
        const char* root;
        std::string message;
    } cases[] = {
        {"missing", "ﾌｧｲﾙが見つかりません."},
        {"plain.txt", "不正なﾌｧｲﾙ名です."},
        {"locked", "ﾌｧｲﾙへのｱｸｾｽが拒否されました."},
    };
    for (const auto& c : cases) {
        const std::string root = tree.path(c.root);
        const RunResult r = run_lister(tree, {root}, "/", std::nullopt, -1, As::OrdinaryUser);
        EXPECT_EQ(r.status, 1) << c.root;
        EXPECT_EQ(r.err, "tavrik-list: " + root + ": " + c.message + "\n") << c.root;
        EXPECT_EQ(r.out, "") << c.root;
    }
}

// As find does: each subfolder that cannot be opened is named on standard
// error, the walk goes on, the listing is what it would be anyway, and the
// status is 1 at the end.
TEST_F(Lister, SubfolderThatCannotBeListedIsNamedAndTheWalkGoesOn) {
    tree.file("data/locked/secret");
    tree.file("data/sub/deeper/locked/secret");
    tree.chmod("data/locked", 0);
    tree.chmod("data/sub/deeper/locked", 0);
    tree.chmod("", 0755);
    const std::vector<std::string> expected_lines = {data + "/a.txt",      data + "/locked",
                                                     data + "/sub",        data + "/sub/b.txt",
                                                     data + "/sub/deeper", data + "/sub/deeper/locked"};
    const std::vector<std::string> expected_messages = {
        "tavrik-list: " + data + "/locked: ﾌｧｲﾙへのｱｸｾｽが拒否されました.",
        "tavrik-list: " + data + "/sub/deeper/locked: ﾌｧｲﾙへのｱｸｾｽが拒否されました."};

    const RunResult out = run_lister(tree, {data}, "/", std::nullopt, -1, As::OrdinaryUser);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(split(out.out, '\n'), expected_lines);
    EXPECT_EQ(split(out.err, '\n'), expected_messages);

    tree.chmod("", 0777);  // the ordinary user writes the listing file here
    const RunResult file =
        run_lister(tree, {"-o", tree.path("list.txt"), data}, "/", std::nullopt, -1, As::OrdinaryUser);
    EXPECT_EQ(file.status, 1);
    EXPECT_EQ(split(file.err, '\n'), expected_messages);
    std::string listing = read_file(tree.path("list.txt"));
    std::string lf;
    for (char c : listing)
        if (c != '\r') lf += c;
    EXPECT_EQ(split(lf, '\n'), expected_lines);
    EXPECT_EQ(listing.size(), lf.size() + expected_lines.size());  // one CR LF per line
}

// Makes the process's current directory `dir_fd` until it goes out of scope.
class InDirectory {
public:
    explicit InDirectory(int dir_fd) : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        entered_ = back_ >= 0 && ::fchdir(dir_fd) == 0;
    }
    ~InDirectory() {
        if (back_ >= 0 && ::fchdir(back_) != 0) ADD_FAILURE() << "could not go back";
        if (back_ >= 0) ::close(back_);
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;
    bool entered() const { return entered_; }

private:
    int back_;
    bool entered_ = false;
};

// A chain of `levels` folders `name` below `base`, made and removed through
// descriptors: its path is longer than the system takes in one call.
class DeepChain {
public:
    DeepChain(const std::string& base, const std::string& name, int levels) : name_(name) {
        fds_.push_back(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        path_ = base;
        for (int i = 0; i < levels && fds_.back() >= 0; ++i) {
            ::mkdirat(fds_.back(), name.c_str(), 0755);
            fds_.push_back(::openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            path_ += "/" + name;
        }
    }
    ~DeepChain() {
        for (std::size_t i = fds_.size() - 1; i > 0; --i) {
            ::close(fds_[i]);
            ::unlinkat(fds_[i - 1], name_.c_str(), AT_REMOVEDIR);
        }
        ::close(fds_[0]);
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;
    bool made() const { return fds_.back() >= 0; }
    int deepest() const { return fds_.back(); }
    const std::string& path() const { return path_; }

private:
    std::string name_;
    std::string path_;
    std::vector<int> fds_;
};

// Without PATH the current directory is listed; one that cannot be named
// or opened is an error, not an empty listing.
TEST_F(Lister, CurrentDirectoryThatCannotBeListedIsAnError) {
    const std::string gone = tree.dir("gone");
    {
        const int gone_fd = ::open(gone.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_EQ(::rmdir(gone.c_str()), 0);
        InDirectory in_gone(gone_fd);
        ASSERT_TRUE(in_gone.entered());
        const RunResult r = run_lister(tree, {}, "");
        ::close(gone_fd);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tavrik-list: ﾌｧｲﾙが見つかりません.\n");
        EXPECT_EQ(r.out, "");
    }

    // Deeper than the system's path limit: it has a name, but the name
    // cannot be opened.
    DeepChain deep(tree.root(), std::string(200, 'd'), PATH_MAX / 200 + 1);
    ASSERT_TRUE(deep.made());
    ASSERT_GT(deep.path().size(), static_cast<std::size_t>(PATH_MAX));
    InDirectory in_deep(deep.deepest());
    ASSERT_TRUE(in_deep.entered());
    const RunResult r = run_lister(tree, {}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tavrik-list: " + deep.path() + ": I/O ｴﾗｰ (206)\n");
    EXPECT_EQ(r.out, "");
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

// The sanitizers reserve more address space than any small limit allows.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Out of memory: a clear message, and every line made before it written out
// whole. The lines grow with the depth of their folder until one no longer
// fits under the address-space limit.
TEST(ListerMemory, OutOfMemoryWritesTheLinesMadeThenSaysSo) {
    TempTree tree;
    std::string dir = tree.path("data");
    std::vector<std::string> dirs = {dir};
    for (int depth = 0; depth < 14; ++depth) dirs.push_back(dir += "/" + std::string(250, 'd'));
    tree.file(dirs.back().substr(tree.root().size() + 1) + "/a.txt");
    std::string format;
    for (int i = 0; i < 20000; ++i) format += "%0:s";  // each line 20,000 times its folder

    const std::string out_path = tree.path(".out");
    const std::string err_path = tree.path(".err");
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const rlimit limit{64 << 20, 64 << 20};
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(120);
        // No filter bit that needs a system call: no worker threads.
        ::execl(TAVRIK_LIST_PATH, TAVRIK_LIST_PATH, "-a", "??????", "-f", format.c_str(), dirs.front().c_str(),
                static_cast<char*>(nullptr));
        ::_exit(121);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    EXPECT_EQ(read_file(err_path), "tavrik-list: out of memory.\n");

    const std::string out = read_file(out_path);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n') << "the last line made is not written whole";
    std::size_t begin = 0;
    for (std::size_t depth = 0; begin < out.size(); ++depth) {
        ASSERT_LT(depth, dirs.size() - 1);
        const std::size_t end = out.find('\n', begin);
        ASSERT_NE(end, std::string::npos);
        std::string expected;
        for (int i = 0; i < 20000; ++i) expected += dirs[depth];
        EXPECT_TRUE(out.compare(begin, end - begin, expected) == 0) << "line " << depth;
        begin = end + 1;
    }
}
#endif

// SIGINT or SIGTERM while the progress line shows: the line is cleared, and
// the program exits with 128 + the signal's number. The listing file is a FIFO that nobody
// reads, so the walk stalls with the line on the terminal.
class ListerSignal : public ::testing::TestWithParam<int> {};

TEST_P(ListerSignal, ClearsTheProgressLineAndEndsByTheSignal) {
    const int signal_number = GetParam();
    tavrik::testing::Pty pty;
    ASSERT_TRUE(pty.ready());
    TempTree tree;
    for (int i = 0; i < 200; ++i) tree.file("data/f" + std::to_string(i));
    const std::string fifo = tree.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // holds it open, never reads
    ASSERT_GE(reader, 0);

    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(pty.slave_fd(), 2) < 0) ::_exit(120);
        // Lines of 1,000 bytes: the FIFO is full long before the walk ends.
        ::execl(TAVRIK_LIST_PATH, TAVRIK_LIST_PATH, "-f", "%1000s", "-o", fifo.c_str(), tree.path("data").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(121);
    }
    const std::string shown = pty.read_until("lines written", 5000);
    EXPECT_NE(shown.find("tavrik-list: "), std::string::npos) << "no progress line";
    ::kill(child, signal_number);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number) << "status " << status;
    const std::string all = shown + pty.read(1 << 16, 200);
    const std::string clear = "\r\033[K";
    ASSERT_GE(all.size(), clear.size());
    EXPECT_EQ(all.substr(all.size() - clear.size()), clear) << "the line is left on the terminal";
}

INSTANTIATE_TEST_SUITE_P(Signals, ListerSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& test) { return std::string(test.param == SIGINT ? "SIGINT" : "SIGTERM"); });

// SIGINT, SIGTERM or SIGHUP during "-o FILE": the walk stops at its next
// entry, the file ends after the last whole line, and the program exits
// with 128 + the signal's number without a word. Every line is the same width, so a cut line
// shows in the file's size. The lister is held (SIGSTOP) as soon as the file
// has its first bytes, so that the signal comes while the walk is still far
// from its end.
class ListerStopSignal : public ::testing::TestWithParam<int> {
protected:
    static constexpr int kFolders = 30;
    static constexpr int kFiles = 1000;
    static constexpr std::size_t kWidth = 2000;  // "%-2000s": each line 2,000 bytes and CR LF

    static void SetUpTestSuite() {
        tree_ = new TempTree;
        for (int d = 0; d < kFolders; ++d)
            for (int f = 0; f < kFiles; ++f) tree_->file("data/d" + std::to_string(d) + "/f" + std::to_string(f));
    }
    static void TearDownTestSuite() {
        delete tree_;
        tree_ = nullptr;
    }
    static TempTree* tree_;
};
TempTree* ListerStopSignal::tree_ = nullptr;

TEST_P(ListerStopSignal, FileEndsAfterAWholeLineAndTheStatusIsTheSignals) {
    const int signal_number = GetParam();
    TempTree out;
    const std::string file = out.path("list.txt");
    const std::string err = out.path("err");
    const std::string data = tree_->path("data");
    const pid_t child = ::fork();
    if (child == 0) {
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err_fd < 0 || ::dup2(err_fd, 2) < 0) ::_exit(120);
        ::execl(TAVRIK_LIST_PATH, TAVRIK_LIST_PATH, "-f", ("%-" + std::to_string(kWidth) + "s").c_str(), "-o",
                file.c_str(), data.c_str(), static_cast<char*>(nullptr));
        ::_exit(121);
    }
    struct stat info {};
    for (int i = 0; i < 5000000 && (::stat(file.c_str(), &info) != 0 || info.st_size == 0); ++i) {
    }
    ::kill(child, SIGSTOP);
    ::kill(child, signal_number);
    ::kill(child, SIGCONT);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal_number) << "status " << status;
    EXPECT_EQ(read_file(err), "");

    const std::string listing = read_file(file);
    const std::size_t line_size = kWidth + 2;
    ASSERT_GE(listing.size(), line_size);
    EXPECT_LT(listing.size(), line_size * kFolders * (kFiles + 1)) << "the walk was over before the signal";
    EXPECT_EQ(listing.size() % line_size, 0u) << "a line is cut";
    EXPECT_EQ(listing.substr(listing.size() - 2), "\r\n");
    std::string last = listing.substr(listing.size() - line_size, kWidth);
    last.erase(last.find_last_not_of(' ') + 1);
    struct stat entry {};
    // A root entry's line is the root itself ("%-2000s" shows the entry's
    // directory): the stop may come while the walk opens that entry.
    EXPECT_TRUE(last == data || last.rfind(data + "/", 0) == 0) << last;
    EXPECT_EQ(::lstat(last.c_str(), &entry), 0) << "not a path of the tree: " << last;
}

INSTANTIATE_TEST_SUITE_P(Signals, ListerStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP), [](const auto& test) {
    return std::string(test.param == SIGINT ? "SIGINT" : test.param == SIGTERM ? "SIGTERM" : "SIGHUP");
});

// Standard error closed at start: the listing file must not take its number,
// or the message about an unreadable folder would be written into it.
TEST(ListerClosedStream, MessagesNeverLandInTheListingFile) {
    TempTree tree;
    tree.file("data/a.txt");
    tree.file("data/locked/secret");
    tree.chmod("data/locked", 0);
    tree.chmod("", 0777);  // the ordinary user writes the listing file here
    const std::string data = tree.path("data");
    const std::string file = tree.path("list.txt");
    const pid_t child = ::fork();
    if (child == 0) {
        // Root reads every folder: the folder is unreadable to an ordinary user.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(122);
        ::close(2);
        ::execl(TAVRIK_LIST_PATH, TAVRIK_LIST_PATH, "-o", file.c_str(), data.c_str(), static_cast<char*>(nullptr));
        ::_exit(121);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const std::string listing = read_file(file);
    EXPECT_EQ(listing.find("tavrik-list"), std::string::npos) << listing;
    std::string lf;
    for (const char c : listing)
        if (c != '\r') lf += c;
    EXPECT_EQ(split(lf, '\n'), (std::vector<std::string>{data + "/a.txt", data + "/locked"}));
}

}  // namespace

namespace {

// GNU find lists the same tree in the same order (directories under 10,000
// entries are read in the system's order by both), except below a link to
// a directory of the tree itself, which find -L enters and we do not.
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
        ::execl("/usr/bin/find", "find", "-L", root.c_str(), "-mindepth", "1", "-name", ".*", "-prune", "-o", "-print",
                static_cast<char*>(nullptr));
        ::_exit(121);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // d1 is reached as d1 and as d0/to-d1: only the real path is walked.
    const std::string found = read_file(find_out);
    ASSERT_NE(found.find(root + "/d0/to-d1\n"), std::string::npos);
    const std::string second = root + "/d0/to-d1/";
    std::string expected;
    for (std::size_t begin = 0, end; (end = found.find('\n', begin)) != std::string::npos; begin = end + 1) {
        const std::string line = found.substr(begin, end + 1 - begin);
        if (line.rfind(second, 0) != 0) expected += line;
    }
    ASSERT_LT(expected.size(), found.size());
    EXPECT_EQ(ours.out, expected);
}

}  // namespace
