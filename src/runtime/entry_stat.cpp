/*
 * Stats an entry by path and derives attribute bits from a mode.
 */
#include "runtime/entry_stat.h"

#include "runtime/attribute_word.h"

namespace tavrik {

bool stat_entry(const char* path, struct stat& out) noexcept {
    return ::stat(path, &out) == 0 || ::lstat(path, &out) == 0;
}

std::uint32_t attribute_bits_of_mode(mode_t mode) noexcept {
    std::uint32_t bits = S_ISDIR(mode) ? faDirectory : faArchive;
    // One write bit suffices: 0444 gives ReadOnly, 0464 does not.
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) bits |= faReadOnly;
    return bits;
}

}  // namespace tavrik
