#include "runtime/directory_stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrik {
namespace {

DIR* as_dir(void* handle) noexcept { return static_cast<DIR*>(handle); }

}  // namespace

int DirectoryStream::open(const std::string& path) {
    close();
    error_ = 0;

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

int DirectoryStream::adopt(int fd) {
    // The identity is taken from the descriptor we read, not from the path,
    // so a directory renamed in between cannot give a wrong one.
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    dir_ = dir;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return 0;
}

bool DirectoryStream::next(DirectoryEntry& out) {
    if (dir_ == nullptr) {
        error_ = EBADF;
        return false;
    }
    // readdir tells the end from a failure only through errno.
    errno = 0;
    const dirent* entry = ::readdir(as_dir(dir_));
    if (entry == nullptr) {
        error_ = errno;
        return false;
    }
    out.name.assign(entry->d_name);  // keeps the string's capacity
    out.type = entry->d_type;
    return true;
}

int DirectoryStream::fd() const noexcept { return dir_ == nullptr ? -1 : ::dirfd(as_dir(dir_)); }

void DirectoryStream::close() noexcept {
    if (dir_ == nullptr) return;
    ::closedir(as_dir(dir_));
    dir_ = nullptr;
}

}  // namespace tavrik
