// Reading an extended attribute's whole value, whatever its length.
#pragma once

#include <optional>
#include <string_view>

namespace tavrik {

// The value of `name` on `path` (links followed) or on the open file `fd`;
// nullopt when it is missing, the file system has none, or it cannot be
// read. The view lives in a buffer of the calling thread and stays valid
// until that thread's next read.
//
// `error` tells a missing value from a failed read: 0 when there is a value
// or there is none to have (ENODATA, ENOTSUP, and EACCES/EPERM, under which
// nothing can be told either), otherwise the errno of the failure (EIO,
// ESTALE, ENOENT for an entry gone). Throws std::bad_alloc for a value too
// large to hold, which the forms without `error` take for no value.
std::optional<std::string_view> read_xattr(const char* path, const char* name, int& error);
std::optional<std::string_view> read_xattr(const char* path, const char* name) noexcept;
std::optional<std::string_view> read_xattr_fd(int fd, const char* name) noexcept;

// Frees the calling thread's buffer; for a thread about to end.
void free_xattr_buffer() noexcept;

// Whether errno `err` of an attribute or status read only says "no value".
bool is_no_value_error(int err) noexcept;

}  // namespace tavrik
