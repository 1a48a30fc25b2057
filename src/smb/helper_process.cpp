#include "smb/helper_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "runtime/program_folder.h"

// From the build: the installed helpers' folder, the same relative to the
// installed bin folder, and the build tree's own.
#if !defined(TAVRIK_HELPERDIR) || !defined(TAVRIK_HELPERDIR_FROM_BINDIR)
#error "TAVRIK_HELPERDIR and TAVRIK_HELPERDIR_FROM_BINDIR must be defined"
#endif

namespace tavrik {
namespace {

void reap(pid_t pid) noexcept {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool is_executable(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A descriptor at 10 or above, close-on-exec: the child's dup2 onto 0-3 then
// never meets a source that is itself one of those.
int high_copy(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return copy;
}

[[noreturn]] void run_child(pid_t parent, int null_fd, int socket_fd, const char* program,
                            const char* argument) noexcept {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the line above: then nobody reads.
    if (::getppid() != parent) ::_exit(127);
    if (::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(null_fd, 2) < 0 || ::dup2(socket_fd, 3) < 0)
        ::_exit(127);
    ::close_range(4, ~0U, 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
    // Our environment, never anything secret in it: the client library
    // reads HOME (the user's smb.conf) and KRB5CCNAME (the ticket) there.
    ::execve(program, argv, environ);
    ::_exit(127);
}

}  // namespace

std::vector<std::string> helper_program_places(const std::string& name) {
    std::vector<std::string> places;
    if (const std::string folder = program_folder(); !folder.empty()) {
        for (const char* up : {"/", "/../"}) {
            const std::filesystem::path candidate = folder + up + TAVRIK_HELPERDIR_FROM_BINDIR + "/" + name;
            places.push_back(candidate.lexically_normal().string());
        }
    }
    places.push_back(std::string(TAVRIK_HELPERDIR) + "/" + name);
    return places;
}

std::optional<std::string> helper_program_path(const std::string& name) {
    for (std::string& place : helper_program_places(name)) {
        if (is_executable(place)) return std::move(place);
    }
    return std::nullopt;
}

HelperProcess::HelperProcess(const std::string& program, const char* argument) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int child_end = high_copy(ends[1]);
    const int null_copy = null_fd < 0 ? -1 : high_copy(null_fd);
    if (child_end < 0 || null_copy < 0) {
        const int error = errno;
        ::close(ends[0]);
        if (child_end >= 0) ::close(child_end);
        if (null_copy >= 0) ::close(null_copy);
        throw std::system_error(error, std::generic_category(), "helper descriptors");
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) run_child(parent, null_copy, child_end, program.c_str(), argument);
    const int error = errno;
    ::close(child_end);
    ::close(null_copy);
    if (pid < 0) {
        ::close(ends[0]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    pid_ = pid;
    fd_ = ends[0];
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

HelperProcess::HelperProcess(int fd) noexcept : fd_(fd) {}

HelperProcess::~HelperProcess() {
    kill();
    if (fd_ >= 0) ::close(fd_);
    if (pid_ >= 0) reap(pid_);
}

void HelperProcess::kill() noexcept {
    if (pid_ >= 0) ::kill(pid_, SIGKILL);
}

std::optional<int> HelperProcess::ended(std::chrono::milliseconds grace) noexcept {
    // Not our child (a spawner's), or reaped already: nothing to tell.
    if (pid_ < 0) return std::nullopt;
    // Looked at every millisecond: a process that closed its socket is
    // gone within a few.
    const auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
        int status = 0;
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_) {
            // A reaped process's id may be another's by now: never
            // signalled or waited for again.
            pid_ = -1;
            return status;
        }
        if (got < 0 && errno != EINTR) return std::nullopt;
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

void end_helpers(std::vector<std::unique_ptr<HelperProcess>> helpers) noexcept {
    std::vector<pid_t> pids;
    pids.reserve(helpers.size());
    // All killed before any is waited for.
    for (const auto& helper : helpers) {
        if (helper) helper->kill();
    }
    for (const auto& helper : helpers) {
        if (!helper) continue;
        if (helper->fd_ >= 0) ::close(helper->fd_);
        helper->fd_ = -1;
        if (helper->pid_ >= 0) pids.push_back(helper->pid_);
        helper->pid_ = -1;
    }
    helpers.clear();
    if (pids.empty()) return;
    try {
        std::thread([pids] {
            for (const pid_t pid : pids) reap(pid);
        }).detach();
    } catch (...) {
        for (const pid_t pid : pids) reap(pid);
    }
}

}  // namespace tavrik
