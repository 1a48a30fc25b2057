// The walk on small trees built for each test, with one thread and with
// metadata workers: the lines, their order, what is passed over, and errors.
#include "listing/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "listing/line_sink.h"
#include "listing/listing_commands.h"
#include "runtime/exceptions.h"
#include "support/memo_sink.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

// Where two listings part, for a failure message: a long listing printed whole
// is cut off before the lines that matter.
std::string first_difference(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    std::string text = "first difference at line " + std::to_string(i) + " of " + std::to_string(got.size()) +
                       " (expected " + std::to_string(want.size()) + ")";
    for (std::size_t k = i; k < i + 3 && (k < got.size() || k < want.size()); ++k) {
        text += "\n  got:      " + (k < got.size() ? got[k] : std::string("(none)"));
        text += "\n  expected: " + (k < want.size() ? want[k] : std::string("(none)"));
    }
    return text;
}

using testing::TempTree;

// The names of a directory in the order the system reports them.
std::vector<std::string> system_order(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// Whether `real` is `root` or below it through names not beginning with
// "." (both real paths): a directory the walk reaches without links.
bool reached_without_links(const std::string& real, const std::string& root) {
    if (real == root) return true;
    const std::string prefix = root == "/" ? "" : root;
    if (real.rfind(prefix + "/", 0) != 0) return false;
    return real.find("/.", prefix.size()) == std::string::npos;
}

// The walk by its rule, made here by other means: pre-order in the
// system's order, every entry listed (the start-up masks on a tree without
// DOS attributes), a link entered only when its target's real path is one
// the walk would not reach without links, each directory entered once, and
// the directories that could not be listed. Directories are opened by
// their real paths, so a chain of links is no longer than one link.
struct ModelWalk {
    std::vector<std::string> lines;
    std::vector<std::string> unreadable;
};

ModelWalk model_walk(const std::string& root) {
    ModelWalk model;
    const std::string root_real = testing::real_path(root);
    std::set<std::pair<dev_t, ino_t>> entered;
    std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& dir,
                                                                           const std::string& real) {
        DIR* d = ::opendir(real.c_str());
        if (d == nullptr) {
            model.unreadable.push_back(dir);
            return;
        }
        struct stat st {};
        const bool first = ::fstat(::dirfd(d), &st) == 0 && entered.insert({st.st_dev, st.st_ino}).second;
        ::closedir(d);
        if (!first) return;
        for (const std::string& name : system_order(real)) {
            model.lines.push_back(dir + "/" + name);
            std::string child = real + "/" + name;
            struct stat own {};
            std::error_code ignored;
            if (::lstat(child.c_str(), &own) != 0 || !std::filesystem::is_directory(child, ignored)) continue;
            if (S_ISLNK(own.st_mode)) {
                child = testing::real_path(child);
                if (reached_without_links(child, root_real)) continue;
            }
            walk(dir + "/" + name, child);
        }
    };
    walk(root, root_real);
    return model;
}

int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Runs `body` in a child process and returns the lines it produced; for
// tests that change what the process is (its root, its user).
std::vector<std::string> in_child(const std::function<std::vector<std::string>()>& body) {
    int channel[2];
    if (::pipe(channel) != 0) return {"pipe failed"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string text;
        for (const std::string& line : body()) text += line + '\n';
        const bool ok = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(ok ? 0 : 4);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> lines;
    for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("child failed");
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Runs with one thread or with workers, as the parameter says.
class Walk : public ::testing::TestWithParam<unsigned> {
protected:
    std::vector<std::string> run(const std::string& root, const char* states = "??--??",
                                 const std::string& format = "%s/%s") {
        WalkOptions options;
        options.masks = masks_from_states(*parse_filter_states(states));
        options.format = format;
        options.threads = GetParam();
        MemoSink memo;
        walk_tree(root, options, memo);
        return memo.lines();
    }

    TempTree tree;
};

TEST_P(Walk, DepthFirstPreOrderInTheSystemsOrder) {
    tree.file("a.txt");
    tree.file("sub/b.txt");
    tree.file("sub/deeper/c.txt");
    tree.file("z.txt");
    const std::string r = tree.root();

    // Each directory's entries in the system's order, each subdirectory's
    // lines right after its own line.
    std::vector<std::string> expected;
    std::function<void(const std::string&)> expect = [&](const std::string& dir) {
        for (const std::string& name : system_order(dir)) {
            expected.push_back(dir + "/" + name);
            if (std::filesystem::is_directory(dir + "/" + name)) expect(dir + "/" + name);
        }
    };
    expect(r);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(run(r), expected);
}

TEST_P(Walk, DotNamesArePassedOverWithTheirSubtrees) {
    tree.file(".git/config");
    tree.file(".hidden");
    tree.file("keep/.dotfile");
    tree.file("keep/x");
    const std::string r = tree.root();
    EXPECT_EQ(run(r, "??????"), (std::vector<std::string>{r + "/keep", r + "/keep/x"}));
}

TEST_P(Walk, UnmatchedDirectoriesAreStillWalked) {
    tree.file("d1/d2/f");
    const std::string r = tree.root();
    // Directory unchecked: no directory gets a line, the file deep down does.
    EXPECT_EQ(run(r, "????-?"), std::vector<std::string>{r + "/d1/d2/f"});
    // Only directories.
    EXPECT_EQ(run(r, "????+-"), (std::vector<std::string>{r + "/d1", r + "/d1/d2"}));
}

TEST_P(Walk, ReadOnlyBoxDecidesOnTheWriteBits) {
    tree.file("ro", "x");
    tree.file("rw", "x");
    tree.chmod("ro", 0444);
    const std::string r = tree.root();
    EXPECT_EQ(run(r, "+?--??"), std::vector<std::string>{r + "/ro"});
    EXPECT_EQ(run(r, "-?--??"), std::vector<std::string>{r + "/rw"});
}

TEST_P(Walk, SystemFilesAreLeftOutAtStartup) {
    if (!testing::user_xattrs_supported()) GTEST_SKIP() << "no user xattrs on the temporary file system";
    tree.file("plain");
    tree.file("sys");
    tree.file("hid");
    ASSERT_TRUE(tree.set_dos_attrib("sys", "0x4"));
    ASSERT_TRUE(tree.set_dos_attrib("hid", "0x2"));
    const std::string r = tree.root();
    std::vector<std::string> lines = run(r);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{r + "/hid", r + "/plain"}));
    EXPECT_EQ(run(r, "?+--??"), std::vector<std::string>{r + "/hid"});
}

TEST_P(Walk, LinkLoopIsListedOnceAndNotEntered) {
    tree.file("a/f");
    tree.link("a/back", "..");  // a/back is the root again
    const std::string r = tree.root();
    std::vector<std::string> lines = run(r);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{r + "/a", r + "/a/back", r + "/a/f"}));
}

// A link inside the tree gets its line and no subtree: the directory is
// listed under its real path only, whichever comes first.
TEST_P(Walk, LinksInsideTheTreeGetALineAndNoSubtree) {
    tree.file("real/inside");
    tree.link("via", "real");
    tree.link("dangling", "nowhere");
    const std::string r = tree.root();
    std::vector<std::string> lines = run(r);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{r + "/dangling", r + "/real", r + "/real/inside", r + "/via"}));
    EXPECT_EQ(run(r, "????+?").size(), 2u);  // real and via are directories; dangling is not
}

// Many paths to few directories: links across siblings and to ancestors,
// all inside the tree. Each directory is walked once, at its real path;
// lines and order do not depend on the workers.
TEST_P(Walk, GraphOfLinksWalksEachDirectoryOnce) {
    for (int i = 0; i < 6; ++i) {
        const std::string d = "n" + std::to_string(i);
        tree.file(d + "/f");
        for (int j = 0; j < 6; ++j) {
            if (j != i) tree.link(d + "/to" + std::to_string(j), "../n" + std::to_string(j));
        }
        tree.link(d + "/up", "..");
    }
    const ModelWalk expected = model_walk(tree.root());
    ASSERT_EQ(expected.lines.size(), 6u * (1 + 1 + 5 + 1));  // each n_i: its line, f, five links and up
    EXPECT_EQ(run(tree.root()), expected.lines);
}

// The caller hears of every directory that could not be listed, in walk
// order and on the walking thread, but not of one passed over as walked;
// when it throws, the walk ends there.
TEST_P(Walk, UnreadableDirectoriesAreToldInWalkOrder) {
    tree.file("a/locked1/x");
    tree.file("a/z");
    tree.file("b/locked2/y");
    tree.link("b/again", "../a");
    tree.chmod("a/locked1", 0);
    tree.chmod("b/locked2", 0);
    tree.chmod("", 0755);
    const std::string r = tree.root();
    const auto outcome = in_child([&]() -> std::vector<std::string> {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        const ModelWalk expected = model_walk(r);
        if (expected.unreadable.size() != 2) return {"fixture"};
        std::vector<std::string> told;
        const std::thread::id walker = std::this_thread::get_id();
        WalkOptions options;
        options.masks = masks_from_states(kStartupFilterStates);
        options.threads = GetParam();
        options.on_read_failure = [&](const ReadFailure& failure) {
            told.push_back(failure.path + (failure.error == EACCES ? "" : " not EACCES") +
                           (failure.kind == ReadFailure::Kind::kDirectory ? "" : " not a directory") +
                           (std::this_thread::get_id() == walker ? "" : " elsewhere"));
        };
        MemoSink memo;
        walk_tree(r, options, memo);
        if (told != expected.unreadable || memo.lines() != expected.lines) return told;

        options.on_read_failure = [](const ReadFailure&) { throw EInOutError("stop", 1); };
        MemoSink stopped;
        try {
            walk_tree(r, options, stopped);
            return {"no stop"};
        } catch (const EInOutError&) {
        }
        // The lines up to the unreadable directory's own line, none after.
        const auto at = std::find(expected.lines.begin(), expected.lines.end(), expected.unreadable[0]);
        if (stopped.lines() != std::vector<std::string>(expected.lines.begin(), at + 1)) return {"stop too late"};
        told.clear();
        options.on_read_failure = [&](const ReadFailure& failure) { told.push_back(failure.path); };
        walk_tree(r + "/missing", options, stopped);
        if (told != std::vector<std::string>{r + "/missing"}) return {"root not told"};
        return {"ok"};
    });
    EXPECT_EQ(outcome, std::vector<std::string>{"ok"});
}

TEST_P(Walk, RootsThatCannotBeSearchedGiveNothing) {
    tree.file("file", "x");
    tree.dir("empty");
    EXPECT_TRUE(run(tree.path("missing")).empty());
    EXPECT_TRUE(run(tree.path("file")).empty());
    EXPECT_TRUE(run(tree.path("empty")).empty());
}

TEST_P(Walk, UnreadableDirectoryContributesNothing) {
    tree.file("locked/secret");
    tree.file("open/visible");
    tree.chmod("locked", 0);
    tree.chmod("", 0755);
    const std::string r = tree.root();
    // Root reads every directory: walk as an ordinary user then.
    const auto lines = in_child([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        return run(r);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{r + "/locked", r + "/open", r + "/open/visible"}));
}

TEST_P(Walk, OddNamesPassThroughAsBytes) {
    const std::string invalid_utf8 = "bad\xff\xfe";
    tree.file(invalid_utf8);
    tree.file("new\nline");
    tree.file("-dash");
    const std::string r = tree.root();
    std::vector<std::string> lines = run(r, "??--??", "%1:s");
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"-dash", invalid_utf8, "new\nline"}));
}

TEST_P(Walk, PathsAreUsedAsGiven) {
    tree.file("a.txt");
    const std::string r = tree.root();
    EXPECT_EQ(run(r + "/"), std::vector<std::string>{r + "//a.txt"});  // a doubled separator stays
    ASSERT_EQ(::chdir(r.c_str()), 0);
    tree.file("rel/b");
    std::vector<std::string> lines = run("rel");
    EXPECT_EQ(lines, std::vector<std::string>{"rel/b"});
    ASSERT_EQ(::chdir("/"), 0);
}

// Workers may look entries up from a current directory of their own; the
// process's stays where it was, and a relative root still names a place
// from it.
TEST_P(Walk, CurrentDirectoryStaysAndRelativeRootsWork) {
    for (int d = 0; d < 12; ++d) {
        for (int f = 0; f < 40; ++f) tree.file("rel/d" + std::to_string(d) + "/sub/f" + std::to_string(f));
    }
    tree.chmod("rel/d3/sub/f7", 0444);
    const std::string before = testing::current_directory();
    const std::string absolute_root = tree.path("rel");
    const std::vector<std::string> absolute = run(absolute_root, "-?--??");
    EXPECT_EQ(testing::current_directory(), before);
    ASSERT_EQ(absolute.size(), 12u * (2 + 40) - 1);

    ASSERT_EQ(::chdir(tree.root().c_str()), 0);
    const std::vector<std::string> relative = run("rel", "-?--??");
    const std::string after = testing::current_directory();
    ASSERT_EQ(::chdir(before.c_str()), 0);
    EXPECT_EQ(after, testing::real_path(tree.root()));
    ASSERT_EQ(relative.size(), absolute.size());
    for (std::size_t i = 0; i < relative.size(); ++i) EXPECT_EQ(tree.root() + "/" + relative[i], absolute[i]);
}

TEST_P(Walk, EmptyRootListsTheFileSystemRoot) {
    // Walking the real "/" would take the whole machine; a child process
    // jailed in the fixture tree sees it as its root instead.
    if (::geteuid() != 0) GTEST_SKIP() << "chroot needs root";
    tree.file("a.txt");
    tree.file("sub/b");
    const auto lines = in_child([&] {
        if (::chroot(tree.root().c_str()) != 0 || ::chdir("/") != 0) ::_exit(3);
        return run("");
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"/a.txt", "/sub", "/sub/b"}));
}

TEST_P(Walk, FormatErrorComesAtTheFirstMatchingEntryAndNotBefore) {
    tree.file("d/f");
    const std::string r = tree.root();
    EXPECT_TRUE(run(r, "+?--??", "%d").empty());  // nothing matches: the format is never used

    WalkOptions options;
    options.masks = masks_from_states(kStartupFilterStates);
    options.format = "%s/%s/%2:s";
    options.threads = GetParam();
    MemoSink memo;
    const int descriptors = open_descriptors();
    try {
        walk_tree(r, options, memo);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "書式文字列 '%2:s' の引数が見つかりません");
    }
    EXPECT_TRUE(memo.lines().empty());
    EXPECT_EQ(open_descriptors(), descriptors);  // every directory closed on the way out
}

TEST_P(Walk, SinkErrorLeavesAtOnceKeepingEarlierLines) {
    for (int i = 0; i < 20; ++i) tree.file("d" + std::to_string(i) + "/f");
    struct FailingSink : LineSink {
        std::vector<std::string> lines;
        void put_line(const std::string& line) override {
            if (lines.size() == 5) throw EInOutError("I/O ｴﾗｰ (112)", 112);
            lines.push_back(line);
        }
    } sink;
    WalkOptions options;
    options.masks = masks_from_states(kStartupFilterStates);
    options.threads = GetParam();
    const int descriptors = open_descriptors();
    EXPECT_THROW(walk_tree(tree.root(), options, sink), EInOutError);
    EXPECT_EQ(sink.lines.size(), 5u);
    EXPECT_EQ(open_descriptors(), descriptors);
}

TEST_P(Walk, ManyEntriesGiveTheSameLinesWithAndWithoutWorkers) {
    for (int d = 0; d < 30; ++d) {
        for (int f = 0; f < 40; ++f) tree.file("dir" + std::to_string(d) + "/sub/f" + std::to_string(f));
    }
    if (testing::user_xattrs_supported()) {
        ASSERT_TRUE(tree.set_dos_attrib("dir7/sub/f3", "0x4"));
    }
    tree.chmod("dir9/sub/f1", 0444);
    WalkOptions one;
    one.masks = masks_from_states(*parse_filter_states("-?-???"));
    one.threads = 1;
    MemoSink single;
    walk_tree(tree.root(), one, single);
    EXPECT_EQ(run(tree.root(), "-?-???"), single.lines());
    EXPECT_EQ(single.lines().size(), 30u * 2 + 30 * 40 - 1 - (testing::user_xattrs_supported() ? 1 : 0));
}

// Loops, a second path to a directory, dangling links, a FIFO, a wide
// directory, a deep chain, a chain of links longer than a path may hold and
// DOS hidden and system entries: with workers
// the lines are those of the walk without, under each filter setting, and
// with every entry let through they are the rule's.
TEST(WalkWithWorkers, ChangeNoLineOnATreeOfOddThings) {
    TempTree tree;
    tree.file("a/b/c/f");
    tree.link("a/b/loop", "../..");
    tree.link("a/b/c/up", "../../a");
    tree.link("via-a", "a");
    tree.link("dangling", "nowhere");
    tree.link("a/dangling2", "b/nowhere");
    ASSERT_EQ(::mkfifo(tree.path("a/fifo").c_str(), 0644), 0);
    tree.dir("wide");
    for (int i = 0; i < 20000; ++i) {
        const int fd = ::open(tree.path("wide/w" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    std::string chain = "chain";
    for (int level = 0; level < 60; ++level) chain += "/l" + std::to_string(level);
    tree.file(chain + "/bottom");
    tree.link(chain + "/top", tree.path("chain"));
    // A chain of 45 links, reachable only through them: past the system's
    // limit of links in one path, a lookup by the whole path fails.
    for (int hop = 0; hop < 45; ++hop) {
        tree.file(".hops/h" + std::to_string(hop) + "/f");
        tree.link(".hops/h" + std::to_string(hop) + "/next", "../h" + std::to_string(hop + 1));
    }
    tree.link("hops", ".hops/h0");
    tree.file("dos/hidden");
    tree.file("dos/system");
    tree.file("dos/both");
    tree.file("dos/plain");
    tree.file("dos/sysdir/inside");
    tree.chmod("dos/plain", 0444);
    const bool dos = tree.set_dos_attrib("dos/hidden", "0x2") && tree.set_dos_attrib("dos/system", "0x4") &&
                     tree.set_dos_attrib("dos/both", "0x6") && tree.set_dos_attrib("dos/sysdir", "0x4");
    if (!dos) GTEST_SKIP() << "no user xattrs on the temporary file system";

    // The lines, and the folders and entries that failed to read: a system
    // error in one of two walks is told apart from a real divergence.
    struct Walked {
        std::vector<std::string> lines;
        std::string failures;
    };
    const auto walked = [&](const char* states, unsigned threads) {
        WalkOptions options;
        options.masks = masks_from_states(*parse_filter_states(states));
        options.threads = threads;
        Walked out;
        options.on_read_failure = [&out](const ReadFailure& failure) {
            out.failures += "\n  " + failure.path + ": errno " + std::to_string(failure.error);
        };
        MemoSink memo;
        walk_tree(tree.root(), options, memo);
        out.lines = std::move(memo.lines());
        return out;
    };
    const auto lines = [&](const char* states, unsigned threads) { return walked(states, threads).lines; };
    for (const char* states : {"??--??", "??????", "-?-???", "?+????", "??+???", "????-?", "????+-", "+?--??"}) {
        SCOPED_TRACE(states);
        const Walked alone = walked(states, 1);
        for (const unsigned threads : {4u, 0u}) {
            const Walked with = walked(states, threads);
            EXPECT_EQ(with.lines, alone.lines)
                << "threads " << threads << ": " << first_difference(with.lines, alone.lines)
                << "\nfailed to read with workers:" << (with.failures.empty() ? " none" : with.failures)
                << "\nfailed to read without:" << (alone.failures.empty() ? " none" : alone.failures);
            EXPECT_EQ(with.failures, alone.failures) << "threads " << threads;
        }
    }
    EXPECT_EQ(lines("??????", 4), model_walk(tree.root()).lines);
    std::vector<std::string> hidden = lines("?+????", 4);
    std::sort(hidden.begin(), hidden.end());
    EXPECT_EQ(hidden, (std::vector<std::string>{tree.path("dos/both"), tree.path("dos/hidden")}));
}

TEST_P(Walk, SaveListingWritesTheFileSink) {
    tree.file("in/a");
    const std::string out = tree.path("listing.txt");
    WalkOptions options;
    options.masks = masks_from_states(kStartupFilterStates);
    options.threads = GetParam();
    save_listing(out, tree.path("in"), options);
    EXPECT_EQ(testing::read_file(out), tree.path("in") + "/a\r\n");
}

INSTANTIATE_TEST_SUITE_P(Threads, Walk, ::testing::Values(1u, 4u), [](const ::testing::TestParamInfo<unsigned>& p) {
    return p.param == 1 ? "OneThread" : "Workers";
});

}  // namespace
}  // namespace tavrik
