#include "cli/cli_options.h"

#include <array>
#include <string_view>

#include "listing/walk_plan.h"
#include "smb/smb_user.h"

namespace tavrik::cli {

std::string usage_text() {
    return std::string(
               "usage: tavrik-list [-0Px] [-f FORMAT] [-a STATES] [-o FILE] [-d N] [-j N] [--dot-names]\n"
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
           "             (FILE '-': its bytes to standard output; a file named '-' is ./-)\n"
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
           "  --dot-names\n"
           "             list and walk names beginning with \".\" too, with the Hidden bit\n"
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
           "             one, else guest, then a password asked on the terminal if refused)\n"
           "Flags combine (-0Px); an option's value may follow in the same word (-d3)\n"
           "or the next one, and a long option's also after \"=\" (--max-depth=3).\n";
}

namespace {

// -j beyond this is refused, as documented: the read-ahead never keeps more
// calls in flight than this many threads make, so more could only be a typo.
constexpr unsigned kMaxThreads = kMaxAdaptiveWorkers;

// N of -d and -j: a whole number from 1 to `most`, in decimal digits only.
bool parse_count(const std::string& text, unsigned most, unsigned& count, std::string& error) {
    unsigned long value = 0;
    // Nine digits always fit, and no count means more.
    bool valid = !text.empty() && text.size() <= 9;
    for (const char c : text) {
        if (c < '0' || c > '9') valid = false;
        if (valid) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || value == 0) {
        error = "N must be a whole number from 1, not '" + text + "'";
        return false;
    }
    if (value > most) {
        error = "N must be at most " + std::to_string(most) + ", not '" + text + "'";
        return false;
    }
    count = static_cast<unsigned>(value);
    return true;
}

// One option: its short letter (0: none), its long name (empty: none),
// whether it takes a value, and what it does with it. A new option is one
// row of kOptions and, where it keeps a setting, a member of CliOptions.
struct Option {
    char letter;
    std::string_view name;
    bool takes_value;
    bool (*apply)(CliOptions& options, const std::string& value, std::string& error);
};

constexpr bool kValue = true;
constexpr bool kFlag = false;

constexpr std::array kOptions = {
    Option{'h', "help", kFlag,
           [](CliOptions& o, const std::string&, std::string&) {
               o.action = CliOptions::Action::Help;
               return true;
           }},
    Option{0, "version", kFlag,
           [](CliOptions& o, const std::string&, std::string&) {
               o.action = CliOptions::Action::Version;
               return true;
           }},
    Option{0, "masks", kFlag,
           [](CliOptions& o, const std::string&, std::string&) {
               // --help and --version win, in any order.
               if (o.action == CliOptions::Action::List) o.action = CliOptions::Action::PrintMasks;
               return true;
           }},
    Option{'0',
           {},
           kFlag,
           [](CliOptions& o, const std::string&, std::string&) {
               o.nul_terminated = true;
               return true;
           }},
    Option{'P', "no-follow", kFlag,
           [](CliOptions& o, const std::string&, std::string&) {
               o.follow_links = false;
               return true;
           }},
    Option{'x', "one-file-system", kFlag,
           [](CliOptions& o, const std::string&, std::string&) {
               o.one_file_system = true;
               return true;
           }},
    Option{0, "dot-names", kFlag,
           [](CliOptions& o, const std::string&, std::string&) {
               o.dot_names = true;
               return true;
           }},
    Option{'d', "max-depth", kValue,
           [](CliOptions& o, const std::string& v, std::string& e) { return parse_count(v, ~0u, o.max_depth, e); }},
    Option{
        'j', "threads", kValue,
        [](CliOptions& o, const std::string& v, std::string& e) { return parse_count(v, kMaxThreads, o.threads, e); }},
    Option{'f',
           {},
           kValue,
           [](CliOptions& o, const std::string& v, std::string&) {
               o.format = v;
               return true;
           }},
    Option{'o',
           {},
           kValue,
           [](CliOptions& o, const std::string& v, std::string&) {
               o.output_file = v;
               return true;
           }},
    Option{'a',
           {},
           kValue,
           [](CliOptions& o, const std::string& v, std::string& e) {
               const auto parsed = parse_filter_states(v);
               if (!parsed) {
                   e = "STATES must be six of '-', '+' and '?', not '" + v + "'";
                   return false;
               }
               o.states = *parsed;
               return true;
           }},
    Option{'U', "user", kValue,
           [](CliOptions& o, const std::string& v, std::string& e) {
               // smbclient's USER%PASSWORD would leave the password readable in
               // every process list: it is asked on the terminal instead.
               if (carries_password(v)) {
                   e = "a password is never taken on the command line (anyone can read it there): "
                       "give -U USER to be asked for it, or -A FILE";
                   return false;
               }
               o.smb_user = v;
               return true;
           }},
    Option{'A', "authentication-file", kValue,
           [](CliOptions& o, const std::string& v, std::string&) {
               o.smb_auth_file = v;
               return true;
           }},
    Option{'N', "no-pass", kFlag,
           [](CliOptions& o, const std::string&, std::string&) {
               o.smb_no_pass = true;
               return true;
           }},
};

const Option* by_letter(char letter) {
    for (const Option& option : kOptions)
        if (option.letter != 0 && option.letter == letter) return &option;
    return nullptr;
}

const Option* by_name(std::string_view name) {
    for (const Option& option : kOptions)
        if (!option.name.empty() && option.name == name) return &option;
    return nullptr;
}

// "--name", "--name=VALUE" or "--name VALUE" at args[i].
bool parse_long(const std::vector<std::string>& args, std::size_t& i, CliOptions& options, std::string& error) {
    const std::string& arg = args[i];
    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(2, equals == std::string::npos ? arg.npos : equals - 2);
    const Option* option = by_name(name);
    const std::string spelt = "--" + std::string(name);
    if (option == nullptr) {
        error = "unknown option " + spelt;
        return false;
    }
    std::string value;
    if (equals != std::string::npos) {
        if (!option->takes_value) {
            error = "option " + spelt + " takes no value";
            return false;
        }
        value = arg.substr(equals + 1);
    } else if (option->takes_value) {
        if (i + 1 >= args.size()) {
            error = "option " + spelt + " needs a value";
            return false;
        }
        value = args[++i];
    }
    return option->apply(options, value, error);
}

// A word of short options at args[i], as getopt takes it: flags one after
// another, and an option with a value takes the rest of the word, or else
// the next argument ("-0Pd3", "-0Pd 3").
bool parse_short(const std::vector<std::string>& args, std::size_t& i, CliOptions& options, std::string& error) {
    const std::string& arg = args[i];
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const Option* option = by_letter(arg[at]);
        if (option == nullptr) {
            error = std::string("unknown option -") + arg[at];
            return false;
        }
        if (!option->takes_value) {
            if (!option->apply(options, {}, error)) return false;
            continue;
        }
        std::string value;
        if (at + 1 < arg.size()) {
            value = arg.substr(at + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = std::string("option -") + arg[at] + " needs a value";
            return false;
        }
        return option->apply(options, value, error);
    }
    return true;
}

}  // namespace

std::optional<CliOptions> parse_cli_options(const std::vector<std::string>& args, std::string& error) {
    CliOptions options;
    bool only_paths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone is a name, as for the other tools.
        if (only_paths || arg.size() < 2 || arg[0] != '-') {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            only_paths = true;
        } else if (arg[1] == '-' ? !parse_long(args, i, options, error) : !parse_short(args, i, options, error)) {
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace tavrik::cli
