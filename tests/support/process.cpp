/*
 * Runs outside programs for tests, either to their end with the output captured or in the
 * background as a Daemon, and finds program files and loopback ports. Both ways fork, redirect the
 * child's standard streams and exec, and the parent then polls for the end through reap. A Daemon
 * keeps the child's pid until it is reaped; from then on pid_ is -1 and stopping it does nothing.
 */
#include "support/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/temp_tree.h"

namespace tavrik::testing {
namespace {

using namespace std::chrono_literals;

// The pointers borrow from args, which must outlive the result and stay unchanged. Callers build
// this before fork, so the child has nothing to allocate.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// A signal's death is told apart from an ordinary exit as a shell does it: SIGKILL (9) gives 137.
int status_of(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// In a child before exec: output to `log`, input from /dev/null.
void redirect(const char* out, const char* err) {
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int o = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // This compares pointers, not text. A caller passing the same pointer twice gets one shared
    // descriptor, hence one file offset, so output and errors do not overwrite each other.
    const int e = err == out ? o : ::open(err, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(120);
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Polls for the child's end; true (and its status in `status`) once ended.
bool reap(pid_t pid, int& status, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int wait_status = 0;
        const pid_t got = ::waitpid(pid, &wait_status, WNOHANG);
        if (got == pid) {
            status = status_of(wait_status);
            return true;
        }
        if (got < 0 && errno != EINTR) return true;  // not ours any more
        // Checked after waitpid, so a zero timeout still polls once, which running() relies on.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

std::string find_program(std::string_view name) {
    std::string path_list = "/usr/sbin:/sbin";
    if (const char* path = std::getenv("PATH")) path_list = std::string(path) + ":" + path_list;
    std::size_t begin = 0;
    while (begin <= path_list.size()) {
        std::size_t end = path_list.find(':', begin);
        if (end == std::string::npos) end = path_list.size();
        const std::string candidate = path_list.substr(begin, end - begin) + "/" + std::string(name);
        // An empty entry, as in "/a::/b", is skipped; it would otherwise be tried as "/name" in
        // the root folder.
        if (end > begin && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        begin = end + 1;
    }
    return {};
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    // Only text ended by a newline counts: "a\nb" gives just "a", while "\n\n" gives two empty
    // lines.
    for (std::size_t begin = 0, end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    return lines;
}

// The first argument must be a path, since execv does not search PATH. The capture files have
// fixed names, so runs that overlap need separate scratch folders.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& scratch_dir, const std::string& cwd,
                          std::chrono::seconds timeout) {
    const std::string out_path = scratch_dir + "/.program-out";
    const std::string err_path = scratch_dir + "/.program-err";
    std::vector<char*> args = argv_of(argv);
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        redirect(out_path.c_str(), err_path.c_str());
        // Changing folder after the redirect keeps a relative scratch_dir relative to the parent's
        // folder, where the parent reads the files back.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(122);
        ::execv(args[0], args.data());
        ::_exit(121);
    }
    ProgramResult result;
    if (!reap(child, result.status, timeout)) {
        ::kill(child, SIGKILL);
        // SIGKILL only ends the child; this second wait collects it and records its status.
        reap(child, result.status, 10s);
        result.err = "killed after the timeout\n";
    }
    result.out = read_file(out_path);
    // Appended, so the timeout note stays ahead of what the program wrote.
    result.err += read_file(err_path);
    return result;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The socket is
// closed again, so the number is not reserved for the caller.
int free_local_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address = loopback(0);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// The probe is a real connection, so a listening server sees a client that connects and leaves at
// once.
bool local_port_open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in address = loopback(port);
    const bool open = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return open;
}

Daemon::Daemon(const std::vector<std::string>& argv, const std::string& log_path, int death_signal) {
    std::vector<char*> args = argv_of(argv);
    // Taken before fork so the child can tell whether its parent died before prctl took effect, in
    // which case no death signal would come.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        redirect(log_path.c_str(), log_path.c_str());
        // The new session also makes a process group whose id is the child's pid, which stop()
        // needs to signal the whole group.
        if (::setsid() < 0) ::_exit(123);
        // Should the test process die without stopping it.
        if (::prctl(PR_SET_PDEATHSIG, death_signal) != 0 || ::getppid() != parent) ::_exit(124);
        ::execv(args[0], args.data());
        ::_exit(121);
    }
}

Daemon::~Daemon() { stop(); }

// Asking also reaps: the call that first finds the child ended stores its status and clears pid_.
bool Daemon::running() {
    if (pid_ < 0) return false;
    int status = 0;
    if (reap(pid_, status, 0ms)) {
        status_ = status;
        pid_ = -1;
        return false;
    }
    return true;
}

bool Daemon::wait_for_exit(std::chrono::milliseconds timeout) {
    if (pid_ < 0) return true;
    int status = 0;
    // After a timeout pid_ is kept, so the caller can wait again or send a signal.
    if (!reap(pid_, status, timeout)) return false;
    status_ = status;
    pid_ = -1;
    return true;
}

void Daemon::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (wait_for_exit(10s)) return;
    // It leads its own process group: that ends its helpers too.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    wait_for_exit(10s);
}

}  // namespace tavrik::testing
