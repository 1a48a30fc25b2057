#include "runtime/directory_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace tavrik {
namespace {

// DirectoryStream::kBufferSize, 64 KiB: a call returns some 1,600 entries
// of a huge folder's (614 calls for 1,000,000 files, as bfs makes; 32 KiB
// made 1,223). Read into one buffer per thread (below), so a walk holds one
// per worker, not one per open directory.
constexpr std::size_t kBufferSize = DirectoryStream::kBufferSize;

// One spare buffer per thread: a walk opens one directory after another.
// A plain pointer, freed when the thread ends through a key of its own: a
// thread-local with a destructor would have to be registered when first
// used, which aborts the process where memory is short.
thread_local char* spare_buffer = nullptr;

pthread_key_t spare_key;
pthread_once_t spare_key_once = PTHREAD_ONCE_INIT;

void make_spare_key() noexcept {
    ::pthread_key_create(&spare_key, [](void* buffer) { delete[] static_cast<char*>(buffer); });
}

void keep_spare(char* buffer) noexcept {
    spare_buffer = buffer;
    ::pthread_once(&spare_key_once, make_spare_key);
    ::pthread_setspecific(spare_key, buffer);  // should it fail, the buffer outlives its thread
}

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Cleared once openat2 turns out to be missing or refused where a plain
// open succeeds (an older kernel, a filter on system calls): from then on
// every open is a plain one.
std::atomic<bool> openat2_usable{true};

// The errors of an openat2 the system does not offer: missing (ENOSYS),
// refused by a filter (EPERM), or without RESOLVE_NO_XDEV (EINVAL, E2BIG).
// Any other failure (EMFILE, a name gone) is the open's own, met by the
// plain open too.
bool openat2_missing(int err) noexcept { return err == ENOSYS || err == EPERM || err == EINVAL || err == E2BIG; }

// openat2 with RESOLVE_NO_XDEV: the open fails (EXDEV) where `name` is a
// mount point rather than cross it. -1 with errno on failure.
int open_without_crossing_a_mount(int dir_fd, const char* name) noexcept {
    struct open_how how {};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV;
    long fd = -1;
    do {
        fd = ::syscall(SYS_openat2, dir_fd, name, &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// The device and inode of an open descriptor, which never change while it
// is open: taken from what the kernel holds, so that a network file system
// (or FUSE) asked for them makes no round trip to refresh the rest of the
// status (a plain fstat does, wherever attributes are not cached). Where
// statx is missing or says nothing of the inode, fstat; 0 or its errno.
int identity_of(int fd, dev_t& device, ino_t& inode) noexcept {
    struct statx stx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &stx) == 0 && (stx.stx_mask & STATX_INO) != 0) {
        device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        inode = stx.stx_ino;
        return 0;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    device = st.st_dev;
    inode = st.st_ino;
    return 0;
}

}  // namespace

int DirectoryStream::open(const std::string& path) {
    // A directory is read as its search pattern path + "/*.*" would be, so
    // the empty path, whose pattern is "/*.*", is the root.
    const char* const name = path.empty() ? "/" : path.c_str();
    return open_at(AT_FDCWD, name);
}

int DirectoryStream::open_at(int dir_fd, const char* name) {
    close();
    error_ = 0;
    int fd = -1;
    do {
        fd = ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    return adopt(fd);
}

int DirectoryStream::open_below_on_device(int dir_fd, const char* name, dev_t device) {
    if (!openat2_usable.load(std::memory_order_relaxed)) return open_at(dir_fd, name);
    close();
    error_ = 0;
    const int fd = open_without_crossing_a_mount(dir_fd, name);
    if (fd < 0) {
        // A mount point, or a failure whose errno is the plain open's to
        // tell: that open decides.
        const int refused = errno;
        const int error = open_at(dir_fd, name);
        if (error == 0 && openat2_missing(refused)) openat2_usable.store(false, std::memory_order_relaxed);
        return error;
    }
    start_reading(fd);
    if (read_more()) {
        for (std::size_t at = 0; at < filled_;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer_.get() + at);
            if (entry->d_name[0] == '.' && entry->d_name[1] == '\0') {
                device_ = device;
                inode_ = entry->d_ino;
                return 0;
            }
            at += entry->d_reclen;
        }
    }
    // No "." in the first read, or the read failed (next() tells it): the
    // descriptor gives the identity, as at any other open.
    if (const int err = identity_of(fd, device_, inode_); err != 0) {
        close();
        return err;
    }
    return 0;
}

int DirectoryStream::adopt(int fd) {
    // The identity is taken from the descriptor we read, not from the path,
    // so a directory renamed in between cannot give a wrong one.
    dev_t device = 0;
    ino_t inode = 0;
    if (const int err = identity_of(fd, device, inode); err != 0) {
        ::close(fd);
        return err;
    }
    start_reading(fd);
    device_ = device;
    inode_ = inode;
    return 0;
}

void DirectoryStream::start_reading(int fd) noexcept {
    fd_ = fd;
    filled_ = at_ = 0;
    ended_ = false;
}

bool DirectoryStream::next(DirectoryEntry& out) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    if (at_ >= filled_ && !read_more()) return false;
    const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer_.get() + at_);
    at_ += entry->d_reclen;
    out.name.assign(entry->d_name);  // keeps the string's capacity
    out.type = entry->d_type;
    return true;
}

std::size_t DirectoryStream::entries_in_read() {
    if (fd_ < 0 || (at_ >= filled_ && !read_more())) return 0;
    std::size_t count = 0;
    for (std::size_t at = at_; at < filled_; ++count)
        at += reinterpret_cast<const LinuxDirent64*>(buffer_.get() + at)->d_reclen;
    return count;
}

bool DirectoryStream::read_more() {
    if (ended_) return false;
    if (!buffer_) {
        if (spare_buffer != nullptr) {
            buffer_.reset(spare_buffer);
            keep_spare(nullptr);
        } else {
            buffer_.reset(new char[kBufferSize]);
        }
    }
    ssize_t got = -1;
    do {
        got = ::getdents64(fd_, buffer_.get(), kBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        // 0 is the end; a failure is no end, error() tells it.
        error_ = got < 0 ? errno : 0;
        ended_ = true;
        filled_ = at_ = 0;
        return false;
    }
    filled_ = static_cast<std::size_t>(got);
    at_ = 0;
    return true;
}

void DirectoryStream::resume(int dir_fd) noexcept {
    close();
    error_ = 0;
    start_reading(dir_fd);
}

int DirectoryStream::release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    if (buffer_ && spare_buffer == nullptr) keep_spare(buffer_.release());
    buffer_.reset();
    return fd;
}

void DirectoryStream::free_spare_buffer() noexcept {
    char* const buffer = spare_buffer;
    keep_spare(nullptr);
    delete[] buffer;
}

void DirectoryStream::close() noexcept {
    const int fd = release();
    if (fd >= 0) ::close(fd);
}

}  // namespace tavrik
