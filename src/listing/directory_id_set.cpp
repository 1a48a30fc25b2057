/*
 * A hash set of directory ids with open addressing: insert() probes onward from slot_of() and
 * reports whether the id was new. Device 0 with inode 0 marks a free slot, so that id is kept in a
 * flag outside the table. Growing changes shift_ and with it the home slots, so grow() places the
 * stored ids afresh.
 */
#include "listing/directory_id_set.h"

namespace tavrik {
namespace {

// The first table's slots: a walk of a few folders allocates once.
constexpr std::size_t kFirstCapacity = 64;

// 2^64 divided by the golden ratio: the product's high bits spread
// neighbouring inode numbers over the whole table.
constexpr std::uint64_t kSpread = 0x9E3779B97F4A7C15ULL;

bool is_empty(const DirectoryId& id) noexcept { return id.device == 0 && id.inode == 0; }

}  // namespace

std::size_t DirectoryIdSet::slot_of(const DirectoryId& id) const noexcept {
    const std::uint64_t mixed = (id.inode ^ (id.device * kSpread)) * kSpread;
    return static_cast<std::size_t>(mixed >> shift_);
}

bool DirectoryIdSet::insert(const DirectoryId& id) {
    if (is_empty(id)) {
        const bool added = !holds_empty_;
        holds_empty_ = true;
        return added;
    }
    // Keeps the table at most half full, so a probe always reaches a free slot; with 64 slots, the
    // 33rd stored id doubles it first.
    if (2 * (size_ + 1) > capacity_) grow();
    const std::size_t mask = capacity_ - 1;
    for (std::size_t slot = slot_of(id);; slot = (slot + 1) & mask) {
        DirectoryId& here = slots_[slot];
        if (here == id) return false;
        if (is_empty(here)) {
            here = id;
            ++size_;
            return true;
        }
    }
}

void DirectoryIdSet::grow() {
    const std::size_t capacity = capacity_ == 0 ? kFirstCapacity : 2 * capacity_;
    std::unique_ptr<DirectoryId[]> old = std::move(slots_);
    const std::size_t old_capacity = capacity_;
    try {
        slots_.reset(new DirectoryId[capacity]);
    } catch (...) {
        slots_ = std::move(old);
        throw;
    }
    // Updated only after the allocation succeeded: if that throws, the restored old table still
    // fits capacity_ and shift_.
    capacity_ = capacity;
    shift_ = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
    const std::size_t mask = capacity_ - 1;
    for (std::size_t i = 0; i < old_capacity; ++i) {
        if (is_empty(old[i])) continue;
        std::size_t slot = slot_of(old[i]);
        while (!is_empty(slots_[slot])) slot = (slot + 1) & mask;
        slots_[slot] = old[i];
    }
}

}  // namespace tavrik
