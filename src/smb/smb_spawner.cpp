#include "smb/smb_spawner.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "runtime/secret_guard.h"
#include "smb/smb_helper.h"
#include "smb/smb_library.h"

namespace tavrik {
namespace {

// The socket that came with a request, or -1 (a request without one is
// passed over).
int received_socket(int fd, bool& closed) {
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = 0;
    while ((got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    closed = got <= 0;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (closed || header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
        header->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    int socket = -1;
    std::memcpy(&socket, CMSG_DATA(header), sizeof socket);
    return socket;
}

[[noreturn]] void run_helper(pid_t spawner, int spawner_fd, int socket) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The spawner may have ended before the line above: then nobody reads.
    if (::getppid() != spawner) ::_exit(127);
    std::signal(SIGCHLD, SIG_DFL);
    // The socket to the walk as descriptor 3, as for a helper started by
    // exec; dup2 leaves it open across nothing but this process.
    ::close(spawner_fd);
    if (::dup2(socket, 3) < 0) ::_exit(127);
    ::close(socket);
    std::exit(serve_smb_helper(3));
}

}  // namespace

int serve_smb_spawner(int fd) {
    // As in each helper: the helpers inherit it, and pass passwords.
    keep_secrets_from_dumps();
    // Helpers that end are reaped by the kernel: nobody waits for them.
    std::signal(SIGCHLD, SIG_IGN);
    // Loaded (or found missing) once: each helper forked has the result.
    static_cast<void>(smb_library());
    const pid_t self = ::getpid();
    for (;;) {
        bool closed = false;
        const int socket = received_socket(fd, closed);
        if (closed) return 0;
        if (socket < 0) continue;
        // One that cannot be forked shows as a closed socket.
        if (::fork() == 0) run_helper(self, fd, socket);
        ::close(socket);
    }
}

}  // namespace tavrik
