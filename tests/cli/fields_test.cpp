// tavrik-list's --fields, --sort, the selections and --csv/--json, end to
// end: the real program on a small tree whose times, sizes and links are
// set by the test, its values checked against the system's own status.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_tree.h"

namespace {

using tavrik::testing::run_program;
using tavrik::testing::TempTree;

constexpr const char* kUsage = "\nTry 'tavrik-list --help'.\n";

// Sets an entry's access and modification times (the link itself, not its target).
void set_times(const std::string& path, std::int64_t atime, std::int64_t mtime, long mtime_ns = 0) {
    const struct timespec times[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), mtime_ns}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::string utc_text(std::time_t seconds) {
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

class Fields : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("B.txt", "12");
        tree.file("a.tar.gz", "hello");
        tree.file("d/x");
        tree.file("d/y.txt");
        tree.link("l", "a.tar.gz");
        tree.link("n", "nowhere");
        for (const char* file : {"B.txt", "a.tar.gz", "d/x", "d/y.txt"}) tree.chmod(file, 0644);
        tree.chmod("d", 0755);
        // Far before 1970 with a fraction, past 2038, at 0 and just after.
        set_times(tree.path("a.tar.gz"), 86400, -315619200, 750000000);
        set_times(tree.path("B.txt"), 86400, 4102444800, 999999999);
        set_times(tree.path("d/x"), 86400, 1);
        set_times(tree.path("d/y.txt"), 86400, 2);
        set_times(tree.path("d"), 86400, 0);
        // Reading a link's text may touch its access time, unless that is
        // later than its change.
        set_times(tree.path("n"), 2147483649, 2147483648);
    }

    tavrik::testing::ProgramResult run(std::vector<std::string> args) {
        args.insert(args.begin(), TAVRIK_LIST_PATH);
        args.emplace_back(".");
        return run_program(args, scratch.root(), tree.root());
    }

    TempTree tree;
    TempTree scratch;
};

struct CommandLine {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;  // "{dsize}": the folder's size by stat; "{fields}": the list of fields
    std::string err;
};

TEST_F(Fields, CommandLines) {
    struct stat d {
    }, a{};
    ASSERT_EQ(::stat(tree.path("d").c_str(), &d), 0);
    ASSERT_EQ(::stat(tree.path("a.tar.gz").c_str(), &a), 0);
    const passwd* owner = ::getpwuid(a.st_uid);
    const group* group = ::getgrgid(a.st_gid);
    const std::string ids = std::to_string(a.st_uid) + " " + std::to_string(a.st_gid) + " " + std::to_string(a.st_ino) +
                            " " + std::to_string(a.st_nlink) + " " +
                            (owner != nullptr ? owner->pw_name : std::to_string(a.st_uid)) + " " +
                            (group != nullptr ? group->gr_name : std::to_string(a.st_gid)) + "\n";
    const std::string exclude_file = scratch.file("excludes", "# the folder's second file\n\ny.txt\n*/x\n");
    const std::string all_fields =
        "size, depth, attr, uid, gid, inode, links, mtime, atime, ctime, btime, attrs, path, rel, ext, type, mode, "
        "owner, group, target";
    const std::vector<std::string> every = {
        "--sort=name", "--utc",
        "--fields",    "rel,size,depth,attr,mtime,attrs,ext,type,mode,target,atime,path",
        "-f",          "%2:s %3:d %4:d %5:.2x %6:s %7:s [%8:s] %9:s %10:s [%11:s] %12:s %13:s"};
    const std::string cases_root = tree.root();
    const std::vector<CommandLine> cases = {
        {"every field, in byte order", every, 0,
         "B.txt 2 1 20 2100-01-01T00:00:00Z -----A [txt] f -rw-r--r-- [] 1970-01-02T00:00:00Z ./B.txt\n"
         "a.tar.gz 5 1 20 1960-01-01T00:00:00Z -----A [gz] f -rw-r--r-- [] 1970-01-02T00:00:00Z ./a.tar.gz\n"
         "d {dsize} 1 10 1970-01-01T00:00:00Z ----D- [] d drwxr-xr-x [] 1970-01-02T00:00:00Z ./d\n"
         "d/x 0 2 20 1970-01-01T00:00:01Z -----A [] f -rw-r--r-- [] 1970-01-02T00:00:00Z ./d/x\n"
         "d/y.txt 0 2 20 1970-01-01T00:00:02Z -----A [txt] f -rw-r--r-- [] 1970-01-02T00:00:00Z ./d/y.txt\n"
         // A link is its target's, but its type; one that leads nowhere is its own.
         "l 5 1 20 1960-01-01T00:00:00Z -----A [] l -rw-r--r-- [a.tar.gz] 1970-01-02T00:00:00Z ./l\n"
         "n 7 1 20 2038-01-19T03:14:08Z -----A [] l lrwxrwxrwx [nowhere] 2038-01-19T03:14:09Z ./n\n",
         ""},
        {"owners and numbers",
         {"--name", "a.tar.gz", "--fields", "uid,gid,inode,links,owner,group", "-f", "%2:u %3:u %4:u %5:u %6:s %7:s"},
         0,
         ids,
         ""},
        {"local time", {"--name", "x", "--fields", "mtime", "-f", "%2:s"}, 0, "1970-01-01 09:00:01\n", ""},
        // A "*" takes its number from a field.
        {"widths and hex",
         {"--name", "a.tar.gz", "--fields", "size,ext,attr", "-f", "[%2:4d][%4:-4x][%2:*s]"},
         0,
         "[   5][20  ][   gz]\n",
         ""},
        {"unknown field",
         {"--fields", "size,sise"},
         2,
         "",
         "tavrik-list: --fields: unknown field 'sise' (the fields: " + all_fields + ")" + kUsage},
        {"no fields: argument 2 is missing as ever", {"-f", "%2:s"}, 1, "", "'%2:s'"},
        {"a number is no string", {"--fields", "size", "-f", "%2:s"}, 1, "", "'%2:s'"},
        // A share's source reads no status: refused before anything is walked.
        {"a share's status fields",
         {"--fields", "depth,size", "smb://127.0.0.1/share"},
         1,
         "",
         "smb://127.0.0.1/share: the field 'size' is not available for smb:// paths"},
        {"names", {"--sort=name", "--name", "*.txt", "--name", "x"}, 0, "./B.txt\n./d/x\n./d/y.txt\n", ""},
        {"names in any case", {"--sort=name", "--iname", "*.TXT"}, 0, "./B.txt\n./d/y.txt\n", ""},
        {"an excluded folder is not entered",
         {"--sort=name", "--exclude", "d"},
         0,
         "./B.txt\n./a.tar.gz\n./l\n./n\n",
         ""},
        {"an excluded path",
         {"--sort=name", "--exclude", "d/x", "-d", "2", "-a", "????-?"},
         0,
         "./B.txt\n./a.tar.gz\n./d/y.txt\n./l\n./n\n",
         ""},
        {"excludes from a file", {"--sort=name", "--exclude-from", exclude_file, "-a", "????+?"}, 0, "./d\n", ""},
        {"a missing exclude file",
         {"--exclude-from", scratch.path("none")},
         2,
         "",
         "tavrik-list: --exclude-from: cannot read '" + scratch.path("none") + "'" + kUsage},
        {"a bad sort key",
         {"--sort=size"},
         2,
         "",
         "tavrik-list: --sort: KEY must be 'name' or 'none', not 'size'" + std::string(kUsage)},
        {"-f with --csv",
         {"--csv", "-f", "%s"},
         2,
         "",
         "tavrik-list: -f and --csv cannot be used together" + std::string(kUsage)},
        {"--csv with --json",
         {"--csv", "--json"},
         2,
         "",
         "tavrik-list: --csv and --json cannot be used together" + std::string(kUsage)},
        {"-0 with --json",
         {"-0", "--json"},
         2,
         "",
         "tavrik-list: -0 and --json cannot be used together" + std::string(kUsage)},
    };
    for (const CommandLine& c : cases) {
        ::setenv("TZ", "JST-9", 1);
        const auto r = run(c.args);
        std::string out = c.out;
        if (const std::size_t at = out.find("{dsize}"); at != std::string::npos)
            out.replace(at, 7, std::to_string(d.st_size));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, out) << c.name;
        if (c.status == 1) {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }
    static_cast<void>(cases_root);
}

// ctime and btime cannot be set: they are checked against the system's.
TEST_F(Fields, ChangeAndBirthTimes) {
    struct statx st {};
    ASSERT_EQ(::statx(AT_FDCWD, tree.path("d/x").c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st), 0);
    const std::string btime = (st.stx_mask & STATX_BTIME) != 0 ? utc_text(st.stx_btime.tv_sec) : "";
    const auto r = run({"--utc", "--name", "x", "--fields", "ctime,btime", "-f", "%2:s|%3:s"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, utc_text(st.stx_ctime.tv_sec) + "|" + btime + "\n");
}

// The same bytes with workers as without, each folder sorted.
TEST_F(Fields, SortIsTheSameForEveryThreadCount) {
    // Names whose creation order is not their byte order, in a few folders.
    for (int i = 0; i < 300; ++i) {
        const int scrambled = (i * 7919) % 300;
        tree.file("many/" + std::to_string(scrambled % 5) + "/f" + std::to_string(scrambled) + "\xe9");
    }
    // A folder read in several slices, sorted across them.
    constexpr int kWide = 9000;
    for (int i = 0; i < kWide; ++i) tree.file("many/wide/w" + std::to_string((i * 7919) % kWide));
    const auto one = run({"--sort=name", "-j", "1"});
    const auto eight = run({"--sort=name", "-j", "8"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(eight.out, one.out);
    const std::vector<std::string> lines = tavrik::testing::split_lines(one.out);
    ASSERT_EQ(lines.size(), 7u + 6u + 300u + 1u + kWide);
    // No name here holds a byte below "/": the pre-order of sorted folders
    // is then the byte order of the whole paths.
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end())) << one.out;
}

// What --csv and --json write reads back through Python's own parsers,
// byte for byte, for names that break a naive format.
TEST_F(Fields, CsvAndJsonReadBackExactly) {
    const std::string python = tavrik::testing::find_program("python3");
    ASSERT_FALSE(python.empty()) << "python3 is needed";
    TempTree odd;
    const std::vector<std::string> names = {"com,ma", "quo\"te", "new\nline", "cr\rx", "bad\xff\xfe", "plain"};
    for (const std::string& name : names) odd.file(name, "abc");
    const std::string reader = scratch.file("read.py", R"(import csv, json, sys
kind, path = sys.argv[1], sys.argv[2]
with open(path, encoding='utf-8', errors='surrogateescape', newline='') as f:
    if kind == 'csv':
        rows = list(csv.reader(f))
        assert rows[0] == ['path', 'size', 'type'], rows[0]
        rows = [(r[0], int(r[1]), r[2]) for r in rows[1:]]
    else:
        rows = [json.loads(line) for line in f]
        rows = [(r['path'], r['size'], r['type']) for r in rows]
for p, size, kind in rows:
    print(p.encode('utf-8', 'surrogateescape').hex(), size, kind)
)");
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        const std::string path = odd.root() + "/" + name;
        std::string hex;
        for (const char byte : path) {
            static constexpr char kDigits[] = "0123456789abcdef";
            const auto c = static_cast<unsigned char>(byte);
            hex += kDigits[c >> 4];
            hex += kDigits[c & 0xF];
        }
        expected.push_back(hex + " 3 f");
    }
    std::sort(expected.begin(), expected.end());
    for (const char* kind : {"csv", "json"}) {
        for (const bool to_file : {false, true}) {
            const std::string out = scratch.path(std::string("out.") + kind);
            std::vector<std::string> args = {TAVRIK_LIST_PATH, std::string("--") + kind, "--fields", "size,type"};
            if (to_file) args.insert(args.end(), {"-o", out});
            args.push_back(odd.root());
            const auto r = run_program(args, scratch.root());
            ASSERT_EQ(r.status, 0) << r.err;
            if (!to_file) std::ofstream(out, std::ios::binary) << r.out;
            const auto read = run_program({python, scratch.path("read.py"), kind, out}, scratch.root());
            ASSERT_EQ(read.status, 0) << kind << ": " << read.err;
            std::vector<std::string> got = tavrik::testing::split_lines(read.out);
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, expected) << kind << (to_file ? " -o" : "");
            // Records end in CR LF, to standard output too.
            if (std::string(kind) == "csv") {
                EXPECT_EQ(tavrik::testing::read_file(out).substr(0, 16), "path,size,type\r\n");
            }
        }
    }
}

// --summary: one line on standard error, in the locale's language.
TEST_F(Fields, Summary) {
    const auto r = run({"--summary", "--fields", "size", "-a", "......"});
    EXPECT_EQ(r.status, 0);
    // Seven entries, the root and d walked, 2 + 5 + 4096-ish + 0 + 0 + 5 + 7.
    struct stat d {};
    ASSERT_EQ(::stat(tree.path("d").c_str(), &d), 0);
    const std::string bytes = std::to_string(2 + 5 + d.st_size + 5 + 7);
    EXPECT_EQ(
        r.err.rfind("tavrik-list: 一覧した項目 7 個, たどったﾌｫﾙﾀﾞ 2 個, " + bytes + " ﾊﾞｲﾄ, 読めないﾌｫﾙﾀﾞ 0 個, ", 0),
        0u)
        << r.err;
    EXPECT_TRUE(r.err.ends_with(" 秒\n")) << r.err;
}

}  // namespace
