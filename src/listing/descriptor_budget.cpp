/*
 * Estimates how many descriptors the process can still open, derives the workers' share from a
 * spare count, and grants reservations against one atomic total.
 */
#include "listing/descriptor_budget.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

namespace tavrik {
namespace {

// Above this limit the workers' share is kMostForWorkers whatever is open:
// the descriptors are not counted one by one.
constexpr std::size_t kCountedLimit = 4096;

}  // namespace

// Workers get what remains after the larger of kWalkReserve and half the spare, up to
// kMostForWorkers: spare 100 gives 50, 9 gives 5, 8 or less gives 0.
DescriptorBudget::DescriptorBudget(std::size_t spare) noexcept
    : spare_(spare),
      worker_most_(std::min(kMostForWorkers,
                            spare > kWalkReserve * 2 ? spare - std::max(kWalkReserve, spare / 2) : std::size_t{0})) {}

std::size_t DescriptorBudget::spare_in_this_process() noexcept {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kCountedLimit)
        return kCountedLimit;
    const int most = static_cast<int>(limit.rlim_cur);
    int open = 0;
    for (int fd = 0; fd < most; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) ++open;
    }
    return static_cast<std::size_t>(most - open);
}

DescriptorReservation DescriptorReservation::for_walk(DescriptorBudget& budget) noexcept {
    budget.in_use_.fetch_add(1, std::memory_order_relaxed);
    return DescriptorReservation(&budget);
}

DescriptorReservation DescriptorReservation::for_worker(DescriptorBudget& budget) noexcept {
    // fetch_add returns the count before it, so two workers cannot both claim the last place; the
    // walk's reservations are in this count too.
    if (budget.in_use_.fetch_add(1, std::memory_order_relaxed) < budget.worker_most_)
        return DescriptorReservation(&budget);
    budget.in_use_.fetch_sub(1, std::memory_order_relaxed);
    return {};
}

}  // namespace tavrik
