// faultfs itself, through its test helper: the mount shows the source as it
// is (entries, contents, links, extended attributes, a directory of
// thousands), each kind of failure comes from the call it names at the point
// it names and nowhere else, a delay really delays, and delayed calls in one
// directory overlap (as on a server) rather than queue.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/fault_fs.h"
#include "support/real_parts.h"
#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

constexpr int kBigEntries = 3000;

struct DirRead {
    int open_error = 0;              // opendir's errno, 0 when it opened
    std::vector<std::string> names;  // "." and ".." left out, in the order read
    int read_error = 0;              // readdir's errno, 0 when it reached the end
};

DirRead read_dir(const std::string& path) {
    DirRead read;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        read.open_error = errno;
        return read;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            read.read_error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") read.names.push_back(name);
    }
    ::closedir(dir);
    return read;
}

// Each entry below `root` as one line: path, type, and what the type has
// (size and bytes, link target), and its user.DOSATTRIB; sorted.
void describe(const std::string& root, const std::string& relative, std::vector<std::string>& lines) {
    const std::string dir = relative.empty() ? root : root + "/" + relative;
    const DirRead read = read_dir(dir);
    ASSERT_EQ(read.open_error, 0) << dir;
    ASSERT_EQ(read.read_error, 0) << dir;
    for (const std::string& name : read.names) {
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        const std::string path = root + "/" + rel;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
        std::string line = rel + " mode " + std::to_string(st.st_mode);
        if (S_ISREG(st.st_mode)) line += " size " + std::to_string(st.st_size);
        if (S_ISREG(st.st_mode) && st.st_size > 0) line += " [" + read_file(path) + "]";
        if (S_ISLNK(st.st_mode)) {
            char target[256] = {};
            ASSERT_GT(::readlink(path.c_str(), target, sizeof target - 1), 0) << path;
            line += std::string(" -> ") + target;
        }
        char value[64] = {};
        const ssize_t n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
        line += n >= 0 ? " dos " + std::string(value, static_cast<std::size_t>(n))
                       : std::string(" dos errno ") + std::strerror(errno);
        lines.push_back(line);
        if (S_ISDIR(st.st_mode)) describe(root, rel, lines);
    }
}

std::vector<std::string> described(const std::string& root) {
    std::vector<std::string> lines;
    describe(root, "", lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class FaultFsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = FaultFs::missing_part(); !missing.empty()) TAVRIK_REAL_PART_MISSING(missing);
        if (!user_xattrs_supported()) TAVRIK_REAL_PART_MISSING("the temporary folder takes no user xattrs");
        source_.file("dir/file.txt", "some bytes\n");
        source_.file("dir/other.txt", "other bytes\n");
        source_.file("dir/deeper/inner.txt", "inner\n");
        source_.link("dir/link", "file.txt");
        source_.link("to_dir", "dir/deeper");
        source_.link("dangling", "nowhere");
        ASSERT_TRUE(source_.set_dos_attrib("dir/file.txt", "0x6"));
        ASSERT_TRUE(source_.set_dos_attrib("dir/deeper", "0x4"));
        source_.dir("big");
        for (int i = 0; i < kBigEntries; ++i) source_.file("big/entry" + std::to_string(i));
    }

    TempTree source_;
};

TEST_F(FaultFsTest, PassthroughShowsTheSourceAsItIs) {
    FaultFs fs(source_.root());
    ASSERT_TRUE(fs.mounted()) << fs.log();
    const std::vector<std::string> through_mount = described(fs.root());
    EXPECT_EQ(through_mount.size(), 9u + kBigEntries);
    EXPECT_EQ(through_mount, described(source_.root()));
    // The big directory in the source's own order, completely.
    EXPECT_EQ(read_dir(fs.path("big")).names, read_dir(source_.path("big")).names);

    // Attributes set through the mount land on the source.
    ASSERT_EQ(::lsetxattr(fs.path("dir/other.txt").c_str(), "user.DOSATTRIB", "0x1", 3, 0), 0) << std::strerror(errno);
    char value[8] = {};
    EXPECT_EQ(::lgetxattr(source_.path("dir/other.txt").c_str(), "user.DOSATTRIB", value, sizeof value), 3);
    EXPECT_STREQ(value, "0x1");
    EXPECT_TRUE(fs.unmount());
    EXPECT_FALSE(is_mount_point(fs.root()));
    // Ended by the unmount, cleanly (under the sanitizers: nothing leaked).
    EXPECT_EQ(fs.exit_status(), 0) << fs.log();
}

// A test that fails with a file still open on the mount leaves no mount and
// no folder behind.
TEST_F(FaultFsTest, EndsAMountThatIsStillBusy) {
    std::string mount_point;
    int fd = -1;
    {
        FaultFs fs(source_.root());
        ASSERT_TRUE(fs.mounted()) << fs.log();
        mount_point = fs.root();
        fd = ::open(fs.path("dir/file.txt").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
    }
    EXPECT_FALSE(is_mount_point(mount_point));
    struct stat st {};
    EXPECT_NE(::lstat(mount_point.c_str(), &st), 0) << mount_point << " is still there";
    ::close(fd);
    // The source is untouched.
    EXPECT_EQ(read_file(source_.path("dir/file.txt")), "some bytes\n");
}

// The call that a case makes on a path of the mount.
enum class Call { open, opendir, readdir, lstat, getxattr, listxattr, readlink };

struct FailureCase {
    const char* name;
    const char* rule;  // --fail
    Call call;
    const char* path;     // that fails
    const char* sibling;  // that the same call still serves (nullptr: none does)
    int error;
    int entries_first = 0;  // readdir: entries delivered before the error
};

// The errno of `call` on `path` (0 when it succeeded); for readdir, the names
// read before it too.
int make_call(Call call, const std::string& path, std::vector<std::string>* names = nullptr) {
    errno = 0;
    switch (call) {
        case Call::open: {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return errno;
            ::close(fd);
            return 0;
        }
        case Call::opendir: return read_dir(path).open_error;
        case Call::readdir: {
            DirRead read = read_dir(path);
            if (read.open_error != 0) return -1;  // not the call under test
            if (names != nullptr) *names = std::move(read.names);
            return read.read_error;
        }
        case Call::lstat: {
            struct stat st {};
            return ::lstat(path.c_str(), &st) == 0 ? 0 : errno;
        }
        case Call::getxattr: {
            char value[64];
            if (::lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value) >= 0) return 0;
            return errno == ENODATA ? 0 : errno;  // no such value is an answer
        }
        case Call::listxattr: {
            char list[256];
            return ::llistxattr(path.c_str(), list, sizeof list) >= 0 ? 0 : errno;
        }
        case Call::readlink: {
            char target[256];
            return ::readlink(path.c_str(), target, sizeof target) >= 0 ? 0 : errno;
        }
    }
    return -1;
}

class FaultFsFailure : public FaultFsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FaultFsFailure, FailsTheNamedCallAtTheNamedPointOnly) {
    const FailureCase& c = GetParam();
    FaultFs fs(source_.root(), {"--fail", c.rule});
    ASSERT_TRUE(fs.mounted()) << fs.log();

    std::vector<std::string> names;
    EXPECT_EQ(make_call(c.call, fs.path(c.path), &names), c.error) << c.rule;
    if (c.call == Call::readdir) {
        // The first entries in the source's order, then the error.
        std::vector<std::string> expected = read_dir(source_.path(c.path)).names;
        ASSERT_GE(expected.size(), static_cast<std::size_t>(c.entries_first));
        expected.resize(static_cast<std::size_t>(c.entries_first));
        EXPECT_EQ(names, expected);
    }
    if (c.sibling != nullptr) {
        EXPECT_EQ(make_call(c.call, fs.path(c.sibling)), 0) << c.sibling;
    } else {
        EXPECT_EQ(make_call(c.call, fs.path("dir/other.txt")), c.error) << "every path";
    }
    // The rule is for one call: the path itself still answers lstat, or
    // (for lstat's own rule) getxattr cannot even find it.
    if (c.call != Call::lstat) {
        EXPECT_EQ(make_call(Call::lstat, fs.path(c.path)), 0) << c.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, FaultFsFailure,
    ::testing::Values(
        FailureCase{"open", "open:dir/file.txt:EACCES", Call::open, "dir/file.txt", "dir/other.txt", EACCES},
        FailureCase{"opendir", "opendir:dir:EIO", Call::opendir, "dir", "big", EIO},
        FailureCase{"first_readdir", "readdir:dir:EIO", Call::readdir, "dir", "big", EIO, 0},
        FailureCase{"root_first_readdir", "readdir:.:EIO", Call::readdir, ".", "dir", EIO, 0},
        FailureCase{"readdir_after_586", "readdir:big:EIO:586", Call::readdir, "big", "dir", EIO, 586},
        FailureCase{"readdir_after_1", "readdir:dir:ESTALE:1", Call::readdir, "dir", "big", ESTALE, 1},
        FailureCase{"getxattr", "getxattr:dir/file.txt:EIO", Call::getxattr, "dir/file.txt", "dir/deeper", EIO},
        FailureCase{"stat_stale", "getattr:dir/file.txt:ESTALE", Call::lstat, "dir/file.txt", "dir/other.txt", ESTALE},
        FailureCase{"stat_denied", "getattr:dir/other.txt:EACCES", Call::lstat, "dir/other.txt", "dir/file.txt",
                    EACCES},
        FailureCase{"listxattr", "listxattr:dir/deeper:EIO", Call::listxattr, "dir/deeper", "dir/file.txt", EIO},
        FailureCase{"readlink", "readlink:dir/link:EIO", Call::readlink, "dir/link", "to_dir", EIO},
        FailureCase{"getxattr_everywhere", "getxattr:*:ENOTSUP", Call::getxattr, "dir/file.txt", nullptr, ENOTSUP}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(FaultFsTest, DelayedCallsTakeAtLeastTheDelayEach) {
    using namespace std::chrono;
    constexpr int kDelayUs = 20000;
    constexpr int kCalls = 5;
    FaultFs fs(source_.root(), {"--delay-us", std::to_string(kDelayUs), "--delay-ops", "getattr,getxattr"});
    ASSERT_TRUE(fs.mounted()) << fs.log();
    const std::string file = fs.path("dir/file.txt");
    fs.take_counts();

    const auto start = steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        char value[8];
        ASSERT_EQ(::lgetxattr(file.c_str(), "user.DOSATTRIB", value, sizeof value), 3);
    }
    const auto elapsed = duration_cast<microseconds>(steady_clock::now() - start).count();

    // Other programs may look at the mount too (ctest runs tests side by
    // side), so the counts are at least ours.
    const auto counts = fs.take_counts();
    ASSERT_TRUE(counts.contains("getattr")) << fs.log();
    ASSERT_TRUE(counts.contains("getxattr"));
    // Every lookup of the path is a getattr too (nothing is cached).
    EXPECT_GE(counts.at("getattr"), static_cast<std::uint64_t>(kCalls));
    EXPECT_GE(counts.at("getxattr"), static_cast<std::uint64_t>(kCalls));
    // One after the other, each lstat waited for at least one delayed call
    // (its lookup) and each lgetxattr for at least one (its own).
    EXPECT_GE(elapsed, 2LL * kCalls * kDelayUs);
}

// The kernel lets lookups of new names in one directory overlap only when
// the file system says it may; faultfs does, so a walk's workers meet what
// they meet on a share.
TEST_F(FaultFsTest, LookupsInOneDirectoryOverlap) {
    constexpr int kThreads = 8;
    // In the root, which is never looked up itself: only these lookups wait.
    for (int i = 0; i < kThreads; ++i) source_.file("top" + std::to_string(i));
    FaultFs fs(source_.root(), {"--delay-us", "300000", "--delay-ops", "getattr"});
    ASSERT_TRUE(fs.mounted()) << fs.log();
    fs.take_counts();
    std::latch start(kThreads);
    std::vector<int> errors(kThreads, -1);
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // F_OK is the lookup alone (lstat would add a getattr of
                // its own, which may overlap with others anyway).
                errors[static_cast<std::size_t>(i)] =
                    ::access(fs.path("top" + std::to_string(i)).c_str(), F_OK) == 0 ? 0 : errno;
            });
        }
    }
    EXPECT_EQ(errors, std::vector<int>(kThreads, 0));
    const auto counts = fs.take_counts();
    ASSERT_TRUE(counts.contains("in_flight_peak")) << fs.log();
    EXPECT_GE(counts.at("in_flight_peak"), 2u);
}

}  // namespace
}  // namespace tavrik::testing
