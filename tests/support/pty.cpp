/*
 * Opens a pseudo-terminal pair and moves bytes through its master, polling before each read so
 * that a silent terminal ends the wait. A failed step in the constructor leaves ready() false, and
 * the destructor closes whatever was opened.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace tavrik::testing {
namespace {

// One read of what the master has, waiting at most `wait_ms`; false when
// nothing came.
bool read_some(int master, int wait_ms, std::string& got) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) return false;
    char chunk[256];
    const ssize_t n = ::read(master, chunk, sizeof chunk);
    if (n <= 0) return false;
    got.append(chunk, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

Pty::Pty() {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    slave_path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (slave_ < 0 || ::tcgetattr(slave_, &settings) != 0) return;
    ::cfmakeraw(&settings);
    ready_ = ::tcsetattr(slave_, TCSANOW, &settings) == 0;
}

Pty::~Pty() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
}

// May return more than `count`: asked for 3 bytes with 10 waiting, it returns all 10, since one
// read takes up to 256.
std::string Pty::read(std::size_t count, int wait_ms) const {
    std::string got;
    while (got.size() < count && read_some(master_, wait_ms, got)) {
    }
    return got;
}

// Searches everything received so far, so a needle split over two reads is found. The wait starts
// anew for each read.
std::string Pty::read_until(std::string_view needle, int wait_ms) const {
    std::string got;
    while (got.find(needle) == std::string::npos && read_some(master_, wait_ms, got)) {
    }
    return got;
}

void Pty::type(std::string_view text) const {
    // A write may take only part of the text; the rest goes in the next round.
    while (!text.empty()) {
        const ssize_t wrote = ::write(master_, text.data(), text.size());
        if (wrote <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
}

}  // namespace tavrik::testing
