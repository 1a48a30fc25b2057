// The command line of tavrik-list.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listing/entry_fields.h"
#include "listing/listing_defaults.h"

namespace tavrik::cli {

struct CliOptions {
    enum class Action { List, PrintMasks, Help, Version };
    enum class Output { Format, Csv, Json };
    Action action = Action::List;
    std::string format = kDefaultFormat;
    bool format_given = false;  // -f
    FilterStates states = kStartupFilterStates;
    std::optional<std::string> output_file;  // -o
    bool nul_terminated = false;             // -0
    std::vector<std::string> paths;          // walked one after another; none: the current directory
    bool follow_links = true;                // -P: no link is entered
    bool one_file_system = false;            // -x
    unsigned max_depth = 0;                  // -d N; 0: no limit
    unsigned threads = 0;                    // -j N; 0: chosen by the walk
    bool dot_names = false;                  // --dot-names: names beginning with "." are walked
    // What a line says and which entries get one.
    std::vector<Field> fields;          // --fields: arguments 2, 3, ... of FORMAT
    bool utc = false;                   // --utc: times in UTC
    bool sort_by_name = false;          // --sort=name
    std::vector<std::string> names;     // --name GLOB
    std::vector<std::string> inames;    // --iname GLOB
    std::vector<std::string> excludes;  // --exclude GLOB, and those of --exclude-from
    Output output = Output::Format;     // --csv, --json
    bool csv_and_json = false;          // both given: refused
    bool summary = false;               // --summary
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

// An option as the command line spells it: its short letter (0: none) and
// its long name (empty: none). The one table behind parsing and --help;
// the completion files and the manual are checked against it.
struct OptionSpelling {
    char letter;
    std::string_view name;
    bool takes_value;
};
std::vector<OptionSpelling> option_spellings();

}  // namespace tavrik::cli
