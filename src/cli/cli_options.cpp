#include "cli/cli_options.h"

#include <string_view>

#include "cli/smb_user.h"

namespace tavrik::cli {

std::string usage_text() {
    return std::string(
               "usage: tavrik-list [-f FORMAT] [-a STATES] [-o FILE] [-0] [-P] [-x] [-d N] [-j N]\n"
               "                   [-U USER | -A FILE | -N] [PATH...]\n"
               "       tavrik-list [-a STATES] --masks\n"
               "Lists the tree below each PATH in turn (default: the current directory), one\n"
               "line per entry whose attributes pass the filter, made from FORMAT (default \"") +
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
           "  -P, --no-follow\n"
           "             enter no link to a directory (by default a link is entered when\n"
           "             it leads out of the tree)\n"
           "  -x, --one-file-system\n"
           "             do not enter directories on another file system than their parent\n"
           "  -d N, --max-depth N\n"
           "             list entries down to depth N (1: PATH's own entries only)\n"
           "  -j N, --threads N\n"
           "             N threads in all: N - 1 read ahead of the walk, at most 64 (1: none;\n"
           "             default: as the file system's speed needs)\n"
           "             for an smb:// PATH: N helper processes, each a connection (default 8)\n"
           "  --masks    print the two attribute masks for STATES and exit\n"
           "  -h, --help print this help; --version prints the version\n"
           "A PATH smb://[[DOMAIN;]USER@]HOST[:PORT]/SHARE[/PATH] lists a share over SMB:\n"
           "  -U USER, --user USER\n"
           "             log in as USER (DOMAIN\\USER for a domain's); the password is asked\n"
           "             on the terminal\n"
           "  -A FILE, --authentication-file FILE\n"
           "             log in with smbclient's file of username =, password =, domain =\n"
           "  -N, --no-pass\n"
           "             log in as guest (without these: a Kerberos ticket where there is\n"
           "             one, else guest, then a password asked on the terminal if refused)\n";

}

namespace {

// The value in the next argument, as in "-f VALUE" or "--name VALUE".
bool take_next_value(const std::vector<std::string>& args, std::size_t& i, std::string& value, std::string& error) {
    if (i + 1 >= args.size()) {
        error = "option " + args[i] + " needs a value";
        return false;
    }
    value = args[++i];
    return true;
}

// An option that takes a value: "-f VALUE" or "-fVALUE".
bool take_value(const std::vector<std::string>& args, std::size_t& i, std::string& value, std::string& error) {
    const std::string& arg = args[i];
    if (arg.size() > 2) {
        value = arg.substr(2);
        return true;
    }
    return take_next_value(args, i, value, error);
}

// "--name VALUE" or "--name=VALUE".
bool take_long_value(const std::vector<std::string>& args, std::size_t& i, std::string_view name, std::string& value,
                     std::string& error) {
    const std::string& arg = args[i];
    if (arg.size() > name.size() && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return take_next_value(args, i, value, error);
}

bool is_long(const std::string& arg, std::string_view name) {
    return arg.rfind(name, 0) == 0 && (arg.size() == name.size() || arg[name.size()] == '=');
}

// N of -d and -j: a whole number from 1, in decimal digits only.
bool parse_count(const std::string& text, unsigned& count, std::string& error) {
    unsigned long value = 0;
    bool valid = !text.empty() && text.size() <= 9;
    for (const char c : text) {
        if (c < '0' || c > '9') valid = false;
        if (valid) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || value == 0) {
        error = "N must be a whole number from 1, not '" + text + "'";
        return false;
    }
    count = static_cast<unsigned>(value);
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
            options.paths.push_back(arg);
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
        } else if (arg == "-P" || arg == "--no-follow") {
            options.follow_links = false;
        } else if (arg == "-x" || arg == "--one-file-system") {
            options.one_file_system = true;
        } else if (arg == "-N" || arg == "--no-pass") {
            options.smb_no_pass = true;
        } else if (is_long(arg, "--user") || arg.rfind("-U", 0) == 0) {
            std::string user;
            const bool taken = arg[1] == '-' ? take_long_value(args, i, "--user", user, error)
                                             : take_value(args, i, user, error);
            if (!taken) return std::nullopt;
            // smbclient's USER%PASSWORD would leave the password readable in
            // every process list: it is asked on the terminal instead.
            if (carries_password(user)) {
                error = "a password is never taken on the command line (anyone can read it there): "
                        "give -U USER to be asked for it, or -A FILE";
                return std::nullopt;
            }
            options.smb_user = user;
        } else if (is_long(arg, "--authentication-file") || arg.rfind("-A", 0) == 0) {
            std::string file;
            const bool taken = arg[1] == '-' ? take_long_value(args, i, "--authentication-file", file, error)
                                             : take_value(args, i, file, error);
            if (!taken) return std::nullopt;
            options.smb_auth_file = file;
        } else if (is_long(arg, "--max-depth")) {
            std::string depth;
            if (!take_long_value(args, i, "--max-depth", depth, error) || !parse_count(depth, options.max_depth, error))
                return std::nullopt;
        } else if (is_long(arg, "--threads")) {
            std::string threads;
            if (!take_long_value(args, i, "--threads", threads, error) || !parse_count(threads, options.threads, error))
                return std::nullopt;
        } else if (arg.rfind("-j", 0) == 0) {
            std::string threads;
            if (!take_value(args, i, threads, error) || !parse_count(threads, options.threads, error))
                return std::nullopt;
        } else if (arg.rfind("-d", 0) == 0) {
            std::string depth;
            if (!take_value(args, i, depth, error) || !parse_count(depth, options.max_depth, error))
                return std::nullopt;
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
