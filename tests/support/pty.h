// A pseudo-terminal for tests: its slave in raw mode, so that what a program
// writes to the slave arrives unchanged at the master.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrik::testing {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ready() const { return ready_; }
    const std::string& slave_path() const { return slave_path_; }
    // The slave, held open for the test (the terminal settings live as long
    // as the terminal is open somewhere); give it to a child as a descriptor.
    int slave_fd() const { return slave_; }

    // Reads from the master until `count` bytes have come or nothing more
    // comes within `wait_ms`.
    std::string read(std::size_t count, int wait_ms) const;

    // Reads from the master until what came holds `needle` or nothing more
    // comes within `wait_ms`; returns what came.
    std::string read_until(std::string_view needle, int wait_ms) const;
    // Types `text` at the terminal (written to the master).
    void type(std::string_view text) const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
    bool ready_ = false;
};

}  // namespace tavrik::testing
