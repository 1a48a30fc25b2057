// Delayed replies: a call is answered once it has been served, as a server
// with a fixed number of workers would serve it. Each call takes `delay` of
// one worker's time, counted from its arrival or from when a worker is free,
// whichever is later; its reply then goes out from one of this queue's own
// threads. A reply is a write to the kernel that wakes the caller, some
// microseconds each: from one thread alone, those writes would cap the calls
// served at once below the workers' count, which a server whose workers
// each send their own replies does not.
// One sending thread at a time (the leader) sleeps until the next reply is
// due; the others sleep until it hands that on, as it takes a reply. Were
// they all to sleep until the same moment, each reply would wake every one
// of them: processor time that a server spends on its own machine, here
// taken from the processors the caller runs on, and in proportion to the
// calls the caller makes.
// The threads that read requests never wait, so any number of calls can be
// in flight at once without a thread each.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace faultfs {

class ReplyQueue {
public:
    using Clock = std::chrono::steady_clock;

    ReplyQueue(std::chrono::microseconds delay, unsigned workers);
    // Sends every reply still waiting, at once, then ends the thread.
    ~ReplyQueue();
    ReplyQueue(const ReplyQueue&) = delete;
    ReplyQueue& operator=(const ReplyQueue&) = delete;

    // Runs `reply` once the call that arrived at `arrived` has been served.
    void send(Clock::time_point arrived, std::function<void()> reply);

    // The most calls waiting at once since the last take.
    unsigned long long take_peak();

private:
    struct Pending {
        Clock::time_point due;
        unsigned long long order;  // first come, first answered among equals
        std::function<void()> reply;
    };
    static bool later(const Pending& a, const Pending& b) { return a.due != b.due ? a.due > b.due : a.order > b.order; }
    void run();
    // Sends what still waits, then ends and joins the threads.
    void stop() noexcept;

    const Clock::duration delay_;
    std::mutex mutex_;
    std::condition_variable timer_;           // the leader's: an earlier reply came, or stop
    std::condition_variable idle_;            // the others': lead now
    std::vector<Pending> pending_;            // a heap, earliest due first
    std::vector<Clock::time_point> free_at_;  // a heap of when each worker is free
    unsigned long long order_ = 0;
    unsigned long long peak_ = 0;
    bool stopping_ = false;
    bool led_ = false;                  // a thread sleeps until the next reply is due
    Clock::time_point leader_wakes_{};  // when it does
    // Enough that replies keep pace with 64 workers at a delay of 200 us
    // (one reply due every 3 us) while each write takes several.
    static constexpr unsigned kSenders = 8;
    std::vector<std::thread> threads_;  // last: they start once the rest is set
};

}  // namespace faultfs
