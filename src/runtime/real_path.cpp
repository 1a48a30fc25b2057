#include "runtime/real_path.h"

#include <limits.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <memory>

namespace tavrik {

std::optional<std::string> real_path_of_directory(int fd) {
    char link[32] = "/proc/self/fd/";
    const auto end = std::to_chars(link + 14, link + sizeof link - 1, fd).ptr;
    *end = '\0';
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link, target.data(), target.size());
    // A name the system cannot give whole ends in " (deleted)" or is cut
    // off at the buffer's end; only one that starts at the root counts.
    if (n > 0 && static_cast<std::size_t>(n) < target.size() && target[0] == '/') {
        target.resize(static_cast<std::size_t>(n));
        return target;
    }
    return std::nullopt;
}

std::optional<std::string> real_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.empty() ? "/" : path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

}  // namespace tavrik
