// Mounts /dev/fuse directly and gives libfuse a read and a writev of its own, so that the INIT
// exchange can be altered on its way through. read_request notes the INIT request's id and whether
// the kernel offers FUSE_PARALLEL_DIROPS; write_reply finds the reply with that id and sets the
// flag in it. The two share only the atomics below, and the mount must be made before the session
// loop starts.
#define FUSE_USE_VERSION 312
#include "parallel_mount.h"

#include <fuse_lowlevel.h>
#include <linux/fuse.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace faultfs {
namespace {

// The INIT request's id, seen by read() and looked for by writev(); 0 once
// the reply has gone.
std::atomic<std::uint64_t> g_init_unique{0};
std::atomic<bool> g_kernel_offers{false};
std::atomic<bool> g_granted{false};

ssize_t read_request(int fd, void* buffer, size_t size, void*) {
    const ssize_t n = ::read(fd, buffer, size);
    // The cast keeps the comparison signed: a failed read's -1 would otherwise turn into a huge
    // unsigned number and pass.
    if (n >= static_cast<ssize_t>(sizeof(fuse_in_header) + sizeof(fuse_init_in))) {
        fuse_in_header header;
        std::memcpy(&header, buffer, sizeof header);
        if (header.opcode == FUSE_INIT) {
            fuse_init_in init;
            std::memcpy(&init, static_cast<const char*>(buffer) + sizeof header, sizeof init);
            // Stored before the id, so a writer that sees the id also sees the right offer.
            g_kernel_offers = (init.flags & FUSE_PARALLEL_DIROPS) != 0;
            g_init_unique = header.unique;
        }
    }
    return n;
}

// libfuse sends a reply as the header in iov[0] and the argument in iov[1].
ssize_t write_reply(int fd, struct iovec* iov, int count, void*) {
    const std::uint64_t init_unique = g_init_unique.load();
    // Other replies go through unchanged. The second length check makes sure that the flags word
    // lies wholly inside the reply before it is touched.
    if (init_unique != 0 && count >= 2 && iov[0].iov_len >= sizeof(fuse_out_header) &&
        iov[1].iov_len >= offsetof(fuse_init_out, flags) + sizeof(std::uint32_t)) {
        fuse_out_header header;
        std::memcpy(&header, iov[0].iov_base, sizeof header);
        if (header.unique == init_unique && header.error == 0) {
            g_init_unique = 0;
            if (g_kernel_offers) {
                // Changed in place in libfuse's own buffer, so the writev below sends the new
                // flags with no change in length.
                char* flags_at = static_cast<char*>(iov[1].iov_base) + offsetof(fuse_init_out, flags);
                std::uint32_t flags = 0;
                std::memcpy(&flags, flags_at, sizeof flags);
                flags |= FUSE_PARALLEL_DIROPS;
                std::memcpy(flags_at, &flags, sizeof flags);
                g_granted = true;
            }
        }
    }
    return ::writev(fd, iov, count);
}

}  // namespace

bool mount_with_parallel_dirops(fuse_session* session, const std::string& mount_point) {
    struct stat st {};
    if (::stat(mount_point.c_str(), &st) != 0) {
        std::fprintf(stderr, "faultfs: %s: %s\n", mount_point.c_str(), std::strerror(errno));
        return false;
    }
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "faultfs: /dev/fuse: %s\n", std::strerror(errno));
        return false;
    }
    // As libfuse writes them; rootmode is octal.
    char options[128];
    // For a directory, the file type bits print as rootmode=40000.
    std::snprintf(options, sizeof options, "fd=%d,rootmode=%o,user_id=%u,group_id=%u", fd,
                  static_cast<unsigned>(st.st_mode & S_IFMT), static_cast<unsigned>(::getuid()),
                  static_cast<unsigned>(::getgid()));
    if (::mount("faultfs", mount_point.c_str(), "fuse.faultfs", MS_NOSUID | MS_NODEV, options) != 0) {
        // Saved because fprintf and close may both change errno.
        const int error = errno;
        std::fprintf(stderr, "faultfs: mount %s: %s\n", mount_point.c_str(), std::strerror(error));
        ::close(fd);
        errno = error;
        return false;
    }
    fuse_custom_io io{};
    io.read = read_request;
    io.writev = write_reply;
    // Once this succeeds the session uses fd, so it stays open; on failure both the mount and the
    // descriptor are undone here.
    if (fuse_session_custom_io(session, &io, fd) != 0) {
        ::umount2(mount_point.c_str(), MNT_DETACH);
        ::close(fd);
        return false;
    }
    return true;
}

// False until the INIT reply has been changed, so the answer means little before the session loop
// has handled INIT.
bool parallel_dirops_granted() { return g_granted; }

}  // namespace faultfs
