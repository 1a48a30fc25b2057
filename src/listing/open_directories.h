// The open directories of the read-ahead (private to it): each directory's
// handle, which keeps its descriptor while its words, children or further
// slices need it, and the cache of the walk's own path.
//
// The walk's path holds a descriptor per level while the process can spare
// one: a child is opened from its parent's, which costs one lookup where a
// whole path costs one per component. Its capacity is what the descriptor
// budget leaves (DescriptorBudget::at_end): before the walk opens a
// directory at the budget's end, and again whenever an open fails for want
// of descriptors (EMFILE, ENFILE), the cache closes the directory it needs
// last and tries once more, until none is left to close. Going back up, the
// walk needs its path deepest first, so the shallowest directory is the one
// used least recently. A closed one is opened again, a name at a time from
// the nearest one still open, when the walk next opens a child from it;
// each directory so reopened must be the one walked (same device and inode),
// or its child is gone from the walk's tree. Only a directory whose last
// slice the walk holds is closed, and only while nobody has it pinned.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "listing/descriptor_budget.h"
#include "listing/directory_source.h"

namespace tavrik {

// An open directory whose entries are looked up relative to it: by its
// words, and by its children's opens. It holds the descriptor's
// reservation, given back when the descriptor is closed.
//
// A worker opens a child from it only between pin() and unpin(); the walk's
// thread closes it (give_back) only while nobody has it pinned, so no
// worker ever meets a descriptor closed under it.
struct DirectoryHandle {
    DirectoryHandle(int descriptor, std::uint64_t number, DescriptorReservation reserved) noexcept
        : fd(descriptor), serial(number), reservation(std::move(reserved)) {}
    ~DirectoryHandle() {
        if (fd >= 0) ::close(fd);
    }
    DirectoryHandle(const DirectoryHandle&) = delete;
    DirectoryHandle& operator=(const DirectoryHandle&) = delete;

    // False while the descriptor is given back.
    bool pin() noexcept {
        int n = users.load(std::memory_order_relaxed);
        do {
            if (n < 0) return false;
        } while (!users.compare_exchange_weak(n, n + 1, std::memory_order_acquire, std::memory_order_relaxed));
        return true;
    }
    void unpin() noexcept { users.fetch_sub(1, std::memory_order_release); }

    // The walk's thread: closes the descriptor unless someone has it pinned.
    bool give_back() noexcept {
        int idle = 0;
        if (fd < 0 || !users.compare_exchange_strong(idle, -1, std::memory_order_acquire)) return false;
        ::close(fd);
        fd = -1;
        reservation.reset();
        return true;
    }
    // The walk's thread: the directory open again as `descriptor`.
    void take_back(int descriptor, DescriptorReservation reserved) noexcept {
        fd = descriptor;
        reservation = std::move(reserved);
        users.store(0, std::memory_order_release);
    }

    int fd;                      // -1 while given back; written by the walk's thread alone
    const std::uint64_t serial;  // names the directory where descriptor numbers are reused
    DescriptorReservation reservation;
    std::atomic<int> users{0};  // threads opening a child from it now; -1 while given back
};

// A handle the calling thread opens a child from, kept open meanwhile.
class PinnedHandle {
public:
    explicit PinnedHandle(DirectoryHandle* handle) noexcept
        : handle_(handle != nullptr && handle->pin() ? handle : nullptr) {}
    ~PinnedHandle() {
        if (handle_ != nullptr) handle_->unpin();
    }
    PinnedHandle(const PinnedHandle&) = delete;
    PinnedHandle& operator=(const PinnedHandle&) = delete;
    bool held() const noexcept { return handle_ != nullptr; }

private:
    DirectoryHandle* const handle_;
};

// The walk's path as the cache of open directories; the walk's thread alone
// calls it.
class OpenDirectories {
public:
    explicit OpenDirectories(DescriptorBudget& budget) noexcept : budget_(budget) {}

    DescriptorBudget& budget() noexcept { return budget_; }

    // The walk takes the directory `name` (as its parent lists it; the
    // root's path) at `depth`: the path ends there now.
    void enter(std::size_t depth, const std::string& name, DirectoryId id);
    // The walk holds the last slice of the directory at `depth`, which stays
    // open for its children: the cache may close it from now on.
    void hold(std::size_t depth, const std::shared_ptr<DirectoryHandle>& handle) noexcept;

    // Opens a directory at `depth` on the walk's path below `parent` (none
    // for the root) by `open`, which takes the descriptor's reservation and
    // returns an errno or 0: the parent is first opened again where it was
    // closed, and an open that finds the budget at its end or the process
    // out of descriptors has the cache close one and is tried again. The
    // errno of the last try.
    template <typename Open>
    int open_below(std::size_t depth, DirectoryHandle* parent, Open&& open);

    // Closes the directory of the path needed last; false when none may be.
    bool close_one() noexcept;
    // Opens the directory at `depth` on the path again (its handle
    // `target`): 0, ENOENT where it is not the one walked, or the open's errno.
    int reopen(std::size_t depth, DirectoryHandle& target);

    static bool out_of_descriptors(int err) noexcept { return err == EMFILE || err == ENFILE; }

private:
    // A directory on the walk's path, as reopen() finds it again.
    struct PathDirectory {
        std::string name;
        DirectoryId id;
        std::weak_ptr<DirectoryHandle> handle;  // set once the walk holds its last slice
    };

    DescriptorBudget& budget_;
    std::vector<PathDirectory> path_;  // by depth, the root first
    std::size_t open_from_ = 0;        // no directory of path_ above this depth holds a descriptor to close
};

template <typename Open>
int OpenDirectories::open_below(std::size_t depth, DirectoryHandle* parent, Open&& open) {
    for (;;) {
        int error = parent != nullptr && parent->fd < 0 ? reopen(depth - 1, *parent) : 0;
        if (error == 0) {
            // Not closed while its child opens, nor to make room for it.
            const PinnedHandle pinned(parent);
            while (budget_.at_end() && close_one()) {
            }
            error = open(DescriptorReservation::for_walk(budget_));
            if (!out_of_descriptors(error)) return error;
        }
        if (!out_of_descriptors(error) || !close_one()) return error;
    }
}

}  // namespace tavrik
