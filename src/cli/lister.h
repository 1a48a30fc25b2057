// tavrik-list as a function: arguments in, exit status out.
#pragma once

#include <string>
#include <vector>

namespace tavrik::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;  // a format or I/O error
inline constexpr int kExitUsage = 2;

// Runs the lister with `args` (the program name left out), writing the
// listing to `out_fd` (unless -o) and messages to `err_fd`.
int run_lister(const std::vector<std::string>& args, int out_fd, int err_fd);

}  // namespace tavrik::cli
