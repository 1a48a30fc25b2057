// The identities of the directories a walk has entered (device and inode),
// so that each is entered once.
//
// One flat table, probed linearly from a multiplicative hash and kept at
// most half full: an insert is a multiplication and a look at one or two
// neighbouring slots. A node per directory, as a hashed set of the standard
// library makes, costs an allocation and a division per insert, which on a
// tree of small folders came to as much as the walk's own work for a folder.
// Memory: 16 bytes a slot, at most 32 per directory (48 while it grows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "listing/directory_source.h"

namespace tavrik {

class DirectoryIdSet {
public:
    DirectoryIdSet() = default;
    DirectoryIdSet(const DirectoryIdSet&) = delete;
    DirectoryIdSet& operator=(const DirectoryIdSet&) = delete;

    // Adds `id`; false when it was there already. Throws std::bad_alloc
    // when the table cannot grow (the set is then as before).
    bool insert(const DirectoryId& id);

    std::size_t size() const noexcept { return size_ + (holds_empty_ ? 1 : 0); }

private:
    std::size_t slot_of(const DirectoryId& id) const noexcept;
    void grow();

    // A slot holding {0, 0} is empty; that identity itself, should a source
    // give it, is kept aside.
    std::unique_ptr<DirectoryId[]> slots_;
    std::size_t capacity_ = 0;  // a power of two, or none yet
    unsigned shift_ = 64;       // 64 less the capacity's bits
    std::size_t size_ = 0;
    bool holds_empty_ = false;
};

}  // namespace tavrik
