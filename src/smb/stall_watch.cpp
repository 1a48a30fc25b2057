#include "smb/stall_watch.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "runtime/write_all.h"
#include "smb/smb_wire.h"

namespace tavrik {
namespace {

// How often the watch looks: a second past the timeout at most.
constexpr std::chrono::seconds kLookEvery{1};

bool is_tcp(int fd) {
    int domain = 0;
    int type = 0;
    socklen_t size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return false;
    size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return false;
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

}  // namespace

bool tcp_quiet_for(std::chrono::milliseconds quiet) {
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr) return false;  // nothing to tell by: the library's timeouts stand
    bool heard = false;
    while (const dirent* entry = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(fds) || !is_tcp(static_cast<int>(fd))) continue;
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_INFO, &info, &size) != 0) continue;
        if (info.tcpi_state == TCP_ESTABLISHED && info.tcpi_last_data_recv < quiet.count()) heard = true;
    }
    ::closedir(fds);
    return !heard;
}

StallWatch::StallWatch(int fd, std::mutex& out_mutex, std::chrono::milliseconds timeout)
    : fd_(fd), out_mutex_(out_mutex), timeout_(timeout), thread_([this] { run(); }) {}

StallWatch::~StallWatch() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void StallWatch::begin(std::uint64_t serial) {
    const std::lock_guard lock(mutex_);
    listing_ = true;
    serial_ = serial;
    started_ = std::chrono::steady_clock::now();
}

void StallWatch::end() {
    const std::lock_guard lock(mutex_);
    listing_ = false;
}

void StallWatch::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        changed_.wait_for(lock, kLookEvery);
        if (stopping_ || !listing_ || std::chrono::steady_clock::now() - started_ < timeout_) continue;
        if (!tcp_quiet_for(timeout_)) continue;
        std::string out;
        const auto took =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_);
        smb_wire::put_end(out, {serial_, 0, ETIMEDOUT, 0, static_cast<std::uint32_t>(took.count())});
        const std::lock_guard out_lock(out_mutex_);
        static_cast<void>(write_all(fd_, out));
        // The listing in hand cannot end well, and nothing more is to be
        // asked of this connection.
        ::_exit(0);
    }
}

}  // namespace tavrik
