#include "runtime/xattr_value.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <new>
#include <vector>

namespace tavrik {
namespace {

// Large enough for every DOS value we know of in one call; a longer one
// costs a second call for its size and a third for its bytes.
constexpr std::size_t kFirstTry = 256;
// The value may grow between asking its size and reading it.
constexpr int kAttempts = 4;

// `get(buffer, size)` is getxattr or fgetxattr bound to the file and name.
template <typename Get>
std::optional<std::string_view> read_whole(Get get) noexcept {
    thread_local std::vector<char> buffer;
    try {
        if (buffer.size() < kFirstTry) buffer.resize(kFirstTry);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const ssize_t got = get(buffer.data(), buffer.size());
            if (got >= 0) return std::string_view(buffer.data(), static_cast<std::size_t>(got));
            if (errno != ERANGE) return std::nullopt;
            const ssize_t needed = get(nullptr, 0);
            if (needed < 0) return std::nullopt;
            buffer.resize(static_cast<std::size_t>(needed) + kFirstTry);
        }
    } catch (const std::bad_alloc&) {
        // A value we cannot hold says nothing.
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> read_xattr(const char* path, const char* name) noexcept {
    return read_whole([path, name](char* data, std::size_t size) { return ::getxattr(path, name, data, size); });
}

std::optional<std::string_view> read_xattr_fd(int fd, const char* name) noexcept {
    return read_whole([fd, name](char* data, std::size_t size) { return ::fgetxattr(fd, name, data, size); });
}

}  // namespace tavrik
