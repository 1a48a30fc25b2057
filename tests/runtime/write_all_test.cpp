// The one write loop: a block is written whole even when write(2) takes it
// in pieces or a signal interrupts it, and a failure comes back as its errno.
#include "runtime/write_all.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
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

}  // namespace
}  // namespace tavrik
