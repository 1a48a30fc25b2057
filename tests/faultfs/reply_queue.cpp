#include "reply_queue.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace faultfs {

ReplyQueue::ReplyQueue(std::chrono::microseconds delay, unsigned workers)
    : delay_(delay), free_at_(workers, Clock::time_point{}) {
    threads_.reserve(kSenders);
    try {
        for (unsigned i = 0; i < kSenders; ++i) threads_.emplace_back([this] { run(); });
    } catch (...) {
        stop();
        throw;
    }
}

void ReplyQueue::stop() noexcept {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    timer_.notify_all();
    idle_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

ReplyQueue::~ReplyQueue() { stop(); }

void ReplyQueue::send(Clock::time_point arrived, std::function<void()> reply) {
    {
        std::lock_guard lock(mutex_);
        // The worker free first takes the call (a min-heap by free time).
        std::pop_heap(free_at_.begin(), free_at_.end(), std::greater<>());
        const Clock::time_point due = std::max(arrived, free_at_.back()) + delay_;
        free_at_.back() = due;
        std::push_heap(free_at_.begin(), free_at_.end(), std::greater<>());

        pending_.push_back({due, order_++, std::move(reply)});
        std::push_heap(pending_.begin(), pending_.end(), later);
        peak_ = std::max<unsigned long long>(peak_, pending_.size());
        // A leader asleep until an earlier reply needs no wake-up: it takes
        // this one's time when it comes back.
        if (!led_) {
            idle_.notify_one();
        } else if (due < leader_wakes_) {
            timer_.notify_one();
        }
    }
}

unsigned long long ReplyQueue::take_peak() {
    std::lock_guard lock(mutex_);
    return std::exchange(peak_, 0);
}

void ReplyQueue::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (pending_.empty()) {
            if (stopping_) return;
            idle_.wait(lock);
            continue;
        }
        if (!stopping_ && led_) {
            idle_.wait(lock);
            continue;
        }
        // A copy: wait_until keeps a reference, and the heap may grow
        // (and move) while this waits.
        const Clock::time_point due = pending_.front().due;
        if (!stopping_ && due > Clock::now()) {
            led_ = true;
            leader_wakes_ = due;
            timer_.wait_until(lock, due);
            led_ = false;
            continue;
        }
        std::pop_heap(pending_.begin(), pending_.end(), later);
        std::function<void()> reply = std::move(pending_.back().reply);
        pending_.pop_back();
        // Another thread leads while this one writes: replies due together
        // go out side by side.
        if (!pending_.empty()) idle_.notify_one();
        lock.unlock();
        reply();
        lock.lock();
    }
}

}  // namespace faultfs
