// faultfs: a passthrough of SOURCE onto MOUNTPOINT for tests and benchmarks,
// which makes chosen calls wait and chosen calls fail (fault_options.h has
// the command line). The kernel caches nothing: entries and attributes time
// out at once, file data goes direct and directory reads are not kept, so
// every call a program makes reaches this process, where it is counted,
// delayed and possibly failed.
//
// A directory's entries are read from SOURCE whole at opendir and served by
// index, so offsets stay exact in directories of any size and a rule can
// fail the read after exactly AFTER entries. As root, faultfs mounts so that
// calls on one directory may overlap (parallel_mount.h).
#define FUSE_USE_VERSION 312
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fault_options.h"
#include "parallel_mount.h"

namespace faultfs {
namespace {

Options g_options;
std::string g_source;  // absolute, no trailing '/' ("" for the root directory)
int g_source_fd = -1;
std::atomic<unsigned long long> g_counts[kOpCount];
// Delayed calls waiting now, and the most there were at once.
std::atomic<unsigned long long> g_in_flight{0};
std::atomic<unsigned long long> g_in_flight_peak{0};

void wait_delay() {
    const unsigned long long now = g_in_flight.fetch_add(1) + 1;
    unsigned long long peak = g_in_flight_peak.load();
    while (now > peak && !g_in_flight_peak.compare_exchange_weak(peak, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(g_options.delay_us));
    g_in_flight.fetch_sub(1);
}

// Counts the call, waits when its op is delayed and answers the errno of
// the first rule for this op and path (0: go on). readdir's rules are
// applied where the entries are served.
int enter(Op op, const char* path) {
    const auto index = static_cast<std::size_t>(op);
    g_counts[index].fetch_add(1, std::memory_order_relaxed);
    if (g_options.delay_us != 0 && g_options.delayed[index]) wait_delay();
    if (op == Op::readdir || g_options.rules.empty()) return 0;
    const std::string relative = relative_path(path);
    for (const FailRule& rule : g_options.rules)
        if (rule.op == op && rule_matches(rule, relative)) return rule.error;
    return 0;
}

const FailRule* readdir_rule(const char* path) {
    if (g_options.rules.empty()) return nullptr;
    const std::string relative = relative_path(path);
    for (const FailRule& rule : g_options.rules)
        if (rule.op == Op::readdir && rule_matches(rule, relative)) return &rule;
    return nullptr;
}

// Relative to g_source_fd, for the *at calls.
std::string at(const char* path) { return relative_path(path); }
// Absolute, for the calls that have no *at form (the xattr calls).
std::string full(const char* path) {
    const std::string relative = relative_path(path);
    if (relative == ".") return g_source.empty() ? "/" : g_source;
    return g_source + "/" + relative;
}

int result(int status) { return status < 0 ? -errno : 0; }
int result_size(ssize_t size) { return size < 0 ? -errno : static_cast<int>(size); }

int fd_of(const fuse_file_info* fi) { return static_cast<int>(fi->fh); }

struct Entry {
    std::string name;
    ino_t ino;
    unsigned char type;
};
struct DirectorySnapshot {
    std::vector<Entry> entries;  // "." and ".." first, as the source gave the rest
};

DirectorySnapshot* snapshot_of(const fuse_file_info* fi) {
    return reinterpret_cast<DirectorySnapshot*>(static_cast<std::uintptr_t>(fi->fh));
}

#define FAULTFS_ENTER(op, path)                       \
    do {                                              \
        if (const int e = enter(op, path); e != 0) return -e; \
    } while (false)

int fs_getattr(const char* path, struct stat* st, fuse_file_info*) {
    FAULTFS_ENTER(Op::getattr, path);
    return result(::fstatat(g_source_fd, at(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int fs_readlink(const char* path, char* buffer, size_t size) {
    FAULTFS_ENTER(Op::readlink, path);
    if (size == 0) return -EINVAL;
    const ssize_t n = ::readlinkat(g_source_fd, at(path).c_str(), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

int fs_mkdir(const char* path, mode_t mode) {
    FAULTFS_ENTER(Op::mkdir, path);
    return result(::mkdirat(g_source_fd, at(path).c_str(), mode));
}

int fs_unlink(const char* path) {
    FAULTFS_ENTER(Op::unlink, path);
    return result(::unlinkat(g_source_fd, at(path).c_str(), 0));
}

int fs_rmdir(const char* path) {
    FAULTFS_ENTER(Op::rmdir, path);
    return result(::unlinkat(g_source_fd, at(path).c_str(), AT_REMOVEDIR));
}

int fs_symlink(const char* target, const char* path) {
    FAULTFS_ENTER(Op::symlink, path);
    return result(::symlinkat(target, g_source_fd, at(path).c_str()));
}

int fs_rename(const char* from, const char* to, unsigned int flags) {
    FAULTFS_ENTER(Op::rename, from);
    if (flags != 0) return -EINVAL;
    return result(::renameat(g_source_fd, at(from).c_str(), g_source_fd, at(to).c_str()));
}

int fs_link(const char* from, const char* to) {
    FAULTFS_ENTER(Op::link, to);
    return result(::linkat(g_source_fd, at(from).c_str(), g_source_fd, at(to).c_str(), 0));
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info*) {
    FAULTFS_ENTER(Op::chmod, path);
    return result(::fchmodat(g_source_fd, at(path).c_str(), mode, 0));
}

int fs_chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
    FAULTFS_ENTER(Op::chown, path);
    return result(::fchownat(g_source_fd, at(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int fs_truncate(const char* path, off_t size, fuse_file_info* fi) {
    FAULTFS_ENTER(Op::truncate, path);
    if (fi != nullptr) return result(::ftruncate(fd_of(fi), size));
    return result(::truncate(full(path).c_str(), size));
}

int fs_open(const char* path, fuse_file_info* fi) {
    FAULTFS_ENTER(Op::open, path);
    const int fd = ::openat(g_source_fd, at(path).c_str(), fi->flags | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* fi) {
    FAULTFS_ENTER(Op::create, path);
    const int fd = ::openat(g_source_fd, at(path).c_str(), fi->flags | O_CREAT | O_CLOEXEC, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

int fs_read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    FAULTFS_ENTER(Op::read, path);
    return result_size(::pread(fd_of(fi), buffer, size, offset));
}

int fs_write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    FAULTFS_ENTER(Op::write, path);
    return result_size(::pwrite(fd_of(fi), buffer, size, offset));
}

int fs_statfs(const char* path, struct statvfs* st) {
    FAULTFS_ENTER(Op::statfs, path);
    return result(::fstatvfs(g_source_fd, st));
}

int fs_flush(const char* path, fuse_file_info*) {
    FAULTFS_ENTER(Op::flush, path);
    return 0;
}

int fs_release(const char* path, fuse_file_info* fi) {
    enter(Op::release, path);  // the descriptor goes whatever a rule says
    ::close(fd_of(fi));
    return 0;
}

int fs_fsync(const char* path, int data_only, fuse_file_info* fi) {
    FAULTFS_ENTER(Op::fsync, path);
    return result(data_only != 0 ? ::fdatasync(fd_of(fi)) : ::fsync(fd_of(fi)));
}

int fs_setxattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    FAULTFS_ENTER(Op::setxattr, path);
    return result(::lsetxattr(full(path).c_str(), name, value, size, flags));
}

int fs_getxattr(const char* path, const char* name, char* value, size_t size) {
    FAULTFS_ENTER(Op::getxattr, path);
    return result_size(::lgetxattr(full(path).c_str(), name, value, size));
}

int fs_listxattr(const char* path, char* list, size_t size) {
    FAULTFS_ENTER(Op::listxattr, path);
    return result_size(::llistxattr(full(path).c_str(), list, size));
}

int fs_removexattr(const char* path, const char* name) {
    FAULTFS_ENTER(Op::removexattr, path);
    return result(::lremovexattr(full(path).c_str(), name));
}

int fs_opendir(const char* path, fuse_file_info* fi) {
    FAULTFS_ENTER(Op::opendir, path);
    const int fd = ::openat(g_source_fd, at(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    auto* snapshot = new DirectorySnapshot;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        snapshot->entries.push_back({entry->d_name, entry->d_ino, entry->d_type});
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        delete snapshot;
        return -error;
    }
    fi->fh = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(snapshot));
    return 0;
}

// Entries from index `offset` on, each with the index after it as its
// offset. A readdir rule for this directory ends the entries before the
// real entry number `after`: that part goes out, and the next read (the
// first one, when after is 0) fails.
int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi,
               fuse_readdir_flags) {
    enter(Op::readdir, path);
    const DirectorySnapshot& snapshot = *snapshot_of(fi);
    std::size_t end = snapshot.entries.size();
    const FailRule* rule = readdir_rule(path);
    if (rule != nullptr) {
        std::size_t real = 0;
        for (end = 0; end < snapshot.entries.size(); ++end) {
            const std::string& name = snapshot.entries[end].name;
            if (name == "." || name == "..") continue;
            if (real == rule->after) break;
            ++real;
        }
    }
    const auto first = static_cast<std::size_t>(offset);
    if (rule != nullptr && first >= end) return -rule->error;
    for (std::size_t i = first; i < end; ++i) {
        const Entry& entry = snapshot.entries[i];
        struct stat st {};
        st.st_ino = entry.ino;
        st.st_mode = DTTOIF(entry.type);
        if (fill(buffer, entry.name.c_str(), &st, static_cast<off_t>(i + 1), fuse_fill_dir_flags{}) != 0) break;
    }
    return 0;
}

int fs_releasedir(const char* path, fuse_file_info* fi) {
    enter(Op::releasedir, path);
    delete snapshot_of(fi);
    return 0;
}

int fs_access(const char* path, int mask) {
    FAULTFS_ENTER(Op::access, path);
    return result(::faccessat(g_source_fd, at(path).c_str(), mask, AT_SYMLINK_NOFOLLOW));
}

int fs_utimens(const char* path, const struct timespec times[2], fuse_file_info*) {
    FAULTFS_ENTER(Op::utimens, path);
    return result(::utimensat(g_source_fd, at(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

void* fs_init(fuse_conn_info* conn, fuse_config* config) {
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->attr_timeout = 0;
    config->direct_io = 1;
    config->kernel_cache = 0;
    config->auto_cache = 0;
    config->use_ino = 1;
    config->hard_remove = 1;
    // Entries without attributes: each stat is a call of its own, as on
    // the file systems this stands in for once their caches are cold.
    conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS | FUSE_CAP_READDIRPLUS_AUTO);
    return nullptr;
}

fuse_operations operations() {
    fuse_operations ops{};
    ops.getattr = fs_getattr;
    ops.readlink = fs_readlink;
    ops.mkdir = fs_mkdir;
    ops.unlink = fs_unlink;
    ops.rmdir = fs_rmdir;
    ops.symlink = fs_symlink;
    ops.rename = fs_rename;
    ops.link = fs_link;
    ops.chmod = fs_chmod;
    ops.chown = fs_chown;
    ops.truncate = fs_truncate;
    ops.open = fs_open;
    ops.read = fs_read;
    ops.write = fs_write;
    ops.statfs = fs_statfs;
    ops.flush = fs_flush;
    ops.release = fs_release;
    ops.fsync = fs_fsync;
    ops.setxattr = fs_setxattr;
    ops.getxattr = fs_getxattr;
    ops.listxattr = fs_listxattr;
    ops.removexattr = fs_removexattr;
    ops.opendir = fs_opendir;
    ops.readdir = fs_readdir;
    ops.releasedir = fs_releasedir;
    ops.init = fs_init;
    ops.access = fs_access;
    ops.create = fs_create;
    ops.utimens = fs_utimens;
    return ops;
}

// "OP COUNT" lines for the ops that were called, and "in_flight_peak N", the
// most delayed calls that waited at once, replacing the file at once
// (written aside, then renamed), and the counts start again from zero.
void write_counts() {
    if (g_options.count_file.empty()) return;
    const std::string aside = g_options.count_file + ".part";
    FILE* out = std::fopen(aside.c_str(), "w");
    if (out == nullptr) {
        std::fprintf(stderr, "faultfs: %s: %s\n", aside.c_str(), std::strerror(errno));
        return;
    }
    for (std::size_t i = 0; i < kOpCount; ++i) {
        const unsigned long long n = g_counts[i].exchange(0, std::memory_order_relaxed);
        if (n != 0) std::fprintf(out, "%s %llu\n", op_name(static_cast<Op>(i)).data(), n);
    }
    const unsigned long long peak = g_in_flight_peak.exchange(0);
    if (peak != 0) std::fprintf(out, "in_flight_peak %llu\n", peak);
    if (std::fclose(out) != 0 || std::rename(aside.c_str(), g_options.count_file.c_str()) != 0)
        std::fprintf(stderr, "faultfs: %s: %s\n", g_options.count_file.c_str(), std::strerror(errno));
}

// SIGUSR1 writes the counts; SIGUSR2 (from main, at the end) stops this.
// Both are blocked in every thread, so only sigwait here takes them.
void count_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0 || signal == SIGUSR2) return;
        write_counts();
    }
}

constexpr const char* kUsage =
    "usage: faultfs [OPTIONS] SOURCE MOUNTPOINT\n"
    "  --delay-us N                  every chosen call waits N microseconds first\n"
    "  --delay-ops OP,OP,...         the calls that wait (default: every call)\n"
    "  --fail OP:PATH:ERRNO[:AFTER]  OP on PATH fails with ERRNO (EIO, ESTALE,\n"
    "                                EACCES... or a number); PATH is below the root,\n"
    "                                \".\" the root, \"*\" every path; readdir delivers\n"
    "                                AFTER entries first; repeatable\n"
    "  --count FILE                  calls per op and the peak of delayed calls in\n"
    "                                flight, written at unmount and on SIGUSR1\n"
    "  --max-threads N               calls served at once (default 64)\n"
    "  -d, --debug                   libfuse's trace of every request\n"
    "OP: getattr (also every lookup) readlink opendir (directories) readdir open\n"
    "    (files) read getxattr listxattr setxattr removexattr statfs access ...\n";

int serve() {
    const fuse_operations ops = operations();
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    const char* fuse_argv[] = {"faultfs", "-o", "fsname=faultfs,subtype=faultfs", "-d"};
    const int fuse_argc = g_options.debug ? 4 : 3;
    for (int i = 0; i < fuse_argc; ++i)
        if (fuse_opt_add_arg(&args, fuse_argv[i]) != 0) return 1;
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);
    if (fs == nullptr) return 1;
    int status = 1;
    fuse_session* session = fuse_get_session(fs);
    // Without root, libfuse mounts through fusermount3, and calls on one
    // directory then reach us one at a time (parallel_mount.h says why).
    const bool mounted = ::geteuid() == 0 ? mount_with_parallel_dirops(session, g_options.mount_point)
                                          : fuse_mount(fs, g_options.mount_point.c_str()) == 0;
    if (mounted) {
        if (fuse_set_signal_handlers(session) == 0) {
            fuse_loop_config* loop = fuse_loop_cfg_create();
            fuse_loop_cfg_set_max_threads(loop, g_options.max_threads);
            fuse_loop_cfg_set_idle_threads(loop, g_options.max_threads);
            status = fuse_loop_mt(fs, loop) == 0 ? 0 : 1;
            fuse_loop_cfg_destroy(loop);
            fuse_remove_signal_handlers(session);
        }
        if (::geteuid() == 0) ::umount2(g_options.mount_point.c_str(), MNT_DETACH);  // gone already, unless signalled
        else fuse_unmount(fs);
    }
    fuse_destroy(fs);
    return status;
}

}  // namespace
}  // namespace faultfs

int main(int argc, char** argv) {
    using namespace faultfs;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        g_options = parse_options(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "faultfs: %s (faultfs --help lists the options)\n", e.what());
        return 2;
    }
    char* source = ::realpath(g_options.source.c_str(), nullptr);
    if (source == nullptr) {
        std::fprintf(stderr, "faultfs: %s: %s\n", g_options.source.c_str(), std::strerror(errno));
        return 1;
    }
    g_source = source;
    std::free(source);
    if (g_source == "/") g_source.clear();  // "/" + relative
    g_source_fd = ::open(g_source.empty() ? "/" : g_source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_source_fd < 0) {
        std::fprintf(stderr, "faultfs: %s: %s\n", g_options.source.c_str(), std::strerror(errno));
        return 1;
    }
    // Delays close to what was asked: the default slack of 50 us would
    // stretch every short wait. The serving threads inherit it.
    ::prctl(PR_SET_TIMERSLACK, 1UL);

    sigset_t counting;
    sigemptyset(&counting);
    sigaddset(&counting, SIGUSR1);
    sigaddset(&counting, SIGUSR2);
    ::pthread_sigmask(SIG_BLOCK, &counting, nullptr);
    std::thread counter(count_signals);

    const int status = serve();

    ::pthread_kill(counter.native_handle(), SIGUSR2);
    counter.join();
    write_counts();
    ::close(g_source_fd);
    return status;
}
