// In the helper: a server that stops answering ends the listing in hand
// within the call timeout, whatever libsmbclient does meanwhile.
//
// libsmbclient gives up on one request after its timeout, but a listing
// may then check the connection, make a new one and ask again, each step
// waiting as long: a server that stops between two folders held one
// listing 45 s. A listing of a huge folder may well take longer than the
// timeout in all while the server answers every request, so the time of
// the listing alone says nothing. What does is the connection: a thread of
// the helper looks, once a second, at when each of the process's TCP
// sockets last received data (TCP_INFO). When a listing has run longer
// than the timeout and no socket has received anything for as long, the
// server has stopped answering: the watch ends the listing for the walk
// with ETIMEDOUT and ends the helper, which is of no more use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace tavrik {

class StallWatch {
public:
    // `fd`: the socket to the walk, written only under `out_mutex`.
    StallWatch(int fd, std::mutex& out_mutex, std::chrono::milliseconds timeout);
    ~StallWatch();
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    // A listing for request `serial` starts, or has ended.
    void begin(std::uint64_t serial);
    void end();

private:
    void run();

    const int fd_;
    std::mutex& out_mutex_;
    const std::chrono::milliseconds timeout_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool listing_ = false;
    std::uint64_t serial_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::thread thread_;
};

// Whether none of this process's TCP sockets has received data for
// `quiet` (true when it has none).
bool tcp_quiet_for(std::chrono::milliseconds quiet);

}  // namespace tavrik
