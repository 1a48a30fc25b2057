// System error codes: errno translated to the Windows numbering that the
// I/O messages are written for, and the message text of each code.
#pragma once

#include <string>

namespace tavrik {

// Code for a failed file operation (create, write, close) with errno `err`.
int error_code_from_errno(int err) noexcept;

// Code for a refused change of the current directory: as above, except that
// ENOENT gives 2 (a folder removed in the meantime).
int chdir_error_code_from_errno(int err) noexcept;

// The message of the I/O check for `code`: the fixed texts for 2, 3, 4, 5,
// 100, 101 and 106, otherwise "I/O ｴﾗｰ (code)".
std::string in_out_error_message(int code);

}  // namespace tavrik
