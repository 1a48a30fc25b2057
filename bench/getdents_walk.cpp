// The floor for a walk that makes no call per entry: a depth-first walk on
// one thread that reads each directory with getdents64 into a buffer of
// kBuffer bytes, opens each subdirectory from its parent's descriptor and
// writes "DIR/NAME\n" for every entry whose name does not begin with "."
// (the lines of tavrik-list -a '??????' on a tree without links), through
// one buffer of output. Nothing else: no attributes, no threads.
//
// Usage: getdents_walk ROOT
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBuffer = 64 << 10;  // as the lister's (runtime/directory_stream.cpp)
constexpr std::size_t kOutput = 64 << 10;

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

std::string out;

void flush() {
    std::size_t at = 0;
    while (at < out.size()) {
        const ssize_t put = ::write(1, out.data() + at, out.size() - at);
        if (put < 0) {
            if (errno == EINTR) continue;
            std::perror("getdents_walk: write");
            std::exit(1);
        }
        at += static_cast<std::size_t>(put);
    }
    out.clear();
}

// One directory being read: its descriptor, its buffer, and where its
// parent's path ends.
struct Level {
    int fd;
    std::size_t path_size;
    std::unique_ptr<char[]> buffer{new char[kBuffer]};
    long filled = 0;
    long at = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: getdents_walk ROOT\n");
        return 2;
    }
    std::string path = argv[1];
    out.reserve(kOutput + 4096);
    std::vector<Level> levels;
    const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        std::perror(argv[1]);
        return 1;
    }
    levels.push_back(Level{root, path.size()});  // the root's own path stays
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.at >= level.filled) {
            level.filled = ::syscall(SYS_getdents64, level.fd, level.buffer.get(), kBuffer);
            level.at = 0;
            if (level.filled <= 0) {
                ::close(level.fd);
                path.resize(level.path_size);
                levels.pop_back();
                continue;
            }
        }
        const auto* entry = reinterpret_cast<const LinuxDirent64*>(level.buffer.get() + level.at);
        level.at += entry->d_reclen;
        if (entry->d_name[0] == '.') continue;
        out.append(path).append("/").append(entry->d_name).append("\n");
        if (out.size() >= kOutput) flush();
        if (entry->d_type != DT_DIR) continue;
        const int fd = ::openat(level.fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        const std::size_t parent_size = path.size();
        path.append("/").append(entry->d_name);
        levels.push_back(Level{fd, parent_size});
    }
    flush();
    return 0;
}
