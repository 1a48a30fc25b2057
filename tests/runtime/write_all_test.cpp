// The one write loop: a block is written whole even when write(2) takes it
// in pieces or a signal interrupts it, and a failure comes back as its errno.
#include "runtime/write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

namespace tavrik {
namespace {

void on_alarm(int) {}

// A timer signal every millisecond, without SA_RESTART: a blocked write(2)
// then returns early with a partial count or EINTR.
class InterruptingTimer {
public:
    InterruptingTimer() {
        struct sigaction action {};
        action.sa_handler = on_alarm;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &old_action_);
        const itimerval every_ms{{0, 1000}, {0, 1000}};
        ::setitimer(ITIMER_REAL, &every_ms, nullptr);
    }
    ~InterruptingTimer() {
        const itimerval off{};
        ::setitimer(ITIMER_REAL, &off, nullptr);
        ::sigaction(SIGALRM, &old_action_, nullptr);
    }
    InterruptingTimer(const InterruptingTimer&) = delete;
    InterruptingTimer& operator=(const InterruptingTimer&) = delete;

private:
    struct sigaction old_action_ {};
};

TEST(WriteAll, BlockArrivesWholeThroughASlowPipeUnderSignals) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    std::string block(8 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 23);

    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(channel[0], chunk, sizeof chunk)) != 0) {
            if (n > 0) received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    int result;
    {
        InterruptingTimer timer;
        result = write_all(channel[1], block);
    }
    ::close(channel[1]);
    reader.join();
    ::close(channel[0]);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(received == block) << "received " << received.size() << " of " << block.size() << " bytes";
}

TEST(WriteAll, FailureReturnsItsErrno) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(write_all(full, "x"), ENOSPC);
    ::close(full);
    EXPECT_EQ(write_all(-1, "x"), EBADF);
    EXPECT_EQ(write_all(-1, ""), 0);  // nothing to write: no call, no failure
}

// A pipe whose reader takes nothing, its write end non-blocking, filled up.
struct FullPipe {
    int ends[2] = {-1, -1};
    FullPipe() {
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
        const std::string fill(64 * 1024, 'x');
        while (::write(ends[1], fill.data(), fill.size()) > 0) {
        }
    }
    ~FullPipe() {
        for (const int fd : ends) {
            if (fd >= 0) ::close(fd);
        }
    }
    FullPipe(const FullPipe&) = delete;
    FullPipe& operator=(const FullPipe&) = delete;
};

TEST(WriteReady, TakesWhatFitsAndSaysWhenTheReaderIsGone) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string block(1 << 20, 'b');  // more than a pipe holds
    std::size_t written = 0;
    EXPECT_EQ(write_ready(ends[1], block, written), 0);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, block.size());
    // Once full, it takes nothing and is still no failure.
    const std::size_t before = written;
    EXPECT_EQ(write_ready(ends[1], std::string_view(block).substr(written), written), 0);
    EXPECT_EQ(written, before);
    ::close(ends[0]);
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    EXPECT_EQ(write_ready(ends[1], "x", written), EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);
    ::close(ends[1]);
}

// After a stop, an output that waits gives up; a regular file never waits,
// so it gets every byte, the stop notwithstanding.
TEST(WriteAllOrStop, StopEndsAWaitButNeverAFileWrite) {
    const std::atomic<bool> stopped{true};
    const OutputStop stop{&stopped, -1};
    FullPipe pipe;
    ASSERT_GE(pipe.ends[1], 0);
    std::size_t written = 0;
    EXPECT_TRUE(may_wait_for_reader(pipe.ends[1]));
    EXPECT_EQ(write_all_or_stop(pipe.ends[1], "line\n", true, stop, written), EINTR);
    EXPECT_EQ(written, 0u);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = ::fileno(file);
    EXPECT_FALSE(may_wait_for_reader(fd));
    EXPECT_FALSE(stream_may_wait(fd));
    EXPECT_TRUE(stream_may_wait(pipe.ends[1]));
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    EXPECT_FALSE(stream_may_wait(null_fd));
    ::close(null_fd);
    const std::string block(256 * 1024, 'f');
    EXPECT_EQ(write_all_or_stop(fd, block, may_wait_for_reader(fd), stop, written), 0);
    EXPECT_EQ(written, block.size());
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), block.size());
    std::fclose(file);
}

}  // namespace
}  // namespace tavrik
