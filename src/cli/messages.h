// The lines tavrik-list writes on standard error.
#pragma once

#include <string>
#include <string_view>

namespace tavrik::cli {

// "tavrik-list: " and `message` with the period rule, and a newline. In
// each of these lines control characters are quoted (listing/quoted_controls.h).
std::string error_line(std::string_view message);

// A directory or entry that could not be read, as find names one:
// "tavrik-list: ", the path, ": ", the message of its code as for a refused
// change of directory (errno `err`), with the period rule, and a newline.
std::string read_failure_line(std::string_view path, int err);

// An error about one file, as find names one: "tavrik-list: ", the file,
// ": " and `message` with the period rule, and a newline.
std::string file_error_line(std::string_view file, std::string_view message);

// An empty PATH, refused: "tavrik-list: '': " and the message of a path
// not found, with the period rule, and a newline.
std::string empty_path_line();

// A usage error: "tavrik-list: " and `error`, then the pointer to the help.
std::string usage_error_lines(std::string_view error);

}  // namespace tavrik::cli
