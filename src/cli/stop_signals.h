// SIGINT, SIGTERM and SIGHUP end tavrik-list in order instead of at once:
// the handler only sets a flag (and wakes a write that waits on a reader);
// the walk reads the flag at each entry and stops, the lines made are
// written out whole, and the program then exits with status 128 + the
// signal's number, printing nothing.
#pragma once

#include <atomic>

#include "runtime/output_stop.h"

namespace tavrik::cli {

// Installs the handler for the three signals; one that is ignored at start
// (nohup, a background job) stays ignored. Call once, early in main.
void catch_stop_signals();

// Set by the handler; the walk's stop flag (the listing file's writer sets
// it too when a block fails).
std::atomic<bool>& stop_requested() noexcept;

// The handler's flag and the descriptor it wakes, for writes that may wait.
OutputStop output_stop() noexcept;

// The first stop signal that came, 0 when none did.
int caught_signal() noexcept;

// Ends the process with status 128 + `signal_number`.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace tavrik::cli
