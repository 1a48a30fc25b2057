// The slow-call policy of the read-ahead: call durations in, verdicts out.
//
// A unit of work (a directory read, a run of words) is timed and noted with
// the number of calls it made. A call slower than cached metadata ever
// needs (kSlowCall) waited for a round trip to a server or a daemon. Two
// such verdicts more than fast ones mark the walk's calls slow for good;
// until then fast units take slow votes back. Pure: no clock, no threads
// of its own; any thread may note (the votes are atomic).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>

namespace tavrik {

class CallPacer {
public:
    // On a local disk with its metadata cached, a directory read or an
    // attribute read takes a few microseconds.
    static constexpr std::chrono::microseconds kSlowCall{50};
    // Slow verdicts, beyond fast ones, that make the calls slow.
    static constexpr int kSlowVotes = 2;

    enum class Verdict : unsigned char {
        kFast,         // the unit's calls were fast (or there were none)
        kSlow,         // slow, and the walk's calls are slow now
        kSlowPending,  // slow, but not yet enough slow votes
    };

    // `calls` calls that took `took` together.
    Verdict note(std::chrono::nanoseconds took, std::size_t calls) noexcept;

    bool slow() const noexcept { return slow_.load(std::memory_order_relaxed); }
    // No verdict yet: the calls are not slow, and fewer units than it takes
    // slow ones to make them slow were fast.
    bool untimed() const noexcept { return !slow() && fast_units_.load(std::memory_order_relaxed) < kSlowVotes; }

private:
    std::atomic<int> votes_{0};
    std::atomic<bool> slow_{false};
    std::atomic<int> fast_units_{0};  // counted up to kSlowVotes
};

}  // namespace tavrik
