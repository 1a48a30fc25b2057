// The descriptors the read-ahead may hold (private to the read-ahead).
//
// The read-ahead reserves one before each open, the walk's thread and the
// workers alike, and gives it back when the directory is closed: a
// reservation is an object that holds one count from then until it goes
// (or the handle of the directory opened goes, which takes it over).
// Workers may hold at most their share of what the process had spare when
// the walk began, so that the rest stays the walk's own: its path holds a
// descriptor per level while it can, and where the process runs out, gives
// back those it needs last and opens them again later (open_directories.h),
// so that a few descriptors take it to any depth.
#pragma once

#include <atomic>
#include <cstddef>

namespace tavrik {

class DescriptorBudget {
public:
    // Directories the workers may hold open at most (each open one saves its
    // children and words a lookup along the whole path).
    static constexpr std::size_t kMostForWorkers = 256;
    // Descriptors kept for the walk's own path whatever the workers hold, at
    // least; and otherwise half of what was spare.
    static constexpr std::size_t kWalkReserve = 4;
    // Descriptors the walk leaves free for calls that open some for a
    // moment: an entry's attributes, and the runtime's own (a pipe, say).
    static constexpr std::size_t kWalkHeadroom = 4;

    // `spare`: descriptors the process may still open.
    explicit DescriptorBudget(std::size_t spare) noexcept;
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;
    // From the process's limit (RLIMIT_NOFILE) and the descriptors open now.
    static std::size_t spare_in_this_process() noexcept;

    std::size_t in_use() const noexcept { return in_use_.load(std::memory_order_relaxed); }
    std::size_t worker_most() const noexcept { return worker_most_; }
    // Whether another open would leave less than the headroom free.
    bool at_end() const noexcept { return in_use() + kWalkHeadroom >= spare_; }

private:
    friend class DescriptorReservation;

    const std::size_t spare_;
    const std::size_t worker_most_;
    std::atomic<std::size_t> in_use_{0};
};

// One descriptor counted in a budget while the reservation lives.
class DescriptorReservation {
public:
    DescriptorReservation() noexcept = default;
    // The walk's: always granted.
    static DescriptorReservation for_walk(DescriptorBudget& budget) noexcept;
    // A worker's: none (held() false) when the workers' share is used.
    static DescriptorReservation for_worker(DescriptorBudget& budget) noexcept;

    DescriptorReservation(DescriptorReservation&& other) noexcept : budget_(other.budget_) { other.budget_ = nullptr; }
    DescriptorReservation& operator=(DescriptorReservation&& other) noexcept {
        if (this != &other) {
            reset();
            budget_ = other.budget_;
            other.budget_ = nullptr;
        }
        return *this;
    }
    ~DescriptorReservation() { reset(); }

    bool held() const noexcept { return budget_ != nullptr; }
    // Gives the count back now.
    void reset() noexcept {
        if (budget_ != nullptr) budget_->in_use_.fetch_sub(1, std::memory_order_relaxed);
        budget_ = nullptr;
    }

private:
    explicit DescriptorReservation(DescriptorBudget* budget) noexcept : budget_(budget) {}

    DescriptorBudget* budget_ = nullptr;
};

}  // namespace tavrik
