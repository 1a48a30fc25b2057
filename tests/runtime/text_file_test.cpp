// The listing file: its exact bytes, when blocks reach the file, pass-through
// on character devices, and the failures of open, write and close as the I/O
// check reports them.
#include "runtime/text_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/exceptions.h"
#include "runtime/io_result.h"
#include "support/dos_values.h"
#include "support/pty.h"
#include "support/temp_tree.h"

namespace tavrik {
namespace {

using testing::Pty;
using testing::read_file;
using testing::TempTree;

const std::string kCrLf = "\r\n";

// Size of `path` on disk, or -1 when it cannot be read.
long long size_on_disk(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link gives the size of its target. The cast gives a fixed
    // signed type that can also hold the -1.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// lstat looks at the name itself, so a dangling link counts as existing, where stat would report
// nothing there.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The failure that io_check() reports now, if any.
struct Failure {
    int code;
    std::string message;
};

// Turns the exception of io_check() into a value that a test can compare. The check also resets
// the pending code, so a second call right after a failure returns nullopt; tests that need both
// code and message keep the result in a variable.
std::optional<Failure> checked_failure() {
    try {
        io_check();
    } catch (const EInOutError& error) {
        return Failure{error.error_code(), error.message()};
    }
    return std::nullopt;
}

// Every test starts and ends without a pending code, so a leftover cannot
// make another test pass or fail.
class TextFileTest : public ::testing::Test {
protected:
    // The returned code is dropped on purpose: the call is made for its side effect of clearing
    // the pending one.
    void SetUp() override { take_io_result(); }
    void TearDown() override { take_io_result(); }
    // googletest builds a new fixture object for each test, so each one has a tree of its own and
    // may reuse names such as "out.txt".
    TempTree tree;
};

// ---------------------------------------------------------------------------
// The bytes of the file.

struct BytesCase {
    std::string label;
    std::vector<std::string> lines;
    std::string expected;
    // nullopt makes the test use a path where no file exists yet. That differs from an empty
    // string, which would create an empty file first.
    std::optional<std::string> old_content = std::nullopt;  // the file exists beforehand
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.label; }

// TextFileTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base and make the fixture
// ambiguous.
class TextFileBytesTest : public TextFileTest, public ::testing::WithParamInterface<BytesCase> {};

// The same bytes whether the blocks are written by the caller or by the
// file's writer thread.
TEST_P(TextFileBytesTest, FileHoldsLinesWithCrLfAndNothingElse) {
    const BytesCase& c = GetParam();
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "written beside" : "written by the caller");
        // Each round has its own file name, so the second one cannot pass on the bytes that the
        // first one left behind.
        const std::string name = beside ? "beside.txt" : "out.txt";
        const std::string path = c.old_content ? tree.file(name, *c.old_content) : tree.path(name);

        TextFile file;
        file.assign(path);
        file.rewrite();
        ASSERT_FALSE(checked_failure().has_value());
        // Switched on after the open and before the first line, so all the text of this round is
        // written in the new mode.
        if (beside) file.write_beside();
        EXPECT_FALSE(file.pass_through());
        for (const std::string& line : c.lines) {
            file.write(line);
            file.write_line_end();
            // Checked after each line because a pending code turns later writes into no-ops; the
            // loop stops at the line that failed.
            ASSERT_FALSE(checked_failure().has_value());
        }
        file.close();
        // The bytes of the last, partly filled block go out in close(), so its result has to be
        // checked before the content is read.
        ASSERT_FALSE(checked_failure().has_value());
        EXPECT_FALSE(file.is_open());
        EXPECT_EQ(read_file(path), c.expected);
    }
}

// 127 ASCII bytes put the block boundary after the first byte of "あ".
const std::string kBeforeBoundary(127, 'a');
// The digits repeat every 10 bytes while blocks hold 128, so the blocks start with different
// digits: 0 at offset 0, 8 at offset 128 and 6 at offset 256. A swapped or repeated block would
// therefore change the text.
const std::string kLong300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}();

// The raw bytes are built with an explicit length, since the zero byte would end an ordinary C
// string. Their 4 bytes become 6 with the line end, and the "\n" inside the text gets no "\r"
// before it. The row with 1000 old bytes shows that opening alone empties a file.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileBytesTest,
    ::testing::Values(
        BytesCase{"two_lines", {"/tmp/a", "/tmp/b c"}, "/tmp/a\r\n/tmp/b c\r\n"},
        BytesCase{"empty_lines_are_line_ends_only", {"", ""}, "\r\n\r\n"},
        BytesCase{"utf8_split_across_block", {kBeforeBoundary + "あい", "ü"}, kBeforeBoundary + "あい\r\nü\r\n"},
        BytesCase{"raw_bytes_unchanged", {std::string("\xff\x00\x1a\n", 4)}, std::string("\xff\x00\x1a\n\r\n", 6)},
        BytesCase{"line_of_300_bytes", {kLong300}, kLong300 + kCrLf}, BytesCase{"nothing_written_new_file", {}, ""},
        BytesCase{"nothing_written_old_file_emptied", {}, "", std::string(1000, 'o')},
        BytesCase{"longer_old_content_replaced", {"new"}, "new\r\n", "old content that is much longer\r\n"}),
    [](const auto& test) { return test.param.label; });

// ---------------------------------------------------------------------------
// When the bytes reach the file: in whole blocks while open, the rest at close.

struct BlockCase {
    std::string label;
    std::vector<std::string> pieces;  // "\r\n" stands for a line end
    long long size_while_open;
    long long size_after_close;
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.label; }

class TextFileBlockTest : public TextFileTest, public ::testing::WithParamInterface<BlockCase> {};

// write_beside() is not called here, so the blocks are written by the caller and the size can be
// measured straight after the last piece.
TEST_P(TextFileBlockTest, FullBlocksReachTheFileAtOnce) {
    const BlockCase& c = GetParam();
    const std::string path = tree.path("out.txt");
    TextFile file;
    file.assign(path);
    file.rewrite();
    for (const std::string& piece : c.pieces) {
        // Such a piece goes through write_line_end() instead of write(), so the rows also cover a
        // block that the line end itself fills.
        if (piece == kCrLf) {
            file.write_line_end();
        } else {
            file.write(piece);
        }
    }
    ASSERT_FALSE(checked_failure().has_value());
    EXPECT_EQ(size_on_disk(path), c.size_while_open);
    file.close();
    ASSERT_FALSE(checked_failure().has_value());
    EXPECT_EQ(size_on_disk(path), c.size_after_close);
}

// With blocks of 128 bytes, 100 + 30 gives 128 on disk and 2 waiting for the close. 126 and a line
// end fill one block exactly. "abc" and "de" with their line ends make 9 bytes, which all wait,
// and 300 bytes leave 300 - 256 = 44 for the close.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileBlockTest,
    ::testing::Values(BlockCase{"exactly_one_block", {std::string(128, 'x')}, 128, 128},
                      BlockCase{"block_filled_by_line_end", {std::string(126, 'x'), kCrLf}, 128, 128},
                      BlockCase{"two_bytes_over", {std::string(100, 'x'), std::string(30, 'y')}, 128, 130},
                      BlockCase{"line_end_hands_nothing_over", {"abc", kCrLf, "de", kCrLf}, 0, 9},
                      BlockCase{"long_text_in_blocks", {std::string(300, 'z')}, 256, 300}),
    [](const auto& test) { return test.param.label; });

// ---------------------------------------------------------------------------
// Character devices: every line end hands the buffer over.

TEST_F(TextFileTest, TerminalReceivesEachLineAtItsLineEnd) {
    Pty pty;
    ASSERT_TRUE(pty.ready());
    TextFile file;
    file.assign(pty.slave_path());
    file.rewrite();
    ASSERT_FALSE(checked_failure().has_value());
    EXPECT_TRUE(file.pass_through());

    // The empty string checks that a line end alone is handed over. In the last line "ü" takes two
    // bytes, which line.size() counts, so the expected length is right in bytes.
    for (const std::string line : {"first line", "", "ü second"}) {
        file.write(line);
        // Text without its line end stays in the buffer.
        EXPECT_EQ(pty.read(1, 50), "");
        file.write_line_end();
        ASSERT_FALSE(checked_failure().has_value());
        EXPECT_EQ(pty.read(line.size() + 2, 5000), line + kCrLf);
    }
    // With no line end to hand it over, this text has to reach the terminal through close().
    file.write("tail");
    file.close();
    ASSERT_FALSE(checked_failure().has_value());
    EXPECT_EQ(pty.read(4, 5000), "tail");
}

TEST_F(TextFileTest, NullDeviceTakesEverything) {
    TextFile file;
    file.assign("/dev/null");
    file.rewrite();
    ASSERT_FALSE(checked_failure().has_value());
    EXPECT_TRUE(file.pass_through());
    // 200 bytes are more than one 128-byte buffer, so each round goes through both ways out: a
    // full block in write() and the rest at the line end.
    for (int i = 0; i < 3; ++i) {
        file.write(std::string(200, 'n'));
        file.write_line_end();
        ASSERT_FALSE(checked_failure().has_value());
    }
    file.close();
    EXPECT_FALSE(checked_failure().has_value());
    EXPECT_FALSE(file.is_open());
}

// ---------------------------------------------------------------------------
// Refused opens: the code, the message, and what is left on disk.

// Where a refused open is pointed, and what must be there afterwards.
struct Target {
    std::string path;
    // Left as nullopt where there is no old content to compare: the missing folder, the directory
    // and the fifo.
    std::optional<std::string> unchanged_content = std::nullopt;  // the old file, kept as it was
    bool absent = false;                                          // nothing may be created
    // -1 means that there is nothing to close. Otherwise the test body owns the descriptor, which
    // keeps the lock held while rewrite() runs.
    int holder_fd = -1;                                           // closed after the open
};

struct RefusalCase {
    std::string label;
    // A function and not a ready Target, because the table is built before any test has its tree.
    // The test body calls it with its own one.
    std::function<Target(TempTree&)> make;
    int code;
    std::string message;
    bool needs_xattrs = false;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

const std::string kOld = "old content\r\n";
const std::string kDenied = "ﾌｧｲﾙへのｱｸｾｽが拒否されました";

// The same text goes to the disk and into unchanged_content, so the test can prove that a refused
// open did not empty the file.
Target old_file(TempTree& tree, const std::string& name) { return {tree.file(name, kOld), kOld}; }

// An old file with `value` in its user.DOSATTRIB.
std::function<Target(TempTree&)> old_dos_file(const std::string& name, const std::string& value) {
    // Name and value are captured by copy: the lambda runs long after old_dos_file() has returned,
    // when references to its parameters might no longer be valid.
    return [name, value](TempTree& temp) {
        Target target = old_file(temp, name);
        temp.set_dos_attrib(name, value);
        return target;
    };
}

class TextFileRefusalTest : public TextFileTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(TextFileRefusalTest, OpenFailsAndLeavesTheOldFile) {
    const RefusalCase& c = GetParam();
    // Comes before make(), which would otherwise try to set attributes on a file system that does
    // not take them.
    if (c.needs_xattrs && !testing::user_xattrs_supported()) GTEST_SKIP() << "no user xattrs here";
    const Target target = c.make(tree);

    TextFile file;
    file.assign(target.path);
    file.rewrite();
    const std::optional<Failure> failure = checked_failure();
    // Closed after rewrite(), since closing the last descriptor of this open file description
    // drops its lock and the open could then succeed.
    if (target.holder_fd >= 0) ::close(target.holder_fd);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, c.code);
    EXPECT_EQ(failure->message, c.message);
    EXPECT_FALSE(file.is_open());
    if (target.unchanged_content) {
        EXPECT_EQ(read_file(target.path), *target.unchanged_content);
    }
    if (target.absent) {
        EXPECT_FALSE(exists(target.path));
    }
}

// The errors come out as in the errno table: a missing folder gives 3, a directory 5 and a fifo
// without a reader 233. The DOS attribute rows give 5 although the mode bits of the file are left
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileRefusalTest,
    ::testing::Values(RefusalCase{"missing_folder",
                                  [](TempTree& temp) {
                                      return Target{temp.path("no/such/out.txt"), std::nullopt, true};
                                  },
                                  3, "不正なﾌｧｲﾙ名です"},
                      RefusalCase{"read_only_file",
                                  [](TempTree& temp) {
                                      Target target = old_file(temp, "ro.txt");
                                      temp.chmod("ro.txt", 0444);
                                      return target;
                                  },
                                  5, kDenied},
                      RefusalCase{"directory", [](TempTree& temp) { return Target{temp.dir("sub")}; }, 5, kDenied},
                      RefusalCase{"dos_hidden_file",
                                  old_dos_file("hidden.txt", "0x22"),
                                  5, kDenied, true},
                      RefusalCase{"dos_system_file",
                                  old_dos_file("system.txt", "0x4"),
                                  5, kDenied, true},
                      // Samba's record: a Windows client made the file read-only, with the
                      // write bits still set.
                      RefusalCase{"samba_read_only_file",
                                  old_dos_file("samba_ro.txt", testing::samba_record(5, 0x11, 0x21)),
                                  5, kDenied, true},
                      RefusalCase{"samba_system_file_with_a_long_record",
                                  old_dos_file("samba_sys.txt", testing::samba_record(2, 0, 0x04, "", std::string(300, 'n'))),
                                  5, kDenied, true},
                      RefusalCase{"locked_by_another_writer",
                                  [](TempTree& temp) {
                                      Target target = old_file(temp, "locked.txt");
                                      // Another open file description, as another program has.
                                      target.holder_fd = ::open(target.path.c_str(), O_RDONLY | O_CLOEXEC);
                                      // LOCK_NB makes a lock that is already taken fail the test
                                      // at once instead of hanging it. ADD_FAILURE is used because
                                      // ASSERT_ macros need a function that returns void, and this
                                      // lambda returns a Target.
                                      if (target.holder_fd < 0 || ::flock(target.holder_fd, LOCK_EX | LOCK_NB) != 0) {
                                          ADD_FAILURE() << "could not lock " << target.path;
                                      }
                                      return target;
                                  },
                                  32, "I/O ｴﾗｰ (32)"},
                      RefusalCase{"fifo_without_reader",
                                  [](TempTree& temp) {
                                      const std::string path = temp.path("fifo");
                                      // No one opens the reading end. A non-blocking open for
                                      // writing then fails with ENXIO, which maps to 233, whereas
                                      // a blocking one would wait for a reader that does not come.
                                      if (::mkfifo(path.c_str(), 0666) != 0) ADD_FAILURE() << "mkfifo failed";
                                      return Target{path};
                                  },
                                  233, "I/O ｴﾗｰ (233)"}),
    [](const auto& test) { return test.param.label; });

// The counterpart to the attribute rows of the refusal table: here the old file may be replaced,
// both with a plain hex text and with a Samba record as the attribute value.
TEST_F(TextFileTest, DosAttributesWithoutHiddenOrSystemAreReplaced) {
    if (!testing::user_xattrs_supported()) GTEST_SKIP() << "no user xattrs here";
    const std::string path = tree.file("archive.txt", kOld);
    ASSERT_TRUE(tree.set_dos_attrib("archive.txt", "0x21"));  // hex text: archive, read-only bit ignored
    const std::string normal = tree.file("normal.txt", kOld);
    ASSERT_TRUE(tree.set_dos_attrib("normal.txt", testing::samba_record(5, 0x11, 0x80)));
    TextFile normal_file;
    normal_file.assign(normal);
    normal_file.rewrite();
    // Nothing is written in between, so the empty file read below is the work of rewrite() alone.
    // One check covers the three calls, because a code stays pending until it is taken.
    normal_file.close();
    EXPECT_FALSE(checked_failure().has_value());
    EXPECT_EQ(read_file(normal), "");
    TextFile file;
    file.assign(path);
    file.rewrite();
    file.write("new");
    file.write_line_end();
    file.close();
    EXPECT_FALSE(checked_failure().has_value());
    EXPECT_EQ(read_file(path), "new\r\n");
}

TEST_F(TextFileTest, DanglingLinkCreatesItsTarget) {
    const std::string target = tree.path("target.txt");
    // The link holds a relative name, which is resolved from the folder of the link. The target
    // does not exist yet, and the content is read through its own path to show where the bytes
    // went.
    const std::string link = tree.link("link.txt", "target.txt");
    TextFile file;
    file.assign(link);
    file.rewrite();
    ASSERT_FALSE(checked_failure().has_value());
    file.write("via link");
    file.close();
    ASSERT_FALSE(checked_failure().has_value());
    EXPECT_EQ(read_file(target), "via link");
}

// ---------------------------------------------------------------------------
// Failures after the open.

TEST_F(TextFileTest, FullDeviceFailsAtTheFirstLineEnd) {
    TextFile file;
    file.assign("/dev/full");
    file.rewrite();
    ASSERT_FALSE(checked_failure().has_value());
    // /dev/full accepts the open and refuses writes with ENOSPC. It is a character device, so
    // these 4 bytes wait in the buffer without an error until the line end hands them over, and
    // the code 112 appears there.
    file.write("line");
    ASSERT_FALSE(checked_failure().has_value());
    file.write_line_end();
    const std::optional<Failure> failure = checked_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 112);
    EXPECT_EQ(failure->message, "I/O ｴﾗｰ (112)");
}

// The lowest free descriptor number: it comes back to the same value only if
// every descriptor taken in between was released.
int lowest_free_fd() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd;
}

TEST_F(TextFileTest, CloseReportsTheLastBlockAndStillReleasesTheHandle) {
    // Taken before the file is opened, so that the number can be compared after the close. A
    // descriptor that was still open would push the second result higher.
    const int free_before = lowest_free_fd();
    TextFile file;
    file.assign("/dev/full");
    file.rewrite();
    ASSERT_FALSE(checked_failure().has_value());
    file.write("no line end, so it waits for the close");
    ASSERT_FALSE(checked_failure().has_value());
    // The text is shorter than a block and has no line end, so the first real write happens here.
    // Its failure has to be reported without leaving the descriptor open.
    file.close();
    const std::optional<Failure> failure = checked_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->code, 112);
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(lowest_free_fd(), free_before);
}

TEST_F(TextFileTest, PipeWithoutReaderGivesBrokenPipeNotSignal) {
    const std::string path = tree.path("fifo");
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    // The reader comes first so that the open in rewrite() finds one and succeeds. O_NONBLOCK
    // keeps this call from waiting for a writer. Closing the reader afterwards leaves the pipe
    // broken for the write.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    TextFile file;
    file.assign(path);
    file.rewrite();
    ::close(reader);
    ASSERT_FALSE(checked_failure().has_value());
    EXPECT_FALSE(file.pass_through());
    // Exactly one full buffer, which forces a write at once, as a fifo is not passed through line
    // by line. The default action of SIGPIPE would end the whole test program here; the test
    // expects EPIPE, shown as 109.
    file.write(std::string(TextFile::kBufferSize, 'p'));
    const std::optional<Failure> failure = checked_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message, "I/O ｴﾗｰ (109)");
    file.close();
}

TEST_F(TextFileTest, WritesDoNothingWhileACodeIsPending) {
    const std::string path = tree.path("out.txt");
    TextFile file;
    file.assign(path);
    file.rewrite();
    ASSERT_FALSE(checked_failure().has_value());
    set_pending_io_code(31);  // an earlier failure nobody has checked yet
    // 300 bytes would put two blocks on disk if they were accepted. The file stays empty even
    // after close(), and the code is still the 31 set above, so the later calls neither replace
    // nor clear it.
    file.write(std::string(300, 'w'));
    file.write_line_end();
    file.close();
    EXPECT_EQ(take_io_result(), 31);
    EXPECT_EQ(read_file(path), "");
}

TEST_F(TextFileTest, UseWithoutOpenIsABadHandle) {
    TextFile file;
    file.assign(tree.path("never.txt"));
    file.write("x");
    // Taken after each call, so each of the three has to set the 6 itself. With a single check at
    // the end, the first code would hide what the others do.
    EXPECT_EQ(take_io_result(), 6);
    file.write_line_end();
    EXPECT_EQ(take_io_result(), 6);
    file.close();
    EXPECT_EQ(take_io_result(), 6);
    EXPECT_FALSE(exists(tree.path("never.txt")));
}

TEST_F(TextFileTest, CheckResetsTheCodeSoTheNextSaveStartsClean) {
    TextFile refused;
    refused.assign(tree.path("missing/out.txt"));
    refused.rewrite();
    ASSERT_TRUE(checked_failure().has_value());
    // A code left here would silently turn the writes of the next save into no-ops, even though
    // that save uses another TextFile: the pending code is shared and does not belong to one
    // object.
    EXPECT_EQ(pending_io_code(), 0);

    const std::string path = tree.path("out.txt");
    TextFile file;
    file.assign(path);
    file.rewrite();
    file.write("ok");
    file.write_line_end();
    file.close();
    EXPECT_FALSE(checked_failure().has_value());
    EXPECT_EQ(read_file(path), "ok\r\n");
}

// ---------------------------------------------------------------------------
// The lock and the abandoned walk.

TEST_F(TextFileTest, OpenFileIsLockedAgainstASecondWriter) {
    const std::string path = tree.path("out.txt");
    TextFile first;
    first.assign(path);
    first.rewrite();
    // These 5 bytes stay in the buffer while the second open is tried. They have to arrive intact
    // at the close, so the refused open must not disturb the file that the first object holds.
    first.write("first");
    ASSERT_FALSE(checked_failure().has_value());

    TextFile second;
    second.assign(path);
    second.rewrite();
    const std::optional<Failure> failure = checked_failure();
    ASSERT_TRUE(failure.has_value());
    // The lock works between two objects of one process too, because flock() ties it to the open
    // file description and not to the process.
    EXPECT_EQ(failure->code, 32);

    first.close();
    ASSERT_FALSE(checked_failure().has_value());
    EXPECT_EQ(read_file(path), "first");
}

TEST_F(TextFileTest, AbandonedObjectWritesItsBufferAndReleasesTheLock) {
    const std::string path = tree.path("out.txt");
    {
        // The inner block ends without a close(), so the destructor has to write the buffered line
        // and give up the lock before the checks that follow.
        TextFile file;
        file.assign(path);
        file.rewrite();
        file.write("abandoned");
        file.write_line_end();
        ASSERT_FALSE(checked_failure().has_value());
    }
    EXPECT_EQ(pending_io_code(), 0);
    EXPECT_EQ(read_file(path), "abandoned\r\n");

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A lock still held through another open file description would make this call fail at once
    // because of LOCK_NB.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(TextFileTest, AbandonedObjectOnAFailingDeviceLeavesNoCode) {
    {
        TextFile file;
        file.assign("/dev/full");
        file.rewrite();
        // Kept in the buffer, so the write that fails is the one in the destructor. Its error is
        // dropped: a code left pending would be blamed on the next file operation.
        file.write("lost");
    }
    EXPECT_EQ(pending_io_code(), 0);
}

}  // namespace
}  // namespace tavrik
