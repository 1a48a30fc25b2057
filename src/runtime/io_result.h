// The pending I/O code: file operations never raise, they leave a code here,
// and io_check() turns it into an EInOutError.
#pragma once

namespace tavrik {

// The calling thread's pending code (0 when nothing failed).
int pending_io_code() noexcept;

// Stores `code` as the pending code.
void set_pending_io_code(int code) noexcept;

// Returns the pending code and resets it to 0.
int take_io_result() noexcept;

// Throws the EInOutError of `code` (not 0), with its message.
[[noreturn]] void throw_in_out_error(int code);

// When a code is pending: resets it to 0 and throws EInOutError with the
// message of that code. Otherwise does nothing.
void io_check();

}  // namespace tavrik
