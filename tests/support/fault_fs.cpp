/*
 * Starts faultfs as a child process over a scratch folder, waits until the kernel's mount table
 * shows the mount, and later takes everything down in an order that keeps the cleanup away from
 * the source's files. The mount table, not an exit status or a return value, decides whether the
 * mount is up or gone. Call counts travel through a file in the scratch folder: a signal asks for
 * them and the file's appearance is the answer. That folder also takes the log and run_program's
 * output, so it goes last.
 */
#include "support/fault_fs.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

using namespace std::chrono_literals;

std::string make_scratch() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp writes the final name over the X's, so it needs the
    // string's own buffer.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tavrik-faultfs-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // mountinfo lists resolved paths. Were TMPDIR a symbolic link, the plain string comparison in
    // is_mount_point() would never match and the constructor would wait in vain.
    return std::filesystem::canonical(pattern).string();
}

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three characters after it is copied as it stands. With "\040",
        // from_chars reads 040 in base 8 as 32, a space, and i skips the three digits.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            const auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 4, value, 8);
            if (error == std::errc() && end == field.data() + i + 4) {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

bool run_quietly(const std::vector<std::string>& argv, const std::string& scratch) {
    // find_program() gives "" for a program it did not find, so that case fails here without a
    // fork.
    return !argv[0].empty() && run_program(argv, scratch, "", 30s).status == 0;
}

}  // namespace

bool is_mount_point(const std::string& dir) {
    std::ifstream info("/proc/self/mountinfo");
    for (std::string line; std::getline(info, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mount_point;
        // The mount point is the fifth field; the four before it are read only to get past them.
        if (fields >> id >> parent >> device >> root >> mount_point && unescape(mount_point) == dir) return true;
    }
    return false;
}

std::string FaultFs::program() {
    if (const char* path = std::getenv("TAVRIK_FAULTFS"); path != nullptr && *path != '\0') return path;
#ifdef TAVRIK_FAULTFS_PATH
    return TAVRIK_FAULTFS_PATH;
#else
    return {};
#endif
}

std::string FaultFs::missing_part() {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) return "no usable /dev/fuse";
    if (find_program("fusermount3").empty()) return "no fusermount3 (Debian package fuse3)";
    const std::string faultfs = program();
    if (faultfs.empty() || ::access(faultfs.c_str(), X_OK) != 0)
        return "no faultfs program (" + (faultfs.empty() ? std::string("not built") : faultfs) + ")";
    return {};
}

FaultFs::FaultFs(const std::string& source, const std::vector<std::string>& options)
    : scratch_(make_scratch()), mount_point_(scratch_ + "/mnt") {
    if (::mkdir(mount_point_.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + mount_point_);
    std::vector<std::string> argv = {program(), "--count", scratch_ + "/counts"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(source);
    argv.push_back(mount_point_);
    daemon_.emplace(argv, scratch_ + "/faultfs.log");
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Leaving the loop by its condition means that faultfs ended before the mount appeared;
    // running() has then stored the status that the message below uses.
    while (daemon_->running()) {
        if (is_mount_point(mount_point_)) {
            mounted_ = true;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            why_not_ = "faultfs did not mount within 30 s\n";
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
    why_not_ = "faultfs ended with status " + std::to_string(daemon_->exit_status()) + " before mounting\n";
}

FaultFs::~FaultFs() {
    unmount();
    daemon_.reset();
    // Never remove through a mount that is still there: that would delete
    // the source's files.
    if (is_mount_point(mount_point_)) return;
    ::rmdir(mount_point_.c_str());
    // rmdir removes only an empty folder, so the files that may be in it go first. A name that
    // does not exist just fails to unlink.
    for (const char* name : {"/faultfs.log", "/counts", "/counts.part", "/.program-out", "/.program-err"})
        ::unlink((scratch_ + name).c_str());
    ::rmdir(scratch_.c_str());
}

std::string FaultFs::path(std::string_view relative) const { return mount_point_ + "/" + std::string(relative); }

std::string FaultFs::log() const {
    std::string text;
    // An unreadable log counts as empty, so that the reason in why_not_ still reaches the caller.
    try {
        text = read_file(scratch_ + "/faultfs.log");
    } catch (const std::runtime_error&) {
    }
    return text + why_not_;
}

std::map<std::string, std::uint64_t> FaultFs::take_counts() {
    std::map<std::string, std::uint64_t> counts;
    const std::string file = scratch_ + "/counts";
    // Once faultfs has ended, the file holds what it wrote at the end.
    if (daemon_->running()) {
        ::unlink(file.c_str());
        // The old file was removed before the signal, so a file that appears from here on answers
        // this request and not an earlier one. A failed signal or a timeout gives an empty map.
        if (::kill(daemon_->pid(), SIGUSR1) != 0) return counts;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (::access(file.c_str(), F_OK) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) return counts;
            std::this_thread::sleep_for(2ms);
        }
    }
    std::ifstream in(file);
    std::string op;
    std::uint64_t n = 0;
    while (in >> op >> n) counts[op] = n;
    ::unlink(file.c_str());
    return counts;
}

bool FaultFs::unmount() {
    const bool root = ::geteuid() == 0;
    const std::string fusermount = find_program("fusermount3");
    // With nothing mounted this starts out true, and the loop is skipped.
    bool unmounted = !is_mount_point(mount_point_);
    // A program the test started may still hold a file open for a moment.
    for (int attempt = 0; !unmounted && attempt < 20; ++attempt) {
        // Root can unmount directly; other users go through fusermount3. Twenty failed attempts
        // add up to one second of sleep, besides the time the calls take.
        unmounted =
            root ? ::umount2(mount_point_.c_str(), 0) == 0 : run_quietly({fusermount, "-u", mount_point_}, scratch_);
        if (!unmounted) std::this_thread::sleep_for(50ms);
    }
    // Unmounted, faultfs ends by itself. Otherwise, or should it not, stop()
    // asks it (on SIGTERM it detaches the mount and ends) and then makes it.
    if (!unmounted || !daemon_->wait_for_exit(10s)) daemon_->stop();
    // The last resort is a lazy unmount: it takes the mount out of the folder tree at once, even
    // with files still open on it.
    if (is_mount_point(mount_point_)) {
        if (root) ::umount2(mount_point_.c_str(), MNT_DETACH);
        else run_quietly({fusermount, "-u", "-z", mount_point_}, scratch_);
    }
    mounted_ = is_mount_point(mount_point_);
    return !mounted_;
}

}  // namespace tavrik::testing
