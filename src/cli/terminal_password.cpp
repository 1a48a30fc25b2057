#include "cli/terminal_password.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/stop_signals.h"
#include "runtime/write_all.h"

namespace tavrik::cli {
namespace {

// Room for any password typed by hand; a longer one moves to a larger
// buffer, and the old one is wiped first (a string growing by itself would
// leave the bytes typed so far in the memory it gives back).
constexpr std::size_t kPasswordRoom = 256;

class Terminal {
public:
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    int fd() const noexcept { return fd_; }

private:
    int fd_;
};

void append_wiping(std::string& line, char c) {
    if (line.size() == line.capacity()) {
        std::string larger;
        larger.reserve(line.capacity() * 2);
        larger = line;
        ::explicit_bzero(line.data(), line.size());
        line.swap(larger);
    }
    line.push_back(c);
}

// Waits until the terminal has input or a stop signal came: true for input.
// A signal cuts the wait short whether it lands on this thread (EINTR) or
// another (the handler's wake descriptor).
bool wait_for_input(int fd) {
    const OutputStop stop = output_stop();
    for (;;) {
        if (stop_requested().load()) return false;
        pollfd watched[] = {{fd, POLLIN, 0}, {stop.wake_fd, POLLIN, 0}};
        const int ready = ::poll(watched, stop.wake_fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return true;  // the read below reports it
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return !stop_requested().load();
    }
}

}  // namespace

bool has_terminal() { return Terminal().fd() >= 0; }

std::optional<std::string> ask_password_on_terminal(const std::string& prompt) {
    Terminal terminal;
    if (terminal.fd() < 0) return std::nullopt;
    termios saved{};
    const bool has_modes = ::tcgetattr(terminal.fd(), &saved) == 0;
    if (has_modes) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the user's Enter still moves to the next line
        ::tcsetattr(terminal.fd(), TCSAFLUSH, &quiet);
    }
    static_cast<void>(write_all(terminal.fd(), prompt));
    std::string line;
    line.reserve(kPasswordRoom);
    bool ended = false;
    bool stopped = false;
    char c = 0;
    for (;;) {
        if (!wait_for_input(terminal.fd())) {
            stopped = true;
            break;
        }
        const ssize_t got = ::read(terminal.fd(), &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ended = line.empty();
            break;
        }
        if (c == '\n') break;
        append_wiping(line, c);
    }
    c = 0;
    if (has_modes) ::tcsetattr(terminal.fd(), TCSAFLUSH, &saved);
    if (stopped) {
        // The cursor leaves the prompt's line, as after Enter.
        static_cast<void>(write_all(terminal.fd(), "\n"));
    }
    if (ended || stopped) {
        ::explicit_bzero(line.data(), line.size());
        return std::nullopt;
    }
    return line;
}

}  // namespace tavrik::cli
