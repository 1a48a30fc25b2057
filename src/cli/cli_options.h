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
    std::vector<std::string> paths;          // walked one after another; none: the current directory
    bool follow_links = true;                // -P: no link is entered
    bool one_file_system = false;            // -x
    unsigned max_depth = 0;                  // -d N; 0: no limit
    unsigned threads = 0;                    // -j N; 0: chosen by the walk
    bool dot_names = false;                  // --dot-names: names beginning with "." are walked
    // smb:// roots: who the share is listed as.
    std::optional<std::string> smb_user;       // -U [DOMAIN\]USER, the password asked
    std::optional<std::string> smb_auth_file;  // -A FILE
    bool smb_no_pass = false;                  // -N: guest
};

// Parses the arguments after the program name. On a usage error returns
// nothing and sets `error` to a one-line description.
std::optional<CliOptions> parse_cli_options(const std::vector<std::string>& args, std::string& error);

// The usage text (ends in a newline).
std::string usage_text();

}  // namespace tavrik::cli
