// A password asked on the controlling terminal, not echoed.
#pragma once

#include <optional>
#include <string>

namespace tavrik::cli {

// Whether the process has a controlling terminal to ask on.
bool has_terminal();

// Writes `prompt` to the terminal, reads one line with echo off (restored
// whatever happens) and returns it without its newline; nothing without a
// terminal, at its end of input, or when a stop signal comes meanwhile
// (stop_signals.h: the caller then ends by it).
std::optional<std::string> ask_password_on_terminal(const std::string& prompt);

}  // namespace tavrik::cli
