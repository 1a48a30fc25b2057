#include "cli/cli_options.h"

namespace tavrik::cli {

std::string usage_text() {
    return std::string("usage: tavrik-list [-f FORMAT] [-a STATES] [-o FILE] [-0] [PATH]\n"
                       "       tavrik-list [-a STATES] --masks\n"
                       "Lists the tree below PATH (default: the current directory), one line per\n"
                       "entry whose attributes pass the filter, made from FORMAT (default \"") +
           kDefaultFormat +
           "\":\n"
           "the entry's directory, \"/\", its name).\n"
           "  -f FORMAT  the format string; %s is the directory, %1:s the name\n"
           "  -a STATES  six of -, + or ? for ReadOnly, Hidden, System, Volume,\n"
           "             Directory, Archive: bit clear, bit set, either (default " +
           filter_states_text(kStartupFilterStates) +
           ")\n"
           "  -o FILE    write the listing file (CR LF line ends) instead of standard output\n"
           "  -0         end each line on standard output with NUL instead of newline\n"
           "  --masks    print the two attribute masks for STATES and exit\n"
           "  -h, --help print this help; --version prints the version\n";
}

namespace {

// An option that takes a value: "-f VALUE" or "-fVALUE".
bool take_value(const std::vector<std::string>& args, std::size_t& i, std::string& value, std::string& error) {
    const std::string& arg = args[i];
    if (arg.size() > 2) {
        value = arg.substr(2);
        return true;
    }
    if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

}  // namespace

std::optional<CliOptions> parse_cli_options(const std::vector<std::string>& args, std::string& error) {
    CliOptions options;
    bool only_paths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool is_option = !only_paths && arg.size() > 1 && arg[0] == '-';
        if (!is_option) {
            if (options.path) {
                error = "more than one PATH given";
                return std::nullopt;
            }
            options.path = arg;
            continue;
        }
        if (arg == "--") {
            only_paths = true;
        } else if (arg == "-h" || arg == "--help") {
            options.action = CliOptions::Action::Help;
        } else if (arg == "--version") {
            options.action = CliOptions::Action::Version;
        } else if (arg == "--masks") {
            if (options.action == CliOptions::Action::List) options.action = CliOptions::Action::PrintMasks;
        } else if (arg == "-0") {
            options.nul_terminated = true;
        } else if (arg.rfind("-f", 0) == 0) {
            if (!take_value(args, i, options.format, error)) return std::nullopt;
        } else if (arg.rfind("-o", 0) == 0) {
            std::string file;
            if (!take_value(args, i, file, error)) return std::nullopt;
            options.output_file = file;
        } else if (arg.rfind("-a", 0) == 0) {
            std::string states;
            if (!take_value(args, i, states, error)) return std::nullopt;
            const auto parsed = parse_filter_states(states);
            if (!parsed) {
                error = "STATES must be six of '-', '+' and '?', not '" + states + "'";
                return std::nullopt;
            }
            options.states = *parsed;
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace tavrik::cli
