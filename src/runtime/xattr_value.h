// Reading an extended attribute's whole value, whatever its length.
#pragma once

#include <optional>
#include <string_view>

namespace tavrik {

// The value of `name` on `path` (links followed) or on the open file `fd`;
// nullopt when it is missing, the file system has none, or it cannot be
// read. The view lives in a buffer of the calling thread and stays valid
// until that thread's next read.
std::optional<std::string_view> read_xattr(const char* path, const char* name) noexcept;
std::optional<std::string_view> read_xattr_fd(int fd, const char* name) noexcept;

}  // namespace tavrik
