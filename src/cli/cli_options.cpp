/*
 * Turns the program's arguments into a CliOptions by means of one table of options, which also
 * yields the help text and the list of spellings. parse_cli_options goes through the words from
 * left to right and hands options to parse_long or parse_short; these look up a row, find its
 * value and let the row's function write into the shared CliOptions. A value may be the next word,
 * so both take the loop's index by reference and move it on. Clashing settings are looked for
 * after the last word, whatever their order. The first failure sets error and drops everything
 * gathered.
 */
#include "cli/cli_options.h"

#include <array>
#include <fstream>

#include "listing/walk_plan.h"
#include "smb/smb_user.h"

namespace tavrik::cli {
namespace {

// -j beyond this is refused, as documented: the read-ahead never keeps more
// calls in flight than this many threads make, so more could only be a typo.
constexpr unsigned kMaxThreads = kMaxAdaptiveWorkers;

// An --exclude-from file larger than this is no list of patterns typed by
// hand (/dev/zero, a listing given by mistake): refused before it fills memory.
constexpr std::streamoff kMaxExcludeFileBytes = 1 << 20;

// N of -d and -j: a whole number from 1 to `most`, in decimal digits only.
bool parse_count(const std::string& text, unsigned most, unsigned& count, std::string& error) {
    // unsigned long may have just 32 bits; the nine-digit bound below keeps the largest value,
    // 999999999, within that.
    unsigned long value = 0;
    // Nine digits always fit, and no count means more.
    bool valid = !text.empty() && text.size() <= 9;
    // The sum stops growing at the first character that is no digit, so "12x" leaves 12 in value,
    // but valid is false by then and the text is refused. A sign or a space is refused the same
    // way.
    for (const char c : text) {
        if (c < '0' || c > '9') valid = false;
        if (valid) value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // Zero is refused because 0 in CliOptions means that the option was not given (no depth limit,
    // threads chosen by the walk). Leading zeros are accepted: "007" is 7.
    if (!valid || value == 0) {
        error = "N must be a whole number from 1, not '" + text + "'";
        return false;
    }
    // Matters for -j alone: -d passes the largest unsigned value, which nine digits cannot exceed.
    if (value > most) {
        error = "N must be at most " + std::to_string(most) + ", not '" + text + "'";
        return false;
    }
    // Written only after both checks, so a refused text leaves the caller's setting as it was. The
    // cast loses nothing, as value is at most `most`, itself an unsigned.
    count = static_cast<unsigned>(value);
    return true;
}

// The GLOBs of an --exclude-from file: one a line, blank lines and lines
// beginning with "#" skipped.
bool read_exclude_file(const std::string& path, std::vector<std::string>& globs, std::string& error) {
    // Opened in binary mode so that the bytes arrive unchanged; the CR of a CR LF line end is
    // taken off below.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "'";
        return false;
    }
    std::string line;
    std::streamoff total = 0;
    while (std::getline(in, line)) {
        // One more for the newline that getline drops, so that a file of nothing but blank lines
        // counts towards the limit too.
        total += static_cast<std::streamoff>(line.size()) + 1;
        if (total > kMaxExcludeFileBytes) {
            error = "'" + path + "' is larger than 1 MiB";
            return false;
        }
        // Must come before the test for an empty line: a blank line of a CR LF file arrives as a
        // lone CR and would otherwise become a pattern.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Just the first byte is looked at: "  # note", with spaces in front, is kept as a
        // pattern.
        if (line.empty() || line.front() == '#') continue;
        // Appended to what is there, so several --exclude-from files and --exclude options add up.
        // Patterns read before a later failure stay in the vector, which does no harm as
        // parse_cli_options then returns nothing.
        globs.push_back(line);
    }
    // getline stops the loop at the end of the file and at a read error alike; bad() tells the two
    // apart, so a list cut off by an error is not taken for a complete one.
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

// One option: its short letter (0: none), its long name (empty: none),
// whether it takes a value, its lines of --help (empty: told on another
// option's lines), and what it does with its value. A new option is one row
// of kOptions and, where it keeps a setting, a member of CliOptions; --help
// gives the rows' lines in the table's order.
struct Option {
    char letter;
    std::string_view name;
    bool takes_value;
    std::string_view help;
    // Returns false with error set to the reason alone; the free function apply puts the option's
    // spelling in front. A plain function pointer is enough because the rows' lambdas capture
    // nothing, and it lets the table be constexpr.
    bool (*apply)(CliOptions& options, const std::string& value, std::string& error);
};

constexpr bool kValue = true;
constexpr bool kFlag = false;

// In the help: replaced by the default STATES.
constexpr std::string_view kDefaultStatesMark = "@STATES@";

// The array's size is deduced from the rows, so a new row needs no count changed. A new long name
// can make a shortened form that worked before ambiguous, as by_name compares with all rows.
constexpr std::array kOptions = {
    Option{'f',
           {},
           kValue,
           "  -f FORMAT  the format string; %s is the directory, %1:s the name\n",
           [](CliOptions& o, const std::string& v, std::string&) {
               o.format = v;
               // Kept apart from the format itself, as -f may be given the default text:
               // check_conflicts has to know that -f was used, not whether the format differs.
               o.format_given = true;
               return true;
           }},
    Option{'a',
           {},
           kValue,
           "  -a STATES  six of -, + or ? (or .) for ReadOnly, Hidden, System, Volume,\n"
           "             Directory, Archive: bit clear, bit set, either (default '@STATES@')\n",
           [](CliOptions& o, const std::string& v, std::string& e) {
               const auto parsed = parse_filter_states(v);
               if (!parsed) {
                   e = "STATES must be six of '-', '+' and '?' (or '.'), not '" + v + "'";
                   return false;
               }
               // Reached only with all six states parsed; a refused text leaves the earlier states
               // in place.
               o.states = *parsed;
               return true;
           }},
    Option{'o',
           {},
           kValue,
           "  -o FILE    write the listing file (CR LF line ends) instead of standard output\n"
           "             (FILE '-': its bytes to standard output; a file named '-' is ./-)\n",
           [](CliOptions& o, const std::string& v, std::string&) {
               // "-" is stored like any other name; the lister gives it its meaning of standard
               // output.
               o.output_file = v;
               return true;
           }},
    Option{'0',
           {},
           kFlag,
           "  -0         end each line on standard output with NUL instead of newline\n",
           [](CliOptions& o, const std::string&, std::string&) {
               o.nul_terminated = true;
               return true;
           }},
    Option{'P', "no-follow", kFlag,
           "  -P, --no-follow\n"
           "             enter no link to a directory (by default a link is entered when\n"
           "             it leads out of the tree)\n",
           [](CliOptions& o, const std::string&, std::string&) {
               o.follow_links = false;
               return true;
           }},
    Option{'x', "one-file-system", kFlag,
           "  -x, --one-file-system\n"
           "             do not enter directories on another file system than their parent\n",
           [](CliOptions& o, const std::string&, std::string&) {
               o.one_file_system = true;
               return true;
           }},
    Option{'d', "max-depth", kValue,
           "  -d N, --max-depth N\n"
           "             list entries down to depth N (1: PATH's own entries only)\n",
           [](CliOptions& o, const std::string& v, std::string& e) { return parse_count(v, ~0u, o.max_depth, e); }},
    Option{
        'j', "threads", kValue,
        "  -j N, --threads N\n"
        "             N threads in all: N - 1 read ahead of the walk, at most 64 (1: none;\n"
        "             default: as the file system's speed needs)\n"
        "             for an smb:// PATH: N helper processes, each a connection (default 8)\n",
        [](CliOptions& o, const std::string& v, std::string& e) { return parse_count(v, kMaxThreads, o.threads, e); }},
    Option{0, "dot-names", kFlag,
           "  --dot-names\n"
           "             list and walk names beginning with \".\" too, with the Hidden bit\n",
           [](CliOptions& o, const std::string&, std::string&) {
               o.dot_names = true;
               return true;
           }},
    Option{0, "fields", kValue,
           "  --fields LIST\n"
           "             add the comma-separated fields of LIST to FORMAT's arguments, from\n"
           "             %2 on; numbers (%2:d): size, depth, attr, uid, gid, inode, links;\n"
           "             texts (%2:s): mtime, atime, ctime, btime, attrs, path, rel, ext,\n"
           "             type, mode, owner, group, target\n",
           [](CliOptions& o, const std::string& v, std::string& e) {
               std::string unknown;
               const auto fields = parse_field_list(v, unknown);
               if (!fields) {
                   e = "unknown field '" + unknown + "' (the fields: " + field_names_text() + ")";
                   return false;
               }
               // Replaces the list, so of two --fields the last one counts, unlike --name, --iname
               // and --exclude, which add up.
               o.fields = *fields;
               return true;
           }},
    Option{0, "utc", kFlag, "  --utc      times in UTC, as 2027-01-02T03:04:05Z (default: local time)\n",
           [](CliOptions& o, const std::string&, std::string&) {
               o.utc = true;
               return true;
           }},
    Option{0, "sort", kValue,
           "  --sort=name, --sort=none\n"
           "             each directory's entries in byte order of their names, or as the\n"
           "             system gives them (none, the default)\n",
           [](CliOptions& o, const std::string& v, std::string& e) {
               if (v != "name" && v != "none") {
                   e = "KEY must be 'name' or 'none', not '" + v + "'";
                   return false;
               }
               // Assigned both ways, so that a later --sort=none takes back an earlier
               // --sort=name.
               o.sort_by_name = v == "name";
               return true;
           }},
    Option{0, "name", kValue,
           "  --name GLOB\n"
           "             list only entries whose name matches a GLOB of --name or --iname\n"
           "             (every directory is still walked)\n",
           [](CliOptions& o, const std::string& v, std::string&) {
               o.names.push_back(v);
               return true;
           }},
    Option{0, "iname", kValue, "  --iname GLOB\n             as --name, in either case\n",
           [](CliOptions& o, const std::string& v, std::string&) {
               o.inames.push_back(v);
               return true;
           }},
    Option{0, "exclude", kValue,
           "  --exclude GLOB\n"
           "             neither list nor enter what matches: the name, or with a \"/\" in\n"
           "             GLOB the path below PATH ('*/cache')\n",
           [](CliOptions& o, const std::string& v, std::string&) {
               o.excludes.push_back(v);
               return true;
           }},
    Option{0, "exclude-from", kValue,
           "  --exclude-from FILE\n"
           "             the GLOBs of --exclude, one a line (blank and '#' lines skipped)\n",
           [](CliOptions& o, const std::string& v, std::string& e) { return read_exclude_file(v, o.excludes, e); }},
    Option{0, "csv", kFlag, "  --csv      CSV: a header row (path, then the fields), records ending in CR LF\n",
           [](CliOptions& o, const std::string&, std::string&) {
               // output holds one kind and is overwritten next, so the clash has to be noted now.
               // With "--json --csv", output is still Json here and the mark is set; with "--csv
               // --csv" it stays false. Once set it stays set, and check_conflicts refuses the
               // pair.
               o.csv_and_json = o.csv_and_json || o.output == CliOptions::Output::Json;
               o.output = CliOptions::Output::Csv;
               return true;
           }},
    Option{0, "json", kFlag, "  --json     one JSON object a line: {\"path\": ..., then the fields}\n",
           [](CliOptions& o, const std::string&, std::string&) {
               // The mirror of --csv: it looks for Csv before overwriting it, so the pair is
               // noticed in either order.
               o.csv_and_json = o.csv_and_json || o.output == CliOptions::Output::Csv;
               o.output = CliOptions::Output::Json;
               return true;
           }},
    Option{0, "summary", kFlag,
           "  --summary  at the end, entries, directories, bytes, unreadable directories and\n"
           "             the time taken on standard error\n",
           [](CliOptions& o, const std::string&, std::string&) {
               o.summary = true;
               return true;
           }},
    Option{0, "masks", kFlag, "  --masks    print the two attribute masks for STATES and exit\n",
           [](CliOptions& o, const std::string&, std::string&) {
               // --help and --version win, in any order.
               if (o.action == CliOptions::Action::List) o.action = CliOptions::Action::PrintMasks;
               return true;
           }},
    Option{'h', "help", kFlag, "  -h, --help print this help; --version prints the version\n",
           [](CliOptions& o, const std::string&, std::string&) {
               // Overwrites any action, so of --help and --version the last one given wins. The
               // remaining words are still parsed, and a mistake among them is still a usage
               // error.
               o.action = CliOptions::Action::Help;
               return true;
           }},
    Option{
        0,
        "version",
        kFlag,
        {},
        [](CliOptions& o, const std::string&, std::string&) {
            o.action = CliOptions::Action::Version;
            return true;
        }},
    Option{'U', "user", kValue,
           "A PATH smb://[[DOMAIN;]USER@]HOST[:PORT]/SHARE[/PATH] lists a share over SMB:\n"
           "  -U USER, --user USER\n"
           "             log in as USER (DOMAIN\\USER for a domain's); the password is asked\n"
           "             on the terminal\n",
           [](CliOptions& o, const std::string& v, std::string& e) {
               // smbclient's USER%PASSWORD would leave the password readable in
               // every process list: it is asked on the terminal instead.
               if (carries_password(v)) {
                   // Unlike the other refusals here, this one does not quote the value, which
                   // would print the password on standard error.
                   e = "a password is never taken on the command line (anyone can read it there): "
                       "give -U USER to be asked for it, or -A FILE";
                   return false;
               }
               o.smb_user = v;
               return true;
           }},
    Option{'A', "authentication-file", kValue,
           "  -A FILE, --authentication-file FILE\n"
           "             log in with smbclient's file of username =, password =, domain =\n",
           [](CliOptions& o, const std::string& v, std::string&) {
               // Just the path is kept; the lister reads the file later, and only when one of the
               // roots is a share.
               o.smb_auth_file = v;
               return true;
           }},
    Option{'N', "no-pass", kFlag,
           "  -N, --no-pass\n"
           "             log in as guest (without these: a Kerberos ticket where there is\n"
           "             one, else guest, then a password asked on the terminal if refused)\n",
           [](CliOptions& o, const std::string&, std::string&) {
               o.smb_no_pass = true;
               return true;
           }},
};

const Option* by_letter(char letter) {
    // The test for 0 keeps the rows that have a long name alone from matching a NUL character in a
    // word.
    for (const Option& option : kOptions)
        if (option.letter != 0 && option.letter == letter) return &option;
    return nullptr;
}

// The option `name` names, whole or as an unambiguous beginning (as
// getopt_long takes it: "--dot" is "--dot-names"); none, with `error` set,
// for an unknown or an ambiguous one.
const Option* by_name(std::string_view name, std::string& error) {
    const Option* found = nullptr;
    std::string candidates;
    std::size_t count = 0;
    for (const Option& option : kOptions) {
        // Rows with a short letter alone have an empty name and are passed over; they cannot be
        // reached by "--".
        if (option.name.empty() || !option.name.starts_with(name)) continue;
        // A whole name wins over longer ones that begin with it: "--exclude" is taken although
        // "exclude-from" starts the same, while "--excl" fits both and is ambiguous.
        if (option.name == name) return &option;
        found = &option;
        // count is raised here and also picks the separator, so "--ma" gathers "--max-depth,
        // --masks" with no comma in front.
        candidates += (count++ == 0 ? "--" : ", --") + std::string(option.name);
    }
    // found is the last match, so it may be returned only when it was the sole one.
    if (count == 1 && !name.empty()) return found;
    const std::string spelt = "--" + std::string(name);
    // An empty name, as in "--=x", is the beginning of all long names; it is called unknown rather
    // than ambiguous with the whole table listed.
    error = count == 0 || name.empty() ? "unknown option " + spelt : "option " + spelt + " is ambiguous: " + candidates;
    return nullptr;
}

// Applies `option`'s value; a value refused is named with its option, as
// the user spelled it ("-j: N must be at most 64, not '65'").
bool apply(const Option& option, const std::string& spelt, CliOptions& options, const std::string& value,
           std::string& error) {
    if (option.apply(options, value, error)) return true;
    error = spelt + ": " + error;
    return false;
}

// "--name", "--name=VALUE" or "--name VALUE" at args[i].
bool parse_long(const std::vector<std::string>& args, std::size_t& i, CliOptions& options, std::string& error) {
    const std::string& arg = args[i];
    const std::size_t equals = arg.find('=');
    // The name lies between the two dashes and the first "=": in "--sort=name" the "=" is at 6, so
    // 4 characters are taken from 2 on. Without "=" the rest of the word is the name.
    const std::string_view name = std::string_view(arg).substr(2, equals == std::string::npos ? arg.npos : equals - 2);
    const Option* option = by_name(name, error);
    if (option == nullptr) return false;
    // The full name from the table, even where the user cut it short: "--max=0" is reported under
    // "--max-depth".
    const std::string spelt = "--" + std::string(option->name);
    std::string value;
    if (equals != std::string::npos) {
        if (!option->takes_value) {
            error = "option " + spelt + " takes no value";
            return false;
        }
        // Split at the first "=", so "--name=a=b" gives "a=b". "--name=" gives an empty value,
        // which is not the same as a missing one.
        value = arg.substr(equals + 1);
    } else if (option->takes_value) {
        if (i + 1 >= args.size()) {
            error = "option " + spelt + " needs a value";
            return false;
        }
        // Taken whatever it looks like: in "--name --csv" the GLOB is "--csv". Moving i keeps the
        // caller from reading the word again as an option or a path.
        value = args[++i];
    }
    return apply(*option, spelt, options, value, error);
}

// A word of short options at args[i], as getopt takes it: flags one after
// another, and an option with a value takes the rest of the word, or else
// the next argument ("-0Pd3", "-0Pd 3").
bool parse_short(const std::vector<std::string>& args, std::size_t& i, CliOptions& options, std::string& error) {
    const std::string& arg = args[i];
    // Starts behind the dash. In "-0Pd3", 0 and P are applied as flags, then d takes "3" and ends
    // the word.
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const Option* option = by_letter(arg[at]);
        const std::string spelt = std::string("-") + arg[at];
        if (option == nullptr) {
            error = "unknown option " + spelt;
            return false;
        }
        if (!option->takes_value) {
            if (!apply(*option, spelt, options, {}, error)) return false;
            continue;
        }
        std::string value;
        if (at + 1 < arg.size()) {
            // All that follows belongs to the value, an "=" too: "-d=3" gives "=3", which
            // parse_count refuses.
            value = arg.substr(at + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "option " + spelt + " needs a value";
            return false;
        }
        // Returns without looking at further letters, as the rest of the word, if any, was the
        // value.
        return apply(*option, spelt, options, value, error);
    }
    return true;
}

// Options that exclude each other, refused rather than one silently winning.
bool check_conflicts(const CliOptions& o, std::string& error) {
    const bool machine_output = o.output != CliOptions::Output::Format;
    // Says "--json" for the plain format too, so it may be used only where machine_output is true.
    const char* const machine = o.output == CliOptions::Output::Csv ? "--csv" : "--json";
    const auto refuse = [&error](const std::string& first, const std::string& second) {
        error = first + " and " + second + " cannot be used together";
        return false;
    };
    // The first clash found is the one reported; the tests run from here down.
    if (o.smb_user && o.smb_no_pass) return refuse("-U", "-N");
    if (o.smb_auth_file && o.smb_no_pass) return refuse("-A", "-N");
    if (o.smb_user && o.smb_auth_file) return refuse("-U", "-A");
    // The listing file has line ends of its own, and the lister passes the NUL setting only to the
    // sink for standard output.
    if (o.nul_terminated && o.output_file) return refuse("-0", "-o");
    // Before the tests that name `machine`: with both given, output tells only of the last one,
    // and the message should name the pair.
    if (o.csv_and_json) return refuse("--csv", "--json");
    if (machine_output && o.format_given) return refuse("-f", machine);
    if (machine_output && o.nul_terminated) return refuse("-0", machine);
    return true;
}

}  // namespace

std::string usage_text() {
    std::string text = std::string(
                           "usage: tavrik-list [-0Px] [-f FORMAT] [-a STATES] [-o FILE] [-d N] [-j N] [--dot-names]\n"
                           "                   [--fields LIST] [--sort=name] [--name GLOB] [--exclude GLOB]\n"
                           "                   [--csv | --json] [--summary] [-U USER | -A FILE | -N] [PATH...]\n"
                           "       tavrik-list [-a STATES] --masks\n"
                           "Lists the tree below each PATH in turn (default: the current directory), one\n"
                           "line per entry whose attributes pass the filter, made from FORMAT (default \"") +
                       kDefaultFormat +
                       "\":\n"
                       "the entry's directory, \"/\", its name).\n";
    for (const Option& option : kOptions) {
        // A copy, because the table's text is constant and the mark in it is replaced. A row with
        // empty help, such as --version, adds nothing.
        std::string help(option.help);
        if (const std::size_t at = help.find(kDefaultStatesMark); at != std::string::npos)
            help.replace(at, kDefaultStatesMark.size(), filter_states_text(kStartupFilterStates));
        text += help;
    }
    return text +
           "Flags combine (-0Px); an option's value may follow in the same word (-d3)\n"
           "or the next one, and a long option's also after \"=\" (--max-depth=3).\n"
           "A long option may be cut short where no other begins the same (--dot).\n";
}

std::vector<OptionSpelling> option_spellings() {
    std::vector<OptionSpelling> spellings;
    // One entry per row, in the table's order. The names are views of string literals, so they
    // stay valid after the vector is returned and copied.
    for (const Option& option : kOptions) spellings.push_back({option.letter, option.name, option.takes_value});
    return spellings;
}

std::optional<CliOptions> parse_cli_options(const std::vector<std::string>& args, std::string& error) {
    CliOptions options;
    // Set by "--" and never reset: later words are paths even if they begin with "-", and a second
    // "--" is a path as well.
    bool only_paths = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "-" alone is a name, as for the other tools.
        if (only_paths || arg.size() < 2 || arg[0] != '-') {
            // Paths and options may be mixed in any order. An empty argument lands here too, being
            // shorter than two characters; the lister refuses it.
            options.paths.push_back(arg);
        } else if (arg == "--") {
            only_paths = true;
        } else if (arg[1] == '-' ? !parse_long(args, i, options, error) : !parse_short(args, i, options, error)) {
            // error was set by the parser that failed. Options applied before the failure go with
            // the local CliOptions.
            return std::nullopt;
        }
    }
    // Checked after all words, and for a listing alone: --help, --version and --masks still do
    // their work beside options that clash, such as -U with -N.
    if (options.action == CliOptions::Action::List && !check_conflicts(options, error)) return std::nullopt;
    return options;
}

}  // namespace tavrik::cli
