// The stat behind an entry's attribute word: links followed, a dangling link
// described by the link itself.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace tavrik {

// stat(path), or lstat(path) when the link's target cannot be reached.
// False when neither works (the entry has gone, or a folder on the way
// cannot be searched).
bool stat_entry(const char* path, struct stat& out) noexcept;

// Directory or Archive by the file type, and ReadOnly when no write bit is
// set. A link's own mode is 0777, so a dangling link is writable Archive.
std::uint32_t attribute_bits_of_mode(mode_t mode) noexcept;

}  // namespace tavrik
