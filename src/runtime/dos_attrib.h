// DOS attributes as Samba and Wine store them: the extended attribute
// user.DOSATTRIB. Only its hidden (0x02) and system (0x04) bits are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrik {

// Parses a user.DOSATTRIB value: "0x" followed by hex digits, read up to the
// first NUL or the end. Returns its bits 0x02 and 0x04; any other form gives 0.
std::uint32_t parse_dos_attrib(std::string_view value) noexcept;

// Reads the attribute of `path` (following links) or of `fd`; a missing
// attribute or a file system without extended attributes gives 0.
std::uint32_t read_dos_attrib(const std::string& path) noexcept;
std::uint32_t read_dos_attrib_fd(int fd) noexcept;

}  // namespace tavrik
