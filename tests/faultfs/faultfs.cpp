// faultfs: a passthrough of SOURCE onto MOUNTPOINT for tests and benchmarks,
// which makes chosen calls wait and chosen calls fail (fault_options.h has
// the command line). The kernel caches nothing: entries and attributes time
// out at once, file data goes direct and directory reads are not kept, so
// every call a program makes reaches this process, where it is counted,
// failed when a rule says so, and answered after its delay.
//
// Requests are handled at once by a few threads; a delayed reply waits in
// the ReplyQueue (reply_queue.h), which serves calls like a server with
// --in-flight workers. A directory's entries are read from SOURCE whole at
// opendir and served by index, so offsets stay exact in directories of any
// size and a rule can fail the read after exactly AFTER entries. As root,
// faultfs mounts so that calls on one directory may overlap
// (parallel_mount.h).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "parallel_mount.h"
#include "passthrough.h"

namespace faultfs {
namespace {

// Held while the counts are written and while g_replies changes: SIGUSR1
// may come as the session ends.
std::mutex g_counting;

// "OP COUNT" lines for the ops that were called, and "in_flight_peak N", the
// most delayed calls in flight at once, replacing the file at once (written
// aside, then renamed); the counts start again from zero.
void write_counts() {
    if (g_options.count_file.empty()) return;
    std::lock_guard lock(g_counting);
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
    const unsigned long long peak = g_replies != nullptr ? g_replies->take_peak() : 0;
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
    "                                AFTER entries first; write serves AFTER writes,\n"
    "                                fails one, then serves the rest; repeatable\n"
    "  --count FILE                  calls per op and the peak of delayed calls in\n"
    "                                flight, written at unmount and on SIGUSR1\n"
    "  --in-flight N                 delayed calls served at once (default 64)\n"
    "  --readers N                   threads taking requests from the kernel (default 2)\n"
    "  -d, --debug                   libfuse's trace of every request\n"
    "OP: getattr (also every lookup) readlink opendir (directories) readdir open\n"
    "    (files) read getxattr listxattr setxattr removexattr statfs access ...\n";

int serve() {
    const fuse_lowlevel_ops ops = passthrough_operations();
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    const char* fuse_argv[] = {"faultfs", "-o", "fsname=faultfs,subtype=faultfs", "-d"};
    const int fuse_argc = g_options.debug ? 4 : 3;
    for (int i = 0; i < fuse_argc; ++i)
        if (fuse_opt_add_arg(&args, fuse_argv[i]) != 0) return 1;
    fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);
    if (session == nullptr) return 1;
    int status = 1;
    const bool root = ::geteuid() == 0;
    // Without root, libfuse mounts through fusermount3, and calls on one
    // directory then reach us one at a time (parallel_mount.h says why).
    const bool mounted = root ? mount_with_parallel_dirops(session, g_options.mount_point)
                              : fuse_session_mount(session, g_options.mount_point.c_str()) == 0;
    if (mounted) {
        if (fuse_set_signal_handlers(session) == 0) {
            {
                ReplyQueue replies(std::chrono::microseconds(g_options.delay_us), g_options.in_flight);
                {
                    std::lock_guard lock(g_counting);
                    g_replies = &replies;
                }
                fuse_loop_config* loop = fuse_loop_cfg_create();
                // Each request is handled without waiting for its delay.
                fuse_loop_cfg_set_max_threads(loop, g_options.readers);
                fuse_loop_cfg_set_idle_threads(loop, g_options.readers);
                status = fuse_session_loop_mt(session, loop) == 0 ? 0 : 1;
                fuse_loop_cfg_destroy(loop);
                write_counts();  // before the queue goes with its peak
                std::lock_guard lock(g_counting);
                g_replies = nullptr;
            }  // the replies still waiting go out (to nobody, once unmounted)
            fuse_remove_signal_handlers(session);
        }
        if (root) ::umount2(g_options.mount_point.c_str(), MNT_DETACH);  // gone already, unless signalled
        else fuse_session_unmount(session);
    }
    fuse_session_destroy(session);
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
    // stretch every short wait. The threads started later inherit it.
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
