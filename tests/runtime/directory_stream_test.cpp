// Reading one directory: entries, their types, the directory's identity and
// the failures of open.
#include "runtime/directory_stream.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_tree.h"

namespace tavrik {
namespace {

using testing::TempTree;

// Reads the stream to its end, so a stream can be passed only once per open. A later entry of the
// same name would not replace the first; it is reported as a failure.
std::map<std::string, EntryType> read_all(DirectoryStream& stream) {
    std::map<std::string, EntryType> entries;
    DirectoryEntry entry;
    while (stream.next(entry)) {
        EXPECT_TRUE(entries.emplace(entry.name, entry.type).second) << "twice: " << entry.name;
    }
    // next returns false at the end and on a read error alike; only error() tells the two apart.
    EXPECT_EQ(stream.error(), 0);
    return entries;
}

TEST(DirectoryStream, DeliversEveryEntryWithTheDirectorysType) {
    TempTree tree;
    tree.file("f");
    tree.dir("d");
    // The link points to a directory but must be reported as DT_LNK: the stream passes on the
    // directory's own type and follows nothing.
    tree.link("l", "d");
    // The name has 5 + 200 = 205 bytes, close enough to the usual limit of 255 to show a name
    // buffer that is too short.
    tree.file("long-" + std::string(200, 'n'));
    DirectoryStream stream;
    ASSERT_EQ(stream.open(tree.root()), 0);
    const auto entries = read_all(stream);
    if (entries.at("f") == DT_UNKNOWN) GTEST_SKIP() << "the file system reports no types";
    const std::map<std::string, EntryType> expected{{".", DT_DIR}, {"..", DT_DIR},
                                                    {"f", DT_REG}, {"d", DT_DIR},
                                                    {"l", DT_LNK}, {"long-" + std::string(200, 'n'), DT_REG}};
    EXPECT_EQ(entries, expected);
}

TEST(DirectoryStream, IdentityIsThatOfTheDirectoryOpened) {
    TempTree tree;
    tree.dir("d");
    tree.link("l", "d");
    struct stat st {};
    // stat follows links, so it gives the identity that opening the link "l" must arrive at.
    ASSERT_EQ(::stat(tree.path("d").c_str(), &st), 0);
    DirectoryStream stream;
    ASSERT_EQ(stream.open(tree.path("l")), 0);  // through the link
    EXPECT_EQ(stream.device(), st.st_dev);
    EXPECT_EQ(stream.inode(), st.st_ino);
}

// Opened below its parent without a status, a directory has the identity
// its status gives and hands out the same entries as one opened by path:
// with no entry but "." and "..", with more entries than one read holds,
// and named by a link (which the open follows).
TEST(DirectoryStream, OpenBelowOnDeviceHasTheStatussIdentity) {
    TempTree tree;
    tree.file("d/f");
    tree.dir("empty");
    for (int i = 0; i < 3000; ++i) tree.file("wide/" + std::to_string(i) + std::string(40, 'n'));
    tree.link("l", "d");
    DirectoryStream parent;
    ASSERT_EQ(parent.open(tree.root()), 0);
    for (const char* name : {"d", "empty", "wide", "l"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat(tree.path(name).c_str(), &st), 0);
        DirectoryStream by_path;
        ASSERT_EQ(by_path.open(tree.path(name)), 0);
        DirectoryStream below;
        ASSERT_EQ(below.open_below_on_device(parent.fd(), name, parent.device()), 0);
        EXPECT_EQ(below.device(), st.st_dev);
        EXPECT_EQ(below.inode(), st.st_ino);
        EXPECT_EQ(read_all(below), read_all(by_path));
    }
}

// Where it cannot be opened, it fails as the plain open does.
TEST(DirectoryStream, OpenBelowOnDeviceFailsAsOpenAtDoes) {
    TempTree tree;
    tree.file("f");
    tree.link("loop", "loop");
    DirectoryStream parent;
    ASSERT_EQ(parent.open(tree.root()), 0);
    for (const char* name : {"missing", "f", "loop"}) {
        SCOPED_TRACE(name);
        DirectoryStream plain;
        const int expected = plain.open_at(parent.fd(), name);
        ASSERT_NE(expected, 0);
        DirectoryStream below;
        EXPECT_EQ(below.open_below_on_device(parent.fd(), name, parent.device()), expected);
        EXPECT_FALSE(below.is_open());
    }
}

// The walk's root "" has the children "/name": it is the root directory.
TEST(DirectoryStream, EmptyPathIsTheRoot) {
    struct stat st {};
    ASSERT_EQ(::stat("/", &st), 0);
    DirectoryStream stream;
    ASSERT_EQ(stream.open(""), 0);
    // An inode number is unique only within its device, so both are needed to identify a
    // directory.
    EXPECT_EQ(stream.device(), st.st_dev);
    EXPECT_EQ(stream.inode(), st.st_ino);
}

struct OpenFailure {
    const char* label;
    const char* path;  // below the tree
    // The errno value is the return value of open itself, so it cannot be overwritten by later
    // calls.
    int err;
};

class DirectoryStreamOpen : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(DirectoryStreamOpen, FailsWithErrnoAndStaysClosed) {
    TempTree tree;
    tree.file("f");
    // The link names itself, so resolving it never ends and the system gives up with ELOOP.
    tree.link("loop", "loop");
    DirectoryStream stream;
    EXPECT_EQ(stream.open(tree.path(GetParam().path)), GetParam().err);
    EXPECT_FALSE(stream.is_open());
    DirectoryEntry entry;
    // next must be harmless on a stream that never opened, for callers such as type_in_directory
    // loop on it after a failed open.
    EXPECT_FALSE(stream.next(entry));
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectoryStreamOpen,
                         ::testing::Values(OpenFailure{"Missing", "missing", ENOENT}, OpenFailure{"File", "f", ENOTDIR},
                                           OpenFailure{"BelowAFile", "f/x", ENOTDIR},
                                           OpenFailure{"LinkLoop", "loop", ELOOP}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(DirectoryStream, ReopenMovesToTheOtherDirectoryAndCloseIsIdempotent) {
    TempTree tree;
    tree.file("one/a");
    tree.file("two/b");
    DirectoryStream stream;
    ASSERT_EQ(stream.open(tree.path("one")), 0);
    // Opens again without a close in between; the entries of "one" must not show up afterwards.
    ASSERT_EQ(stream.open(tree.path("two")), 0);
    // read_all also checks that no name comes twice and that no error is left from the first
    // directory.
    EXPECT_EQ(read_all(stream).count("b"), 1u);
    stream.close();
    stream.close();
    EXPECT_FALSE(stream.is_open());
    DirectoryEntry entry;
    EXPECT_FALSE(stream.next(entry));
}

}  // namespace
}  // namespace tavrik
