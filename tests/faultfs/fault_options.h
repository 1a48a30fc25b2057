// faultfs's command line: which calls wait, which fail, where counts go.
//
//   faultfs [OPTIONS] SOURCE MOUNTPOINT
//     --delay-us N                 every chosen call waits N microseconds first
//     --delay-ops OP,OP,...        the calls that wait (default: every call)
//     --fail OP:PATH:ERRNO[:AFTER] OP on PATH fails with ERRNO (a name such as
//                                  EIO, or a number); repeatable, the first
//                                  rule that matches wins. PATH is below the
//                                  mount root ("." is the root, "*" every
//                                  path) and holds no ':'. AFTER, for readdir
//                                  only: that many entries ("." and ".." not
//                                  counted) are delivered first, then the
//                                  read fails. Directories are opened by
//                                  opendir, files by open.
//     --count FILE                 "OP N" lines, the number of calls per op,
//                                  and "in_flight_peak N", the most delayed
//                                  calls that waited at once; written at
//                                  unmount and on SIGUSR1 (which also resets
//                                  them)
//     --in-flight N                the most delayed calls served at once,
//                                  as by that many server threads (default
//                                  64); more wait their turn
//     --readers N                  threads that take requests from the
//                                  kernel and make the passthrough's calls
//                                  (default 2); a walk with many calls in
//                                  flight needs more, or they are its ceiling
//     -f                           accepted; faultfs always runs in the foreground
//     -d, --debug                  libfuse's trace of every request
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace faultfs {

// The file system calls faultfs serves, in one table so that names, counts
// and rules agree.
enum class Op {
    getattr,
    readlink,
    mkdir,
    unlink,
    rmdir,
    symlink,
    rename,
    link,
    chmod,
    chown,
    truncate,
    open,
    read,
    write,
    statfs,
    flush,
    release,
    fsync,
    setxattr,
    getxattr,
    listxattr,
    removexattr,
    opendir,
    readdir,
    releasedir,
    access,
    create,
    utimens,
};
inline constexpr std::size_t kOpCount = static_cast<std::size_t>(Op::utimens) + 1;

std::string_view op_name(Op op);
std::optional<Op> op_of_name(std::string_view name);

// "EIO" -> EIO, "5" -> 5; nullopt for anything else.
std::optional<int> errno_of_name(std::string_view name);

struct FailRule {
    Op op;
    std::string path;  // below the mount root, "." for the root itself, "*" for every path
    int error;
    std::size_t after = 0;  // readdir: entries delivered before the failure
};

struct Options {
    std::string source;
    std::string mount_point;
    unsigned delay_us = 0;
    bool delayed[kOpCount] = {};
    std::vector<FailRule> rules;
    std::string count_file;
    unsigned in_flight = 64;
    unsigned readers = 2;
    bool debug = false;
};

// The options of argv; throws std::invalid_argument with a message that
// names the bad argument.
Options parse_options(int argc, char** argv);

// The path as rules name it: no leading or trailing '/', "." for the root.
std::string relative_path(std::string_view path);

// Whether `rule` is for the path `relative` (as relative_path gives it).
inline bool rule_matches(const FailRule& rule, const std::string& relative) {
    return rule.path == "*" || rule.path == relative;
}

}  // namespace faultfs
