#include "listing/call_pacer.h"

namespace tavrik {

CallPacer::Verdict CallPacer::note(std::chrono::nanoseconds took, std::size_t calls) noexcept {
    if (calls == 0) return Verdict::kFast;
    if (took < kSlowCall * static_cast<long>(calls)) {
        if (fast_units_.load(std::memory_order_relaxed) < kSlowVotes)
            fast_units_.fetch_add(1, std::memory_order_relaxed);
        // Fast calls outvote slow ones until those have clearly won (twice
        // the votes it takes): from then on the walk's calls stay slow.
        const int votes = votes_.load(std::memory_order_relaxed);
        if (votes > 0 && votes < 2 * kSlowVotes) votes_.store(votes - 1, std::memory_order_relaxed);
        return Verdict::kFast;
    }
    if (votes_.fetch_add(1, std::memory_order_relaxed) + 1 < kSlowVotes) return Verdict::kSlowPending;
    slow_.store(true, std::memory_order_relaxed);
    return Verdict::kSlow;
}

}  // namespace tavrik
