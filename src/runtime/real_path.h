// The real path of an open directory: every link, "." and ".." resolved.
#pragma once

#include <optional>
#include <string>

namespace tavrik {

// Where the open directory `fd`, reached as `path`, really is: the name the
// system keeps for the descriptor, or realpath(`path`) where it keeps none
// (no /proc). Nothing when neither answers.
std::optional<std::string> real_path_of_directory(int fd, const std::string& path);

// realpath(`path`), the empty path being "/"; nothing when it cannot be told.
std::optional<std::string> real_path(const std::string& path);

}  // namespace tavrik
