#include "runtime/dos_attrib.h"

#include <sys/xattr.h>

#include <array>

namespace tavrik {
namespace {

constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr std::uint32_t kTakenBits = 0x02 | 0x04;  // hidden, system

int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Samba writes short hex text ("0x22"); anything longer than this is some
// other form, which we do not read.
constexpr std::size_t kValueCapacity = 64;

std::uint32_t parse_read_value(const std::array<char, kValueCapacity>& buffer, ssize_t size) {
    if (size <= 0) return 0;
    return parse_dos_attrib(std::string_view(buffer.data(), static_cast<std::size_t>(size)));
}

}  // namespace

std::uint32_t parse_dos_attrib(std::string_view value) noexcept {
    if (const auto nul = value.find('\0'); nul != std::string_view::npos) value = value.substr(0, nul);
    if (value.size() < 2 || value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
    std::uint32_t bits = 0;
    for (std::size_t i = 2; i < value.size(); ++i) {
        const int digit = hex_digit(value[i]);
        if (digit < 0) break;  // as strtoul: the digits up to the first other byte
        // Only the low byte matters to us; shifting keeps it exact however
        // many digits there are.
        bits = (bits << 4) | static_cast<std::uint32_t>(digit);
    }
    return bits & kTakenBits;
}

std::uint32_t read_dos_attrib(const std::string& path) noexcept {
    std::array<char, kValueCapacity> buffer{};
    return parse_read_value(buffer, ::getxattr(path.c_str(), kAttributeName, buffer.data(), buffer.size()));
}

std::uint32_t read_dos_attrib_fd(int fd) noexcept {
    std::array<char, kValueCapacity> buffer{};
    return parse_read_value(buffer, ::fgetxattr(fd, kAttributeName, buffer.data(), buffer.size()));
}

}  // namespace tavrik
