#include "smb/helper_spawner.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tavrik {

HelperSpawner::HelperSpawner(const std::string& program)
    : process_(std::make_unique<HelperProcess>(program, "--spawner")) {
    // Each request is a byte and a descriptor, far below the socket's
    // buffer even for every helper there may be: it can block without
    // waiting, and then never leaves a descriptor half sent.
    const int fd = process_->fd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

std::unique_ptr<HelperProcess> HelperSpawner::spawn() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    auto helper = std::make_unique<HelperProcess>(ends[0]);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);

    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &ends[1], sizeof(int));
    // A spawner that has gone takes nothing: the helper's socket then
    // reads as closed, as for a helper that could not start.
    while (::sendmsg(process_->fd(), &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    ::close(ends[1]);
    return helper;
}

}  // namespace tavrik
