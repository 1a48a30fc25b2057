/*
 * Turns faultfs's command line into an Options value and maps call and error names to enum values
 * and numbers. parse_options walks argv once; the --delay-ops list goes through split, and a
 * --fail rule through rule_of, which relies on the name lookups and relative_path. Bad input at
 * any depth ends in bad(), whose std::invalid_argument passes through to the caller of
 * parse_options, so a half-filled Options never gets out.
 */
#include "fault_options.h"

#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <utility>

namespace faultfs {
namespace {

// Indexed by the value of Op, so the order must be that of the enum: swapping two names here would
// silently swap the calls they select. A name left out would leave an empty entry at the end.
constexpr std::string_view kOpNames[kOpCount] = {
    "getattr",     "readlink", "mkdir",   "unlink",     "rmdir",    "symlink",  "rename",
    "link",        "chmod",    "chown",   "truncate",   "open",     "read",     "write",
    "statfs",      "flush",    "release", "fsync",      "setxattr", "getxattr", "listxattr",
    "removexattr", "opendir",  "readdir", "releasedir", "access",   "create",   "utimens",
};

struct ErrnoName {
    std::string_view name;
    int value;
};

// The errors a file system, local or remote, plausibly returns.
constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},
    {"ENOENT", ENOENT},
    {"EIO", EIO},
    {"ENXIO", ENXIO},
    {"E2BIG", E2BIG},
    {"EBADF", EBADF},
    {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},
    {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},
    {"ENODEV", ENODEV},
    {"ENOTDIR", ENOTDIR},
    {"EISDIR", EISDIR},
    {"EINVAL", EINVAL},
    {"ENFILE", ENFILE},
    {"EMFILE", EMFILE},
    {"EFBIG", EFBIG},
    {"ENOSPC", ENOSPC},
    {"EROFS", EROFS},
    {"ERANGE", ERANGE},
    {"ENAMETOOLONG", ENAMETOOLONG},
    {"ENOSYS", ENOSYS},
    {"ELOOP", ELOOP},
    {"ENODATA", ENODATA},
    {"EOVERFLOW", EOVERFLOW},
    {"ENOTSUP", ENOTSUP},
    {"EOPNOTSUPP", EOPNOTSUPP},
    {"ENOTCONN", ENOTCONN},
    {"ECONNRESET", ECONNRESET},
    {"ETIMEDOUT", ETIMEDOUT},
    {"EHOSTDOWN", EHOSTDOWN},
    {"EHOSTUNREACH", EHOSTUNREACH},
    {"ESTALE", ESTALE},
    {"EINTR", EINTR},
    {"EREMOTEIO", EREMOTEIO},
};

// Takes the text only when all of it is one number in range: "12" gives 12, while "12x", " 12",
// "+12" and an overflowing value give nullopt. from_chars reads no minus sign into an unsigned
// type, so "-1" fails there but is a valid int.
template <typename Number>
std::optional<Number> number_of(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// n separators give n + 1 parts, empty ones kept: "a::b" gives "a", "" and "b", and an empty text
// gives one empty part. The parts are views into the caller's characters, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// Never returns, so callers may read an optional right after the check that leads here.
[[noreturn]] void bad(const std::string& message) { throw std::invalid_argument(message); }

Op op_or_bad(std::string_view name, std::string_view argument) {
    const std::optional<Op> op = op_of_name(name);
    if (!op) bad("unknown call '" + std::string(name) + "' in '" + std::string(argument) + "'");
    return *op;
}

// "readdir:/d/:EIO:3" gives the op readdir, the path "d", the error EIO and 3 entries first. With
// three fields, after stays 0.
FailRule rule_of(std::string_view text) {
    const std::vector<std::string_view> fields = split(text, ':');
    if (fields.size() != 3 && fields.size() != 4)
        bad("--fail wants OP:PATH:ERRNO[:AFTER], got '" + std::string(text) + "'");
    FailRule rule{op_or_bad(fields[0], text), relative_path(fields[1]), 0, 0};
    const std::optional<int> error = errno_of_name(fields[2]);
    // errno_of_name also takes plain numbers, zero and negatives included; a rule's error must be
    // positive, so those stop here.
    if (!error || *error <= 0) bad("unknown error '" + std::string(fields[2]) + "' in '" + std::string(text) + "'");
    rule.error = *error;
    if (fields.size() == 4) {
        if (rule.op != Op::readdir) bad("AFTER is for readdir only: '" + std::string(text) + "'");
        const std::optional<std::size_t> after = number_of<std::size_t>(fields[3]);
        if (!after) bad("AFTER is a number of entries: '" + std::string(text) + "'");
        rule.after = *after;
    }
    return rule;
}

}  // namespace

// The view covers a whole string literal, so a null follows it; write_counts in faultfs.cpp prints
// data() with %s and relies on that.
std::string_view op_name(Op op) { return kOpNames[static_cast<std::size_t>(op)]; }

std::optional<Op> op_of_name(std::string_view name) {
    for (std::size_t i = 0; i < kOpCount; ++i)
        if (kOpNames[i] == name) return static_cast<Op>(i);
    return std::nullopt;
}

std::optional<int> errno_of_name(std::string_view name) {
    for (const ErrnoName& known : kErrnoNames)
        if (known.name == name) return known.value;
    // Not a listed name, so perhaps a number; any int passes, whether or not the system has such
    // an error.
    return number_of<int>(name);
}

std::string relative_path(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    while (path.ends_with('/')) path.remove_suffix(1);
    // "/" and "" both end up empty here. Slashes inside stay, so "//a/b/" gives "a/b".
    if (path.empty()) return ".";
    return std::string(path);
}

Options parse_options(int argc, char** argv) {
    Options options;
    bool some_delayed = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i on to the value, so the loop does not read it as an argument of its own.
        // Whatever comes next is taken, even a word that begins with '-'. A second call for the
        // same option would consume one more argument.
        auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) bad(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--delay-us") {
            const std::string_view text = value();
            const std::optional<unsigned> us = number_of<unsigned>(text);
            if (!us) bad("--delay-us wants microseconds, got '" + std::string(text) + "'");
            options.delay_us = *us;
        } else if (arg == "--delay-ops") {
            // Repeated lists add up, since flags are only set here. An empty list still holds one
            // empty name, which op_or_bad refuses.
            const std::string_view list = value();
            for (const std::string_view name : split(list, ','))
                options.delayed[static_cast<std::size_t>(op_or_bad(name, list))] = true;
            some_delayed = true;
        } else if (arg == "--fail") {
            options.rules.push_back(rule_of(value()));
        } else if (arg == "--count") {
            options.count_file = value();
        } else if (arg == "--in-flight") {
            const std::string_view text = value();
            const std::optional<unsigned> n = number_of<unsigned>(text);
            if (!n || *n == 0) bad("--in-flight wants a positive number, got '" + std::string(text) + "'");
            options.in_flight = *n;
        } else if (arg == "--readers") {
            const std::string_view text = value();
            const std::optional<unsigned> n = number_of<unsigned>(text);
            if (!n || *n == 0) bad("--readers wants a positive number, got '" + std::string(text) + "'");
            options.readers = *n;
        } else if (arg == "-f") {
            // Always in the foreground: the caller owns the process.
        } else if (arg == "-d" || arg == "--debug") {
            options.debug = true;
        } else if (arg.starts_with('-') && arg != "-") {
            bad("unknown option '" + std::string(arg) + "'");
        } else {
            positional.emplace_back(arg);
        }
    }
    if (positional.size() != 2) bad("wants SOURCE and MOUNTPOINT");
    options.source = std::move(positional[0]);
    options.mount_point = std::move(positional[1]);
    // Decided after the loop, once it is known that no --delay-ops came; an untouched array is all
    // false and would delay nothing.
    if (!some_delayed)
        for (bool& delayed : options.delayed) delayed = true;
    return options;
}

}  // namespace faultfs
