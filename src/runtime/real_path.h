// The real path of an open directory: every link, "." and ".." resolved.
#pragma once

#include <optional>
#include <string>

namespace tavrik {

// Where the open directory `fd` really is: the name the system keeps for the
// descriptor (through /proc). Nothing where it keeps none, or none whole.
std::optional<std::string> real_path_of_directory(int fd);

// realpath(`path`), the empty path being "/"; nothing when it cannot be told.
std::optional<std::string> real_path(const std::string& path);

}  // namespace tavrik
