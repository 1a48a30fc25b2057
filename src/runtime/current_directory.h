// The process's current directory, and the error of a refused change of it.
#pragma once

#include <optional>
#include <string>

namespace tavrik {

// The absolute path of the current directory as the system reports it, or
// nothing (errno tells why) when it cannot be read.
std::optional<std::string> current_directory();

// Throws the EInOutError of a change of directory that failed with errno
// `err` (code 2 for a directory that is gone).
[[noreturn]] void throw_directory_error(int err);

}  // namespace tavrik
