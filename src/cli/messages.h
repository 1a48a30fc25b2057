// The lines tavrik-list writes on standard error.
#pragma once

#include <string>
#include <string_view>

namespace tavrik::cli {

// "tavrik-list: " and `message` with the period rule, and a newline.
std::string error_line(std::string_view message);

// A directory that could not be listed, as find names one: "tavrik-list: ",
// the directory, ": ", the message of its code as for a refused change of
// directory (errno `err`), with the period rule, and a newline.
std::string unreadable_directory_line(std::string_view directory, int err);

}  // namespace tavrik::cli
