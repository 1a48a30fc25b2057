// The command line of tavrik-list.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "listing/listing_defaults.h"

namespace tavrik::cli {

struct CliOptions {
    enum class Action { List, PrintMasks, Help, Version };
    Action action = Action::List;
    std::string format = kDefaultFormat;
    FilterStates states = kStartupFilterStates;
    std::optional<std::string> output_file;  // -o
    bool nul_terminated = false;             // -0
    std::optional<std::string> path;         // none: the current directory
};

// Parses the arguments after the program name. On a usage error returns
// nothing and sets `error` to a one-line description.
std::optional<CliOptions> parse_cli_options(const std::vector<std::string>& args, std::string& error);

// The usage text (ends in a newline).
std::string usage_text();

}  // namespace tavrik::cli
