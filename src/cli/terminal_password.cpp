/*
 * Talks to the controlling terminal directly, so a prompt works even with standard input and
 * output redirected. Each call opens its own descriptor, which the Terminal object closes on every
 * return path.
 */
#include "cli/terminal_password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/write_all.h"

namespace tavrik::cli {
namespace {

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
        // ECHONL echoes the newline even with ECHO off. TCSAFLUSH below also discards input typed
        // before the prompt, so it cannot end up in the password.
        quiet.c_lflag |= ECHONL;  // the user's Enter still moves to the next line
        ::tcsetattr(terminal.fd(), TCSAFLUSH, &quiet);
    }
    static_cast<void>(write_all(terminal.fd(), prompt));
    std::string line;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(terminal.fd(), &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // End of input or a read error after some characters still yields those characters; with
        // none it yields nothing. Enter alone is different: it returns an empty password.
        if (got <= 0) {
            ended = line.empty();
            break;
        }
        if (c == '\n') break;
        line.push_back(c);
    }
    if (has_modes) ::tcsetattr(terminal.fd(), TCSAFLUSH, &saved);
    if (ended) return std::nullopt;
    return line;
}

}  // namespace tavrik::cli
